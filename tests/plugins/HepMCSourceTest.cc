// HepMCSource in a job: run, block and event numbers under both numbering
// schemes, the products an event carries (references resolved through the
// event), and configuration and input errors.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "physics/interface/GenEventInfo.h"
#include "physics/interface/GenParticle.h"
#include "plugins/SourceJob.h"
#include "testutil/TempDir.h"

namespace {

// Records what the events carried.
struct Seen {
  // Held while the four vectors are appended to, because a global module has one instance whose
  // const analyze() may run for several streams at once. The test bodies and reset() use the
  // vectors without it, so they must do so only while no processor is running.
  std::mutex lock;
  std::vector<edm::EventID> ids;
  std::vector<std::string> problems;  // references that do not resolve into the event's own collection
  std::vector<std::size_t> weights;
  // One entry per event, like ids and weights, so the three can be compared with a case's list by
  // position; problems has an entry per bad reference instead.
  std::vector<std::vector<std::string>> weightNames;
};
// The framework makes the analyzer from its name in the job description, so a test has no object
// to ask for results. This function-local static is where both sides meet; it outlives each job,
// hence the reset() before every run.
Seen& seen() {
  static Seen s;
  return s;
}

class GenEventRecorder : public edm::global::EDAnalyzer<> {
public:
  // Both products are fetched under the label "source", which is how the source's own products are
  // addressed.
  explicit GenEventRecorder(edm::ParameterSet const&)
      : particles_(consumes<reco::GenParticleCollection>(edm::InputTag("source"))),
        info_(consumes<GenEventInfo>(edm::InputTag("source"))) {}

  // Checks the references in both directions and gathers the findings in a local vector, so that
  // the shared lock is needed just for the final append and not during the loop over particles.
  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override {
    auto const particles = event.getHandle(particles_);
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < particles->size(); ++i) {
      auto const& p = (*particles)[i];
      // A reference has to carry the product ID of this collection and also resolve to the address
      // of the element at its key. Comparing addresses catches a reference that leads to an equal
      // particle in some other copy.
      for (auto const& refs : {&p.motherRefVector(), &p.daughterRefVector()})
        for (auto const& r : *refs)
          if (r.id() != particles.id() || r.get() != &(*particles)[r.key()])
            problems.push_back("particle " + std::to_string(i) + " refers to another product");
      // The reverse link: if particle 2 lists 3 as a daughter, then 3 must have a mother whose key
      // is 2.
      for (auto const& d : p.daughterRefVector()) {
        auto const& mothers = d->motherRefVector();
        if (std::none_of(mothers.begin(), mothers.end(), [&](auto const& m) { return m.key() == i; }))
          problems.push_back("particle " + std::to_string(i) + " is not a mother of its daughter " +
                             std::to_string(d.key()));
      }
    }
    // The appends share one lock, so ids[k], weights[k] and weightNames[k] belong to the same
    // event even if another stream finishes at the same moment.
    std::lock_guard guard(seen().lock);
    seen().ids.push_back(event.id());
    seen().problems.insert(seen().problems.end(), problems.begin(), problems.end());
    seen().weights.push_back(event.get(info_).weights().size());
    seen().weightNames.push_back(event.get(info_).weightNames());
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particles_;
  edm::EDGetTokenT<GenEventInfo> info_;
};

}  // namespace

// Registers the class under its name, which is the string hepmcJob() passes on as the analyzer to
// run.
DEFINE_FWK_MODULE(GenEventRecorder);

namespace {

// Asciiv3 events numbered as given, each e+ e- -> Z -> mu- mu+ with one
// weight named in the header; the event at position `damaged` has a
// particle line no parser takes.
std::string asciiv3File(std::vector<int> const& numbers, std::size_t damaged = std::size_t(-1)) {
  std::string text = "HepMC::Version 3.02.01\nHepMC::Asciiv3-START_EVENT_LISTING\nW nominal\n";
  for (std::size_t i = 0; i < numbers.size(); ++i)
    text += "E " + std::to_string(numbers[i]) +
            " 2 5\nU GEV MM\nW 1.0\n"
            "P 1 0 11 0 0 45 45 0 4\nP 2 0 -11 0 0 -45 45 0 4\nV -1 0 [1,2]\nP 3 -1 23 0 0 0 90 90 2\n"
            "V -2 0 [3]\nP 4 -2 13 30 40 0 50 0 1\n" +
            (i == damaged ? "P 5 -2 -13 -3x0 -40 0 50 0 1\n" : "P 5 -2 -13 -30 -40 0 50 0 1\n");
  return text + "HepMC::Asciiv3-END_EVENT_LISTING\n";
}

using pellix::test::expectJobError;

// Builds the job that the tests here share. With perLumi 0 all events fall in block 1, whatever
// their numbers.
edm::JobDescription hepmcJob(std::vector<std::string> files, std::string const& numbering, std::uint32_t perLumi,
                             std::uint32_t firstRun = 1) {
  auto job = pellix::test::sourceJob("HepMCSource", std::move(files), "GenEventRecorder");
  job.source.parameters.addUntrackedParameter<std::string>("eventNumbers", numbering);
  job.source.parameters.addUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock", perLumi);
  job.source.parameters.addUntrackedParameter<std::uint32_t>("firstRun", firstRun);
  return job;
}

// Call before each processor is made; otherwise the events of the previous case or test would
// still be in the lists. It takes no lock, so no job may be running.
void reset() {
  seen().ids.clear();
  seen().problems.clear();
  seen().weights.clear();
  seen().weightNames.clear();
}

TEST(HepMCSource, NumbersEventsFromTheFileOrInSequence) {
  pellix::test::TempDir dir;
  std::string const a = (dir / "a.hepmc").string(), b = (dir / "b.hepmc").string();
  std::ofstream(a) << asciiv3File({0, 1, 2, 7});
  std::ofstream(b) << asciiv3File({3, 4});
  using ID = edm::EventID;
  struct Case {
    char const* what;
    std::vector<std::string> files;
    char const* numbering;
    std::uint32_t perLumi, firstRun;
    std::vector<ID> ids;
    std::uint64_t luminosityBlocks;
  };
  // With "file", the block is number / perLumi + 1: for 3 per block, event 7 gives 7 / 3 + 1 = 3
  // and event 4 gives 2. With "sequence", counting starts at 1 and goes on across files, and the
  // block is (n - 1) / perLumi + 1: for 4 per block, event 4 is still in block 1 and event 5 opens
  // block 2.
  Case const cases[] = {
      {"file numbers, one block", {a}, "file", 0, 1, {ID(1, 1, 0), ID(1, 1, 1), ID(1, 1, 2), ID(1, 1, 7)}, 1},
      {"file numbers pick the block",
       {a, b},
       "file",
       3,
       4,
       {ID(4, 1, 0), ID(4, 1, 1), ID(4, 1, 2), ID(4, 3, 7), ID(4, 2, 3), ID(4, 2, 4)},
       3},
      {"sequence over two files",
       {a, b},
       "sequence",
       4,
       1,
       {ID(1, 1, 1), ID(1, 1, 2), ID(1, 1, 3), ID(1, 1, 4), ID(1, 2, 5), ID(1, 2, 6)},
       2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    edm::EventProcessor processor(hepmcJob(c.files, c.numbering, c.perLumi, c.firstRun));
    auto const summary = processor.run();
    // The order counts too: events are expected as they stand in the files, so block 3 of event 7
    // comes before block 2 of events 3 and 4.
    EXPECT_EQ(seen().ids, c.ids);
    EXPECT_EQ(summary.luminosityBlocks, c.luminosityBlocks);
    EXPECT_EQ(summary.runs, 1u);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(seen().problems.empty()) << seen().problems.front();
    EXPECT_EQ(seen().weights, std::vector<std::size_t>(c.ids.size(), 1));
  }
}

// The relations of real events, checked through the event: every reference
// points into the event's own collection and mothers and daughters agree.
TEST(HepMCSource, ParticlesReferToEachOtherInTheEvent) {
  pellix::test::TempDir dir;
  std::string const path = (dir / "z.hepmc").string();
  std::ofstream(path) << asciiv3File({5});
  reset();
  edm::EventProcessor processor(hepmcJob({path}, "file", 0));
  processor.run();
  ASSERT_EQ(seen().ids.size(), 1u);
  EXPECT_TRUE(seen().problems.empty()) << seen().problems.front();
}

// A piece of the job's events: the same numbers as in the whole job, the
// weight names of the header still known, and the events passed over not
// parsed (one of them is damaged).
TEST(HepMCSource, SkipsEventsWithoutParsingThem) {
  pellix::test::TempDir dir;
  std::string const a = (dir / "a.hepmc").string(), b = (dir / "b.hepmc").string();
  // Position 1, the event numbered 1, is damaged. Each case below skips at least two events and so
  // passes over it.
  std::ofstream(a) << asciiv3File({0, 1, 2, 7}, 1);
  std::ofstream(b) << asciiv3File({3, 4});
  using ID = edm::EventID;
  struct Case {
    char const* numbering;
    std::uint32_t perLumi;
    std::uint64_t skip;
    long long events;
    std::vector<ID> ids;
  };
  // Skipped events still count for numbering: in sequence with 3 skipped, the first event read is
  // number 4. Skipping 4 passes over the whole of the first file, and the weight names must then
  // come from the second file's header. An event limit of -1 means no limit.
  Case const cases[] = {
      {"file", 0, 2, -1, {ID(1, 1, 2), ID(1, 1, 7), ID(1, 1, 3), ID(1, 1, 4)}},
      {"file", 3, 2, 2, {ID(1, 1, 2), ID(1, 3, 7)}},
      {"sequence", 4, 3, -1, {ID(1, 1, 4), ID(1, 2, 5), ID(1, 2, 6)}},
      {"file", 0, 4, -1, {ID(1, 1, 3), ID(1, 1, 4)}},
      {"sequence", 0, 5, -1, {ID(1, 1, 6)}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.numbering) + ", skip " + std::to_string(c.skip));
    reset();
    edm::ProcessOptions options;
    options.skipEvents = c.skip;
    options.maxEvents = c.events;
    edm::EventProcessor(hepmcJob({a, b}, c.numbering, c.perLumi), options).run();
    EXPECT_EQ(seen().ids, c.ids);
    EXPECT_EQ(seen().weightNames, std::vector<std::vector<std::string>>(c.ids.size(), {"nominal"}));
  }
  // Read rather than passed over, the damaged event stops the job.
  reset();
  EXPECT_THROW(edm::EventProcessor(hepmcJob({a}, "file", 0)).run(), edm::Exception);
  // The undamaged event at position 0 was analyzed before the exception.
  EXPECT_EQ(seen().ids.size(), 1u);

  edm::ProcessOptions tooMany;
  tooMany.skipEvents = 7;
  expectJobError(hepmcJob({a, b}, "file", 0), edm::errors::Configuration,
                 "Cannot skip 7 events: the source HepMCSource/'source' has only 6", tooMany);
}

TEST(HepMCSource, ConfigurationAndInputErrors) {
  pellix::test::TempDir dir;
  std::string const negative = (dir / "negative.hepmc").string();
  // The first event has a usable number, so the job gets through one event before it meets -3.
  // That event's line is 14: 3 header lines, 10 lines of the first event, then its E line.
  std::ofstream(negative) << asciiv3File({1, -3});
  struct Case {
    char const* what;
    std::vector<std::string> files;
    char const* numbering;
    edm::errors::ErrorCodes code;
    std::string message;
    // Events the analyzer saw before the error: 0 when the configuration or the opening of the
    // file fails, 1 when the second event does.
    std::size_t eventsBefore;
  };
  Case const cases[] = {
      {"no files", {}, "file", edm::errors::Configuration, "HepMCSource: fileNames is empty", 0},
      {"unknown numbering",
       {negative},
       "random",
       edm::errors::Configuration,
       "HepMCSource: eventNumbers is \"random\"; expected \"file\" or \"sequence\"",
       0},
      {"negative file number",
       {negative},
       "file",
       edm::errors::FileReadError,
       "HepMC file " + negative +
           ", line 14: event number -3 cannot number an event; set the source's eventNumbers to \"sequence\"",
       1},
      {"missing file",
       {(dir / "absent.hepmc").string()},
       "file",
       edm::errors::FileOpenError,
       "cannot open HepMC file " + (dir / "absent.hepmc").string(),
       0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    expectJobError(hepmcJob(c.files, c.numbering, 0), c.code, c.message);
    EXPECT_EQ(seen().ids.size(), c.eventsBefore);
  }

  // The same file numbered in sequence is fine.
  reset();
  // In sequence the file's numbers 1 and -3 are not used, and the events become 1 and 2.
  edm::EventProcessor processor(hepmcJob({negative}, "sequence", 0));
  processor.run();
  EXPECT_EQ(seen().ids, (std::vector<edm::EventID>{edm::EventID(1, 1, 1), edm::EventID(1, 1, 2)}));
}

}  // namespace
