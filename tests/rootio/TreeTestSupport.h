#pragma once
// Helpers of the tree tests: a tree's branch values as JSON, read by our own
// reader or by rootcheck, so both can be compared with the same expectation.

#include "TreeReader.h"
#include "testutil/Rootcheck.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace pellix::test {

// {branch: [value or array per entry]} read with rootio::TreeReader; arrays
// for leaves with a counter or a fixed length above one, strings for /C.
nlohmann::json readTreeValues(const std::filesystem::path& file, const std::string& tree);

// The same from rootcheck --values (fails the test when rootcheck fails).
nlohmann::json rootcheckTreeValues(const std::filesystem::path& file, const std::string& tree);

}  // namespace pellix::test
