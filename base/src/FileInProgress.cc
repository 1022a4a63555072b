#include "base/interface/FileInProgress.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorn {

namespace {

constexpr char kSuffix[] = ".partial";

bool sameInode(int fd, std::filesystem::path const& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

std::filesystem::path FileInProgress::temporaryPathFor(std::filesystem::path const& final) {
  return final.string() + kSuffix;
}

std::filesystem::path FileInProgress::finalPathOf(std::filesystem::path const& temporary) {
  std::string const name = temporary.string();
  if (!name.ends_with(kSuffix) || name.size() == sizeof kSuffix - 1) return {};
  return name.substr(0, name.size() - (sizeof kSuffix - 1));
}

FileInProgress::FileInProgress(std::filesystem::path final)
    : final_(std::move(final)), temporary_(temporaryPathFor(final_)) {
  std::error_code ignored;
  if (std::filesystem::is_directory(final_, ignored))
    throw std::runtime_error(final_.string() + ": is a folder, not a file name");
  // Another writer may rename or remove the file between our open and our
  // lock: the lock must hold the file that has the temporary name.
  for (;;) {
    lock_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0) throw std::runtime_error(final_.string() + ": cannot create file: " + std::strerror(errno));
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      int const error = errno;
      release();
      if (error == EWOULDBLOCK)
        throw std::runtime_error(final_.string() + ": another job is writing this file (its temporary file " +
                                 temporary_.string() + " is locked); give each job its own output file");
      throw std::runtime_error(temporary_.string() + ": cannot lock file: " + std::strerror(error));
    }
    if (sameInode(lock_, temporary_)) return;
    release();
  }
}

FileInProgress::~FileInProgress() { release(); }

void FileInProgress::release() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

void FileInProgress::commit() {
  std::error_code error;
  std::filesystem::rename(temporary_, final_, error);
  if (error)
    throw std::runtime_error(final_.string() + ": cannot give the written file " + temporary_.string() +
                             " its name: " + error.message());
  release();
}

void FileInProgress::discard() {
  if (lock_ >= 0 && sameInode(lock_, temporary_)) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
  release();
}

}  // namespace vorn
