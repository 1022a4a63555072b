#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/interface/Exception.h"

namespace pellix {

// The files of a source's fileNames, read in order: each opens with a
// Reader(path) when the one before has no more events.
template <class Reader>
class SourceFiles {
public:
  // `source` names the source in the error for an empty list.
  SourceFiles(std::vector<std::string> paths, char const* source) : paths_(std::move(paths)) {
    if (paths_.empty()) throw edm::Exception(edm::errors::Configuration) << source << ": fileNames is empty";
  }

  std::vector<std::string> const& paths() const { return paths_; }

  // The reader of the current file, opening the next file when needed;
  // null after the last file.
  Reader* current() {
    if (!reader_) {
      if (next_ == paths_.size()) return nullptr;
      reader_ = std::make_unique<Reader>(paths_[next_++]);
    }
    return reader_.get();
  }

  // The current file has nothing more to give.
  void leaveCurrent() { reader_.reset(); }

  // The first thing `read(reader)` gives from the current file or, once a
  // file gives nothing, from the next ones; nothing after the last file.
  template <class Read>
  auto first(Read read) {
    while (Reader* reader = current()) {
      if (auto got = read(*reader)) return got;
      leaveCurrent();
    }
    return decltype(read(*reader_)){};
  }

private:
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
  std::unique_ptr<Reader> reader_;
};

}  // namespace pellix
