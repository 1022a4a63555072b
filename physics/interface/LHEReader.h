#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "physics/interface/LHEEventProduct.h"

namespace pellix {
class GzipFile;
}

namespace lhef {

struct LineProblem;
struct TextBlock;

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
  // Passes over the next event, looking only for its closing tag; false
  // once the closing tag of the file is reached.
  bool skip();

  std::string const& path() const { return path_; }
  // The header, complete once the first event is reached.
  std::shared_ptr<Header const> header() const { return header_; }
  std::uint64_t lineNumber() const { return line_; }

private:
  bool readLine();  // false at end of file
  [[noreturn]] void fail(std::string const& problem) const;
  [[noreturn]] void fail(LineProblem const& problem) const;
  void skipBlock(std::string_view closingTag);
  // The lines from the current one to the one holding `closingTag`; reaching
  // `enclosingEnd` (or the end of the file) first is damage.
  TextBlock collectBlock(std::string_view closingTag, std::string_view enclosingEnd);
  void readHeader();
  void checkAfterClosingTag();
  bool toNextEvent();                        // to the next event's opening line; false at the file's closing tag
  bool readEventLine(std::uint64_t opened);  // false at the event's closing tag
  LHEEventProduct readEvent(std::string_view openingTag);

  std::string path_;
  std::unique_ptr<pellix::GzipFile> file_;
  std::string current_;
  std::uint64_t line_ = 0;
  std::uint64_t events_ = 0;  // events opened so far
  std::shared_ptr<Header> header_ = std::make_shared<Header>();
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace lhef
