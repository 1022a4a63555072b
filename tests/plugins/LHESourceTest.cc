// The LHE source in jobs: events of several files in numbered blocks,
// skipping, a malformed file, and files that are not there.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/LHEEventProduct.h"
#include "plugins/SourceJob.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

namespace {

// Records what a job's events carried.
struct Seen {
  std::mutex lock;
  std::vector<edm::EventID> ids;
  std::vector<int> particles;
  std::vector<double> weights;
};
// The framework builds the recorder from its registered name, so a test has no handle on the
// instance and reads the results through this one static. It outlives each job, which is why a
// test clears the vectors it checks before running.
Seen& seen() {
  static Seen s;
  return s;
}

class LHERecorder : public edm::global::EDAnalyzer<> {
public:
  explicit LHERecorder(edm::ParameterSet const&) : token_(consumes<LHEEventProduct>(edm::InputTag("source"))) {}
  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override {
    // A global module's analyze is const and may run on several streams at once. Holding the lock
    // over all three appends keeps one event's entries together, so ids and weights can be
    // compared by index.
    std::lock_guard guard(seen().lock);
    seen().ids.push_back(event.id());
    seen().particles.push_back(event.get(token_).hepeup().NUP);
    seen().weights.push_back(event.get(token_).hepeup().XWGTUP);
  }

private:
  edm::EDGetTokenT<LHEEventProduct> token_;
};

}  // namespace

// Registers the class with the module factory, so that lheJob can ask for it by the string
// "LHERecorder".
DEFINE_FWK_MODULE(LHERecorder);

namespace {

// An event whose weight tells it apart.
std::string weightedEvent(int weight) {
  // The leading 2 is the particle count and must match the two particle lines below; the third
  // number is the weight read back as XWGTUP. Each event takes five lines of text, which the line
  // number expected for the malformed file depends on.
  return "<event>\n 2 1 " + std::to_string(weight) +
         " 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n 21 1 1 1 501 0 0 0 -100 100 0 0 9\n</event>\n";
}

using pellix::test::expectJobError;

edm::JobDescription lheJob(std::vector<std::string> files, std::uint32_t perLumi) {
  auto job = pellix::test::sourceJob("LHESource", std::move(files), "LHERecorder");
  // Tests that pass 0 look only at how many events arrived, not at their block numbers.
  job.source.parameters.addUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock", perLumi);
  return job;
}

TEST(LHESource, RunsAJobOverSeveralFiles) {
  PELLIX_REQUIRE_SHARED();
  seen().ids.clear();
  seen().particles.clear();
  edm::EventProcessor processor(lheJob({pellix::test::fixture("lhe/whizard-3.1.4-eeWW.lhe").string(),
                                        pellix::test::fixture("lhe/powheg-box-v2-hvq.lhe").string()},
                                       4));
  auto const summary = processor.run();
  EXPECT_EQ(summary.eventsRead, 16u);
  EXPECT_EQ(summary.luminosityBlocks, 4u);  // 4 + 4 + 4 + 4
  ASSERT_EQ(seen().ids.size(), 16u);
  EXPECT_EQ(seen().ids.front(), edm::EventID(1, 1, 1));
  // Event numbers run on from the first file into the second instead of restarting, and event 16
  // in blocks of 4 falls in block (16 - 1) / 4 + 1 = 4.
  EXPECT_EQ(seen().ids.back(), edm::EventID(1, 4, 16));
  EXPECT_EQ(seen().particles.front(), 4);  // whizard e+e- -> WW
  EXPECT_EQ(seen().particles.back(), 7);
}

TEST(LHESource, MalformedFileStopsTheJobAfterTheGoodEvents) {
  pellix::test::TempDir dir;
  auto const path = (dir / "bad.lhe").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the job opens it.
  std::ofstream(path) << "<LesHouchesEvents>\n"
                      << weightedEvent(1) << weightedEvent(1) << weightedEvent(1)
                      << "<event>\n 2 1 1.0 91.2 0.0078 0.118\n</event>\n</LesHouchesEvents>\n";
  seen().ids.clear();
  seen().particles.clear();
  expectJobError(lheJob({path}, 0), edm::errors::FileReadError, path + ", line 19: wrong particle count");
  EXPECT_EQ(seen().ids.size(), 3u);
}

TEST(LHESource, SkipsEventsAcrossFilesKeepingTheirNumbersAndBlocks) {
  pellix::test::TempDir dir;
  // Weights 1 to 5 in a plain file, 6 to 9 in a compressed one; event 3's
  // momenta cannot be parsed, so a job that reads it fails.
  auto const plain = (dir / "a.lhe").string(), packed = (dir / "b.lhe.gz").string();
  {
    // The enclosing braces close the stream, so the whole file is on disk before a job reads it.
    std::ofstream out(plain);
    out << "<LesHouchesEvents>\n";
    for (int w = 1; w <= 5; ++w) {
      std::string event = weightedEvent(w);
      // The first match is in the first particle's line. The letter O replaces a zero, so the text
      // keeps its length but is no longer a number.
      if (w == 3) event.replace(event.find(" 100 100 "), 9, " 1O0 100 ");
      out << event;
    }
    out << "</LesHouchesEvents>\n";
  }
  std::string text = "<LesHouchesEvents>\n";
  for (int w = 6; w <= 9; ++w) text += weightedEvent(w);
  text += "</LesHouchesEvents>\n";
  pellix::test::writeGzip(packed, text);

  // One run over the nine events: how many to skip, how many to process (-1 for all that remain)
  // and how many blocks those touch. Skipping 4 and taking 3 gives events 5, 6 and 7, which lie in
  // blocks 2 and 3.
  struct Chunk {
    std::uint64_t skip;
    std::int64_t events;
    std::uint64_t blocks;
  };
  // Blocks of 3: weights 1-3, 4-6, 7-9.
  for (Chunk const c : {Chunk{3, 2, 1}, Chunk{4, 3, 2}, Chunk{5, -1, 2}, Chunk{8, 1, 1}, Chunk{9, -1, 0}}) {
    seen().ids.clear();
    seen().weights.clear();
    edm::ProcessOptions options;
    options.skipEvents = c.skip;
    options.maxEvents = c.events;
    auto const summary = edm::EventProcessor(lheJob({plain, packed}, 3), options).run();
    EXPECT_EQ(summary.luminosityBlocks, c.blocks) << c.skip;
    std::uint64_t const end = c.events < 0 ? 9 : c.skip + static_cast<std::uint64_t>(c.events);
    // An assertion, because the loop below indexes both vectors up to this size.
    ASSERT_EQ(seen().weights.size(), end - c.skip) << c.skip;
    for (std::uint64_t n = c.skip + 1; n <= end; ++n) {
      EXPECT_EQ(seen().weights[n - c.skip - 1], static_cast<double>(n)) << c.skip;
      // Skipped events still count towards numbers and blocks: event 7 is in block (7 - 1) / 3 + 1
      // = 3 whatever the skip.
      EXPECT_EQ(seen().ids[n - c.skip - 1], edm::EventID(1, static_cast<std::uint32_t>((n - 1) / 3 + 1), n)) << c.skip;
    }
  }
  edm::ProcessOptions tooMany;
  // Skipping exactly 9 is accepted above and yields an empty job; one more is an error.
  tooMany.skipEvents = 10;
  expectJobError(lheJob({plain, packed}, 3), edm::errors::Configuration,
                 "Cannot skip 10 events: the source LHESource/'source' has only 9", tooMany);
}

// A file that cannot be opened stops the job when its turn comes, after
// the events of the files before it.
TEST(LHESource, ConfigurationAndFileErrors) {
  pellix::test::TempDir dir;
  // The absent file is only named, never written.
  auto const good = (dir / "good.lhe").string(), absent = (dir / "absent.lhe").string();
  std::ofstream(good) << "<LesHouchesEvents>\n" << weightedEvent(1) << weightedEvent(2) << "</LesHouchesEvents>\n";
  struct Case {
    char const* what;
    std::vector<std::string> files;
    edm::errors::ErrorCodes code;
    std::string message;
    std::size_t eventsBefore;
  };
  Case const cases[] = {
      {"no files", {}, edm::errors::Configuration, "LHESource: fileNames is empty", 0},
      {"missing file", {absent}, edm::errors::FileOpenError, "cannot open LHE file " + absent, 0},
      {"missing second file", {good, absent}, edm::errors::FileOpenError, "cannot open LHE file " + absent, 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    seen().ids.clear();
    expectJobError(lheJob(c.files, 0), c.code, c.message);
    EXPECT_EQ(seen().ids.size(), c.eventsBefore);
  }
}

}  // namespace
