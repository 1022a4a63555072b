/*
 * Tells whether two paths lead to one file, by device and inode when both stat calls succeed,
 * otherwise by comparing the normalized absolute paths.
 */
#include "base/interface/SameFile.h"

#include <sys/stat.h>

namespace vorn {

bool sameFile(std::filesystem::path const& a, std::filesystem::path const& b) {
  struct stat first {};
  struct stat second {};
  // stat follows symbolic links, so a link matches its target.
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  std::error_code ignored;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

}  // namespace vorn
