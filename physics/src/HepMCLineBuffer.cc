#include "physics/src/HepMCLineBuffer.h"

#include <cerrno>
#include <cstring>

#include "framework/interface/Exception.h"

namespace hepmc {
namespace {

constexpr std::size_t kBlock = 1 << 18;
// The parser reads a line into a buffer of this many characters.
constexpr std::size_t kLongestLine = 512 * 512 - 1;

gzFile open(std::string const& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file)
    throw edm::Exception(edm::errors::FileOpenError) << "cannot open HepMC file " << path << ": " << std::strerror(errno);
  gzbuffer(file, kBlock);
  return file;
}

[[noreturn]] void failHeader(std::string const& path, std::uint64_t line, std::string const& problem) {
  throw edm::Exception(edm::errors::FileReadError) << "HepMC file " << path << ", line " << line << ": " << problem;
}

}  // namespace

LineBuffer::LineBuffer(std::string path)
    : path_(std::move(path)), file_(open(path_)), data_(kBlock), checker_(detectFormat()) {}

LineBuffer::~LineBuffer() { gzclose(file_); }

Format LineBuffer::detectFormat() {
  // The listing starts after optional blank and version lines; the bytes
  // stay in the buffer so that the parser sees the header too.
  std::uint64_t line = 0;
  std::optional<Format> format;
  try {
    while (!format) {
      auto const text = nextLine();
      ++line;
      if (!text && readError_) failHeader(path_, line, *readError_);
      if (!text) failHeader(path_, line, "not a HepMC file: it ends before a 'HepMC::...-START_EVENT_LISTING' line");
      std::string_view l = *text;
      while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
      if (l.find_first_not_of(" \t") == std::string_view::npos || l.starts_with("HepMC::Version")) continue;
      if (l == "HepMC::Asciiv3-START_EVENT_LISTING") format = Format::Asciiv3;
      else if (l == "HepMC::IO_GenEvent-START_EVENT_LISTING") format = Format::IOGenEvent;
      else if (l.starts_with("HepMC::") && l.ends_with("-START_EVENT_LISTING"))
        failHeader(path_, line,
                   "HepMC format '" + std::string(l.substr(7, l.size() - 7 - 20)) +
                       "' cannot be read; pellix reads Asciiv3 and IO_GenEvent");
      else
        failHeader(path_, line, "not a HepMC file: '" + std::string(l.substr(0, 80)) + "' where a HepMC header belongs");
    }
  } catch (...) {
    gzclose(file_);
    throw;
  }
  begin_ = 0;
  keepAll_ = false;
  return *format;
}

bool LineBuffer::fill() {
  if (atEnd_) return false;
  if (!keepAll_ && begin_ > 0) {
    std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == data_.size()) data_.resize(2 * data_.size());
  int const n = gzread(file_, data_.data() + end_, static_cast<unsigned>(data_.size() - end_));
  int error = Z_OK;
  char const* const message = gzerror(file_, &error);
  // The bytes before a decompression error still count; the error shows
  // once they are used up.
  if (n > 0) end_ += static_cast<std::size_t>(n);
  if (n < 0 || (error != Z_OK && error != Z_STREAM_END)) readError_ = std::string("cannot decompress: ") + message;
  if (n <= 0 || readError_) atEnd_ = true;
  return n > 0;
}

std::optional<std::string_view> LineBuffer::nextLine() {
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
    if (!fill()) break;
  }
  if (begin_ == end_ || readError_) return std::nullopt;
  // A last line without a newline: keep a byte after it for the one underflow() writes.
  if (end_ == data_.size()) data_.push_back('\n');
  std::string_view const last(data_.data() + begin_, end_ - begin_);
  begin_ = end_;
  return last;
}

void LineBuffer::skipEvent() {
  setg(nullptr, nullptr, nullptr);
  checker_.abandonEvent();
  while (auto const line = nextLine()) {
    if (line->starts_with('E') || line->starts_with("HepMC::")) {
      begin_ = static_cast<std::size_t>(line->data() - data_.data());  // hand it out next
      break;
    }
    ++lineNumber_;
  }
  underflow();
}

LineBuffer::int_type LineBuffer::stop(Problem problem) {
  problem_ = std::move(problem);
  return endOrThrow();
}

LineBuffer::int_type LineBuffer::endOrThrow() const {
  if (problem_->event == eventBeingRead_) throw ProblemInEvent{};
  return traits_type::eof();
}

LineBuffer::int_type LineBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (problem_) return endOrThrow();
  auto const line = nextLine();
  if (!line && readError_) return stop(Problem{lineNumber_ + 1, checker_.nextLineEvent(), *readError_});
  if (!line) {
    if (auto problem = checker_.finish(lineNumber_)) return stop(std::move(*problem));
    return traits_type::eof();
  }
  if (line->size() > kLongestLine)
    return stop(Problem{lineNumber_ + 1, checker_.nextLineEvent(),
                        "the line is longer than " + std::to_string(kLongestLine) + " characters"});
  if (auto problem = checker_.check(*line, lineNumber_ + 1)) return stop(std::move(*problem));
  ++lineNumber_;
  // Hand out the line with one '\n' at its end (a "\r\n" end loses the '\r').
  char* const first = data_.data() + (line->data() - data_.data());
  std::size_t length = line->size();
  if (length > 0 && first[length - 1] == '\r') --length;
  first[length] = '\n';  // the old '\n' or '\r', or the byte kept after a last line
  setg(first, first, first + length + 1);
  return traits_type::to_int_type(*first);
}

}  // namespace hepmc
