/*
 * Creates a randomly named folder, trying up to 100 names before it throws, and deletes the folder
 * with its contents on destruction.
 */
#include "testutil/TempDir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace pellix::test {

TempDir::TempDir(std::string const& prefix) {
  std::random_device rd;
  auto const base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / (prefix + "-" + std::to_string(rd()));
    // False means the folder already exists, so another number is drawn instead of sharing it.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("TempDir: cannot create a folder under " + base.string());
}

TempDir::~TempDir() {
  if (std::getenv("PELLIX_KEEP_TEST_FILES")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pellix::test
