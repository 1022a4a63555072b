/*
 * Delivers the events of a HepMC text file in order, in either format, and reports damage as an
 * edm::Exception with path and line. The line buffer offers one checked line at a time, the parser
 * for the format reads the checker's fields, and the builder, which the parser was given, makes
 * the Event. Peeking leaves a line current while its fields are used, and taking it moves on.
 * Between calls the buffer stands before the next event, whose number is eventsRead + 1.
 */
#include "physics/interface/HepMCReader.h"

#include "framework/interface/Exception.h"
#include "physics/src/HepMCAsciiv3Parser.h"
#include "physics/src/HepMCEventBuilder.h"
#include "physics/src/HepMCIOGenEventParser.h"
#include "physics/src/HepMCLineBuffer.h"

namespace hepmc {

void ParticleRelations::reserve(std::size_t particles, std::size_t relations) {
  mothers_.reserve(relations);
  daughters_.reserve(relations);
  motherEnds_.reserve(particles);
  daughterEnds_.reserve(particles);
}

// The end lists hold running totals, so both counters carry on from one particle to the next. With
// motherEnds_ 0, 2, 3 the first particle gets no mother, the second mothers_[0] and mothers_[1],
// the third mothers_[2].
void ParticleRelations::link(reco::GenParticleCollection& particles, edm::ProductID id) const {
  std::uint32_t mother = 0, daughter = 0;
  for (std::size_t i = 0; i < particles.size() && i < motherEnds_.size(); ++i) {
    for (; mother < motherEnds_[i]; ++mother)
      particles[i].addMother(reco::GenParticleRef(id, &particles, mothers_[mother]));
    for (; daughter < daughterEnds_[i]; ++daughter)
      particles[i].addDaughter(reco::GenParticleRef(id, &particles, daughters_[daughter]));
  }
}

namespace {

std::unique_ptr<FormatParser> makeParser(Format format, EventBuilder& event) {
  if (format == Format::Asciiv3) return std::make_unique<Asciiv3Parser>(event);
  return std::make_unique<IOGenEventParser>(event);
}

}  // namespace

struct Reader::Impl {
  explicit Impl(std::string path) : buffer(std::move(path)), parser(makeParser(buffer.format(), builder)) {}

  [[noreturn]] void fail(std::uint64_t line, std::string const& problem) const {
    throw edm::Exception(edm::errors::FileReadError)
        << "HepMC file " << buffer.path() << ", line " << line << ": " << problem;
  }

  // The next line for event `index` (from 1); nothing where the event or
  // the file ends. A problem of the event fails.
  std::optional<std::string_view> peek(std::uint64_t index) {
    auto const line = buffer.peek();
    // A problem that belongs to a later event just ends this one: damage in event 3 lets event 2
    // be returned and fails when event 3 is asked for.
    if (auto const& problem = buffer.problem(); !line && problem && problem->event == index)
      fail(problem->line, problem->message);
    return line;
  }
  // Reads the lines before event `index` up to its event line; false at the end of the file.
  bool reachEvent(std::uint64_t index);
  Event readEvent(std::uint64_t index);

  // Members are built in this order: the parser needs the buffer's format and a finished builder.
  LineBuffer buffer;
  EventBuilder builder;
  std::unique_ptr<FormatParser> parser;
  std::uint64_t eventsRead = 0;
  bool finished = false;
};

bool Reader::Impl::reachEvent(std::uint64_t index) {
  while (auto const line = peek(index)) {
    if (line->front() == 'E') return true;
    parser->readRunLine(line->front(), buffer.checker());
    buffer.take();
  }
  finished = true;
  return false;
}

Event Reader::Impl::readEvent(std::uint64_t index) {
  LineChecker const& checked = buffer.checker();
  try {
    parser->beginEvent(checked, buffer.lineNumber());
    buffer.take();
    while (auto const line = peek(index)) {
      char const kind = line->front();
      // The line that ends the event is not taken, so the next reachEvent sees it again.
      if (kind == 'E' || line->starts_with("HepMC::")) break;
      if (kind == 'U')
        builder.setUnits(checked);
      else
        parser->readEventLine(kind, checked, buffer.lineNumber());
      buffer.take();
    }
    parser->endEvent();
    Event event = builder.build();
    auto const& names = builder.weightNames();
    // Names are optional, but once given they must match one to one: 3 weights for 4 names fails.
    if (names && names->size() != builder.weightCount())
      fail(buffer.lineNumber(), "the event on line " + std::to_string(event.line) + " has " +
                                    std::to_string(builder.weightCount()) + " weights for " +
                                    std::to_string(names->size()) + " weight names");
    return event;
  } catch (EventProblem const& problem) {
    fail(problem.line, problem.message);
  }
}

Reader::Reader(std::string path) : impl_(std::make_unique<Impl>(std::move(path))) {}

Reader::~Reader() = default;

std::string const& Reader::path() const { return impl_->buffer.path(); }

char const* Reader::formatName() const { return hepmc::formatName(impl_->buffer.format()); }

std::optional<Event> Reader::next() {
  Impl& r = *impl_;
  std::uint64_t const index = r.eventsRead + 1;
  if (r.finished || !r.reachEvent(index)) return std::nullopt;
  Event event = r.readEvent(index);
  // Counted after the event was read, so an exception leaves the number unchanged.
  r.eventsRead = index;
  return event;
}

std::uint64_t Reader::skip(std::uint64_t n) {
  Impl& r = *impl_;
  std::uint64_t skipped = 0;
  // The count is tested first, so no line past the n-th event is looked at.
  for (; skipped < n && !r.finished && r.reachEvent(r.eventsRead + 1); ++skipped) {
    r.buffer.skipEvent();
    ++r.eventsRead;
  }
  return skipped;
}

}  // namespace hepmc
