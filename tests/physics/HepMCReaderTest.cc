// The HepMC reader: a hand-written event in both formats and both units,
// malformed files, and every real generator file of the shared fixtures
// checked against counts taken from their text and against momentum
// conservation. Also the charges it gives particles from their PDG codes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/interface/Exception.h"
#include "physics/interface/HepMCReader.h"
#include "physics/interface/ParticleCharge.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode puts the text on disk byte for byte, which the tests with "\r\n" line ends and NUL
// bytes need. The stream is a temporary, so it is flushed and closed when the statement ends,
// before a caller opens a reader on the path.
void writeText(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// The ASSERT macros return from this helper only, not from the calling test, so after a failed
// write the test goes on with a missing or incomplete file and reports further failures.
void writeGzip(fs::path const& path, std::string const& text) {
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // gzwrite returns the number of uncompressed bytes it took and 0 on an error, so comparing with
  // the size of the text catches short writes as well.
  ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  // Closing writes out the compressed data still buffered and the gzip trailer. Without it the
  // file would be a truncated stream.
  gzclose(out);
}

// Reads until next() returns nothing. An exception from the reader passes straight to the caller
// and the events read so far are lost with it, so tests that count the events before a failure run
// their own loop.
std::vector<hepmc::Event> readAll(std::string const& path) {
  hepmc::Reader reader(path);
  std::vector<hepmc::Event> events;
  while (auto e = reader.next()) events.push_back(std::move(*e));
  return events;
}

TEST(ParticleCharge, FollowsThePdgNumbering) {
  struct Case {
    // The charge is in thirds of the elementary charge, which keeps quarks and diquarks integral:
    // the down quark (1) has -1, the anti-up (-2) has -2 and the uu diquark 2203 has 2 + 2 = 4.
    int pdgId, threeCharge;
  };
  Case const cases[] = {
      {1, -1},
      {-2, -2},
      {6, 2},
      {11, -3},
      {-11, 3},
      {12, 0},
      {15, -3},
      {21, 0},
      {22, 0},
      {23, 0},
      {24, 3},
      {-24, -3},
      {25, 0},
      {37, 3},
      {211, 3},
      {-211, -3},
      {111, 0},
      {130, 0},
      {310, 0},
      {321, 3},
      {-321, -3},
      {311, 0},
      {411, 3},
      {421, 0},
      {431, 3},
      {511, 0},
      {521, 3},
      {541, 3},
      {443, 0},
      {2212, 3},
      {-2212, -3},
      {2112, 0},
      {3122, 0},
      {3222, 3},
      {3112, -3},
      {3334, -3},
      {4122, 3},
      {5122, 0},
      {2203, 4},
      {1103, -2},
      {2101, 1},
      {1000022, 0},
      {1000024, 3},
      {1000011, -3},
      {2000013, -3},
      {1000020040, 6},
      {-1000822080, -246},
      {90, 0},
      {0, 0},
  };
  // Nuclei carry their proton number Z in the id, 10LZZZAAAI: 1000020040 has Z = 2 and so 3 * 2 =
  // 6, and -1000822080 has Z = 82 and the sign turned, so -246.
  for (auto const& c : cases) EXPECT_EQ(pellix::threeChargeOf(c.pdgId), c.threeCharge) << "PDG id " << c.pdgId;
}

// One event twice: e+ e- -> Z -> mu- mu+, the Z made at (1, 2, 3) mm and
// decaying at (10, 20, 30) mm, with two named weights and a cross section.
// In Asciiv3 with MeV and cm, in IO_GenEvent with GeV and mm.
std::string const kAsciiv3Event =
    "HepMC::Version 3.02.01\n"
    "HepMC::Asciiv3-START_EVENT_LISTING\n"
    "W nominal muR2\n"
    "E 7 2 5\n"
    "U MEV CM\n"
    "W 2.5 1.25\n"
    "A 0 GenCrossSection 1.5e+03 2.0e+01 -1 -1\n"
    "P 1 0 11 0 0 45000 45000 0.511 4\n"
    "P 2 0 -11 0 0 -45000 45000 0.511 4\n"
    "V -1 0 [1,2] @ 0.1 0.2 0.3 0.4\n"
    "P 3 -1 23 0 0 0 90000 90000 2\n"
    "V -2 0 [3] @ 1 2 3 4\n"
    "P 4 -2 13 30000 40000 0 50000 105.7 1\n"
    "P 5 -2 -13 -30000 -40000 0 50000 105.7 1\n"
    "HepMC::Asciiv3-END_EVENT_LISTING\n";

// Here the particle lines belong to the vertex line above them. "V -1 0 1 2 3 4 2 1 0" announces 2
// incoming particles without a production vertex and 1 outgoing, so 3 particle lines follow. The
// last field but one of a particle line is the barcode of the vertex it ends in, 0 for none. The
// malformed cases below upset just these counts and barcodes.
std::string const kIOGenEventEvent =
    "HepMC::Version 2.06.09\n"
    "HepMC::IO_GenEvent-START_EVENT_LISTING\n"
    "E 7 -1 9.0e+01 1.18e-01 7.8e-03 0 -1 2 10001 10002 0 2 2.5 1.25\n"
    "N 2 \"nominal\" \"muR2\"\n"
    "U GEV MM\n"
    "C 1.5e+03 2.0e+01\n"
    "V -1 0 1 2 3 4 2 1 0\n"
    "P 10001 11 0 0 45 45 0.000511 4 0 0 -1 0\n"
    "P 10002 -11 0 0 -45 45 0.000511 4 0 0 -1 0\n"
    "P 10003 23 0 0 0 90 90 2 0 0 -2 0\n"
    "V -2 0 10 20 30 40 0 2 0\n"
    "P 10004 13 30 40 0 50 0.1057 1 0 0 0 0\n"
    "P 10005 -13 -30 -40 0 50 0.1057 1 0 0 0 0\n"
    "HepMC::IO_GenEvent-END_EVENT_LISTING\n";

// A key is the particle's position in the event's collection, counted from 0. The order of the
// references is kept, so comparisons with this list check the order of relatives too.
std::vector<std::size_t> keys(reco::GenParticleRefVector const& refs) {
  std::vector<std::size_t> out;
  for (auto const& r : refs) out.push_back(r.key());
  return out;
}

TEST(HepMCReader, ReadsOneEventAlikeInBothFormatsAndUnits) {
  pellix::test::TempDir dir;
  struct Case {
    char const* file;
    // A reference is enough, as the event texts are namespace constants that outlive the table.
    std::string const& text;
    bool gzip;
    char const* format;
  };
  Case const cases[] = {{"z.hepmc3", kAsciiv3Event, false, "Asciiv3"},
                        {"z.hepmc3.gz", kAsciiv3Event, true, "Asciiv3"},
                        {"z.hepmc2", kIOGenEventEvent, false, "IO_GenEvent"},
                        {"z.hepmc2.gz", kIOGenEventEvent, true, "IO_GenEvent"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.gzip)
      writeGzip(dir / c.file, c.text);
    else
      writeText(dir / c.file, c.text);
    hepmc::Reader reader((dir / c.file).string());
    EXPECT_STREQ(reader.formatName(), c.format);
    auto event = reader.next();
    ASSERT_TRUE(event);
    // Asking for a second event before looking at the first also shows that an event stays valid
    // after the reader has moved on to the end of the file.
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(event->number, 7);

    auto& p = event->particles;
    // The checks below index particles up to 4, so a wrong count has to end the test here.
    ASSERT_EQ(p.size(), 5u);
    std::vector<int> const pdgIds = {11, -11, 23, 13, -13}, statuses = {4, 4, 2, 1, 1}, charges = {-3, 3, 0, -3, 3};
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].pdgId(), pdgIds[i]) << i;
      EXPECT_EQ(p[i].status(), statuses[i]) << i;
      EXPECT_EQ(p[i].threeCharge(), charges[i]) << i;
    }
    // GeV whatever the file's unit.
    EXPECT_DOUBLE_EQ(p[0].pz(), 45);
    // The Asciiv3 text has 90000 MeV, the IO_GenEvent text 90 GeV; a reader that missed the factor
    // 1/1000 would give 90000 for one of them.
    EXPECT_DOUBLE_EQ(p[2].energy(), 90);
    EXPECT_DOUBLE_EQ(p[3].px(), 30);
    EXPECT_DOUBLE_EQ(p[4].py(), -40);
    // The transverse momentum follows from px = 30 and py = 40: sqrt(900 + 1600) = 50.
    EXPECT_DOUBLE_EQ(p[3].pt(), 50);
    // cm: production vertices; the beams have none and sit at the origin.
    EXPECT_EQ(p[0].vertex(), reco::Candidate::Point(0, 0, 0));
    // The Z's vertex is 0.1 cm in one text and 1 mm in the other, the muons' 2 cm and 20 mm in y.
    // The tolerance allows for rounding in the conversion from mm.
    EXPECT_NEAR(p[2].vx(), 0.1, 1e-12);
    EXPECT_NEAR(p[2].vz(), 0.3, 1e-12);
    EXPECT_NEAR(p[4].vy(), 2, 1e-12);

    // The event holds its relations apart from the particles. Linking comes before the checks of
    // mothers and daughters, and the product id given here is the one the references must carry,
    // as the last of these checks reads back.
    event->relations.link(p, edm::ProductID(1, 1));
    // Positions 0 and 1 are the beams, 2 is the Z, 3 and 4 are the muons. The Asciiv3 text gives
    // these relations by parent ids and incoming lists, the IO_GenEvent text by vertex barcodes,
    // and both must come to the same positions.
    EXPECT_EQ(keys(p[2].motherRefVector()), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(keys(p[2].daughterRefVector()), (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(keys(p[0].daughterRefVector()), (std::vector<std::size_t>{2}));
    EXPECT_EQ(keys(p[4].motherRefVector()), (std::vector<std::size_t>{2}));
    EXPECT_EQ(p[3].numberOfDaughters(), 0u);
    // Addresses are compared, so the relative must be the element of this very vector and not an
    // equal copy.
    EXPECT_EQ(p[3].mother(0), &p[2]);
    EXPECT_EQ(p[2].daughter(1), &p[4]);
    EXPECT_EQ(p[2].motherRefVector()[0].id(), edm::ProductID(1, 1));

    EXPECT_EQ(event->info.weights(), (std::vector<double>{2.5, 1.25}));
    // The names come from the "W" line ahead of the first event in Asciiv3, and from the quoted
    // strings of the event's own "N" line in IO_GenEvent.
    EXPECT_EQ(event->info.weightNames(), (std::vector<std::string>{"nominal", "muR2"}));
    ASSERT_TRUE(event->info.crossSection());
    EXPECT_DOUBLE_EQ(event->info.crossSection()->value, 1500);
    EXPECT_DOUBLE_EQ(event->info.crossSection()->error, 20);
  }
}

// Complete files written a little differently: with Windows line ends, two
// listings one after the other.
TEST(HepMCReader, ReadsWindowsLineEndsAndListingsOneAfterTheOther) {
  pellix::test::TempDir dir;
  for (std::string text : {kAsciiv3Event, kIOGenEventEvent}) {
    std::string crlf;
    // Each "\n" becomes "\r\n" and every other character is copied. A carriage return left on a
    // line would end up in its last field, such as a particle's status in Asciiv3.
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    struct Variant {
      std::string text;
      std::size_t events;
    };
    // The doubled text repeats the version and start lines after the first END_EVENT_LISTING line,
    // and both of its events have number 7, so a repeated event number must not count as an error.
    for (auto const& variant : {Variant{crlf, 1}, Variant{text + text, 2}}) {
      writeText(dir / "variant.hepmc", variant.text);
      auto const events = readAll((dir / "variant.hepmc").string());
      ASSERT_EQ(events.size(), variant.events);
      EXPECT_EQ(events.front().particles.size(), 5u);
      EXPECT_DOUBLE_EQ(events.front().particles[3].px(), 30);
    }
  }
}

// An Asciiv3 cross section given once for many weights: the library's own
// parsing of it would write beyond its lists.
TEST(HepMCReader, ReadsOneCrossSectionForManyWeights) {
  pellix::test::TempDir dir;
  std::string text = kAsciiv3Event;
  // The 15 characters are the whole name line with its line end. Two names left in place would not
  // fit the 42 weights put in below.
  text.erase(text.find("W nominal muR2\n"), 15);
  std::string weights = "W";
  for (int i = 0; i < 42; ++i) weights += " " + std::to_string(i);
  // Replaces the event's own weight line, 10 characters long, by one with the 42 weights 0 to 41.
  // The cross-section line stays as it is, with a single value and error.
  text.replace(text.find("W 2.5 1.25"), 10, weights);
  writeText(dir / "xs.hepmc3", text);
  auto const events = readAll((dir / "xs.hepmc3").string());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].info.weights().size(), 42u);
  EXPECT_TRUE(events[0].info.weightNames().empty());
  ASSERT_TRUE(events[0].info.crossSection());
  EXPECT_DOUBLE_EQ(events[0].info.crossSection()->value, 1500);
  EXPECT_DOUBLE_EQ(events[0].info.crossSection()->error, 20);
}

// `file` with line `line` (1-based) replaced by `replacement` (removed when
// empty), or cut after `line` lines when `replacement` is "<cut>" followed
// by the characters of the line to keep.
std::string edited(std::string const& file, std::size_t line, std::string const& replacement) {
  std::istringstream in(file);
  std::string out, l;
  for (std::size_t n = 1; std::getline(in, l); ++n) {
    if (n != line) {
      out += l + "\n";
      continue;
    }
    if (replacement.starts_with("<cut>")) return out + l.substr(0, std::stoul(replacement.substr(5)));
    if (!replacement.empty()) out += replacement + "\n";
  }
  return out;
}

// Two events, so that a problem in the second one shows the first kept.
std::string twoEvents(std::string const& file) {
  // The search for "\nE " finds an "E" only at the start of a line, and the 1 added steps over the
  // line end. The next "HepMC::" after it starts the END line, so the range between them is the
  // event with all its lines.
  std::size_t const first = file.find("\nE ") + 1, end = file.find("HepMC::", first);
  std::string second = file.substr(first, end - first);
  // The first " 7 " is the event number, since the copy starts with "E 7 ". The second event goes
  // in before the END line, which keeps the listing complete.
  second.replace(second.find(" 7 "), 3, " 8 ");
  return file.substr(0, end) + second + file.substr(end);
}

TEST(HepMCReader, MalformedFilesNameFileLineAndProblem) {
  pellix::test::TempDir dir;
  std::string const v3 = twoEvents(kAsciiv3Event), v2 = twoEvents(kIOGenEventEvent);
  // v3: event 1 on lines 4-14, event 2 on 15-25. v2: event 1 on 3-13, event 2 on 14-24.
  struct Case {
    char const* what;
    std::string text;
    std::size_t goodEvents;
    int line;
    // Part of the message, found anywhere after the file and line. Fields are counted without the
    // letter that starts the line: in "P 4 -2 13 3x0" the bad value is field 4.
    char const* problem;
  };
  Case const cases[] = {
      {"Asciiv3: not a number", edited(v3, 24, "P 4 -2 13 3x0 40000 0 50000 105.7 1"), 1, 24,
       "'3x0' is not a number (field 4 of the particle line)"},
      {"Asciiv3: short particle line", edited(v3, 19, "P 1 0 11 0 0 45000 45000"), 1, 19,
       "the particle line has 7 fields, the format has 9"},
      {"Asciiv3: missing particle line", edited(v3, 25, ""), 1, 25,
       "the event on line 15 has 4 particle lines, it announces 5"},
      {"Asciiv3: truncated in a particle line", edited(v3, 25, "<cut>20"), 1, 25,
       "the particle line has 5 fields, the format has 9"},
      {"Asciiv3: unknown unit", edited(v3, 16, "U GEV KM"), 1, 16, "units must be GEV or MEV and MM or CM"},
      {"Asciiv3: bad count on the event line", edited(v3, 15, "E 8 x 5"), 1, 15,
       "the vertex count (field 2) is not a count: 'x'"},
      {"Asciiv3: parent outside the event", edited(v3, 24, "P 4 -9 13 30000 40000 0 50000 105.7 1"), 1, 24,
       "the particle's parent '-9' is none of the event's 5 particles and 2 vertices"},
      {"Asciiv3: incoming particle outside the event", edited(v3, 23, "V -2 0 [3,7] @ 1 2 3 4"), 1, 23,
       "the vertex's incoming particles are not a list of the event's 5 particles: '[3,7]'"},
      {"Asciiv3: cross section not a number", edited(v3, 18, "A 0 GenCrossSection 1.5e+03 abc -1 -1"), 1, 18,
       "'abc' is not a number"},
      {"Asciiv3: problem in the first event", edited(v3, 8, "P 1 0 11 0 0 nan 45000 0.511 4"), 0, 8,
       "'nan' is not a number"},
      {"Asciiv3: a second sign", edited(v3, 8, "P 1 0 11 0 0 +-4.3E+01 45000 0.511 4"), 0, 8,
       "'+-4.3E+01' is not a number"},
      {"IO_GenEvent: a second sign", edited(v2, 23, "P 10004 13 30 +-2 0 50 0.1057 1 0 0 0 0"), 1, 23,
       "'+-2' is not a number (field 4 of the particle line)"},
      {"Asciiv3: fractional PDG id", edited(v3, 24, "P 4 -2 13.5 30000 40000 0 50000 105.7 1"), 1, 24,
       "'13.5' is not an integer (field 3 of the particle line)"},
      {"Asciiv3: particle ids out of order", edited(v3, 24, "P 5 -2 13 30000 40000 0 50000 105.7 1"), 1, 24,
       "the particle's id is 5 where 4 comes next"},
      {"Asciiv3: particle going into two vertices", edited(v3, 23, "V -2 0 [3,2] @ 1 2 3 4"), 1, 23,
       "particle 2 goes into two vertices"},
      {"Asciiv3: vertex id taken", edited(v3, 23, "V -1 0 [3] @ 1 2 3 4"), 1, 23,
       "vertex id -1 is taken by the vertex on line 21"},
      {"Asciiv3: parent vertex without its line", edited(v3, 23, ""), 1, 23,
       "the particle comes from vertex -2, which has no vertex line"},
      {"IO_GenEvent: not a number", edited(v2, 23, "P 10004 13 30 4O 0 50 0.1057 1 0 0 0 0"), 1, 23,
       "'4O' is not a number (field 4 of the particle line)"},
      {"IO_GenEvent: vertex without all its particles", edited(v2, 21, ""), 1, 21,
       "the vertex on line 18 is followed by 2 particle lines, it announces 3"},
      {"IO_GenEvent: end vertex outside the event", edited(v2, 21, "P 10003 23 0 0 0 90 90 2 0 0 -7 0"), 1, 25,
       "the particle on line 21 ends in vertex -7, which its event does not have"},
      {"IO_GenEvent: fewer vertices than announced",
       edited(v2, 14, "E 8 -1 9.0e+01 1.18e-01 7.8e-03 0 -1 3 10001 10002 0 2 2.5 1.25"), 1, 25,
       "the event on line 14 has 2 vertex lines, it announces 3"},
      {"IO_GenEvent: weights miscounted",
       edited(v2, 14, "E 8 -1 9.0e+01 1.18e-01 7.8e-03 0 -1 2 10001 10002 0 3 2.5 1.25"), 1, 14,
       "the event line has 14 fields, its random states and weights make 15"},
      {"IO_GenEvent: more weight names than weights", edited(v2, 15, "N 3 \"nominal\" \"muR2\" \"x\""), 1, 25,
       "the event on line 14 has 2 weights for 3 weight names"},
      {"IO_GenEvent: particle before any vertex", edited(v2, 18, ""), 1, 18,
       "a particle line before the event's first vertex line"},
      {"IO_GenEvent: truncated after a vertex", edited(v2, 22, "<cut>40"), 1, 22,
       "the vertex on line 22 is followed by 0 particle lines, it announces 2"},
      {"IO_GenEvent: fractional status", edited(v2, 23, "P 10004 13 30 40 0 50 0.1057 1.5 0 0 0 0"), 1, 23,
       "'1.5' is not an integer (field 8 of the particle line)"},
      {"IO_GenEvent: weight names miscounted", edited(v2, 15, "N 3 \"nominal\" \"muR2\""), 1, 15,
       "the weight-name line announces 3 names and has 2 in quotes"},
      {"IO_GenEvent: vertex barcode taken",
       edited(edited(v2, 21, "P 10003 23 0 0 0 90 90 2 0 0 -1 0"), 22, "V -1 0 10 20 30 40 0 2 0"), 1, 22,
       "vertex barcode -1 is taken by the vertex on line 18"},
      {"Asciiv3: fewer vertices than announced", edited(v3, 15, "E 8 3 5"), 1, 15,
       "the event announces 3 vertices and its lines give 2"},
      {"Asciiv3: a vertex without a line of its own counted",
       edited(edited(edited(edited(v3, 15, "E 8 3 5"), 23, "A 0 note 1"), 24, "P 4 3 13 30000 40000 0 50000 105.7 1"),
              25, "P 5 3 -13 -30000 -40000 0 50000 105.7 1"),
       1, 15, "the event announces 3 vertices and its lines give 2"},
      {"Asciiv3: a parton-level event line inside an event", edited(v3, 20, "<event>"), 1, 20,
       "the line '<event>' is not a line of the Asciiv3 format"},
      {"Asciiv3: NUL bytes inside an event", edited(v3, 20, std::string("\0\0\0", 3)), 1, 20,
       "the line '\\x00\\x00\\x00' is not a line of the Asciiv3 format"},
      {"Asciiv3: an unknown line type", edited(v3, 17, "X 1 2 3"), 1, 17,
       "the line 'X 1 2 3' is not a line of the Asciiv3 format"},
      {"Asciiv3: an IO_GenEvent line type", edited(v3, 17, "N 1 \"w\""), 1, 17, "is not a line of the Asciiv3 format"},
      {"Asciiv3: cut at an event boundary", v3.substr(0, v3.find("HepMC::Asciiv3-END")), 2, 25,
       "the file ends after 2 events without its 'HepMC::Asciiv3-END_EVENT_LISTING' line: it is truncated"},
      {"Asciiv3: a line too long", edited(v3, 20, "P " + std::string(300000, '1')), 1, 20,
       "the line is longer than 262143 characters"},
      {"Asciiv3: a line too long after a damaged one",
       edited(edited(v3, 19, "P 1 0 11 0 0 45000 45000"), 22, "P " + std::string(300000, '1')), 1, 19,
       "the particle line has 7 fields, the format has 9"},
      {"Asciiv3: an event line too long", edited(v3, 15, "E " + std::string(300000, '1')), 0, 15,
       "the line is longer than 262143 characters"},
      {"Asciiv3: an event after the end of the listing", v3 + "E 9 0 0\n", 2, 27,
       "the line 'E 9 0 0' follows the listing's END_EVENT_LISTING line"},
      {"Asciiv3: two listing starts", edited(v3, 15, "HepMC::Asciiv3-START_EVENT_LISTING"), 1, 15,
       "unexpected line 'HepMC::Asciiv3-START_EVENT_LISTING'"},
      {"IO_GenEvent: an Asciiv3 line type", edited(v2, 17, "A 0 GenCrossSection 1 2"), 1, 17,
       "the line 'A 0 GenCrossSection 1 2' is not a line of the IO_GenEvent format"},
      {"IO_GenEvent: more vertices than announced",
       edited(v2, 14, "E 8 -1 9.0e+01 1.18e-01 7.8e-03 0 -1 1 10001 10002 0 2 2.5 1.25"), 1, 25,
       "the event on line 14 has 2 vertex lines, it announces 1"},
      {"IO_GenEvent: cut at an event boundary", v2.substr(0, v2.find("HepMC::IO_GenEvent-END")), 2, 24,
       "the file ends after 2 events without its 'HepMC::IO_GenEvent-END_EVENT_LISTING' line: it is truncated"},
      {"a listing of another format", "HepMC::Version 2.06.09\nHepMC::IO_Ascii-START_EVENT_LISTING\n", 0, 2,
       "HepMC format 'IO_Ascii' cannot be read; pellix reads Asciiv3 and IO_GenEvent"},
      {"formats mixed", edited(v3, 26, "HepMC::IO_GenEvent-END_EVENT_LISTING"), 2, 26,
       "unexpected line 'HepMC::IO_GenEvent-END_EVENT_LISTING' in a file of format Asciiv3"},
      {"not a HepMC file", "<LesHouchesEvents version=\"3.0\">\n", 0, 1, "not a HepMC file: '<LesHouchesEvents"},
      {"empty file", "", 0, 1, "not a HepMC file: it ends before a 'HepMC::...-START_EVENT_LISTING' line"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const path = (dir / "bad.hepmc").string();
    writeText(path, c.text);
    std::size_t read = 0;
    try {
      // The constructor is inside the try block because a file can be refused on opening or while
      // its events are read; either way the error has the same category and the same form.
      hepmc::Reader reader(path);
      while (reader.next()) ++read;
      // Records the failure without leaving the loop, so the count of events is still checked and
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::FileReadError);
      std::string const expected = "HepMC file " + path + ", line " + std::to_string(c.line) + ": ";
      // The start of the message is compared in full, so a wrong line number fails even when the
      // description of the problem is right.
      EXPECT_EQ(e.message().substr(0, expected.size()), expected) << e.message();
      EXPECT_NE(e.message().find(c.problem), std::string::npos) << e.message();
    }
    // Checked after the try block, so it holds for each case whether or not the reader threw: the
    // events ahead of the damage must be delivered, and none after it.
    EXPECT_EQ(read, c.goodEvents);
  }
}

// The event of a one-event `file` numbered `number`, its unit line
// replaced by `units` and its weight-name line, if any, by `names` (either
// removed when empty).
std::string eventOf(std::string const& file, int number, std::string const& units, std::string const& names) {
  std::size_t const first = file.find("\nE ") + 1;
  std::string event = file.substr(first, file.find("HepMC::", first) - first);
  event.replace(event.find(" 7 "), 3, " " + std::to_string(number) + " ");
  // The pairs hold references to the parameters, which live through the loop. Both searches start
  // with a line end, so only whole lines of that type match, and not the event line, which comes
  // first in the string.
  for (auto const& [start, line] : {std::pair<char const*, std::string const&>{"\nU ", units}, {"\nN ", names}}) {
    std::size_t const at = event.find(start);
    // The Asciiv3 text has no "N" line, so `names` has no effect there; its names come from the
    // "W" line ahead of the events.
    if (at == std::string::npos) continue;
    std::size_t const end = event.find('\n', at + 1);
    // `at` is the line end before the line and `end` the one that closes it, so end - at
    // characters from at + 1 are the line with its own line end. An empty replacement therefore
    // leaves no blank line behind.
    event.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
  }
  return event;
}

// Raw events are parsed on their own, in any order, by a parser that has
// parsed others: each carries the weight names in force for it, even where
// they change between events, and nothing of one event (its units, a
// failure) reaches another.
TEST(HepMCReader, RawEventsParseAloneInAnyOrder) {
  pellix::test::TempDir dir;
  std::string const damage = " 13 3x0";
  std::string v3 = kAsciiv3Event.substr(0, kAsciiv3Event.find("E 7"));
  v3 += eventOf(kAsciiv3Event, 1, "U MEV CM", "") + eventOf(kAsciiv3Event, 2, "U MEV CM", "");
  std::string damaged = eventOf(kAsciiv3Event, 5, "U MEV CM", "");
  // Turns the muon's " 13 30000" into " 13 3x0000", a number that cannot be parsed. Event 5 stands
  // third in the file, between events 2 and 3, so good events surround the failure in whichever
  // direction the file is parsed.
  v3 += damaged.replace(damaged.find(" 13 30"), 6, damage);
  // A second listing with its own "W" line is how the names change in Asciiv3: events 1, 2 and 5
  // have nominal and muR2, events 3 and 4 have up and down.
  v3 += "HepMC::Asciiv3-END_EVENT_LISTING\nHepMC::Asciiv3-START_EVENT_LISTING\nW up down\n";
  v3 += eventOf(kAsciiv3Event, 3, "", "") + eventOf(kAsciiv3Event, 4, "U MEV CM", "");
  v3 += "HepMC::Asciiv3-END_EVENT_LISTING\n";

  std::string const nominal = "N 2 \"nominal\" \"muR2\"", upDown = "N 2 \"up\" \"down\"";
  std::string v2 = kIOGenEventEvent.substr(0, kIOGenEventEvent.find("E 7"));
  // Event 2 has no "N" line and must keep the names of event 1. Parsed alone it can know them only
  // if the raw event brings them along.
  v2 += eventOf(kIOGenEventEvent, 1, "U GEV MM", nominal) + eventOf(kIOGenEventEvent, 2, "U GEV MM", "");
  damaged = eventOf(kIOGenEventEvent, 5, "U GEV MM", nominal);
  v2 += damaged.replace(damaged.find(" 13 30"), 6, damage);
  v2 += eventOf(kIOGenEventEvent, 3, "", upDown) + eventOf(kIOGenEventEvent, 4, "U MEV MM", upDown);
  v2 += "HepMC::IO_GenEvent-END_EVENT_LISTING\n";

  struct Case {
    std::string text;
    // Event 3 has no unit line in either text and is read in GeV: the Asciiv3 number 30000 stays
    // 30000, although its neighbours are in MeV. Event 4 of the IO_GenEvent text has 30 in MeV,
    // which gives 0.03.
    double muonPx[4];  // of events 1 to 4, in GeV
  };
  for (Case const& c : {Case{v3, {30, 30, 30000, 30}}, Case{v2, {30, 30, 30, 0.03}}}) {
    writeText(dir / "names.hepmc", c.text);
    hepmc::Reader reader((dir / "names.hepmc").string());
    SCOPED_TRACE(reader.formatName());
    std::vector<hepmc::RawEvent> raw;
    while (auto event = reader.nextRaw()) raw.push_back(std::move(*event));
    // The damaged event counts as well: nextRaw() splits the file into events without parsing
    // their numbers, so the damage shows only in the parser.
    ASSERT_EQ(raw.size(), 5u);

    // Kept to compare with the parser's own message below. Equal messages mean that a raw event
    // parsed alone still reports the file and the line it came from.
    std::string inOrder;  // the failure of reading the file in order
    try {
      readAll((dir / "names.hepmc").string());
    } catch (edm::Exception const& e) {
      inOrder = e.message();
    }
    EXPECT_NE(inOrder.find("3x0"), std::string::npos) << inOrder;

    hepmc::EventParser parser;
    std::vector<hepmc::Event> events;
    // Backwards, the one parser meets events 4, 3, 5, 2, 1. The failure on 5 comes between good
    // events, and units or names left over from an earlier parse would show in the next one.
    for (auto r = raw.rbegin(); r != raw.rend(); ++r) {
      try {
        // Inserting at the front undoes the reversed order, so events[i] is event i + 1 in the
        // checks below.
        events.insert(events.begin(), parser.parse(*r));
      } catch (edm::Exception const& e) {
        // Only event 5 may fail. Were it parsed without an error, the list would hold five events
        // and the count after the loop would catch it.
        EXPECT_EQ(r->number, 5);
        EXPECT_EQ(e.message(), inOrder);
      }
    }
    ASSERT_EQ(events.size(), 4u);
    using Names = std::vector<std::string>;
    Names const expected[] = {{"nominal", "muR2"}, {"nominal", "muR2"}, {"up", "down"}, {"up", "down"}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(events[i].number, i + 1);
      EXPECT_EQ(events[i].info.weightNames(), expected[i]) << i;
      ASSERT_EQ(events[i].particles.size(), 5u);
      EXPECT_DOUBLE_EQ(events[i].particles[3].px(), c.muonPx[i]) << i;
    }
    EXPECT_EQ(events[0].info.sharedWeightNames(), events[1].info.sharedWeightNames());
    EXPECT_EQ(events[2].info.sharedWeightNames(), events[3].info.sharedWeightNames());
  }
}

// Every byte of a small file in turn damaged (removed, and changed to one
// of a few characters that mean something in the formats): the file reads,
// or fails with a read error; nothing else happens.
TEST(HepMCReader, DamagedBytesGiveReadErrorsOnly) {
  pellix::test::TempDir dir;
  auto const path = (dir / "damaged.hepmc").string();
  char const* const changes[] = {"x", " ", "\n", "-", "9", "0", "[", "\""};
  for (std::string const& text : {twoEvents(kAsciiv3Event), twoEvents(kIOGenEventEvent)}) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Each byte is tried twice: removed, then changed to one of the 8 characters in turn, so
      // byte 0 becomes "x", byte 1 a blank and byte 8 "x" again. Trying all 8 at every byte would
      // multiply the number of files.
      for (char const* replacement : {"", changes[at % std::size(changes)]}) {
        std::string damaged = text;
        damaged.replace(at, 1, replacement);
        fs::remove(path);  // rewriting a file in place would wait for the disk each time
        writeText(path, damaged);
        try {
          // The events are not looked at, as many damaged files are still well formed: one digit
          // changed to another gives a different number, not an error. An exception of another
          // type leaves the loop and fails the test.
          readAll(path);
        } catch (edm::Exception const& e) {
          EXPECT_EQ(e.categoryCode(), edm::errors::FileReadError) << "byte " << at << ": " << e.message();
        }
      }
    }
  }
}

// Skipped events are passed over unparsed, damaged or not; the weight names
// before them still name the next event's weights.
TEST(HepMCReader, SkipsEventsWithoutParsingThem) {
  pellix::test::TempDir dir;
  for (std::string const& text : {kAsciiv3Event, kIOGenEventEvent}) {
    std::string const damaged = edited(twoEvents(text), 9, "P 1x");
    writeText(dir / "skip.hepmc", damaged);
    hepmc::Reader reader((dir / "skip.hepmc").string());
    SCOPED_TRACE(reader.formatName());
    // skip() returns how many events it passed over, which can be fewer than asked for: at the end
    // of the file the later skip(3) gives 0 and no error.
    EXPECT_EQ(reader.skip(1), 1u);
    auto const event = reader.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->number, 8);
    EXPECT_EQ(event->particles.size(), 5u);
    EXPECT_EQ(event->info.weightNames(), (std::vector<std::string>{"nominal", "muR2"}));
    EXPECT_EQ(reader.skip(3), 0u);
  }
}

TEST(HepMCReader, MissingFileAndBrokenCompression) {
  try {
    hepmc::Reader reader("/nonexistent/x.hepmc");
    // FAIL returns from the test function, so the part on broken compression runs only if the
    // missing file is refused.
    FAIL() << "opened";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::FileOpenError);
    EXPECT_NE(e.message().find("cannot open HepMC file /nonexistent/x.hepmc"), std::string::npos) << e.message();
  }

  // A compressed file cut in half: the events before the cut are read, then
  // the reader reports the broken stream.
  pellix::test::TempDir dir;
  // Cutting off the END line lets copies of the event be added to a listing that is still open:
  // the one already there and 3000 more make 3001.
  std::string text = kIOGenEventEvent.substr(0, kIOGenEventEvent.find("HepMC::IO_GenEvent-END"));
  std::string const event = text.substr(text.find("\nE ") + 1);
  for (int i = 0; i < 3000; ++i) text += event;
  auto const cut = (dir / "cut.hepmc2.gz").string();
  writeGzip(cut, text);
  // Half of the compressed bytes go, and the gzip trailer with them. The start remains, so the
  // reader below must open the file without an error; its constructor stands outside the try
  // block.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  hepmc::Reader reader(cut);
  std::size_t read = 0;
  try {
    while (reader.next()) ++read;
    ADD_FAILURE() << "no error";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::FileReadError);
    // No line number is given here, since where the stream breaks depends on how zlib packed the
    // text.
    EXPECT_NE(e.message().find(cut + ", line "), std::string::npos) << e.message();
  }
  // The two bounds keep the test honest: events before the break must have been delivered, and
  // fewer than the 3001 written, so the cut did take some away.
  EXPECT_GT(read, 10u);
  EXPECT_LT(read, 3001u);
}

// What a fixture's text says about its events: the event numbers of its
// event lines and the particle lines after each.
struct TextCounts {
  std::vector<int> numbers;
  std::vector<std::size_t> particles;
};

// Works on the text alone, apart from the reader it is compared with. It relies on uncompressed
// files in which an event line comes before the first particle line, as each particle is added to
// the latest event's count.
TextCounts countLines(fs::path const& file) {
  TextCounts counts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("E ")) {
      // std::stoi stops at the first character after the number, so the rest of the event line
      // does not matter: "E 7 -1 ..." gives 7.
      counts.numbers.push_back(std::stoi(line.substr(2)));
      counts.particles.push_back(0);
    } else if (line.starts_with("P ")) {
      ++counts.particles.back();
    }
  }
  return counts;
}

TEST(HepMCReader, ReadsEveryRealGeneratorFile) {
  PELLIX_REQUIRE_SHARED();
  struct Fixture {
    char const* file;
    char const* format;
    std::size_t events;
    std::size_t weights;
    double firstCrossSection;  // pb, from the first event's cross-section line
  };
  Fixture const fixtures[] = {
      {"pp-6ev-146weights.hepmc2", "IO_GenEvent", 6, 146, 2.829025727958e+01},
      {"gg-9ev-v2.06.hepmc2", "IO_GenEvent", 9, 1, 1.9206204400139095e+10},
      {"pp-10ev-v3.03.hepmc3", "Asciiv3", 10, 1, 1.85482409e+01},
      {"pythia-ee-Z-100ev.hepmc3", "Asciiv3", 100, 1, 2.64422551e+03},
      {"pythia-ee-Z-1000ev.hepmc2", "IO_GenEvent", 1000, 1, 2.6442255100000002e+03},
  };
  for (auto const& f : fixtures) {
    SCOPED_TRACE(f.file);
    fs::path const path = pellix::test::fixture(std::string("hepmc/") + f.file);
    TextCounts const text = countLines(path);
    hepmc::Reader reader(path.string());
    EXPECT_STREQ(reader.formatName(), f.format);
    std::size_t n = 0;
    while (auto event = reader.next()) {
      // Guards the indexing below: a reader that gives more events than the text has event lines
      // stops here. Too few events show in the count after the loop.
      ASSERT_LT(n, text.numbers.size());
      EXPECT_EQ(event->number, text.numbers[n]);
      ASSERT_EQ(event->particles.size(), text.particles[n]) << "event " << n;
      EXPECT_EQ(event->info.weights().size(), f.weights);
      if (n == 0) {
        ASSERT_TRUE(event->info.crossSection());
        EXPECT_DOUBLE_EQ(event->info.crossSection()->value, f.firstCrossSection);
      }
      // The final state carries the beams' four-momentum: the status-4
      // beams, or the particles without mothers where the record has none.
      auto& particles = event->particles;
      // Has to come before numberOfMothers() is asked for below.
      event->relations.link(particles, edm::ProductID(1, 1));
      bool const statusBeams =
          std::any_of(particles.begin(), particles.end(), [](auto const& p) { return p.status() == 4; });
      math::XYZTLorentzVector finalState, beams;
      for (auto const& p : particles) {
        // Status 1 marks a final-state particle and 4 a beam particle in the HepMC convention.
        // Decayed and intermediate particles are left out of both sums, as they would count the
        // same momentum again.
        if (p.status() == 1) finalState += p.p4();
        if (statusBeams ? p.status() == 4 : p.numberOfMothers() == 0) beams += p.p4();
      }
      // Scaled with the beams' energy, because the files hold momenta rounded to a limited number
      // of digits and the error of the sum grows with them. For 90 GeV the allowance is 9e-6 GeV.
      double const tolerance = 1e-7 * beams.energy();
      EXPECT_NEAR(finalState.px(), beams.px(), tolerance) << "event " << n;
      EXPECT_NEAR(finalState.py(), beams.py(), tolerance) << "event " << n;
      EXPECT_NEAR(finalState.pz(), beams.pz(), tolerance) << "event " << n;
      EXPECT_NEAR(finalState.energy(), beams.energy(), tolerance) << "event " << n;
      ++n;
    }
    EXPECT_EQ(n, f.events);
  }
}

// The pp events' 146 weights by name, one with blanks and brackets, and a
// vertex position converted from mm.
TEST(HepMCReader, FixtureWeightNamesAndVertexUnits) {
  PELLIX_REQUIRE_SHARED();
  auto const pp = readAll(pellix::test::fixture("hepmc/pp-6ev-146weights.hepmc2").string());
  ASSERT_EQ(pp.size(), 6u);
  auto const& names = pp[0].info.weightNames();
  ASSERT_EQ(names.size(), 146u);
  EXPECT_EQ(names[0], "MEWeight");
  // The blanks inside and at the end and the single bracket belong to the name, so names must be
  // taken between their quotes and not split at blanks or trimmed.
  EXPECT_EQ(names[3], "MUR1_MUF1_PDF13000 absolutely nasty( weight name  ");
  EXPECT_EQ(pp[5].info.sharedWeightNames(), pp[0].info.sharedWeightNames());  // one list for the file
  EXPECT_DOUBLE_EQ(pp[0].info.weights()[0], 6.416462771749e-11);
  EXPECT_DOUBLE_EQ(pp[0].info.weights()[1], 3.202340985341e+02);

  // gg event 1: the vertex with barcode -12 sits at z = 1.2280219576038282e-10 mm.
  auto const gg = readAll(pellix::test::fixture("hepmc/gg-9ev-v2.06.hepmc2").string());
  ASSERT_FALSE(gg.empty());
  // The position in mm times 0.1 gives 1.228e-11 cm. The tolerance of 1e-20 is far below that
  // value, so neither a particle at the origin nor one left in mm can match by chance.
  auto const at = std::find_if(gg[0].particles.begin(), gg[0].particles.end(),
                               [](auto const& p) { return std::abs(p.vz() - 1.2280219576038282e-11) < 1e-20; });
  EXPECT_NE(at, gg[0].particles.end());
}

}  // namespace
