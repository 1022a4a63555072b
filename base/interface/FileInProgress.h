#pragma once
// A file written under a temporary name beside its final one,
// "<final>.partial", and given its final name only once it is complete: a
// job that fails or is killed leaves whatever had that name as it was, and
// no file that looks finished.
//
// The temporary file is locked (flock) from before it is written until it
// is renamed or given up, so a second writer of the same final name fails at
// once, naming it, instead of both writing into one file. The lock goes with
// the process: the temporary file of a killed writer is taken over by the
// next one.

#include <filesystem>

namespace vorn {

class FileInProgress {
public:
  // Creates and locks the temporary file of `final`. Throws
  // std::runtime_error naming `final` when it is a folder, when the
  // temporary file cannot be created or when another writer holds it.
  explicit FileInProgress(std::filesystem::path final);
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
  void release();

  std::filesystem::path final_;
  std::filesystem::path temporary_;
  int lock_ = -1;
};

}  // namespace vorn
