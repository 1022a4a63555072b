#pragma once
#include <filesystem>
#include <string>

namespace pellix::test {

// A fresh folder under the system temporary folder, removed with the object
// unless PELLIX_KEEP_TEST_FILES is set (handy to look at a failing file).
class TempDir {
public:
  explicit TempDir(std::string const& prefix = "pellix-test");
  ~TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  std::filesystem::path const& path() const { return path_; }
  std::filesystem::path operator/(std::string const& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

}  // namespace pellix::test
