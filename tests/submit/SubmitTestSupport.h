#pragma once
// Running pellix-submit in a test folder and comparing what it merged with
// what one pellix-run process writes.

#include "testutil/Rootcheck.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test {

// The main job of the examples.
std::filesystem::path mainJob();

// pellix-submit's arguments for the main job's first `events` events as
// `chunks` chunks on `engine`, merged into out.root, then `more`.
std::string mainJobArguments(std::string const& engine, int events, int chunks, std::string const& more = "");

// Runs this build's pellix-submit in `dir` with reproducible file
// identifiers and timestamps.
CommandResult runSubmit(std::filesystem::path const& dir, std::string const& arguments);

// The main job's first `events` events written by one pellix-run process in
// a folder of the test suite's own; made once per test program.
std::filesystem::path oneProcessFile(int events);

// Expects the trees that hold event data (Events, LuminosityBlocks, Runs) to
// hold the same values in both files, both read with rootcheck; each block of
// `actual` was merged from `fragmentsPerBlock` chunks.
void expectSameEventData(std::filesystem::path const& expected, std::filesystem::path const& actual,
                         int fragmentsPerBlock);

// The marker pellix-submit leaves for each finished chunk.
nlohmann::json chunkMarker(std::filesystem::path const& workDir, int index);

// The largest number of chunks whose run times overlap, from their markers.
int mostChunksAtOnce(std::filesystem::path const& workDir, int chunks);

}  // namespace pellix::test
