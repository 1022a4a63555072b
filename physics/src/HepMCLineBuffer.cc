/*
 * Reads a HepMC file block by block and cuts it into lines without copying them. nextLine() finds
 * a line among the unread bytes [begin_, end_) and calls fill() for more; peek() counts the line,
 * has it checked and keeps it until it is taken, while skipEvent() and takeEvent() pass over a
 * whole event unchecked. The lines handed out are views into data_, whose bytes fill() shifts, so
 * a line is good just until the next one is read.
 */
#include "physics/src/HepMCLineBuffer.h"

#include <cstring>

#include "framework/interface/Exception.h"

namespace hepmc {
namespace {

constexpr std::size_t kBlock = 1 << 18;
// No HepMC line is this long; the limit keeps a file without line ends
// from filling the memory.
constexpr std::size_t kLongestLine = 512 * 512 - 1;

[[noreturn]] void failHeader(std::string const& path, std::uint64_t line, std::string const& problem) {
  throw edm::Exception(edm::errors::FileReadError) << "HepMC file " << path << ", line " << line << ": " << problem;
}

// A line counts by its first character, so an 'E' after a blank does not end an event.
bool beginsEventOrListing(std::string_view line) { return line.starts_with('E') || line.starts_with("HepMC::"); }

}  // namespace

// detectFormat() runs while the members are still being set up: it needs the file, the buffer and
// the counters, so checker_ has to be declared after them.
LineBuffer::LineBuffer(std::string path)
    : path_(std::move(path)), file_(path_, "HepMC", kBlock), data_(kBlock), checker_(detectFormat()) {}

Format LineBuffer::detectFormat() {
  // The listing starts after optional blank and version lines.
  for (;;) {
    auto const text = nextLine();
    ++lineNumber_;
    if (!text && readError_) failHeader(path_, lineNumber_, *readError_);
    if (!text)
      failHeader(path_, lineNumber_, "not a HepMC file: it ends before a 'HepMC::...-START_EVENT_LISTING' line");
    std::string_view const l = withoutTrailingBlanks(*text);
    if (l.find_first_not_of(" \t") == std::string_view::npos || l.starts_with("HepMC::Version")) continue;
    if (l == "HepMC::Asciiv3-START_EVENT_LISTING") return Format::Asciiv3;
    if (l == "HepMC::IO_GenEvent-START_EVENT_LISTING") return Format::IOGenEvent;
    // 7 is the length of "HepMC::" and 20 that of "-START_EVENT_LISTING"; the format's name is
    // what stands between them.
    if (l.starts_with("HepMC::") && l.ends_with("-START_EVENT_LISTING"))
      failHeader(path_, lineNumber_,
                 "HepMC format '" + std::string(l.substr(7, l.size() - 7 - 20)) +
                     "' cannot be read; pellix reads Asciiv3 and IO_GenEvent");
    failHeader(path_, lineNumber_,
               "not a HepMC file: '" + std::string(l.substr(0, 80)) + "' where a HepMC header belongs");
  }
}

bool LineBuffer::fill() {
  if (atEnd_) return false;
  if (begin_ > 0) {
    std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == data_.size()) data_.resize(2 * data_.size());
  int const n = gzread(file_.handle(), data_.data() + end_, static_cast<unsigned>(data_.size() - end_));
  // The bytes before a decompression error still count; the error shows
  // once they are used up.
  if (n > 0) end_ += static_cast<std::size_t>(n);
  if (n < 0 || file_.failed()) readError_ = file_.errorText();
  // An error that comes with n > 0 still returns true, so nextLine() goes through the bytes it
  // got; the next call then ends at atEnd_.
  if (n <= 0 || readError_) atEnd_ = true;
  return n > 0;
}

std::optional<std::string_view> LineBuffer::nextLine() {
  // Counted from begin_, so it stays right when fill() moves the bytes to the front, and no byte
  // is searched twice.
  std::size_t scanned = 0;  // bytes after begin_ known to hold no newline
  for (;;) {
    char const* const from = data_.data() + begin_ + scanned;
    if (void const* newline = std::memchr(from, '\n', end_ - begin_ - scanned)) {
      std::size_t const stop = static_cast<std::size_t>(static_cast<char const*>(newline) - data_.data());
      std::string_view const line(data_.data() + begin_, stop - begin_);
      begin_ = stop + 1;
      return line;
    }
    scanned = end_ - begin_;
    // 262144 bytes without a newline are handed out in one piece; their size, one above the limit,
    // tells the caller.
    if (scanned > kLongestLine) break;  // the caller reports it
    if (!fill()) {
      // A last line without a newline is handed out, but not one cut short by a read error.
      if (begin_ == end_ || readError_) return std::nullopt;
      break;
    }
  }
  std::string_view const last(data_.data() + begin_, end_ - begin_);
  begin_ = end_;
  return last;
}

void LineBuffer::stopAtLongLine() {
  stop(Problem{lineNumber_, checker_.nextLineEvent(),
               "the line is longer than " + std::to_string(kLongestLine) + " characters"});
}

std::optional<std::string_view> LineBuffer::peek() {
  if (peeked_ || problem_) return peeked_;
  for (;;) {
    auto const text = nextLine();
    if (!text && readError_) {
      stop(Problem{lineNumber_ + 1, checker_.nextLineEvent(), *readError_});
      return std::nullopt;
    }
    if (!text) {
      if (auto problem = checker_.finish(lineNumber_)) stop(std::move(*problem));
      return std::nullopt;
    }
    ++lineNumber_;
    if (text->size() > kLongestLine) {
      stopAtLongLine();
      return std::nullopt;
    }
    std::string_view const line = withoutTrailingBlanks(*text);
    if (auto problem = checker_.check(line, lineNumber_)) {
      stop(std::move(*problem));
      return std::nullopt;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    peeked_ = line;
    return peeked_;
  }
}

void LineBuffer::putBack(std::string_view line) { begin_ = static_cast<std::size_t>(line.data() - data_.data()); }

void LineBuffer::skipEvent() {
  checker_.abandonEvent();
  peeked_.reset();
  // A read error just ends the loop; the next peek() meets it again and reports it.
  while (auto const line = nextLine()) {
    if (beginsEventOrListing(*line)) {
      putBack(*line);
      break;
    }
    ++lineNumber_;
  }
}

std::uint64_t LineBuffer::takeEvent(std::string& text) {
  // Copied before nextLine() runs, which may move the bytes peeked_ points to. There has to be a
  // peeked line that was not taken.
  text.assign(*peeked_);
  text += '\n';
  peeked_.reset();
  std::uint64_t end = 0;
  for (;;) {
    auto const line = nextLine();
    if (!line) {
      if (readError_) stop(Problem{lineNumber_ + 1, checker_.nextLineEvent(), *readError_});
      end = lineNumber_;
      break;
    }
    if (line->size() > kLongestLine) {
      ++lineNumber_;
      stopAtLongLine();
      break;
    }
    if (beginsEventOrListing(*line)) {
      putBack(*line);
      end = lineNumber_ + 1;
      break;
    }
    ++lineNumber_;
    text += *line;
    text += '\n';
  }
  checker_.abandonEvent();
  return end;
}

}  // namespace hepmc
