#pragma once
// Reading and writing the files a test makes or checks.

#include <filesystem>
#include <string>

namespace pellix::test {

// The bytes of a file; empty when it cannot be read.
std::string readFile(std::filesystem::path const& path);

// Writes `text` gzip-compressed to `path`; fails the test when it cannot.
void writeGzip(std::filesystem::path const& path, std::string const& text);

}  // namespace pellix::test
