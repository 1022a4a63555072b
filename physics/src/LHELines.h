#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "physics/interface/LHEReader.h"
#include "physics/src/LHEText.h"

namespace pellix {
class GzipFile;
}

namespace lhef {

// The lines of a Les Houches event file, one at a time and counted from 1:
// read from the file, or those of one event as the reading thread kept
// them. A problem names the file and the line.
class Lines {
public:
  Lines(std::string path, std::uint64_t line) : path_(std::move(path)), line_(line) {}
  virtual ~Lines() = default;
  Lines(Lines const&) = delete;
  Lines& operator=(Lines const&) = delete;

  // The next line into current(); false at the end, where the count stays.
  virtual bool readLine() = 0;
  std::string const& current() const { return current_; }
  std::uint64_t lineNumber() const { return line_; }

  [[noreturn]] void fail(std::string const& problem) const;
  [[noreturn]] void fail(LineProblem const& problem) const;
  // Passes over lines up to the one holding `closingTag`.
  void skipBlock(std::string_view closingTag);
  // The lines from the current one to the one holding `closingTag`; reaching
  // `enclosingEnd` (or the end) first is damage.
  TextBlock collectBlock(std::string_view closingTag, std::string_view enclosingEnd);

protected:
  std::string path_;
  std::string current_;
  std::uint64_t line_;
};

class FileLines : public Lines {
public:
  explicit FileLines(std::string path);  // throws FileOpenError
  ~FileLines() override;
  bool readLine() override;

private:
  std::unique_ptr<pellix::GzipFile> file_;
};

// An event's lines after its opening line, as RawEvent keeps them; past the
// last one, the error that stopped the reading thread there, if any.
class KeptLines : public Lines {
public:
  explicit KeptLines(RawEvent const& raw);
  bool readLine() override;

private:
  RawEvent const& raw_;
  std::size_t next_ = 0;  // offset in raw_.text
};

// The rest of an event whose opening line `in` just read: its lines up to
// the closing tag, into the event record. `index` counts the file's events
// from 1, for messages.
LHEEventProduct readEvent(Lines& in, std::uint64_t index, std::shared_ptr<Header const> header);
// Reads the next line of the event opened on line `opened`; false at its
// closing tag. A file that ends, or an event or the file's closing tag
// first, is a truncated event.
bool readEventLine(Lines& in, std::uint64_t opened);

}  // namespace lhef
