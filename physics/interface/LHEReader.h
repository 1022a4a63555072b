#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "physics/interface/LHEEventProduct.h"

namespace lhef {

class FileLines;

// An event as the reading thread takes it from the file: its lines, not yet
// parsed, up to its closing tag (or to where the file went wrong), and what
// turning them into an event record needs. LHEReader::parse does that, on
// any thread, with the errors reading the file would have given.
struct RawEvent {
  std::shared_ptr<Header const> header;  // the file's; header->file names it
  std::uint64_t index = 0;               // the file's events, counted from 1
  std::uint64_t opened = 0;              // the line of its opening tag
  std::string openingTag;                // that line
  std::string text;                      // the lines after it, with their ends
  std::exception_ptr endError;           // what reading the line after them threw
};

// Streams the events of a Les Houches event file (plain or gzip-compressed)
// one at a time, keeping only the current line and event in memory. From
// the header it keeps the weight declarations and the parameter card
// (shared by the events); from each event, its block and its weights.
// Between events only blanks, comments and the file's known tags may
// stand, and after the closing tag only blanks and comments. A malformed
// file throws edm::Exception (FileReadError) naming the file, the line and
// the problem when the reader reaches it; the events before it have been
// returned.
class LHEReader {
public:
  explicit LHEReader(std::string path);  // throws FileOpenError
  ~LHEReader();
  LHEReader(LHEReader const&) = delete;
  LHEReader& operator=(LHEReader const&) = delete;

  // The next event; nothing once the closing tag is reached.
  std::optional<LHEEventProduct> next();
  // The same in two steps: the next event's lines, read from the file, and
  // the event record they give.
  std::optional<RawEvent> nextRaw();
  static LHEEventProduct parse(RawEvent const& raw);
  // Passes over the next event, looking only for its closing tag; false
  // once the closing tag of the file is reached.
  bool skip();

  std::string const& path() const { return path_; }
  // The header, complete once the first event is reached.
  std::shared_ptr<Header const> header() const { return header_; }
  std::uint64_t lineNumber() const;

private:
  void readHeader();
  void checkAfterClosingTag();
  bool toNextEvent();  // to the next event's opening line; false at the file's closing tag

  std::string path_;
  std::unique_ptr<FileLines> file_;
  std::uint64_t events_ = 0;  // events opened so far
  std::shared_ptr<Header> header_ = std::make_shared<Header>();
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace lhef
