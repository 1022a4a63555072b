#pragma once
#include <filesystem>
#include <string>

namespace pellix::test {

// A fresh folder under the system temporary folder, removed with the object
// unless PELLIX_KEEP_TEST_FILES is set (handy to look at a failing file).
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "pellix-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

}  // namespace pellix::test
