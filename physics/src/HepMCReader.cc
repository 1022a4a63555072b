#include "physics/interface/HepMCReader.h"

#include <charconv>
#include <exception>
#include <istream>

#include "framework/interface/Exception.h"
#include "physics/interface/ParticleCharge.h"
#include "physics/src/HepMCLineBuffer.h"

// HepMC3's headers define ERROR, WARNING and DEBUG macros; they come last
// and the macros go right after.
#include "HepMC3/GenCrossSection.h"
#include "HepMC3/GenEvent.h"
#include "HepMC3/GenParticle.h"
#include "HepMC3/GenRunInfo.h"
#include "HepMC3/GenVertex.h"
#include "HepMC3/ReaderAscii.h"
#include "HepMC3/ReaderAsciiHepMC2.h"
#include "HepMC3/Setup.h"
#undef ERROR
#undef WARNING
#undef DEBUG

namespace hepmc {

void ParticleRelations::reserve(std::size_t particles, std::size_t relations) {
  mothers_.reserve(relations);
  daughters_.reserve(relations);
  motherEnds_.reserve(particles);
  daughterEnds_.reserve(particles);
}

void ParticleRelations::link(reco::GenParticleCollection& particles, edm::ProductID id) const {
  std::uint32_t mother = 0, daughter = 0;
  for (std::size_t i = 0; i < particles.size() && i < motherEnds_.size(); ++i) {
    for (; mother < motherEnds_[i]; ++mother) particles[i].addMother(reco::GenParticleRef(id, &particles, mothers_[mother]));
    for (; daughter < daughterEnds_[i]; ++daughter)
      particles[i].addDaughter(reco::GenParticleRef(id, &particles, daughters_[daughter]));
  }
}

namespace {

// pellix reports problems itself, with the file and line; the library
// would also print them.
void silenceLibraryMessages() {
  static bool const silenced = [] {
    HepMC3::Setup::set_print_errors(false);
    HepMC3::Setup::set_print_warnings(false);
    HepMC3::Setup::set_debug_level(0);
    return true;
  }();
  static_cast<void>(silenced);
}

std::unique_ptr<HepMC3::Reader> parserFor(Format format, std::istream& stream) {
  if (format == Format::Asciiv3) return std::make_unique<HepMC3::ReaderAscii>(stream);
  return std::make_unique<HepMC3::ReaderAsciiHepMC2>(stream);
}

}  // namespace

struct Reader::Impl {
  explicit Impl(std::string path) : buffer(std::move(path)), stream(&buffer) {
    silenceLibraryMessages();
    // A problem thrown by the buffer, and the parser's own failure, end
    // read_event with an exception.
    stream.exceptions(std::ios::badbit);
    parser = parserFor(buffer.format(), stream);
  }

  [[noreturn]] void fail(std::uint64_t line, std::string const& problem) const {
    throw edm::Exception(edm::errors::FileReadError)
        << "HepMC file " << buffer.path() << ", line " << line << ": " << problem;
  }
  [[noreturn]] void fail(Problem const& problem) const { fail(problem.line, problem.message); }
  std::string describeEvent(std::uint64_t index) const {
    return "the event on line " + std::to_string(buffer.eventLine(index));
  }

  Event convert();
  std::uint32_t positionOf(HepMC3::ConstGenParticlePtr const& particle) const;
  std::shared_ptr<GenEventInfo::Names const> const& weightNames();
  std::optional<GenEventInfo::CrossSection> crossSection();

  LineBuffer buffer;
  std::istream stream;
  std::unique_ptr<HepMC3::Reader> parser;
  HepMC3::GenEvent event;
  std::uint64_t eventsRead = 0;
  std::shared_ptr<GenEventInfo::Names const> names;
  bool finished = false;
};

Reader::Reader(std::string path) : impl_(std::make_unique<Impl>(std::move(path))) {}

Reader::~Reader() = default;

std::string const& Reader::path() const { return impl_->buffer.path(); }

char const* Reader::formatName() const { return hepmc::formatName(impl_->buffer.format()); }

std::optional<Event> Reader::next() {
  Impl& r = *impl_;
  if (r.finished) return std::nullopt;
  std::uint64_t const index = r.eventsRead + 1;
  // A problem seen while the previous event was read, on a line of this one.
  if (auto const& problem = r.buffer.problem(); problem && problem->event == index) r.fail(*problem);
  r.buffer.setEventBeingRead(index);
  bool read = false;
  try {
    read = r.parser->read_event(r.event);
  } catch (ProblemInEvent const&) {
    r.fail(*r.buffer.problem());
  } catch (std::exception const& e) {
    r.fail(r.buffer.lineNumber(), r.describeEvent(index) + " cannot be read (" + e.what() + ")");
  }
  if (!read) r.fail(r.buffer.lineNumber(), r.describeEvent(index) + " cannot be read");
  if (r.buffer.eventsBegun() < index) {
    if (auto const& problem = r.buffer.problem()) r.fail(*problem);
    r.finished = true;
    return std::nullopt;
  }
  r.eventsRead = index;
  return r.convert();
}

std::uint64_t Reader::skip(std::uint64_t n) {
  Impl& r = *impl_;
  std::uint64_t skipped = 0;
  for (; skipped < n && !r.finished; ++skipped) {
    if (!r.buffer.atEventLine()) {
      // A header comes first, or nothing was read yet: the parser reads it with the event.
      if (!next()) break;
      continue;
    }
    r.buffer.skipEvent();
    ++r.eventsRead;
  }
  return skipped;
}

std::uint32_t Reader::Impl::positionOf(HepMC3::ConstGenParticlePtr const& particle) const {
  // The library numbers an event's particles 1, 2, ... in its list.
  auto const id = particle->id();
  if (id < 1 || static_cast<std::size_t>(id) > event.particles().size())
    fail(buffer.lineNumber(), "a particle relation of " + describeEvent(eventsRead) + " points outside the event");
  return static_cast<std::uint32_t>(id - 1);
}

std::shared_ptr<GenEventInfo::Names const> const& Reader::Impl::weightNames() {
  static std::shared_ptr<GenEventInfo::Names const> const none;
  auto const& run = event.run_info();
  if (!run || run->weight_names().empty()) return none;
  if (!names || *names != run->weight_names()) names = std::make_shared<GenEventInfo::Names const>(run->weight_names());
  return names;
}

Event Reader::Impl::convert() {
  Event out;
  out.number = event.event_number();
  out.line = buffer.eventLine(eventsRead);
  double const toGeV = event.momentum_unit() == HepMC3::Units::MEV ? 1e-3 : 1.0;
  double const toCm = event.length_unit() == HepMC3::Units::MM ? 0.1 : 1.0;
  auto const& particles = event.particles();
  out.particles.reserve(particles.size());
  out.relations.reserve(particles.size(), 2 * particles.size());
  HepMC3::FourVector const& eventPosition = event.event_pos();
  for (auto const& p : particles) {
    HepMC3::FourVector const& m = p->momentum();
    HepMC3::ConstGenVertexPtr const production = p->production_vertex();
    HepMC3::FourVector const& x = production ? production->position() : eventPosition;
    out.particles.emplace_back(0, reco::Candidate::LorentzVector(m.px() * toGeV, m.py() * toGeV, m.pz() * toGeV, m.e() * toGeV),
                               reco::Candidate::Point(x.x() * toCm, x.y() * toCm, x.z() * toCm), p->pid(), p->status());
    out.particles.back().setThreeCharge(pellix::threeChargeOf(p->pid()));
    if (production)
      for (auto const& mother : production->particles_in()) out.relations.addMother(positionOf(mother));
    if (HepMC3::ConstGenVertexPtr const end = p->end_vertex())
      for (auto const& daughter : end->particles_out()) out.relations.addDaughter(positionOf(daughter));
    out.relations.endParticle();
  }

  std::vector<double> weights = event.weights();
  auto const& weightNames = this->weightNames();
  if (weightNames && weightNames->size() != weights.size())
    fail(buffer.lineNumber(), describeEvent(eventsRead) + " has " + std::to_string(weights.size()) + " weights for " +
                                  std::to_string(weightNames->size()) + " weight names");
  out.info = GenEventInfo(std::move(weights), weightNames, crossSection());
  return out;
}

std::optional<GenEventInfo::CrossSection> Reader::Impl::crossSection() {
  // The IO_GenEvent parser makes the cross section itself. An Asciiv3
  // attribute stays text, "value error ...", until asked for: the library's
  // own parsing of it writes beyond its lists when the event has more
  // weights than the text has cross sections, so it is read here.
  if (buffer.format() == Format::IOGenEvent) {
    auto const xs = event.cross_section();
    if (!xs) return std::nullopt;
    return GenEventInfo::CrossSection{xs->xsec(), xs->xsec_err()};
  }
  std::string const text = event.attribute_as_string("GenCrossSection");
  if (text.empty()) return std::nullopt;
  std::string_view rest = text;
  double numbers[2] = {0, 0};
  for (double& number : numbers) {
    std::size_t const start = rest.find_first_not_of(" \t+");
    auto const [end, ec] = start == std::string_view::npos
                               ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                               : std::from_chars(rest.data() + start, rest.data() + rest.size(), number);
    if (ec != std::errc())
      fail(buffer.lineNumber(), describeEvent(eventsRead) + " has a cross section that is not two numbers: '" + text + "'");
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  return GenEventInfo::CrossSection{numbers[0], numbers[1]};
}

}  // namespace hepmc
