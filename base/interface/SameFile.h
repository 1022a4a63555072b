#pragma once
// Whether two paths name one file, however each is spelt: relative or
// absolute, through a symbolic link or a hard link. Files that exist are
// compared by device and inode; otherwise the paths, made absolute and
// resolved as far as they exist, are compared.

#include <filesystem>

namespace vorn {

bool sameFile(std::filesystem::path const& a, std::filesystem::path const& b);

}  // namespace vorn
