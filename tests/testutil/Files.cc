/*
 * Reads whole files as bytes and writes gzip files for tests, reporting write errors through
 * gtest.
 */
#include "testutil/Files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace pellix::test {

std::string readFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeGzip(std::filesystem::path const& path, std::string const& text) {
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  EXPECT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size())) << path;
  // gzclose writes out what zlib still buffers, so an error such as a full disk may show up only
  // here.
  EXPECT_EQ(gzclose(out), Z_OK) << path;
}

}  // namespace pellix::test
