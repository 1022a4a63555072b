#pragma once
// The generator-truth tables of examples/hepmc_job.py checked against what
// the test works out itself from the reader's particles and vertex links.
#include <nlohmann/json.hpp>

#include <filesystem>

namespace pellix::test {

// `events`: rootcheck's Events tree (with values) of the job run on `input`.
void expectTruthTablesMatchTheRecord(nlohmann::json const& events, std::filesystem::path const& input);

}  // namespace pellix::test
