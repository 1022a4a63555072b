#pragma once
// Helpers of the tree tests: a tree's branch values as JSON, read by our own
// reader or by rootcheck, so both can be compared with the same expectation.

#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace pellix::test {

// {branch: [value or array per entry]} read with rootio::TreeReader; arrays
// for leaves with a counter or a fixed length above one, strings for /C.
nlohmann::json readTreeValues(std::filesystem::path const& file, std::string const& tree);

// The same from rootcheck --values (fails the test when rootcheck fails).
nlohmann::json rootcheckTreeValues(std::filesystem::path const& file, std::string const& tree);

}  // namespace pellix::test
