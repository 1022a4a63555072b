/*
 * Runs a small job in which a cleaner derived from PellixBaseCrossCleaner writes flag tables, and
 * a second module recomputes each expected flag from the jets and muons themselves. The checker
 * may not fail the test directly: it collects messages and counts in one process-wide record,
 * which the test reads once the job has run. A second test gives the same job a malformed jet
 * selection and expects construction to throw.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/global/EDAnalyzer.h"
#include "plugins/PellixBaseCrossCleaner.h"

namespace {

// Drops every tau and every jet that overlaps a selected muon.
class TauDroppingCleaner : public PellixBaseCrossCleaner {
public:
  using PellixBaseCrossCleaner::PellixBaseCrossCleaner;
  // The flags arrive already holding the result of the selection strings, in the order of their
  // collections. This override only clears flags, so a jet that failed its pt cut stays at 0.
  void objectSelection(edm::View<pat::Jet> const& jets, edm::View<pat::Muon> const&, edm::View<pat::Electron> const&,
                       edm::View<pat::Tau> const&, edm::View<pat::Photon> const&, std::vector<std::uint8_t>& jetFlags,
                       std::vector<std::uint8_t>& muonFlags, std::vector<std::uint8_t>&,
                       std::vector<std::uint8_t>& tauFlags, std::vector<std::uint8_t>&) override {
    for (auto& f : tauFlags) f = 0;
    for (std::size_t i = 0; i < jets.size(); ++i)
      for (auto const& mu : jets[i].overlaps("muons"))
        if (muonFlags[mu.key()]) jetFlags[i] = 0;
  }
};

struct Check {
  std::mutex lock;
  std::vector<std::string> problems;
  std::size_t events = 0, jetsCleared = 0, jetsKept = 0;
};
// The record is never reset: running the passing job twice in one process would count 400 events
// and fail the check for 200.
Check& check() {
  static Check c;
  return c;
}

class CleanerChecker : public edm::global::EDAnalyzer<> {
public:
  // The label "cleaner" must match the module label in cleanerJob; the second part of the tag
  // picks one of that module's tables.
  explicit CleanerChecker(edm::ParameterSet const&)
      : jets_(consumes<pat::JetCollection>(edm::InputTag("slimmedJets"))),
        muons_(consumes<pat::MuonCollection>(edm::InputTag("slimmedMuons"))),
        jetTable_(consumes<pellix::FlatTable>(edm::InputTag("cleaner", "jets"))),
        muonTable_(consumes<pellix::FlatTable>(edm::InputTag("cleaner", "muons"))),
        tauTable_(consumes<pellix::FlatTable>(edm::InputTag("cleaner", "taus"))),
        photonTable_(consumes<pellix::FlatTable>(edm::InputTag("cleaner", "photons"))) {}

  void analyze(edm::StreamID, edm::Event const& event, edm::EventSetup const&) const override {
    // Problems are gathered per event without the lock, so that concurrent events meet only at the
    // short merge at the end.
    std::vector<std::string> problems;
    auto expect = [&](bool ok, std::string const& what) {
      if (!ok) problems.push_back("event " + std::to_string(event.id().event()) + ": " + what);
    };
    auto const& jets = event.get(jets_);
    auto const& muons = event.get(muons_);
    auto const& jt = event.get(jetTable_);
    auto const& mt = event.get(muonTable_);
    // "Jet" and "Photon" are the names used when the job sets none, while "MyMuons" comes from the
    // job's muonName parameter.
    expect(jt.tableName() == "Jet" && jt.isExtension() && !jt.isSingleton() && jt.rowCount() == jets.size(),
           "jet table shape");
    expect(mt.tableName() == "MyMuons" && mt.rowCount() == muons.size(), "muon table shape");
    expect(event.get(photonTable_).tableName() == "Photon", "photon table name");
    auto const muonFlags = mt.columnValues<std::uint8_t>(0);
    for (std::size_t i = 0; i < muons.size(); ++i)
      expect(muonFlags[i] == (muons[i].pt() > 10 ? 1 : 0), "muon flag from its selection");
    auto const jetFlags = jt.columnValues<std::uint8_t>(0);
    std::size_t cleared = 0, kept = 0;
    for (std::size_t i = 0; i < jets.size(); ++i) {
      bool overlapsSelectedMuon = false;
      // Uses the muon's pt, not the flag in the table, so a wrong muon flag cannot hide a wrong
      // jet flag. A 40 GeV jet overlapping a 12 GeV muon must be cleared; with an 8 GeV muon it is
      // kept.
      for (auto const& mu : jets[i].overlaps("muons")) overlapsSelectedMuon |= muons[mu.key()].pt() > 10;
      bool const expected = jets[i].pt() > 25 && !overlapsSelectedMuon;
      expect(jetFlags[i] == (expected ? 1 : 0), "jet flag");
      // Counts jets lost to the overlap alone; one at or below 25 is neither cleared nor kept.
      cleared += jets[i].pt() > 25 && overlapsSelectedMuon;
      kept += expected;
    }
    for (auto f : event.get(tauTable_).columnValues<std::uint8_t>(0)) expect(f == 0, "tau flags cleared");
    expect(jt.column(0).name == "cleanmask", "column name");

    std::lock_guard guard(check().lock);
    check().problems.insert(check().problems.end(), problems.begin(), problems.end());
    ++check().events;
    check().jetsCleared += cleared;
    check().jetsKept += kept;
  }

private:
  edm::EDGetTokenT<pat::JetCollection> jets_;
  edm::EDGetTokenT<pat::MuonCollection> muons_;
  edm::EDGetTokenT<pellix::FlatTable> jetTable_, muonTable_, tauTable_, photonTable_;
};

}  // namespace

DEFINE_FWK_MODULE(TauDroppingCleaner);
DEFINE_FWK_MODULE(CleanerChecker);

namespace {

// Only the jet selection varies. The checker has the cuts 25 and 10 written into it, so a job that
// is meant to pass must use the same values.
edm::JobDescription cleanerJob(std::string const& jetSel) {
  edm::JobDescription job;
  job.processName = "TEST";
  job.source = {"source", "SyntheticSource", "Source", {}};
  job.source.parameters.addUntrackedParameter<std::uint64_t>("numberOfEvents", 200);
  job.source.parameters.addUntrackedParameter<int>("maxMuons", 4);
  job.source.parameters.addUntrackedParameter<int>("maxJets", 8);
  edm::ModuleDescription cleaner{"cleaner", "TauDroppingCleaner", "EDProducer", {}};
  cleaner.parameters.addParameter("jetSel", jetSel);
  cleaner.parameters.addParameter("muonSel", "pt > 10");
  cleaner.parameters.addParameter("muonName", "MyMuons");
  job.modules.push_back(cleaner);
  job.modules.push_back({"check", "CleanerChecker", "EDAnalyzer", {}});
  // The cleaner comes before the checker, which reads its tables.
  job.paths.push_back({"p", {{"cleaner"}, {"check"}}});
  return job;
}

TEST(PellixBaseCrossCleaner, FlagsFromSelectionsChangedByTheDerivedClass) {
  edm::EventProcessor(cleanerJob("pt > 25")).run();
  for (auto const& p : check().problems) ADD_FAILURE() << p;
  EXPECT_EQ(check().events, 200u);
  EXPECT_GT(check().jetsCleared, 0u);  // the overlap rule had something to do
  // Without a kept jet, a cleaner that zeroed every flag could pass.
  EXPECT_GT(check().jetsKept, 0u);
}

TEST(PellixBaseCrossCleaner, BadSelectionStopsTheJobAtConstruction) {
  try {
    // run() is never called, so the exception has to come from building the modules.
    edm::EventProcessor processor(cleanerJob("pt >"));
    FAIL() << "built";
  } catch (edm::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("failed to parse \"pt >\""), std::string::npos) << e.what();
  }
}

}  // namespace
