/*
 * Reads an event file as a stream of lines: header and init blocks go into a Header that the
 * events share, then event follows event. toNextEvent() does the work between events and stops
 * with the opening tag as current line, the state from which readEvent() starts. next() parses
 * straight from the file; nextRaw() only copies the event's lines, which parse() later feeds to
 * the same readEvent() through KeptLines. The block readers report damage as LineProblem, and
 * Lines::fail turns it into an exception with path and line.
 */
#include "physics/interface/LHEReader.h"

#include <vector>

#include "framework/interface/Exception.h"
#include "physics/src/GzipFile.h"
#include "physics/src/LHEEventWeights.h"
#include "physics/src/LHEHeaderBlocks.h"
#include "physics/src/LHEInitBlock.h"
#include "physics/src/LHELines.h"
#include "physics/src/LHEText.h"
#include "physics/src/NumberText.h"

using pellix::parseNumber;

namespace lhef {

namespace {

// A declared particle line may have more fields; the search for surplus lines asks for exactly
// this many.
constexpr std::size_t kParticleFields = 13;

// The start of a line, for messages about text that should not be there.
std::string excerpt(std::string_view line) { return quoted(line, 40); }

// A line inside an event that opens another event or closes the file: the
// event before it has no closing tag.
bool cutsEventShort(std::string_view line) {
  // An eventgroup tag is no match, as startsWithTag() wants the name to end there.
  return startsWithTag(line, "<event") || startsWithTag(line, "</LesHouchesEvents");
}

}  // namespace

// ---------------------------------------------------------------- lines

void Lines::fail(std::string const& problem) const { fail(LineProblem{line_, problem}); }

// The line comes from the problem, not from line_, as a collected block may have been read far
// past the damage.
void Lines::fail(LineProblem const& problem) const {
  throw edm::Exception(edm::errors::FileReadError)
      << "LHE file " << path_ << ", line " << problem.line << ": " << problem.problem;
}

// Tests the current line first, so a block opened and closed on one line reads nothing further.
// Afterwards the closing line is current.
void Lines::skipBlock(std::string_view closingTag) {
  std::uint64_t const opened = line_;
  while (trim(current_).find(closingTag) == std::string_view::npos) {
    if (!readLine())
      fail("file ends inside the block opened on line " + std::to_string(opened) + ", no " + std::string(closingTag));
  }
}

TextBlock Lines::collectBlock(std::string_view closingTag, std::string_view enclosingEnd) {
  TextBlock block{line_, current_};
  // A copy, since readLine() overwrites current_ and the message needs the opening line.
  std::string const opening(trim(current_));
  while (current_.find(closingTag) == std::string::npos) {
    if (!readLine())
      fail("file ends inside the block opened on line " + std::to_string(block.firstLine) + ", no " +
           std::string(closingTag));
    // Looked at before the closing tag is searched for, so the block cannot run on into the text
    // after its enclosing element.
    if (startsWithTag(trim(current_), enclosingEnd))
      fail("no " + std::string(closingTag) + " for the block opened on line " + std::to_string(block.firstLine) + " (" +
           excerpt(opening) + ")");
    block.text += current_;
  }
  return block;
}

FileLines::FileLines(std::string path)
    : Lines(path, 0), file_(std::make_unique<pellix::GzipFile>(path, "LHE", 1 << 16)) {}

// Defined here, where GzipFile is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
FileLines::~FileLines() = default;

bool FileLines::readLine() {
  current_.clear();
  // gzgets fills in at most 4095 characters, so a longer line is joined from pieces: 10000
  // characters take 4095, 4095 and 1810.
  char buffer[4096];
  for (;;) {
    if (!gzgets(file_->handle(), buffer, sizeof buffer)) {
      if (file_->failed()) {
        // The failure lies in the line being read, which line_ does not count yet. Testing this
        // before the empty line keeps a read error from passing as the end of the file.
        ++line_;
        fail(file_->errorText());
      }
      // Text without a final newline still counts as the last line.
      if (current_.empty()) return false;
      break;
    }
    current_ += buffer;
    if (!current_.empty() && current_.back() == '\n') break;
  }
  ++line_;
  return true;
}

// Starts with the opening tag as current line and its number as count, as FileLines stands when
// readEvent() is called. `raw` is held by reference and must outlive this object.
KeptLines::KeptLines(RawEvent const& raw) : Lines(raw.header->file, raw.opened), raw_(raw) {
  current_ = raw.openingTag;
}

bool KeptLines::readLine() {
  if (next_ == raw_.text.size()) {
    // Thrown only after the kept lines are used up, so damage in them is reported first.
    if (raw_.endError) std::rethrow_exception(raw_.endError);
    current_.clear();
    return false;
  }
  std::size_t const end = raw_.text.find('\n', next_);
  std::size_t const stop = end == std::string::npos ? raw_.text.size() : end + 1;
  current_.assign(raw_.text, next_, stop - next_);
  next_ = stop;
  ++line_;
  return true;
}

// ---------------------------------------------------------------- reader

LHEReader::LHEReader(std::string path) : path_(std::move(path)), file_(std::make_unique<FileLines>(path_)) {
  // KeptLines takes its path from here for messages.
  header_->file = path_;
}

LHEReader::~LHEReader() = default;

std::uint64_t LHEReader::lineNumber() const { return file_->lineNumber(); }

void LHEReader::readHeader() {
  std::uint64_t const opened = file_->lineNumber();
  try {
    // collectBlock() leaves its closing line current, so an end of the header on that same line is
    // still found.
    while (trim(file_->current()).find("</header>") == std::string_view::npos) {
      if (!file_->readLine())
        file_->fail("file ends inside the block opened on line " + std::to_string(opened) + ", no </header>");
      std::string_view const line = trim(file_->current());
      if (startsWithTag(line, "<initrwgt")) {
        readWeightDeclarations(file_->collectBlock("</initrwgt>", "</header"), header_->weights);
      } else if (startsWithTag(line, "<slha") || startsWithTag(line, "<MGParamCard")) {
        // Chosen before collectBlock(), which overwrites the line that `line` views.
        std::string const closing = startsWithTag(line, "<slha") ? "</slha>" : "</MGParamCard>";
        TextBlock card = file_->collectBlock(closing, "</header");
        // Only the text between the tags.
        std::size_t const open = card.text.find('>') + 1;
        // Must come before the text is cut: lineAt() counts newlines from the start of the uncut
        // text.
        card.firstLine = card.lineAt(open);
        card.text = card.text.substr(open, card.text.rfind(closing) - open);
        readParameterCard(card, header_->parameterCard);
      } else if (startsWithTag(line, "<MGRunCard")) {
        header_->eventNorm = eventNormOf(file_->collectBlock("</MGRunCard>", "</header").text);
      }
    }
  } catch (LineProblem const& problem) {
    file_->fail(problem);
  }
}

void LHEReader::checkAfterClosingTag() {
  // Reading on to the end also brings out a read error behind the closing tag.
  while (file_->readLine()) {
    std::string_view const line = trim(file_->current());
    if (line.empty() || line.starts_with('#')) continue;
    if (!line.starts_with("<!--")) file_->fail("text after </LesHouchesEvents>: " + excerpt(line));
    file_->skipBlock("-->");
  }
}

// True with the event's opening line current, false once the file's closing tag has been read,
// then and on later calls.
bool LHEReader::toNextEvent() {
  while (!finished_) {
    if (!file_->readLine()) {
      if (!started_) file_->fail("not a Les Houches event file: no <LesHouchesEvents> tag");
      file_->fail("file ends without </LesHouchesEvents>");
    }
    std::string_view const line = trim(file_->current());
    // "#" starts a comment line, as generators write them after events and the closing tag.
    if (line.empty() || line.starts_with("<?xml") || (started_ && line.starts_with('#'))) continue;
    if (!started_) {
      if (line.starts_with("<!--")) {
        file_->skipBlock("-->");
        continue;
      }
      if (!startsWithTag(line, "<LesHouchesEvents"))
        file_->fail("not a Les Houches event file: no <LesHouchesEvents> tag");
      started_ = true;
      continue;
    }
    if (line.starts_with("<!--")) {
      file_->skipBlock("-->");
    } else if (startsWithTag(line, "<header")) {
      // The events read share the header: it cannot change under them.
      if (events_ > 0) file_->fail("a <header> after " + std::to_string(events_) + " events");
      readHeader();
    } else if (startsWithTag(line, "<init")) {
      // Read before the first event: the events read share the header.
      if (events_ > 0) file_->fail("an <init> block after " + std::to_string(events_) + " events");
      try {
        readInitBlock(file_->collectBlock("</init>", "<event"), *header_);
      } catch (LineProblem const& problem) {
        file_->fail(problem);
      }
    } else if (startsWithTag(line, "<event")) {
      // Counted at the opening tag, so events_ is this event's index from 1.
      ++events_;
      return true;
    } else if (startsWithTag(line, "</LesHouchesEvents")) {
      // Set first, so after a failure in the check below a later call returns false instead of
      // reading on.
      finished_ = true;
      checkAfterClosingTag();
    } else if (!startsWithTag(line, "<eventgroup") && !startsWithTag(line, "</eventgroup")) {
      // A damaged event tag or a stray line: reading on would drop events silently.
      file_->fail("unexpected text between events (after " + std::to_string(events_) + "): " + excerpt(line));
    }
  }
  return false;
}

std::optional<LHEEventProduct> LHEReader::next() {
  if (!toNextEvent()) return std::nullopt;
  return readEvent(*file_, events_, header_);
}

// The lines up to the event's closing tag, or to the line where it cannot
// go on (the file's end or a read error, another event's or the file's
// closing tag): parsing meets the problem there, as reading line by line
// would.
std::optional<RawEvent> LHEReader::nextRaw() {
  if (!toNextEvent()) return std::nullopt;
  RawEvent raw{header_, events_, file_->lineNumber(), file_->current(), {}, {}};
  try {
    while (file_->readLine()) {
      // Appended before the test: parse() needs the closing or cutting line to see how the event
      // ends.
      raw.text += file_->current();
      std::string_view const l = trim(file_->current());
      if (startsWithTag(l, "</event") || cutsEventShort(l)) break;
    }
  } catch (edm::Exception const&) {
    // Kept with the lines read so far; KeptLines throws it when parsing gets that far.
    raw.endError = std::current_exception();
  }
  return raw;
}

LHEEventProduct LHEReader::parse(RawEvent const& raw) {
  KeptLines lines(raw);
  return readEvent(lines, raw.index, raw.header);
}

bool LHEReader::skip() {
  if (!toNextEvent()) return false;
  std::uint64_t const opened = file_->lineNumber();
  // Checks that the event is closed; its numbers are not parsed.
  while (readEventLine(*file_, opened)) {}
  return true;
}

bool readEventLine(Lines& in, std::uint64_t opened) {
  auto truncated = [&] { in.fail("truncated event (opened on line " + std::to_string(opened) + "): no </event>"); };
  if (!in.readLine()) truncated();
  std::string_view const l = trim(in.current());
  if (startsWithTag(l, "</event")) return false;
  if (cutsEventShort(l)) truncated();
  return true;
}

LHEEventProduct readEvent(Lines& in, std::uint64_t index, std::shared_ptr<Header const> header) {
  std::uint64_t const opened = in.lineNumber();
  // A copy, as reading the next line replaces current().
  std::string const openingTag(trim(in.current()));
  auto count = [&](std::string_view tag, char const* name) {
    auto value = attribute(tag, name);
    if (!value) return -1;
    auto number = parseNumber<int>(*value);
    if (!number) in.fail(std::string("attribute ") + name + " is not an integer: " + quoted(*value));
    return *number;
  };
  int const npLO = count(openingTag, "npLO");
  int const npNLO = count(openingTag, "npNLO");

  // The view returned, and the fields cut from it, hold until the next line is read.
  auto nextEventLine = [&](char const* what) {
    if (!in.readLine())
      in.fail("truncated event (opened on line " + std::to_string(opened) + "): file ends before " + what);
    std::string_view const l = trim(in.current());
    if (startsWithTag(l, "</event")) in.fail(std::string("event ends before ") + what);
    return l;
  };
  auto number = [&](std::string_view text, char const* field) {
    auto value = parseNumber<double>(text);
    if (!value) in.fail(std::string(field) + " is not a number: " + quoted(text));
    return *value;
  };
  auto integer = [&](std::string_view text, char const* field) {
    auto value = parseNumber<int>(text);
    if (!value) in.fail(std::string(field) + " is not an integer: " + quoted(text));
    return *value;
  };

  HEPEUP e;
  {
    auto const f = fields(nextEventLine("its first line"));
    if (f.size() < 6)
      in.fail("event line needs 6 numbers (NUP IDPRUP XWGTUP SCALUP AQEDUP AQCDUP), found " + std::to_string(f.size()));
    e.NUP = integer(f[0], "NUP");
    if (e.NUP < 0) in.fail("negative particle count NUP " + std::to_string(e.NUP));
    e.IDPRUP = integer(f[1], "IDPRUP");
    e.XWGTUP = number(f[2], "XWGTUP");
    e.SCALUP = number(f[3], "SCALUP");
    e.AQEDUP = number(f[4], "AQEDUP");
    e.AQCDUP = number(f[5], "AQCDUP");
  }
  // NUP comes from the file: the lists grow with the lines read, never by the
  // count alone.
  auto const n = static_cast<std::size_t>(e.NUP);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view const l = [&] {
      if (!in.readLine())
        in.fail("truncated event (opened on line " + std::to_string(opened) + "): file ends after " +
                std::to_string(i) + " of " + std::to_string(n) + " particles");
      return trim(in.current());
    }();
    // Fewer particle lines than NUP. Tested before the fields are counted, so the message names
    // the count rather than a short line.
    if (startsWithTag(l, "</event") || l.starts_with('<') || l.starts_with('#'))
      in.fail("wrong particle count: NUP is " + std::to_string(n) + " but the event has " + std::to_string(i) +
              " particle lines");
    auto const f = fields(l);
    if (f.size() < kParticleFields)
      in.fail("particle line needs 13 numbers (IDUP ISTUP MOTHUP(2) ICOLUP(2) PUP(5) VTIMUP SPINUP), found " +
              std::to_string(f.size()));
    e.IDUP.push_back(integer(f[0], "IDUP"));
    e.ISTUP.push_back(integer(f[1], "ISTUP"));
    e.MOTHUP.emplace_back(integer(f[2], "MOTHUP"), integer(f[3], "MOTHUP"));
    e.ICOLUP.emplace_back(integer(f[4], "ICOLUP"), integer(f[5], "ICOLUP"));
    e.PUP.push_back(
        {number(f[6], "PUP"), number(f[7], "PUP"), number(f[8], "PUP"), number(f[9], "PUP"), number(f[10], "PUP")});
    e.VTIMUP.push_back(number(f[11], "VTIMUP"));
    e.SPINUP.push_back(number(f[12], "SPINUP"));
    // Written as "not in range", so that a NaN fails too.
    if (double const spin = e.SPINUP.back(); !(spin >= -1 && spin <= 1) && spin != 9)
      in.fail("SPINUP " + std::string(f[12].substr(0, 40)) + " is neither a cosine (-1 to 1) nor 9 (unknown)");
    int const mother1 = e.MOTHUP.back().first, mother2 = e.MOTHUP.back().second;
    // Positions count from 1, and 0 passes as well; with NUP 4, 4 is accepted and 5 is not, and a
    // mother may stand later in the list.
    if (mother1 < 0 || mother2 < 0 || mother1 > e.NUP || mother2 > e.NUP)
      in.fail("mother position out of range 0.." + std::to_string(n) + ": " + std::to_string(mother1) + " " +
              std::to_string(mother2));
  }
  // Optional information up to the closing tag: the weights are kept;
  // another full particle line means NUP was too small.
  EventWeights weights(header->weights);
  try {
    while (readEventLine(in, opened)) {
      std::string_view const l = trim(in.current());
      if (startsWithTag(l, "<rwgt")) {
        weights.readRwgt(in.collectBlock("</rwgt>", "</event"));
        continue;
      }
      if (startsWithTag(l, "<weights")) {
        weights.readWeights(in.collectBlock("</weights>", "</event"));
        continue;
      }
      if (l.starts_with('<') || l.starts_with('#')) continue;
      auto const f = fields(l);
      // Exactly 13 fields with numbers in the places of IDUP, ISTUP and the first PUP mark a
      // particle line; other text in the event is passed over.
      if (f.size() == kParticleFields && parseNumber<int>(f[0]) && parseNumber<int>(f[1]) && parseNumber<double>(f[6]))
        in.fail("wrong particle count: NUP is " + std::to_string(n) + " but the event has more particle lines");
    }
    // The loop ended on the closing tag, so lineNumber() is that line.
    return LHEEventProduct(std::move(e), npLO, npNLO, weights.take(in.lineNumber()), header, opened);
  } catch (LineProblem const& problem) {
    in.fail(LineProblem{problem.line, "event " + std::to_string(index) + ": " + problem.problem});
  }
}

}  // namespace lhef
