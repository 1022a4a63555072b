/*
 * Turns a HepMC text file into events in two stages. Reading walks the line buffer, collects
 * weight names and cuts out one event's text with its line numbers; parsing checks that text line
 * by line, feeds a format parser and shared builder, and builds the event. A raw event carries its
 * file description, weight names and any problem met while cutting it out, so the stages can be
 * called apart. Failures in either stage are thrown with the file's path and line.
 */
#include "physics/interface/HepMCReader.h"

#include "framework/interface/Exception.h"
#include "physics/src/HepMCAsciiv3Parser.h"
#include "physics/src/HepMCEventBuilder.h"
#include "physics/src/HepMCIOGenEventParser.h"
#include "physics/src/HepMCLineBuffer.h"
#include "physics/src/HepMCWeightNames.h"

namespace hepmc {

void ParticleRelations::reserve(std::size_t particles, std::size_t relations) {
  mothers_.reserve(relations);
  daughters_.reserve(relations);
  motherEnds_.reserve(particles);
  daughterEnds_.reserve(particles);
}

// The ends lists cut the flat mother and daughter lists into one run per particle, and the two
// offsets run on from particle to particle. With motherEnds_ {0, 1, 3}, particle 0 gets no mother,
// particle 1 gets mothers_[0] and particle 2 gets mothers_[1] and mothers_[2]. daughterEnds_ must
// be as long as motherEnds_, since only the latter bounds the loop.
void ParticleRelations::link(reco::GenParticleCollection& particles, edm::ProductID id) const {
  std::uint32_t mother = 0, daughter = 0;
  for (std::size_t i = 0; i < particles.size() && i < motherEnds_.size(); ++i) {
    for (; mother < motherEnds_[i]; ++mother)
      particles[i].addMother(reco::GenParticleRef(id, &particles, mothers_[mother]));
    for (; daughter < daughterEnds_[i]; ++daughter)
      particles[i].addDaughter(reco::GenParticleRef(id, &particles, daughters_[daughter]));
  }
}

// The file an event comes from, for its parsing and its messages.
struct FileDescription {
  std::string path;
  Format format;
};

namespace {

// parse() ends its catch block with this call and no return, which [[noreturn]] makes valid to the
// compiler.
[[noreturn]] void fail(std::string const& path, std::uint64_t line, std::string const& problem) {
  throw edm::Exception(edm::errors::FileReadError) << "HepMC file " << path << ", line " << line << ": " << problem;
}

}  // namespace

// ---------------------------------------------------------------- parsing

struct EventParser::Impl {
  // One format's checker and parser, both kept between events.
  struct Checking {
    LineChecker checker;
    std::unique_ptr<FormatParser> parser;
  };

  Event parse(RawEvent const& raw);

  // Must stay declared before the two Checking members, whose parsers are constructed with it.
  EventBuilder builder;
  Checking asciiv3{LineChecker(Format::Asciiv3), std::make_unique<Asciiv3Parser>(builder)};
  Checking ioGenEvent{LineChecker(Format::IOGenEvent), std::make_unique<IOGenEventParser>(builder)};
};

Event EventParser::Impl::parse(RawEvent const& raw) {
  Checking& format = raw.file->format == Format::Asciiv3 ? asciiv3 : ioGenEvent;
  LineChecker& checked = format.checker;
  std::string const& path = raw.file->path;
  try {
    checked.abandonEvent();  // an event that failed leaves its checking open
    std::string_view const text = raw.text;
    std::uint64_t lineNumber = raw.line;
    for (std::size_t begin = 0; begin < text.size(); ++lineNumber) {
      std::size_t const end = text.find('\n', begin);
      std::string_view const line = withoutTrailingBlanks(text.substr(begin, end - begin));
      begin = end + 1;
      // The check comes before any use of the line, because the parser and builder take their
      // fields and numbers from the checker.
      if (auto problem = checked.check(line, lineNumber)) fail(path, problem->line, problem->message);
      // A blank line still counts in lineNumber, but has no first character for the dispatch
      // below.
      if (line.empty()) continue;
      if (lineNumber == raw.line)
        format.parser->beginEvent(checked, lineNumber);
      else if (line.front() == 'U')
        builder.setUnits(checked);
      else
        format.parser->readEventLine(line.front(), checked, lineNumber);
    }
    // Raised only after the text's own lines have passed, so an earlier bad line is reported
    // first.
    if (raw.problem) fail(path, raw.problem->line, raw.problem->message);
    if (auto problem = checked.endEvent(raw.endLine)) fail(path, problem->line, problem->message);
    format.parser->endEvent();
    builder.setWeightNames(raw.weightNames);
    Event event = builder.build();
    auto const& names = raw.weightNames;
    // Without names any number of weights passes; with them the counts must agree, so 3 weights
    // for 2 names fail.
    if (names && names->size() != builder.weightCount())
      fail(path, raw.endLine,
           "the event on line " + std::to_string(event.line) + " has " + std::to_string(builder.weightCount()) +
               " weights for " + std::to_string(names->size()) + " weight names");
    return event;
  } catch (EventProblem const& problem) {
    fail(path, problem.line, problem.message);
  }
}

EventParser::EventParser() : impl_(std::make_unique<Impl>()) {}

EventParser::~EventParser() = default;

Event EventParser::parse(RawEvent const& raw) { return impl_->parse(raw); }

// ---------------------------------------------------------------- reading

struct Reader::Impl {
  explicit Impl(std::string path)
      : buffer(std::move(path)),
        file(std::make_shared<FileDescription const>(FileDescription{buffer.path(), buffer.format()})),
        weightNames(buffer.format()) {}

  // The next line for event `index` (from 1); nothing where the event or
  // the file ends. A problem of the event, or of one before it, fails.
  std::optional<std::string_view> peek(std::uint64_t index) {
    auto const line = buffer.peek();
    // A problem surfaces only once the buffer has no line left to give. nextRaw() stores a problem
    // of event 2 in that raw event instead of throwing; asking for event 3 then throws it here,
    // since 2 <= 3.
    if (auto const& problem = buffer.problem(); !line && problem && problem->event <= index)
      fail(buffer.path(), problem->line, problem->message);
    return line;
  }
  // Reads the lines before event `index` up to its event line; false at the end of the file.
  bool reachEvent(std::uint64_t index);

  // Declared first because the path is moved into it and the next two members are initialised from
  // it.
  LineBuffer buffer;
  std::shared_ptr<FileDescription const> file;
  WeightNames weightNames;
  EventParser parser;
  std::uint64_t eventsRead = 0;
  bool finished = false;
};

bool Reader::Impl::reachEvent(std::uint64_t index) {
  while (auto const line = peek(index)) {
    // The event line is left untaken, so nextRaw() can still read its number and skip() can pass
    // over the whole event.
    if (line->front() == 'E') return true;
    weightNames.readRunLine(line->front(), buffer.checker());
    buffer.take();
  }
  finished = true;
  return false;
}

Reader::Reader(std::string path) : impl_(std::make_unique<Impl>(std::move(path))) {}

Reader::~Reader() = default;

std::string const& Reader::path() const { return impl_->buffer.path(); }

char const* Reader::formatName() const { return hepmc::formatName(impl_->buffer.format()); }

std::optional<RawEvent> Reader::nextRaw() {
  Impl& r = *impl_;
  std::uint64_t const index = r.eventsRead + 1;
  if (r.finished || !r.reachEvent(index)) return std::nullopt;
  RawEvent raw;
  // Number and line are read before takeEvent() moves the buffer past the event line.
  raw.number = r.buffer.checker().integer(0);
  raw.line = r.buffer.lineNumber();
  raw.endLine = r.buffer.takeEvent(raw.text);
  if (auto const& problem = r.buffer.problem(); problem && problem->event == index)
    raw.problem = EventProblem{problem->line, problem->message};
  // Scanned before current() is taken, so names given inside this event already apply to it.
  r.weightNames.readEventLines(raw.text);
  raw.weightNames = r.weightNames.current();
  raw.file = r.file;
  r.eventsRead = index;
  return raw;
}

std::optional<Event> Reader::next() {
  auto const raw = nextRaw();
  if (!raw) return std::nullopt;
  return impl_->parser.parse(*raw);
}

// Returns fewer than n when the file ends first. Skipped events count in eventsRead, which keeps
// the index in step with the event numbers of the buffer's problems.
std::uint64_t Reader::skip(std::uint64_t n) {
  Impl& r = *impl_;
  std::uint64_t skipped = 0;
  for (; skipped < n && !r.finished && r.reachEvent(r.eventsRead + 1); ++skipped) {
    r.buffer.skipEvent();
    ++r.eventsRead;
  }
  return skipped;
}

}  // namespace hepmc
