#pragma once
#include <sys/resource.h>

namespace pellix::test {

// A limit on the size of the files this process writes, for a scope,
// standing in for a disk that fills up: a write past it fails with EFBIG.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace pellix::test
