#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/src/GzipFile.h"
#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// A HepMC text file, plain or gzip-compressed, read in large blocks and
// handed to the parser one checked line at a time, counting lines. The
// format comes from the header, read on construction. A line with a
// problem is never handed out: the buffer keeps the problem and hands out
// nothing more.
class LineBuffer {
public:
  explicit LineBuffer(std::string path);  // throws edm::Exception (FileOpenError, FileReadError)
  LineBuffer(LineBuffer const&) = delete;
  LineBuffer& operator=(LineBuffer const&) = delete;

  Format format() const { return checker_.format(); }
  std::string const& path() const { return path_; }
  // The number of the last line looked at.
  std::uint64_t lineNumber() const { return lineNumber_; }
  std::optional<Problem> const& problem() const { return problem_; }

  // The next line that is not blank, checked, without its end and trailing
  // blanks; the checker holds its fields. The same line until take().
  // Nothing at the end of the file or at a problem.
  std::optional<std::string_view> peek();
  void take() { peeked_.reset(); }
  LineChecker const& checker() const { return checker_; }

  // Passes over the event whose event line was looked at, unchecked, up to
  // the line that begins the next event or listing.
  void skipEvent();
  // The same, keeping the event's lines, unchecked, in `text` from its
  // event line on, each ended by '\n'; returns the line that ends the event
  // (the next event or listing line, or the file's last line). A read error
  // or a line too long in the event stops the buffer there, with the
  // problem kept for the event.
  std::uint64_t takeEvent(std::string& text);

private:
  Format detectFormat();
  // The next line, without its end, unchecked; nothing at the end of the
  // file. A line longer than the longest allowed is cut there.
  std::optional<std::string_view> nextLine();
  bool fill();  // false at the end of the file or on a read error
  void stop(Problem problem) { problem_ = std::move(problem); }
  void stopAtLongLine();  // the line just counted
  // The line, just handed out by nextLine(), is handed out again next.
  void putBack(std::string_view line);

  std::string path_;
  pellix::GzipFile file_;
  std::vector<char> data_;
  std::size_t begin_ = 0, end_ = 0;  // unread bytes
  bool atEnd_ = false;
  std::optional<std::string> readError_;
  std::uint64_t lineNumber_ = 0;
  LineChecker checker_;
  std::optional<std::string_view> peeked_;
  std::optional<Problem> problem_;
};

}  // namespace hepmc
