// The HepMC reader against the HepMC3 library's readers, event by event, on
// every real generator file of the shared fixtures and on hand-written
// events for what the fixtures leave out: the event number, weights, their
// names and the cross section, and per particle (matched through its id or
// barcode, as IO_GenEvent files list particles in another order than the
// library builds them) its PDG id, status, momentum, production position and
// the sets of its mothers and daughters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "physics/interface/HepMCReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

// The library's headers define ERROR, WARNING and DEBUG macros.
#include "HepMC3/GenCrossSection.h"
#include "HepMC3/GenEvent.h"
#include "HepMC3/GenParticle.h"
#include "HepMC3/GenRunInfo.h"
#include "HepMC3/GenVertex.h"
#include "HepMC3/ReaderAscii.h"
#include "HepMC3/ReaderAsciiHepMC2.h"
#undef ERROR
#undef WARNING
#undef DEBUG

namespace {

namespace fs = std::filesystem;

// What both readers say of a particle, in GeV and cm; relatives by key.
struct Particle {
  int pdgId = 0, status = 0;
  double p[4] = {0, 0, 0, 0};
  double x[3] = {0, 0, 0};
  std::vector<long> mothers, daughters;  // sorted
};

struct Event {
  int number = 0;
  std::map<long, Particle> particles;  // by id (Asciiv3) or barcode (IO_GenEvent)
  std::vector<double> weights;
  std::vector<std::string> weightNames;
  std::optional<std::pair<double, double>> crossSection;
};

std::vector<std::string> lines(fs::path const& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fieldsOf(std::string const& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The library keeps no IO_GenEvent barcodes: its copy of such a file holds
// each particle's barcode in the generated-mass column, which neither
// reader uses for what is compared.
fs::path taggedCopy(fs::path const& file, fs::path const& dir) {
  fs::path const copy = dir / ("tagged-" + file.filename().string());
  std::ofstream out(copy);
  for (std::string const& line : lines(file)) {
    if (!line.starts_with("P ")) {
      out << line << '\n';
      continue;
    }
    auto f = fieldsOf(line);
    f[7] = f[1];  // P barcode pdgId px py pz e mass ...
    for (std::size_t i = 0; i < f.size(); ++i) out << (i ? " " : "") << f[i];
    out << '\n';
  }
  return copy;
}

std::vector<Event> readWithLibrary(fs::path const& file, bool ioGenEvent, fs::path const& dir) {
  std::unique_ptr<HepMC3::Reader> reader;
  if (ioGenEvent)
    reader = std::make_unique<HepMC3::ReaderAsciiHepMC2>(taggedCopy(file, dir).string());
  else
    reader = std::make_unique<HepMC3::ReaderAscii>(file.string());
  std::vector<Event> events;
  for (HepMC3::GenEvent in; reader->read_event(in) && !reader->failed();) {
    double const toGeV = in.momentum_unit() == HepMC3::Units::MEV ? 1e-3 : 1.0;
    double const toCm = in.length_unit() == HepMC3::Units::MM ? 0.1 : 1.0;
    auto const key = [&](HepMC3::ConstGenParticlePtr const& p) {
      return ioGenEvent ? std::lround(p->generated_mass()) : static_cast<long>(p->id());
    };
    Event& out = events.emplace_back();
    out.number = in.event_number();
    for (auto const& p : in.particles()) {
      Particle& o = out.particles[key(p)];
      o.pdgId = p->pid();
      o.status = p->status();
      HepMC3::FourVector const& m = p->momentum();
      double const momentum[4] = {m.px(), m.py(), m.pz(), m.e()};
      for (int i = 0; i < 4; ++i) o.p[i] = momentum[i] * toGeV;
      auto const production = p->production_vertex();
      HepMC3::FourVector const& x = production ? production->position() : in.event_pos();
      double const position[3] = {x.x(), x.y(), x.z()};
      for (int i = 0; i < 3; ++i) o.x[i] = position[i] * toCm;
      if (production)
        for (auto const& mother : production->particles_in()) o.mothers.push_back(key(mother));
      if (auto const end = p->end_vertex())
        for (auto const& daughter : end->particles_out()) o.daughters.push_back(key(daughter));
      std::sort(o.mothers.begin(), o.mothers.end());
      std::sort(o.daughters.begin(), o.daughters.end());
    }
    out.weights = in.weights();
    if (in.run_info()) out.weightNames = in.run_info()->weight_names();
    if (ioGenEvent) {
      if (auto const xs = in.cross_section()) out.crossSection = {{xs->xsec(), xs->xsec_err()}};
    } else if (std::string const xs = in.attribute_as_string("GenCrossSection"); !xs.empty()) {
      auto const f = fieldsOf(xs);
      out.crossSection = {{std::stod(f[0]), std::stod(f[1])}};
    }
  }
  return events;
}

// The barcodes of each event's particle lines, in file order.
std::vector<std::vector<long>> barcodes(fs::path const& file) {
  std::vector<std::vector<long>> out;
  for (std::string const& line : lines(file)) {
    if (line.starts_with("E "))
      out.emplace_back();
    else if (line.starts_with("P "))
      out.back().push_back(std::stol(fieldsOf(line)[1]));
  }
  return out;
}

std::vector<Event> readWithPellix(fs::path const& file, bool ioGenEvent) {
  auto const barcodesOf = ioGenEvent ? barcodes(file) : std::vector<std::vector<long>>();
  hepmc::Reader reader(file.string());
  std::vector<Event> events;
  while (auto in = reader.next()) {
    auto const key = [&](std::size_t position) {
      return ioGenEvent ? barcodesOf.at(events.size())[position] : static_cast<long>(position + 1);
    };
    Event out;
    out.number = in->number;
    auto& particles = in->particles;
    in->relations.link(particles, edm::ProductID(1, 1));
    for (std::size_t i = 0; i < particles.size(); ++i) {
      auto const& p = particles[i];
      Particle& o = out.particles[key(i)];
      o.pdgId = p.pdgId();
      o.status = p.status();
      double const momentum[4] = {p.px(), p.py(), p.pz(), p.energy()};
      std::copy(momentum, momentum + 4, o.p);
      double const position[3] = {p.vx(), p.vy(), p.vz()};
      std::copy(position, position + 3, o.x);
      for (auto const& m : p.motherRefVector()) o.mothers.push_back(key(m.key()));
      for (auto const& d : p.daughterRefVector()) o.daughters.push_back(key(d.key()));
      std::sort(o.mothers.begin(), o.mothers.end());
      std::sort(o.daughters.begin(), o.daughters.end());
    }
    out.weights = in->info.weights();
    out.weightNames = in->info.weightNames();
    if (auto const& xs = in->info.crossSection()) out.crossSection = {{xs->value, xs->error}};
    events.push_back(std::move(out));
  }
  return events;
}

bool close(double a, double b) { return a == b || std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b)); }

// The first difference between the two readings of a particle, if any.
std::string difference(Particle const& expected, Particle const& actual) {
  if (expected.pdgId != actual.pdgId) return "PDG id";
  if (expected.status != actual.status) return "status";
  for (int i = 0; i < 4; ++i)
    if (!close(expected.p[i], actual.p[i])) return "momentum component " + std::to_string(i);
  for (int i = 0; i < 3; ++i)
    if (!close(expected.x[i], actual.x[i]))
      return "production position " + std::to_string(i) + ": " + std::to_string(expected.x[i]) + " vs " +
             std::to_string(actual.x[i]);
  if (expected.mothers != actual.mothers) return "mothers";
  if (expected.daughters != actual.daughters) return "daughters";
  return "";
}

void expectSameEvents(fs::path const& file, bool ioGenEvent, fs::path const& dir) {
  auto const expected = readWithLibrary(file, ioGenEvent, dir);
  auto const actual = readWithPellix(file, ioGenEvent);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t e = 0; e < expected.size(); ++e) {
    SCOPED_TRACE("event " + std::to_string(e));
    Event const &a = actual[e], &x = expected[e];
    EXPECT_EQ(a.number, x.number);
    EXPECT_EQ(a.weights, x.weights);
    EXPECT_EQ(a.weightNames, x.weightNames);
    EXPECT_EQ(a.crossSection, x.crossSection);
    ASSERT_EQ(a.particles.size(), x.particles.size());
    for (auto const& [key, particle] : x.particles) {
      auto const ours = a.particles.find(key);
      ASSERT_NE(ours, a.particles.end()) << "particle " << key;
      std::string const differs = difference(particle, ours->second);
      ASSERT_EQ(differs, "") << "particle " << key;
    }
  }
}

TEST(HepMCReference, EveryRealGeneratorFileReadsAsTheLibraryReadsIt) {
  PELLIX_REQUIRE_SHARED();
  pellix::test::TempDir dir;
  for (char const* file : {"pp-6ev-146weights.hepmc2", "gg-9ev-v2.06.hepmc2", "pp-10ev-v3.03.hepmc3",
                           "pythia-ee-Z-100ev.hepmc3", "pythia-ee-Z-1000ev.hepmc2"}) {
    SCOPED_TRACE(file);
    fs::path const path = pellix::test::fixture(std::string("hepmc/") + file);
    expectSameEvents(path, std::string_view(file).ends_with("hepmc2"), dir.path());
  }
}

// Asciiv3: MeV and cm, an event position, a particle that comes from the
// vertex its parent goes into (particle 7), two sharing their parent's own
// vertex (4 and 5), vertices without a position of their own (from their
// first incoming particle: that of particle 3, and the event's for 9).
std::string const kAsciiv3 =
    "HepMC::Version 3.02.01\n"
    "HepMC::Asciiv3-START_EVENT_LISTING\n"
    "W first second\n"
    "E 3 4 9 @ 0.5 0.25 -1 2\n"
    "U MEV CM\n"
    "W 1 2\n"
    "A 0 GenCrossSection 4.5 0.5 -1 -1\n"
    "P 1 0 2212 0 0 6500000 6500000 938.272 4\n"
    "P 2 0 2212 0 0 -6500000 6500000 938.272 4\n"
    "V -1 0 [1,2] @ 0.01 0.02 0.03 0.04\n"
    "P 3 -1 23 1000 2000 30000 95000 91188 2\n"
    "P 4 3 15 500 1000 15000 47500 1777 2\n"
    "P 5 3 -15 500 1000 15000 47500 1777 1\n"
    "V -3 0 [4] @ 1 2 3 4\n"
    "P 6 -3 16 100 200 300 400 0 1\n"
    "P 7 4 -211 400 800 14700 47100 139.57 1\n"
    "P 8 0 22 0 0 100 100 0 4\n"
    "V -4 0 [8]\n"
    "P 9 -4 22 0 0 100 100 0 1\n"
    "HepMC::Asciiv3-END_EVENT_LISTING\n";

// IO_GenEvent: MeV and cm, named weights, a vertex without a position of
// its own whose incoming particles are an orphan and particles listed
// before and after it (-3: the orphan comes first, so the vertex has the
// event's position, not that of -2), and one that takes its incoming
// particle's (-5, at -1).
std::string const kIOGenEvent =
    "HepMC::Version 2.06.09\n"
    "HepMC::IO_GenEvent-START_EVENT_LISTING\n"
    "E 4 -1 9.0e+01 1.18e-01 7.8e-03 0 -1 4 10001 10002 0 2 0.5 0.25\n"
    "N 2 \"x y\" \"z\"\n"
    "U MEV CM\n"
    "C 3.5 0.5\n"
    "V -1 0 5 5 5 5 1 1 0\n"
    "P 10001 11 0 0 45000 45000 0.511 4 0 0 -1 0\n"
    "P 10003 23 0 0 10 90000 90000 2 0 0 -5 0\n"
    "V -2 0 7 7 7 7 1 1 0\n"
    "P 10002 -11 0 0 -45000 45000 0.511 4 0 0 -2 0\n"
    "P 10004 23 0 0 -10 90000 90000 2 0 0 -3 0\n"
    "V -3 0 0 0 0 0 1 2 0\n"
    "P 10009 22 0 0 45 45 0 4 0 0 -3 0\n"
    "P 10007 13 30000 40000 0 50000 105.7 1 0 0 0 0\n"
    "P 10008 -13 -30000 -40000 0 50000 105.7 1 0 0 0 0\n"
    "V -5 0 0 0 0 0 0 1 0\n"
    "P 10010 23 0 0 10 90000 90000 2 0 0 -3 0\n"
    "HepMC::IO_GenEvent-END_EVENT_LISTING\n";

TEST(HepMCReference, HandWrittenEventsReadAsTheLibraryReadsThem) {
  pellix::test::TempDir dir;
  struct Case {
    char const* file;
    std::string const& text;
    bool ioGenEvent;
  };
  for (auto const& c : {Case{"edges.hepmc3", kAsciiv3, false}, Case{"edges.hepmc2", kIOGenEvent, true}}) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir / c.file) << c.text;
    expectSameEvents(dir / c.file, c.ioGenEvent, dir.path());
  }
}

}  // namespace
