/*
 * Runs lhef::LHEReader over generator fixtures and over small files written to a temporary
 * directory, and compares events, weights, header contents and error messages with known values.
 * Sound files go through readAll, which drains one reader; broken ones mostly go through
 * readToTheDamage, which reads each file with next() and again with nextRaw() plus parse() and
 * expects the same events and error. The written files are joined from shared text pieces such as
 * goodEvent and weightsHead. Expected line numbers follow from the lengths of those pieces, so
 * adding or removing a line in one shifts the numbers in many cases.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LHEErrorExpectations.h"
#include "framework/interface/Exception.h"
#include "physics/interface/LHEReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

namespace {

std::string fixturePath(std::string const& name) { return pellix::test::fixture("lhe/" + name).string(); }

// The reader is gone when this returns, so the events must stay usable without it, their header
// included. An exception from the reader passes on to the calling test. All events are held in
// memory at once, 10000 of them for the largest fixture here.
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
      // NUP is signed; a negative count would turn into a huge size here and fail the comparisons
      // below. The check for more than zero also makes the [0] accesses at the end of the loop
      // valid.
      std::size_t const n = static_cast<std::size_t>(h.NUP);
      ASSERT_GT(n, 0u) << f.file;
      // The particle data lie in parallel arrays, one entry per particle, so each must have
      // exactly NUP entries for a shared index to be valid.
      ASSERT_EQ(h.IDUP.size(), n);
      ASSERT_EQ(h.ISTUP.size(), n);
      ASSERT_EQ(h.MOTHUP.size(), n);
      ASSERT_EQ(h.ICOLUP.size(), n);
      ASSERT_EQ(h.PUP.size(), n);
      ASSERT_EQ(h.VTIMUP.size(), n);
      ASSERT_EQ(h.SPINUP.size(), n);
      // Every generator writes the incoming beams first, along the axis.
      EXPECT_EQ(h.ISTUP[0], -1) << f.file;
      // PUP holds px, py, pz, energy and mass in that order, so index 0 is a transverse component,
      // which is zero for a beam along the axis.
      EXPECT_EQ(h.PUP[0][0], 0.0) << f.file;
    }
  }
}

TEST(LHEReader, FirstEventsHoldTheFileValues) {
  PELLIX_REQUIRE_SHARED();
  {
    // The event is copied out of the temporary vector. A reference to front() would dangle as soon
    // as this statement ends.
    auto const e = readAll(fixturePath("madgraph-2.0.0-wbj.lhe")).front();
    // The two values differ, so a reader that swapped npLO and npNLO would be caught.
    EXPECT_EQ(e.npLO(), -1);
    EXPECT_EQ(e.npNLO(), 1);
    auto const& h = e.hepeup();
    EXPECT_EQ(h.NUP, 5);
    EXPECT_EQ(h.IDPRUP, 66);
    EXPECT_DOUBLE_EQ(h.XWGTUP, 0.50109093E+02);
    EXPECT_DOUBLE_EQ(h.AQCDUP, 0.12114027E+00);
    EXPECT_EQ(h.IDUP[2], 24);
    // Mother positions count from 1 while the arrays count from 0: the particle at index 2 has the
    // entries at indices 0 and 1, the two beams, as mothers.
    EXPECT_EQ(h.MOTHUP[2], std::make_pair(1, 2));
    // The first number is the colour line and the second the anticolour line; 0 means none.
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
    // A second mother of 0 goes with a single mother, here position 7, which is index 6.
    EXPECT_EQ(h.MOTHUP[10], std::make_pair(7, 0));
    EXPECT_DOUBLE_EQ(h.SPINUP[11], 9.0);  // written as "9."
    EXPECT_DOUBLE_EQ(h.PUP[2][4], 1.7798711709E+02);
  }
  {
    auto const e = readAll(fixturePath("sherpa-3.0.1-eejjj.lhe")).front();  // attributes in single quotes
    EXPECT_EQ(e.hepeup().NUP, 4);
    EXPECT_DOUBLE_EQ(e.hepeup().PUP[0][2], 22.0);
    // The comparison treats negative and positive zero as equal, so the sign in the file does not
    // matter.
    EXPECT_DOUBLE_EQ(e.hepeup().PUP[0][0], 0.0);  // "-0.0000000000e+00"
  }
}

// Writes `body` inside a Les Houches envelope and reads it to the end.
struct Malformed {
  char const* what;
  // This is the whole file, written as it stands, so each case brings its own opening tag and
  // header where it needs them.
  std::string body;
  // Events delivered before the exception. In two steps an event counts only once it is parsed as
  // well.
  std::size_t goodEvents;
  // Counted from 1 over the whole file. The empty file expects 0, because no line was ever read.
  int line;
  // How strictly this is compared depends on the check passed in:
  // MalformedFilesNameFileLineAndProblem looks for it anywhere in the message,
  // DamagedWeightsNameFileLineEventAndWeight takes it as all the text after the line number.
  char const* problem;
};

std::string const goodEvent =
    "<event>\n"
    " 2 1 1.0 91.2 0.0078 0.118\n"
    " 2 -1 0 0 501 0 0 0 100 100 0 0 9\n"
    " 21 1 1 1 501 0 0 0 -100 100 0 0 9\n"
    "</event>\n";

// Reads each case's file up to its damage, in one step and in two (the
// event's lines taken from the file, then parsed, as the source does on
// several threads): the same events before it, and `check` looks at the error.
template <std::size_t N, class Check>
void readToTheDamage(pellix::test::TempDir const& dir, Malformed const (&cases)[N], Check check) {
  // Returns whether there was an event, in both ways of reading. The product of parse() is
  // dropped, since only its exceptions matter: a bad number passes nextRaw(), which takes the
  // lines, and is thrown by parse() before the caller can count the event.
  auto readOne = [](lhef::LHEReader& reader, bool twoSteps) {
    if (!twoSteps) return reader.next().has_value();
    auto const raw = reader.nextRaw();
    if (raw) lhef::LHEReader::parse(*raw);
    return raw.has_value();
  };
  for (bool const twoSteps : {false, true})
    for (auto const& c : cases) {
      // Both passes use the same case names, so the trace tells which way of reading a failure
      // belongs to.
      SCOPED_TRACE(twoSteps ? "in two steps" : "in one step");
      auto const path = (dir / "bad.lhe").string();
      // The stream is a temporary and closes here, before the reader opens the path. The same file
      // is overwritten for each case and again in the second pass.
      std::ofstream(path) << c.body;
      // Opening happens outside the try, so even an empty file or one that is no LHE file must be
      // accepted by the constructor and refused at the first read.
      lhef::LHEReader reader(path);
      std::size_t read = 0;
      try {
        while (readOne(reader, twoSteps)) ++read;
        // Reached only when the reader came to a normal end of file, which none of these cases may
        // do.
        ADD_FAILURE() << c.what << ": no error";
      } catch (edm::Exception const& e) {
        check(e, path, c);
      }
      // Checked after the try, so the count is verified whether or not an error came. It catches a
      // reader that reports the right damage but loses or repeats events before it.
      EXPECT_EQ(read, c.goodEvents) << c.what;
    }
}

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
      {"a second sign",
       head + goodEvent + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 +-4.3E+01 100 0 0 9\n</event>\n", 1,
       13, "PUP is not a number: '+-4.3E+01'"},
      {"a second sign in an integer", head + "<event>\n +-2 1 1.0 91.2 0.0078 0.118\n", 0, 7,
       "NUP is not an integer: '+-2'"},
      {"nan momentum", head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 nan 100 0 0 9\n</event>\n", 0,
       8, "PUP is not a number: 'nan'"},
      {"infinite weight", head + "<event>\n 1 1 inf 91.2 0.0078 0.118\n", 0, 7, "XWGTUP is not a number: 'inf'"},
      {"nan coupling", head + "<event>\n 1 1 1.0 91.2 0.0078 -NaN\n", 0, 7, "AQCDUP is not a number: '-NaN'"},
      {"SPINUP neither a cosine nor unknown",
       head + "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 2\n</event>\n", 0, 8,
       "SPINUP 2 is neither a cosine (-1 to 1) nor 9 (unknown)"},
      {"a damaged event tag", head + goodEvent + "<rwgt>\n" + goodEvent.substr(8) + goodEvent, 1, 11,
       "unexpected text between events (after 1): '<rwgt>'"},
      {"a stray particle line between events",
       head + goodEvent + " 21 1 1 1 501 0 0 0 -100 100 0 0 9\n" + goodEvent + "</LesHouchesEvents>\n", 1, 11,
       "unexpected text between events (after 1): '21 1 1 1 501 0 0 0 -100 100 0 0 9'"},
      {"junk text between events, shown in part",
       head + goodEvent + goodEvent + "this line is no part of any Les Houches event file\n", 2, 16,
       "unexpected text between events (after 2): 'this line is no part of any Les Houches ...'"},
      {"a header after events", head + goodEvent + "<header>\n</header>\n" + goodEvent, 1, 11,
       "a <header> after 1 events"},
      {"events after the closing tag", head + goodEvent + "</LesHouchesEvents>\n\n" + goodEvent, 1, 13,
       "text after </LesHouchesEvents>: '<event>'"},
  };
  // The problem is searched as part of the message, and the error category is checked too. Quoted
  // junk is cut after 40 characters, which is why one expected text ends in "Les Houches ...".
  readToTheDamage(dir, cases, [](edm::Exception const& e, std::string const& path, Malformed const& c) {
    pellix::test::expectLHEDamageAt(e, path, c.line, c.problem, c.what);
  });
}

TEST(LHEReader, GzipFilesAndTheirCorruption) {
  pellix::test::TempDir dir;
  // This file has neither <header> nor <init>, and its events must be readable all the same.
  std::string text = "<LesHouchesEvents version=\"1.0\">\n";
  for (int i = 0; i < 2000; ++i) text += goodEvent;
  text += "</LesHouchesEvents>\n";
  auto const path = (dir / "many.lhe.gz").string();
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // gzwrite takes an unsigned length; 2000 copies of goodEvent are some hundred kilobytes, far
  // below its limit.
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  // Closing writes out what zlib still buffers and the end of the gzip stream. The reads and the
  // file size below depend on it.
  gzclose(out);
  EXPECT_EQ(readAll(path).size(), 2000u);

  // Cut the compressed stream in half: the events before the cut are read,
  // then the reader reports the broken stream.
  auto const cut = (dir / "cut.lhe.gz").string();
  std::filesystem::copy_file(path, cut);
  // The size is that of the compressed file, so the cut falls at no known event. That is why the
  // number of events read is only bounded below and not fixed.
  std::filesystem::resize_file(cut, std::filesystem::file_size(path) / 2);
  // In two steps (lines, then parsing) the same events and the same error.
  auto readCut = [&](bool twoSteps) {
    lhef::LHEReader reader(cut);
    std::size_t read = 0;
    try {
      // The two ways of fetching have different types and cannot share one loop condition, so each
      // branch leaves by its own break at a normal end.
      for (;;) {
        if (!twoSteps) {
          if (!reader.next()) break;
        } else if (auto const raw = reader.nextRaw()) {
          lhef::LHEReader::parse(*raw);
        } else {
          break;
        }
        // Passed only when the event was fetched and, in two steps, parsed as well. An exception
        // skips it.
        ++read;
      }
    } catch (edm::Exception const& e) {
      return std::make_pair(read, std::string(e.what()));
    }
    // A reader that took the cut for a normal end would return this text, and the search for
    // "cannot decompress" would then fail.
    return std::make_pair(read, std::string("no error"));
  };
  auto const [read, error] = readCut(false);
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, 2000u);
  EXPECT_NE(error.find("cannot decompress"), std::string::npos) << error;
  // Both the count and the full message must match. The path is the same in both runs, so the
  // texts can be compared whole.
  EXPECT_EQ(readCut(true), std::make_pair(read, error));
}

TEST(LHEReader, SkippingLeavesTheReaderAtTheSameEventAsReading) {
  PELLIX_REQUIRE_SHARED();
  for (char const* file : {"madgraph-2.0.0-wbj.lhe", "powheg-box-v2-hvq.lhe", "sherpa-3.0.1-eejjj.lhe"}) {
    auto const all = readAll(fixturePath(file));
    // Covers no skip, one, the middle and the last event; for the file with 6 events these are 0,
    // 1, 3 and 5. The list needs a file with at least one event, or size() - 1 would wrap round.
    for (std::size_t skip : {std::size_t{0}, std::size_t{1}, all.size() / 2, all.size() - 1}) {
      // Each distance gets a fresh reader, because a reader only moves forward.
      lhef::LHEReader reader(fixturePath(file));
      for (std::size_t i = 0; i < skip; ++i) ASSERT_TRUE(reader.skip()) << file << " " << i;
      auto const e = reader.next();
      ASSERT_TRUE(e) << file << " " << skip;
      // Particle codes and momenta together identify the event, so being off by one event would
      // show here.
      EXPECT_EQ(e->hepeup().IDUP, all[skip].hepeup().IDUP) << file << " " << skip;
      EXPECT_EQ(e->hepeup().PUP, all[skip].hepeup().PUP) << file << " " << skip;
      EXPECT_EQ(e->npNLO(), all[skip].npNLO()) << file << " " << skip;
    }
    lhef::LHEReader reader(fixturePath(file));
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_TRUE(reader.skip()) << file << " " << i;
    // At the end of the file skip() answers false instead of throwing, and next() after it finds
    // no event either.
    EXPECT_FALSE(reader.skip()) << file;
    EXPECT_FALSE(reader.next()) << file;
  }
}

TEST(LHEReader, SkippingLooksOnlyForTheEventsEnd) {
  pellix::test::TempDir dir;
  std::string const head = "<LesHouchesEvents>\n";
  // The momentum is written with the letter O in "1O0", which parsing refuses, while the event's
  // tags are intact.
  std::string const badMomentum = "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 1O0 100 0 0 9\n</event>\n";
  auto const path = (dir / "skip.lhe").string();
  // A skipped event is not parsed: its values are checked by whoever reads it.
  std::ofstream(path) << head << badMomentum << goodEvent << "</LesHouchesEvents>\n";
  {
    lhef::LHEReader reader(path);
    EXPECT_TRUE(reader.skip());
    // NUP tells which event came back: the skipped one has 1 particle, goodEvent has 2.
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
      // The whole message is compared. Skipping does not count particles, so a file that ends
      // early gives the same "no </event>" as a wrong tag, whereas next() reports how many
      // particles were found.
      EXPECT_EQ(e.message(), "LHE file " + path + ", line " + std::to_string(c.line) +
                                 ": truncated event (opened on line 2): no </event>")
          << c.what;
    }
  }
}

TEST(LHEReader, MissingFileIsAnOpenError) {
  try {
    // Opening must fail in the constructor itself, since nothing is read afterwards. The category
    // is FileOpenError, distinct from the FileReadError expected for damaged contents.
    lhef::LHEReader reader("/nonexistent/x.lhe");
    FAIL() << "opened";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::FileOpenError);
    EXPECT_NE(e.message().find("/nonexistent/x.lhe"), std::string::npos);
  }
}

// A header declaring three weights (two in a group, one outside any) and a
// parameter card whose block SMEFT comes twice; 28 lines, events from 29.
std::string const weightsHead =
    "<LesHouchesEvents version=\"3.0\">\n"
    "<header>\n"
    "<slha>\n"
    "BLOCK MASS #\n"
    "  6 1.73e+02 # mt\n"
    "BLOCK SMEFT # the first\n"
    "  7 1.0 # chw\n"
    "DECAY 6 1.5 # wt\n"
    "BLOCK QNUMBERS 82 # gh\n"
    "  1 0 # 3 times electric charge\n"
    "BLOCK smeft # the later\n"
    "  7 0.0 # chw\n"
    "  1 2 -0.7 # cmix given twice\n"
    "  1 2 -0.5 # cmix mixed\n"
    "</slha>\n"
    "<initrwgt>\n"
    "<weightgroup name='scales' combine='envelope'>\n"
    "<weight id='nominal'> muR=1 </weight>\n"
    "<weight id=\"mu 2\">muR=2\n"
    "muF=2</weight>\n"
    "</weightgroup>\n"
    "<weight id='free'/>\n"
    "</initrwgt>\n"
    "</header>\n"
    "<init>\n"
    " 2212 2212 6500 6500 0 0 0 0 3 1\n"
    " 1 0 1 1\n"
    "</init>\n";

// goodEvent with `weights` before its closing tag (6 lines and those of `weights`).
std::string weightedEvent(std::string const& weights) {
  // The last 9 characters are "</event>" and its newline; they are cut off and written again after
  // the weights. The event's own four lines come first, so the weights start on its fifth line.
  // With the five lines of allWeights the result has ten.
  return goodEvent.substr(0, goodEvent.size() - 9) + weights + "</event>\n";
}

// The values come with surrounding spaces, with a leading plus and with a minus, forms that must
// be read as numbers. They stand in the order in which weightsHead declares them.
std::string const allWeights =
    "<rwgt>\n<wgt id='nominal'> 2.0 </wgt>\n<wgt id='mu 2'>+1.5E+00</wgt>\n<wgt id='free'>-0.25</wgt>\n</rwgt>\n";

TEST(LHEReader, ReadsWeightDeclarationsCardAndEventWeights) {
  pellix::test::TempDir dir;
  auto const path = (dir / "weights.lhe").string();
  // Three events give their weights in three ways: <rwgt> in header order, <rwgt> in another order
  // with two weights on a line and an <mgrwt> block before it, and <weights> without ids, spread
  // over lines. The comment and blank line after the closing tag must be accepted, although an
  // event there is an error.
  std::ofstream(path) << weightsHead << weightedEvent(allWeights)
                      << weightedEvent(
                             "<mgrwt>\n<rscale> 0 91 </rscale>\n</mgrwt>\n"
                             "<rwgt><wgt id=\"free\">1</wgt><wgt id='nominal'>2</wgt>\n"
                             "<wgt id=\"mu 2\">3</wgt></rwgt>\n")
                      << weightedEvent("<weights>\n4\n5 6\n</weights>\n") << "</LesHouchesEvents>\n<!-- end -->\n\n";
  auto const events = readAll(path);
  ASSERT_EQ(events.size(), 3u);
  {
    lhef::LHEReader reader(path);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.header()->weights.size(), 3u);  // complete with the first event
  }
  EXPECT_EQ(events[0].weights(), (std::vector<double>{2.0, 1.5, -0.25}));
  EXPECT_EQ(events[1].weights(), (std::vector<double>{2, 3, 1}));  // header order, whatever the event's
  EXPECT_EQ(events[2].weights(), (std::vector<double>{4, 5, 6}));  // by position
  // This is the third number of the event line. The value 2.0 given for 'nominal' must not replace
  // it.
  EXPECT_EQ(events[0].originalXWGTUP(), 1.0);
  ASSERT_TRUE(events[0].sharedHeader());
  EXPECT_EQ(events[2].sharedHeader(), events[0].sharedHeader());  // one header for the file

  lhef::WeightDeclarations const& w = events[0].header().weights;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w.weights()[0].id, "nominal");
  // Spaces around the text are trimmed, while the line break inside the next weight's text is
  // kept.
  EXPECT_EQ(w.weights()[0].text, "muR=1");
  EXPECT_EQ(w.weights()[1].id, "mu 2");
  EXPECT_EQ(w.weights()[1].text, "muR=2\nmuF=2");
  // The group is an index into groups(), where 'scales' is number 0. The weight outside any group
  // must test false instead.
  EXPECT_EQ(w.weights()[1].group, 0u);
  EXPECT_EQ(w.weights()[2].text, "");
  EXPECT_FALSE(w.weights()[2].group);
  EXPECT_EQ(w.position("free"), 2u);
  EXPECT_FALSE(w.position("other"));
  ASSERT_EQ(w.groups().size(), 1u);
  // The lookup returns the address of the stored group, not of a copy.
  ASSERT_EQ(w.group("scales"), &w.groups()[0]);
  EXPECT_EQ(w.groups()[0].attribute("combine"), "envelope");
  // A group lists its members as positions in weights(), the same positions that index an event's
  // weights.
  EXPECT_EQ(w.groups()[0].weights, (std::vector<std::size_t>{0, 1}));

  lhef::ParameterCard const& card = events[0].header().parameterCard;
  std::vector<std::string> blocks;
  for (auto const& b : card.blocks()) blocks.push_back(b.name);
  // The later SMEFT replaces the first, and comes last.
  EXPECT_EQ(blocks, (std::vector<std::string>{"MASS", "DECAY", "QNUMBERS 82", "smeft"}));
  // A parameter takes its name from the comment after '#', and lookup ignores case: "chw" in the
  // card is found as "CHW". The 0.0 below comes from the later SMEFT block; the replaced one had
  // 1.0.
  ASSERT_TRUE(card.find("CHW"));
  EXPECT_EQ(card.find("chw")->value, 0.0);
  EXPECT_EQ(card.find("chw")->indices, std::vector<int>{7});
  // A parameter may have several indices. The pair 1 2 is given twice in the block and the later
  // line wins, so -0.5 is expected and not -0.7.
  auto const* mixed = card.block("SMEFT")->find(std::vector<int>{1, 2});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->value, -0.5);
  // Only the first word of the comment "cmix mixed" becomes the name. In the same way "3 times
  // electric charge" gives "3" further down.
  EXPECT_EQ(mixed->name, "cmix");
  ASSERT_TRUE(card.block("decay"));
  // A DECAY line has no lines of its own below it: its first number becomes the index, 6, and its
  // second the value, 1.5, in a block named DECAY.
  EXPECT_EQ(card.block("decay")->find(std::vector<int>{6})->value, 1.5);
  EXPECT_EQ(card.find("wt")->value, 1.5);
  EXPECT_EQ(card.block("QNUMBERS 82")->parameters.front().name, "3");
  EXPECT_EQ(card.find("mt")->value, 173);
}

// What the header may hold that a plain search would misread: a '>' inside
// a quoted id, and the scale of a block ("BLOCK SMEFT Q= 91.1876"), which is
// no part of its name.
TEST(LHEReader, ReadsQuotedTagTextAndBlockScales) {
  pellix::test::TempDir dir;
  auto const path = (dir / "scales.lhe").string();
  std::string head = weightsHead;
  // The counts 23, 23 and 19 are the lengths of the texts searched for and must change with them.
  // Each replacement stays on one line, so the line numbers of weightsHead still hold.
  head.replace(head.find("BLOCK SMEFT # the first"), 23, "BLOCK SMEFT Q= 91.1876 # the first");
  head.replace(head.find("BLOCK smeft # the later"), 23, "Block smeft q=100 # the later");
  head.replace(head.find("<weight id='free'/>"), 19, "<weight id='a>b' />");
  std::ofstream(path) << head
                      << weightedEvent(
                             "<rwgt>\n<wgt id='nominal'>2</wgt>\n<wgt id='mu 2'>3</wgt>\n"
                             "<wgt id='a>b'>4</wgt>\n</rwgt>\n")
                      << "</LesHouchesEvents>\n";
  auto const events = readAll(path);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].header().weights.weights()[2].id, "a>b");
  EXPECT_EQ(events[0].header().weights.weights()[2].line, 22u);
  EXPECT_EQ(events[0].header().weights.groups()[0].line, 17u);
  EXPECT_EQ(events[0].weights(), (std::vector<double>{2, 3, 4}));
  std::vector<std::string> blocks;
  for (auto const& b : events[0].header().parameterCard.blocks()) blocks.push_back(b.name);
  EXPECT_EQ(blocks, (std::vector<std::string>{"MASS", "DECAY", "QNUMBERS 82", "smeft"}));
  // The block is found by name alone although its line carries "q=100". The value 0.0 shows that
  // the later block replaced the first even though their scales differ.
  EXPECT_EQ(events[0].header().parameterCard.block("SMEFT")->find(std::vector<int>{7})->value, 0.0);
}

// Older generators write the card as <MGParamCard>, at times wrapped in CDATA.
TEST(LHEReader, ReadsTheCardOfMGParamCard) {
  pellix::test::TempDir dir;
  auto const path = (dir / "card.lhe").string();
  // The CDATA markers stand on lines of their own inside the card and must not be taken for
  // parameters. The upper-case name "MT" is looked up in lower case below.
  std::ofstream(path) << "<LesHouchesEvents version=\"1.0\">\n<header>\n<MGParamCard>\n<![CDATA[\n"
                         "Block mass\n    6 1.725e+02 # MT\nDECAY   6 1.50833649e+00 # WT\n"
                         "     1.0  2   5  24 # BR(t -> b w+)\n]]>\n</MGParamCard>\n</header>\n"
                      << goodEvent << "</LesHouchesEvents>\n";
  auto const events = readAll(path);
  ASSERT_EQ(events.size(), 1u);
  lhef::ParameterCard const& card = events[0].header().parameterCard;
  ASSERT_EQ(card.blocks().size(), 2u);  // the branching ratio after DECAY is no parameter
  EXPECT_EQ(card.find("mt")->value, 172.5);
  // Only the width counts. The line "1.0  2   5  24" starts with a branching ratio and not with an
  // index, so it must not be added to the block.
  EXPECT_EQ(card.block("DECAY")->parameters.size(), 1u);
  EXPECT_EQ(card.find("wt")->value, 1.50833649);
}

// A weight that does not match the header, or a damaged declaration or
// card: the file, the line, the event and the weight; the events before stay.
TEST(LHEReader, DamagedWeightsNameFileLineEventAndWeight) {
  pellix::test::TempDir dir;
  std::string const first = weightedEvent(allWeights);  // lines 29-38
  auto const withHeader = [](std::string const& from, std::string const& to) {
    std::string head = weightsHead;
    head.replace(head.find(from), from.size(), to);
    return head;
  };
  Malformed const cases[] = {
      {"a missing weight",
       weightsHead + first + weightedEvent("<rwgt>\n<wgt id='nominal'>1</wgt>\n<wgt id='free'>1</wgt>\n</rwgt>\n"), 1,
       47, "event 2: weight 'mu 2' is missing"},
      {"no weights at all", weightsHead + first + goodEvent, 1, 43, "event 2: weight 'nominal' is missing"},
      {"an undeclared weight",
       weightsHead + first + weightedEvent("<rwgt>\n<wgt id='nominal'>1</wgt>\n<wgt id='mu2'>1</wgt>\n</rwgt>\n"), 1,
       45, "event 2: weight 'mu2' is not declared in the header"},
      {"a repeated weight",
       weightsHead + weightedEvent("<rwgt>\n<wgt id='free'>1</wgt> <wgt id='free'>1</wgt>\n</rwgt>\n"), 0, 34,
       "event 1: weight 'free' appears twice"},
      {"a weight that is not a number",
       weightsHead + first + weightedEvent("<rwgt>\n<wgt id='nominal'>1</wgt>\n<wgt id='mu 2'>+-3</wgt>\n</rwgt>\n"), 1,
       45, "event 2: weight 'mu 2': value '+-3' is not a number"},
      {"a weight that is nan", weightsHead + weightedEvent("<rwgt>\n<wgt id='nominal'>nan</wgt>\n</rwgt>\n"), 0, 34,
       "event 1: weight 'nominal': value 'nan' is not a number"},
      {"<rwgt> without its end", weightsHead + first + weightedEvent("<rwgt>\n<wgt id='nominal'>1</wgt>\n"), 1, 45,
       "no </rwgt> for the block opened on line 43 ('<rwgt>')"},
      {"<weights> with too few values", weightsHead + first + weightedEvent("<weights> 1 2 </weights>\n"), 1, 43,
       "event 2: <weights> holds 2 values where the header declares 3 weights"},
      {"weights where the header declares none",
       std::string("<LesHouchesEvents>\n") + weightedEvent("<rwgt>\n<wgt id='a'>1</wgt>\n</rwgt>\n"), 0, 7,
       "event 1: weight 'a' is not declared in the header"},
      {"a weight declared twice", withHeader("<weight id='free'/>", "<weight id='nominal'/>"), 0, 22,
       "weight declarations: weight id 'nominal' is declared twice"},
      {"a weight without id", withHeader("<weight id='free'/>", "<weight name='free'/>"), 0, 22,
       "weight declarations: a <weight> has no id"},
      {"a weight group with no weights", withHeader("<weight id='free'/>", "<weightgroup name='none'></weightgroup>"),
       0, 22, "weight declarations: weight group 'none' declares no weights"},
      {"a self-closing weight group", withHeader("<weight id='free'/>", "<weightgroup name='none'/>"), 0, 22,
       "weight declarations: weight group 'none' declares no weights"},
      {"a weight group given twice",
       withHeader("<weight id='free'/>", "<weightgroup name='scales'>\n<weight id='free'/>\n</weightgroup>"), 0, 22,
       "weight declarations: weight group 'scales' is declared twice (first on line 17)"},
      {"a weight group's opening line repeated",
       withHeader("<weightgroup name='scales' combine='envelope'>\n",
                  "<weightgroup name='scales'>\n<weightgroup name='scales'>\n"),
       0, 18, "weight declarations: weight group 'scales' is declared twice (first on line 17)"},
      {"an id of megabytes",
       withHeader("<weight id='free'/>",
                  "<weight id='" + std::string(1 << 20, 'x') + "'/>\n<weight id='" + std::string(1 << 20, 'x') + "'/>"),
       0, 23,
       "weight declarations: weight id 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' is declared "
       "twice"},
      {"a card value that is not a number", withHeader("1.73e+02", "1.73e+0x"), 0, 5,
       "parameter card: value '1.73e+0x' is not a number in '6 1.73e+0x'"},
      {"a card parameter outside any block", withHeader("BLOCK MASS #\n", ""), 0, 4,
       "parameter card: a parameter outside any block in '6 1.73e+02'"},
  };
  // The full message must match here, unlike in the earlier test, so additional or lost text
  // around the problem also fails.
  readToTheDamage(dir, cases, [](edm::Exception const& e, std::string const& path, Malformed const& c) {
    EXPECT_EQ(e.message(), "LHE file " + path + ", line " + std::to_string(c.line) + ": " + c.problem) << c.what;
  });
}

// A copy of a fixture with one line replaced (`line` from 1), or cut before it.
std::string editedFixture(pellix::test::TempDir const& dir, char const* file, int line, char const* replacement) {
  std::ifstream in(fixturePath(file));
  // The name depends on the fixture alone, so a second edit of the same fixture overwrites the
  // first copy. Each copy has to be read before the next one is made.
  auto const path = (dir / (std::string("edited-") + file)).string();
  std::ofstream out(path);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    // Leaving before the write keeps exactly the lines before the given one: a cut at 904 leaves
    // 903 lines.
    if (n == line && !replacement) break;
    out << (n == line ? std::string(replacement) : text) << "\n";
  }
  // Both streams close when the function returns, so the copy is complete by the time the caller
  // opens it.
  return path;
}

// Damage to real files that reading on past would hide: each stops the
// reader at the damaged line, after the events before it.
TEST(LHEReader, DamagedFixturesStopAtTheDamage) {
  PELLIX_REQUIRE_SHARED();
  pellix::test::TempDir dir;
  struct Damage {
    char const* what;
    char const* file;
    int line;
    char const* replacement;  // null: the file is cut before the line
    std::size_t goodEvents;
    int errorLine;
    char const* problem;
  };
  Damage const cases[] = {
      // The damage the "sed '513s/<event>/<rwgt>/'" of a user made.
      {"a damaged event tag", "pythia-8.3.14-weakbosons.lhe", 513, "<rwgt>", 42, 513,
       "unexpected text between events (after 42): '<rwgt>'"},
      {"an early closing tag", "pythia-8.3.14-weakbosons.lhe", 513, "</LesHouchesEvents>", 42, 514,
       "text after </LesHouchesEvents>: '8  9999  1.000000e+00  1.036059e+02  7.8...'"},
      {"a file cut after an event", "powheg-box-v2-Z.lhe", 904, nullptr, 81, 903,
       "file ends without </LesHouchesEvents>"},
      {"a weight that is not a number", "madgraph-2.0.0-wbj.lhe", 349, "   <wgt id=\"1002\"> 0.42208E+0x </wgt>", 1,
       349, "event 2: weight '1002': value '0.42208E+0x' is not a number"},
  };
  for (auto const& c : cases) {
    auto const path = editedFixture(dir, c.file, c.line, c.replacement);
    lhef::LHEReader reader(path);
    std::size_t read = 0;
    try {
      while (reader.next()) ++read;
      ADD_FAILURE() << c.what << ": no error";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.message(), "LHE file " + path + ", line " + std::to_string(c.errorLine) + ": " + c.problem) << c.what;
    }
    // Shows that the reader delivered the events before the damage and stopped there; an event
    // read after it would raise the count.
    EXPECT_EQ(read, c.goodEvents) << c.what;
  }
}

// The weights and cards of real files: MadGraph's reweighting points, its
// scale weights in <rwgt> (and the LHEF 3 example's <weights> beside them,
// which the header does not declare), POWHEG's weights by position.
TEST(LHEReader, FixtureWeightsAndCards) {
  PELLIX_REQUIRE_SHARED();
  {
    auto const events = readAll(fixturePath("madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz"));
    ASSERT_EQ(events.size(), 400u);
    lhef::Header const& h = events[0].header();
    ASSERT_EQ(h.weights.size(), 21u);
    auto const* group = h.weights.group("mg_reweighting");
    // The lookup gives a pointer that is empty for an unknown name, so it is checked before it is
    // used.
    ASSERT_TRUE(group);
    EXPECT_EQ(group->attribute("weight_name_strategy"), "includeIdInWeightName");
    EXPECT_EQ(group->weights.size(), 21u);
    EXPECT_EQ(h.weights.weights()[0].id, "SM");
    // Position 5 is the link between declaration and value: the same index is used below on the
    // first event's weights.
    EXPECT_EQ(h.weights.weights()[5].id, "cHW_0p1");
    EXPECT_EQ(h.weights.weights()[5].text, "set param_card smeft 7 0.1 # orig: 0.0");
    EXPECT_EQ(h.parameterCard.find("chw")->value, 0.0);  // the later SMEFT block holds
    EXPECT_EQ(h.parameterCard.block("SMEFT")->parameters.size(), 6u);
    EXPECT_EQ(h.parameterCard.find("mt")->value, 172.76);
    // The entries of DECAY are indexed by particle code, here 25, so several particles share the
    // one block.
    EXPECT_EQ(h.parameterCard.block("DECAY")->find(std::vector<int>{25})->value, 4.07e-3);
    ASSERT_TRUE(h.parameterCard.block("QNUMBERS 9000008"));
    EXPECT_EQ(events[0].weights()[5], 3.1243153);  // the cHW_0p1 line of the first event
    // A second event with a different position guards against values carried over from the first
    // event or shifted by one.
    EXPECT_EQ(events[1].weights()[6], 4.5192489);
    for (auto const& e : events) {
      ASSERT_EQ(e.weights().size(), 21u);
      EXPECT_EQ(e.weights()[0], e.originalXWGTUP());  // the SM point is where the events were made
    }
  }
  {
    auto const events = readAll(fixturePath("madgraph-3.5.6-smeftsim-dy1j-linear.lhe.gz"));
    ASSERT_EQ(events.size(), 40u);
    // The last event is checked, so the 37 weights must still be complete at the end of the file.
    EXPECT_EQ(events.back().weights().size(), 37u);
  }
  {
    auto const events = readAll(fixturePath("madgraph-2.0.0-wbj.lhe"));
    lhef::WeightDeclarations const& w = events[0].header().weights;
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w.groups()[0].name(), "scale_variation");  // from its type
    EXPECT_EQ(w.weights()[1].text, "muR=0.10000E+01 muF=0.20000E+01");
    // Nine values match the nine declared weights. The <weights> values that this file also holds
    // must not be added to them or replace them.
    EXPECT_EQ(events[0].weights(),
              (std::vector<double>{50.109, 45.746, 52.581, 50.109, 45.746, 52.581, 50.109, 45.746, 52.581}));
    EXPECT_EQ(events.back().weights()[8], 55.733);
    EXPECT_EQ(events[0].header().parameterCard.find("MT")->value, 173.2);
    EXPECT_EQ(events[0].header().parameterCard.block("decay")->find(std::vector<int>{6})->value, 1.5017);
  }
  {
    auto const events = readAll(fixturePath("powheg-box-v2-hvq.lhe"));
    lhef::WeightDeclarations const& w = events[0].header().weights;
    ASSERT_EQ(w.size(), 45u);
    EXPECT_EQ(w.groups().size(), 3u);
    EXPECT_EQ(w.group("pdf_variations")->weights.size(), 38u);
    // Without ids in the event, a value belongs to the weight at the same position in the header.
    // Comparing the first value and one further in would show a shifted list.
    EXPECT_EQ(events[0].weights()[0], 0.11148E+08);
    EXPECT_EQ(events[0].weights()[24], 0.11332E+08);
    EXPECT_TRUE(events[0].header().parameterCard.empty());
  }
  // Files without weights or card.
  auto const events = readAll(fixturePath("pythia-8.3.14-weakbosons.lhe"));
  // With no weights declared, an event without any is valid and its list is empty.
  EXPECT_TRUE(events[0].weights().empty());
  EXPECT_TRUE(events[0].header().weights.empty());
}

}  // namespace
