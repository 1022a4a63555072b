#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// Thrown out of the stream when a line of the event being parsed has a
// problem, so that the parser stops at once; the buffer keeps the problem.
struct ProblemInEvent {};

// A HepMC text file, plain or gzip-compressed, as a stream buffer for the
// parser: read in large blocks and handed out one checked line at a time,
// counting lines. The format comes from the header, read on construction.
// A line with a problem is never handed out: the buffer keeps the problem
// and ends the stream, or throws ProblemInEvent when the problem belongs to
// the event being parsed (the events before it stay readable).
class LineBuffer : public std::streambuf {
public:
  explicit LineBuffer(std::string path);  // throws edm::Exception (FileOpenError, FileReadError)
  ~LineBuffer() override;
  LineBuffer(LineBuffer const&) = delete;
  LineBuffer& operator=(LineBuffer const&) = delete;

  Format format() const { return checker_.format(); }
  std::string const& path() const { return path_; }
  // Lines handed out so far: the number of the last one.
  std::uint64_t lineNumber() const { return lineNumber_; }
  std::optional<Problem> const& problem() const { return problem_; }
  // Events whose event line was handed out or looked at.
  std::uint64_t eventsBegun() const { return checker_.eventsBegun(); }
  // The line on which event `index` begins (the last or the one before).
  std::uint64_t eventLine(std::uint64_t index) const { return checker_.eventLine(index); }
  // The parser is about to read event `index` of the file (from 1).
  void setEventBeingRead(std::uint64_t index) { eventBeingRead_ = index; }

  // Whether the parser's next line, which it has looked at, begins an event.
  bool atEventLine() const { return gptr() < egptr() && *gptr() == 'E'; }
  // Passes over the event that begins with that line, unchecked and unseen
  // by the parser, up to the line that begins the next event or listing.
  void skipEvent();

protected:
  int_type underflow() override;

private:
  Format detectFormat();
  // The next line, without its end; nothing at the end of the file.
  std::optional<std::string_view> nextLine();
  bool fill();  // false at the end of the file or on a read error
  // Keeps the problem; ends the stream, or throws for the event being read.
  int_type stop(Problem problem);
  int_type endOrThrow() const;

  std::string path_;
  gzFile file_ = nullptr;
  std::vector<char> data_;
  std::size_t begin_ = 0, end_ = 0;  // unread bytes
  bool atEnd_ = false;
  std::optional<std::string> readError_;
  bool keepAll_ = true;  // while the header is read: no byte may be dropped
  std::uint64_t lineNumber_ = 0;
  std::uint64_t eventBeingRead_ = 0;
  LineChecker checker_;
  std::optional<Problem> problem_;
};

}  // namespace hepmc
