#pragma once
// A file written under a temporary name beside its final one,
// "<final>.partial", and given its final name only once it is complete: a
// writer that fails or is killed leaves whatever had that name as it was, and
// no file that looks finished.
//
// The temporary file is created exclusively (never an existing file, nor
// through a symbolic link or a hard link at its name) and locked (flock) from
// before it is written until it is renamed or given up, so a second writer of
// the same final name fails at once, naming it, instead of both writing into
// one file. The lock goes with the process: a temporary file left by a
// killed writer is a leftover, which the owner may refuse to replace (it may
// be recoverable) or lets go; only its name is removed, so whatever it links
// to stays as it was.
//
// A final name that is a symbolic link is refused: renaming the finished file
// into place would replace the link by a regular file.

#include <filesystem>
#include <functional>

namespace vorn {

class FileInProgress {
public:
  // Called with the path of a leftover temporary file (no writer holds it)
  // before it is removed; throws to keep it.
  using LeftoverCheck = std::function<void(std::filesystem::path const& leftover)>;

  // Creates and locks the temporary file of `final`. Throws
  // std::runtime_error naming `final` when it is a folder or a symbolic
  // link, when the temporary file cannot be created or when another writer
  // holds it.
  explicit FileInProgress(std::filesystem::path final, LeftoverCheck const& checkLeftover = {});
  // Releases the lock; a temporary file not renamed stays, for recovery.
  ~FileInProgress();
  FileInProgress(FileInProgress const&) = delete;
  FileInProgress& operator=(FileInProgress const&) = delete;

  // Where to write.
  std::filesystem::path const& path() const { return temporary_; }
  std::filesystem::path const& finalPath() const { return final_; }

  // Gives the complete file its final name; throws naming it when that fails.
  void commit();
  // Removes the temporary file: nothing worth keeping was written.
  void discard();

  static std::filesystem::path temporaryPathFor(std::filesystem::path const& final);
  // The final name of a temporary file's path, or an empty path when it is
  // not one.
  static std::filesystem::path finalPathOf(std::filesystem::path const& temporary);

private:
  // Takes the leftover at the temporary name away; throws when a writer holds it.
  void removeLeftover(LeftoverCheck const& checkLeftover);
  void release();

  std::filesystem::path final_;
  std::filesystem::path temporary_;
  int lock_ = -1;
};

// Holds the lock of a file a writer made with FileInProgress, so that no
// writer starts on it meanwhile. Throws std::runtime_error naming the file
// when a running writer holds it, or it cannot be opened.
class WriterLock {
public:
  explicit WriterLock(std::filesystem::path const& file);
  ~WriterLock();
  WriterLock(WriterLock const&) = delete;
  WriterLock& operator=(WriterLock const&) = delete;

private:
  int fd_ = -1;
};

}  // namespace vorn
