#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/interface/Exception.h"
#include "physics/interface/LHEReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

namespace {

std::string fixturePath(std::string const& name) { return pellix::test::fixture("lhe/" + name).string(); }

std::vector<LHEEventProduct> readAll(std::string const& path) {
  lhef::LHEReader reader(path);
  std::vector<LHEEventProduct> events;
  while (auto e = reader.next()) events.push_back(std::move(*e));
  return events;
}

TEST(LHEReader, ReadsEveryGeneratorFixture) {
  PELLIX_REQUIRE_SHARED();
  struct Fixture {
    char const* file;
    std::size_t events;
  };
  Fixture const fixtures[] = {
      {"madgraph-2.0.0-wbj.lhe", 59},  {"madgraph-2.2.1-Z-mlm.lhe.gz", 10000}, {"powheg-box-v2-Z.lhe", 100},
      {"powheg-box-v2-hvq.lhe", 6},    {"pythia-6.413-ttbar.lhe", 100},        {"pythia-8.3.14-weakbosons.lhe", 100},
      {"sherpa-3.0.1-eejjj.lhe", 100}, {"whizard-3.1.4-eeWW.lhe", 10},
  };
  for (auto const& f : fixtures) {
    auto const events = readAll(fixturePath(f.file));
    ASSERT_EQ(events.size(), f.events) << f.file;
    for (auto const& e : events) {
      auto const& h = e.hepeup();
      std::size_t const n = static_cast<std::size_t>(h.NUP);
      ASSERT_GT(n, 0u) << f.file;
      ASSERT_EQ(h.IDUP.size(), n);
      ASSERT_EQ(h.ISTUP.size(), n);
      ASSERT_EQ(h.MOTHUP.size(), n);
      ASSERT_EQ(h.ICOLUP.size(), n);
      ASSERT_EQ(h.PUP.size(), n);
      ASSERT_EQ(h.VTIMUP.size(), n);
      ASSERT_EQ(h.SPINUP.size(), n);
      // Every generator writes the incoming beams first, along the axis.
      EXPECT_EQ(h.ISTUP[0], -1) << f.file;
      EXPECT_EQ(h.PUP[0][0], 0.0) << f.file;
    }
  }
}

TEST(LHEReader, FirstEventsHoldTheFileValues) {
  PELLIX_REQUIRE_SHARED();
  {
    auto const e = readAll(fixturePath("madgraph-2.0.0-wbj.lhe")).front();
    EXPECT_EQ(e.npLO(), -1);
    EXPECT_EQ(e.npNLO(), 1);
    auto const& h = e.hepeup();
    EXPECT_EQ(h.NUP, 5);
    EXPECT_EQ(h.IDPRUP, 66);
    EXPECT_DOUBLE_EQ(h.XWGTUP, 0.50109093E+02);
    EXPECT_DOUBLE_EQ(h.AQCDUP, 0.12114027E+00);
    EXPECT_EQ(h.IDUP[2], 24);
    EXPECT_EQ(h.MOTHUP[2], std::make_pair(1, 2));
    EXPECT_EQ(h.ICOLUP[0], std::make_pair(501, 0));
    EXPECT_DOUBLE_EQ(h.PUP[1][2], -.93544317E+03);  // written without a leading zero
    EXPECT_DOUBLE_EQ(h.PUP[4][3], 0.70896548E+03);
  }
  {
    auto const e = readAll(fixturePath("pythia-6.413-ttbar.lhe")).front();
    EXPECT_EQ(e.npLO(), -1);
    auto const& h = e.hepeup();
    EXPECT_EQ(h.NUP, 12);
    EXPECT_EQ(h.IDUP[11], -14);
    EXPECT_EQ(h.MOTHUP[10], std::make_pair(7, 0));
    EXPECT_DOUBLE_EQ(h.SPINUP[11], 9.0);  // written as "9."
    EXPECT_DOUBLE_EQ(h.PUP[2][4], 1.7798711709E+02);
  }
  {
    auto const e = readAll(fixturePath("sherpa-3.0.1-eejjj.lhe")).front();  // attributes in single quotes
    EXPECT_EQ(e.hepeup().NUP, 4);
    EXPECT_DOUBLE_EQ(e.hepeup().PUP[0][2], 22.0);
    EXPECT_DOUBLE_EQ(e.hepeup().PUP[0][0], 0.0);  // "-0.0000000000e+00"
  }
}

// Writes `body` inside a Les Houches envelope and reads it to the end.
struct Malformed {
  char const* what;
  std::string body;
  std::size_t goodEvents;
  int line;
  char const* problem;
};

std::string const goodEvent =
    "<event>\n"
    " 2 1 1.0 91.2 0.0078 0.118\n"
    " 2 -1 0 0 501 0 0 0 100 100 0 0 9\n"
    " 21 1 1 1 501 0 0 0 -100 100 0 0 9\n"
    "</event>\n";

TEST(LHEReader, MalformedFilesNameFileLineAndProblem) {
  pellix::test::TempDir dir;
  std::string const head =
      "<LesHouchesEvents version=\"3.0\">\n<init>\n 2212 2212 6500 6500 0 0 0 0 3 1\n 1 0 1 1\n</init>\n";
  // head is 5 lines; goodEvent is 4 lines.
  Malformed const cases[] = {
      {"truncated event", head + goodEvent + "<event>\n 2 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n",
       1, 13, "truncated event (opened on line 11): file ends after 1 of 2 particles"},
      {"fewer particle lines than NUP",
       head + "<event>\n 3 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n</event>\n", 0, 9,
       "wrong particle count: NUP is 3 but the event has 1 particle lines"},
      {"a particle count no file holds (nothing is sized by it)",
       head + "<event>\n 2000000000 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n</event>\n", 0, 9,
       "wrong particle count: NUP is 2000000000 but the event has 1 particle lines"},
      {"more particle lines than NUP",
       head + goodEvent +
           "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n 21 1 1 1 501 0 0 0 -100 100 0 0 "
           "9\n</event>\n",
       1, 14, "wrong particle count: NUP is 1 but the event has more particle lines"},
      {"non-number momentum",
       head + goodEvent + goodEvent +
           "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 1O0 100 0 0 9\n</event>\n",
       2, 18, "PUP is not a number: '1O0'"},
      {"non-integer PDG code",
       head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2.5 -1 0 0 501 0 0 0 100 100 0 0 9\n</event>\n", 0, 8,
       "IDUP is not an integer: '2.5'"},
      {"short particle line", head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100\n</event>\n", 0,
       8, "particle line needs 13 numbers"},
      {"short event line", head + "<event>\n 1 1 1.0\n", 0, 7, "event line needs 6 numbers"},
      {"mother beyond the record",
       head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 3 0 501 0 0 0 100 100 0 0 9\n</event>\n", 0, 8,
       "mother position out of range"},
      {"bad npLO attribute", head + "<event npLO=\"x\">\n", 0, 6, "attribute npLO is not an integer: 'x'"},
      {"no closing tag", head + goodEvent, 1, 10, "file ends without </LesHouchesEvents>"},
      {"event without end", head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n<event>\n",
       0, 9, "truncated event (opened on line 6): no </event>"},
      {"not an LHE file", "hello\n", 0, 1, "not a Les Houches event file"},
      {"empty file", "", 0, 0, "not a Les Houches event file"},
      {"unterminated header", "<LesHouchesEvents>\n<header>\nbla\n", 0, 3,
       "file ends inside the block opened on line 2"},
  };
  for (auto const& c : cases) {
    auto const path = (dir / "bad.lhe").string();
    std::ofstream(path) << c.body;
    lhef::LHEReader reader(path);
    std::size_t read = 0;
    try {
      while (reader.next()) ++read;
      ADD_FAILURE() << c.what << ": no error";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::FileReadError) << c.what;
      std::string const expected = "LHE file " + path + ", line " + std::to_string(c.line) + ": ";
      EXPECT_EQ(e.message().substr(0, expected.size()), expected) << c.what << ": " << e.message();
      EXPECT_NE(e.message().find(c.problem), std::string::npos) << c.what << ": " << e.message();
    }
    EXPECT_EQ(read, c.goodEvents) << c.what;
  }
}

TEST(LHEReader, GzipFilesAndTheirCorruption) {
  pellix::test::TempDir dir;
  std::string text = "<LesHouchesEvents version=\"1.0\">\n";
  for (int i = 0; i < 2000; ++i) text += goodEvent;
  text += "</LesHouchesEvents>\n";
  auto const path = (dir / "many.lhe.gz").string();
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  gzclose(out);
  EXPECT_EQ(readAll(path).size(), 2000u);

  // Cut the compressed stream in half: the events before the cut are read,
  // then the reader reports the broken stream.
  auto const cut = (dir / "cut.lhe.gz").string();
  std::filesystem::copy_file(path, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(path) / 2);
  lhef::LHEReader reader(cut);
  std::size_t read = 0;
  EXPECT_THROW(
      {
        while (reader.next()) ++read;
      },
      edm::Exception);
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, 2000u);
}

TEST(LHEReader, SkippingLeavesTheReaderAtTheSameEventAsReading) {
  PELLIX_REQUIRE_SHARED();
  for (char const* file : {"madgraph-2.0.0-wbj.lhe", "powheg-box-v2-hvq.lhe", "sherpa-3.0.1-eejjj.lhe"}) {
    auto const all = readAll(fixturePath(file));
    for (std::size_t skip : {std::size_t{0}, std::size_t{1}, all.size() / 2, all.size() - 1}) {
      lhef::LHEReader reader(fixturePath(file));
      for (std::size_t i = 0; i < skip; ++i) ASSERT_TRUE(reader.skip()) << file << " " << i;
      auto const e = reader.next();
      ASSERT_TRUE(e) << file << " " << skip;
      EXPECT_EQ(e->hepeup().IDUP, all[skip].hepeup().IDUP) << file << " " << skip;
      EXPECT_EQ(e->hepeup().PUP, all[skip].hepeup().PUP) << file << " " << skip;
      EXPECT_EQ(e->npNLO(), all[skip].npNLO()) << file << " " << skip;
    }
    lhef::LHEReader reader(fixturePath(file));
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_TRUE(reader.skip()) << file << " " << i;
    EXPECT_FALSE(reader.skip()) << file;
    EXPECT_FALSE(reader.next()) << file;
  }
}

TEST(LHEReader, SkippingLooksOnlyForTheEventsEnd) {
  pellix::test::TempDir dir;
  std::string const head = "<LesHouchesEvents>\n";
  std::string const badMomentum = "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 1O0 100 0 0 9\n</event>\n";
  auto const path = (dir / "skip.lhe").string();
  // A skipped event is not parsed: its values are checked by whoever reads it.
  std::ofstream(path) << head << badMomentum << goodEvent << "</LesHouchesEvents>\n";
  {
    lhef::LHEReader reader(path);
    EXPECT_TRUE(reader.skip());
    EXPECT_EQ(reader.next()->hepeup().NUP, 2);
  }
  // A truncated event is an error whether read or skipped.
  struct Truncated {
    char const* what;
    std::string body;
    int line;
  };
  for (auto const& c : {Truncated{"next event starts", head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n<event>\n", 4},
                        Truncated{"file ends", head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n", 3},
                        Truncated{"closing tag of the file", head + "<event>\n</LesHouchesEvents>\n", 3}}) {
    std::ofstream(path) << c.body;
    lhef::LHEReader reader(path);
    try {
      reader.skip();
      ADD_FAILURE() << c.what << ": no error";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.message(), "LHE file " + path + ", line " + std::to_string(c.line) +
                                 ": truncated event (opened on line 2): no </event>")
          << c.what;
    }
  }
}

TEST(LHEReader, MissingFileIsAnOpenError) {
  try {
    lhef::LHEReader reader("/nonexistent/x.lhe");
    FAIL() << "opened";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::FileOpenError);
    EXPECT_NE(e.message().find("/nonexistent/x.lhe"), std::string::npos);
  }
}

}  // namespace
