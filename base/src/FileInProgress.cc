/*
 * Claims a temporary file by creating it exclusively and locking it, then renames or removes it at
 * the end. lock_ serves only to hold the lock; the data is written through path(). Names and locks
 * can part company, since a lock belongs to the opened file and another process can remove or
 * replace the name at any moment. The code therefore compares the inode behind its descriptor with
 * the one at the name after locking and before removing, and the constructor starts over when they
 * differ.
 */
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

// An array, not a pointer, so that sizeof gives its length: 9 with the closing NUL, hence the "-
// 1" in finalPathOf.
constexpr char kSuffix[] = ".partial";

// lstat does not follow links, so a symbolic link put at the name counts as a different file; so
// does a name that is gone.
bool sameInode(int fd, std::filesystem::path const& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// An open, locked descriptor of the existing regular file at `path` (without
// following a link), -1 when nothing is there any more; `busy` when a writer
// holds the lock.
int lockExisting(std::filesystem::path const& path, bool& busy) {
  busy = false;
  // O_NONBLOCK keeps the open from hanging if a FIFO sits at the name, and O_CLOEXEC keeps a
  // program started later from inheriting the descriptor and with it the lock.
  int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    throw std::runtime_error(path.string() + ": cannot open file: " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    int const error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      busy = true;
      return -1;
    }
    throw std::runtime_error(path.string() + ": cannot lock file: " + std::strerror(error));
  }
  return fd;
}

std::runtime_error anotherWriter(std::filesystem::path const& final, std::filesystem::path const& temporary) {
  return std::runtime_error(final.string() + ": another job is writing this file (its temporary file " +
                            temporary.string() + " is locked); give each job its own output file");
}

}  // namespace

std::filesystem::path FileInProgress::temporaryPathFor(std::filesystem::path const& final) {
  return final.string() + kSuffix;
}

std::filesystem::path FileInProgress::finalPathOf(std::filesystem::path const& temporary) {
  std::string const name = temporary.string();
  // A bare ".partial" has no final name in front of it and gives an empty path; "out.root.partial"
  // gives "out.root".
  if (!name.ends_with(kSuffix) || name.size() == sizeof kSuffix - 1) return {};
  return name.substr(0, name.size() - (sizeof kSuffix - 1));
}

FileInProgress::FileInProgress(std::filesystem::path final, LeftoverCheck const& checkLeftover)
    : final_(std::move(final)), temporary_(temporaryPathFor(final_)) {
  std::error_code ignored;
  if (std::filesystem::is_symlink(final_, ignored))
    throw std::runtime_error(final_.string() + ": is a symbolic link (to " +
                             std::filesystem::read_symlink(final_, ignored).string() +
                             "); the finished file would replace the link by a regular file: name the link's target "
                             "instead, or remove the link");
  if (std::filesystem::is_directory(final_, ignored))
    throw std::runtime_error(final_.string() + ": is a folder, not a file name");
  // Each further round begins with the exclusive create again, so a file that another writer makes
  // in between is met as an existing one, and its lock decides.
  for (;;) {
    lock_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lock_ < 0) {
      if (errno != EEXIST) throw std::runtime_error(final_.string() + ": cannot create file: " + std::strerror(errno));
      removeLeftover(checkLeftover);
      continue;
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      int const error = errno;
      // Needed before each throw here: the destructor does not run for an object whose constructor
      // throws.
      release();
      // Another writer opened the file we just made: it takes it over.
      if (error == EWOULDBLOCK) throw anotherWriter(final_, temporary_);
      throw std::runtime_error(temporary_.string() + ": cannot lock file: " + std::strerror(error));
    }
    // Another writer may have taken the name over between our open and our lock.
    if (sameInode(lock_, temporary_)) return;
    // This lock is on a file that no longer has the temporary name; anything written there could
    // not be renamed into place.
    release();
  }
}

void FileInProgress::removeLeftover(LeftoverCheck const& checkLeftover) {
  struct stat status {};
  if (::lstat(temporary_.c_str(), &status) != 0) return;  // gone meanwhile
  int held = -1;
  // Only a regular file is opened and locked. For anything else, such as a symbolic link, held
  // stays -1 and just the name is removed; a folder makes unlink fail and is reported.
  if (S_ISREG(status.st_mode)) {
    bool busy = false;
    held = lockExisting(temporary_, busy);
    if (busy) throw anotherWriter(final_, temporary_);
    if (held < 0) return;
  }
  try {
    // Runs with the leftover locked, so no other writer can take it while the check looks at it.
    if (checkLeftover) checkLeftover(temporary_);
  } catch (...) {
    if (held >= 0) ::close(held);
    throw;
  }
  // Only the leftover we hold goes, not a file another writer just made.
  bool const ours = held < 0 || sameInode(held, temporary_);
  // If the name now belongs to another file nothing is removed and no error is raised; the
  // constructor's next round deals with that file.
  int const error = ours && ::unlink(temporary_.c_str()) != 0 ? errno : 0;
  if (held >= 0) ::close(held);
  if (error != 0 && error != ENOENT)
    throw std::runtime_error(temporary_.string() +
                             ": cannot remove the file left by an earlier writer: " + std::strerror(error));
}

FileInProgress::~FileInProgress() { release(); }

void FileInProgress::release() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

void FileInProgress::commit() {
  std::error_code error;
  // Renamed while still locked, so that no other writer can take the finished file for a leftover.
  // If the rename fails, the lock and the temporary file both stay until the object goes.
  std::filesystem::rename(temporary_, final_, error);
  if (error)
    throw std::runtime_error(final_.string() + ": cannot give the written file " + temporary_.string() +
                             " its name: " + error.message());
  release();
}

void FileInProgress::discard() {
  // After commit lock_ is -1, so a later discard removes nothing.
  if (lock_ >= 0 && sameInode(lock_, temporary_)) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
  release();
}

WriterLock::WriterLock(std::filesystem::path const& file) {
  bool busy = false;
  fd_ = lockExisting(file, busy);
  // Must come before the test of fd_, which is -1 in both cases: a busy file would otherwise be
  // reported as missing.
  if (busy)
    throw std::runtime_error(file.string() +
                             ": a running job is writing this file (it holds the file's lock); wait until it ends");
  if (fd_ < 0) throw std::runtime_error(file.string() + ": no such file");
}

WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorn
