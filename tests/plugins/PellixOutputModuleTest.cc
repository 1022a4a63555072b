/*
 * Drives an output module the way a host job does and checks what ends up on disk. A small wrapper
 * holds declared products, a job report and the module, and its steps depend on order: declare
 * products, configure, open, write events, blocks and runs, then close before the file is read
 * back. The results are judged from outside the module, through the JSON a rootcheck run prints
 * about the finished file, through basket positions read from the event tree, and through the job
 * report. The failure tests follow the same path up to a bad setting, product or value, then look
 * at the state the error left behind. Tests share no state, since each case builds its own job and
 * temporary directory.
 */
#include "plugins/PellixOutputModule.h"

#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/MergeableCounterTable.h"
#include "dataformats/interface/UniqueString.h"
#include "fixtures/ProductFixture.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"
#include "framework/interface/TriggerResults.h"
#include "plugins/ProvenanceTrees.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TreeReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using pellix::FlatTable;
using pellix::MergeableCounterTable;
using pellix::UniqueString;
using pellix::test::DeclaredProduct;
using pellix::test::ProductFixture;
using pellix::test::throwsVorn;

// The output module as the host drives it: validated configuration, kept
// products, a job report, and principals built from the fixture's registry.
class OutputJob {
public:
  // The report is created first and then handed to the service installer, so the module's entries
  // land in the same object the test inspects later. The initialisers run in the order the members
  // are declared, so report has to stay declared ahead of install.
  explicit OutputJob(std::vector<std::string> processes = {"TEST"})
      : products(std::move(processes)), report(std::make_shared<edm::JobReport>()), install(report) {}

  // Builds the module once every product is declared.
  void configure(std::filesystem::path const& file, std::function<void(edm::ParameterSet&)> const& extra = {}) {
    // The extra settings are added before validation, so a test's parameters go through the
    // module's own descriptions. The module and its description are built from the validated set,
    // and an error in either step surfaces here, before a file is opened.
    edm::ParameterSet pset;
    pset.addUntrackedParameter<std::string>("fileName", file.string());
    if (extra) extra(pset);
    edm::ConfigurationDescriptions descriptions("module", "PellixOutputModule");
    PellixOutputModule::fillDescriptions(descriptions);
    descriptions.validate(pset, "out");
    module = std::make_unique<PellixOutputModule>(pset);
    module->setModuleDescription(edm::ModuleDescription{"out", "PellixOutputModule", "OutputModule", pset});
    module->selectProducts(products.registry());
  }

  // Destruction runs in reverse order of declaration: the module goes first, while the job report
  // is still installed and the product registry it was given still exists. Keep module as the last
  // member.
  ProductFixture products;
  std::shared_ptr<edm::JobReport> report;
  edm::ServiceRegistry::Install<edm::JobReport> install;
  std::unique_ptr<PellixOutputModule> module;
};

// Row i gets pt 20 + i, so three muons read back as 20, 21, 22 and a lost or shifted row shows up.
// With n = 0 the pt column is still added, just without values.
FlatTable muons(std::uint32_t n) {
  FlatTable t(n, "Muon", false, false);
  std::vector<float> pt;
  for (std::uint32_t i = 0; i < n; ++i) pt.push_back(20.f + static_cast<float>(i));
  t.addColumn<float>("pt", pt, "muon pt");
  return t;
}

// Shares the name Muon with the table above but sets the last flag, so its column joins the same
// group and the same nMuon counter in the output. The row count must match that of the muon table
// put into the same event.
FlatTable muonIds(std::uint32_t n) {
  FlatTable t(n, "Muon", false, true);
  t.addColumn<std::uint8_t>("tight", std::vector<std::uint8_t>(n, 1), "tight id", FlatTable::ColumnType::Bool);
  return t;
}

// A one-row table with an empty name: its column becomes the plain branch rho, with neither a
// prefix nor a counter.
FlatTable event(float rho) {
  FlatTable t(1, "", true, false);
  t.addColumnValue<float>("rho", rho, "energy density");
  return t;
}

// The status is sized and filled from names before names is moved into the result. Each path gets
// the same outcome, so one bool describes the whole set.
edm::TriggerResults trigger(std::vector<std::string> names, bool pass) {
  edm::HLTGlobalStatus status(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    status.set(i, edm::HLTPathStatus(pass ? edm::hlt::Pass : edm::hlt::Fail));
  return edm::TriggerResults(status, std::move(names));
}

// A set folds repeated keys of one name into one entry, so this answers which names exist, not how
// often. Tests that care about repeats count the keys themselves.
std::set<std::string> keyNames(nlohmann::json const& doc) {
  std::set<std::string> names;
  for (auto const& k : doc["keys"]) names.insert(k["name"].get<std::string>());
  return names;
}

TEST(PellixOutputModule, WritesEventsBlocksRunsMetadataAndProvenance) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  // RECO is the last process and therefore the current one. Products declared below without a
  // process name belong to it, and only the SIM trigger results come from an earlier step.
  OutputJob job({"SIM", "RECO"});
  auto& fx = job.products;
  // The extension table is declared ahead of the table it extends, yet Muon_pt is expected before
  // Muon_tight in the file. The output must not depend on meeting the main table first.
  const DeclaredProduct ext = fx.declare<FlatTable>(edm::InEvent, "muonIdTable");
  const DeclaredProduct mu = fx.declare<FlatTable>(edm::InEvent, "muonTable");
  const DeclaredProduct glob = fx.declare<FlatTable>(edm::InEvent, "globalTable");
  const DeclaredProduct simTrig = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults", "", "SIM");
  const DeclaredProduct recoTrig = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults", "", "RECO");
  const DeclaredProduct model = fx.declare<std::string>(edm::InEvent, "generator", "genModel");
  // The module refuses a vector of floats when it is told to keep it, as a later test shows. That
  // opening succeeds here proves that the default output commands leave this product out.
  const DeclaredProduct dropped = fx.declare<std::vector<float>>(edm::InEvent, "notKept");
  const DeclaredProduct lhc = fx.declare<MergeableCounterTable>(edm::InLumi, "lhcInfoTable");
  const DeclaredProduct runCounts = fx.declare<MergeableCounterTable>(edm::InRun, "genTable");
  const DeclaredProduct tag = fx.declare<UniqueString>(edm::InRun, "pellixMetadata", "tag");
  (void)dropped;
  job.configure(dir / "out.root");
  job.module->doOpenFile();
  EXPECT_TRUE(job.module->isFileOpen());

  // The event number runs on across blocks and runs, giving 1 to 4. The rho values follow from it
  // as 0.5, 1.0, 1.5 and 2.0.
  unsigned long long n = 0;
  auto const writeEvent = [&](unsigned run, unsigned lumi, std::uint32_t nMu) {
    edm::EventPrincipal& e = fx.newEvent(run, lumi, ++n);
    fx.put(e, mu, muons(nMu));
    fx.put(e, ext, muonIds(nMu));
    fx.put(e, glob, event(0.5f * static_cast<float>(n)));
    fx.put(e, simTrig, trigger({"Flag_x", "HLT_Sim_v3"}, false));
    fx.put(e, recoTrig, trigger({"Flag_x"}, true));
    // The model name follows the block: events 1, 2 and 4 are in block 1 and give ModelA, event 3
    // is in block 2 and gives ModelB. So the second name first turns up when two entries have
    // already been written.
    fx.put(e, model, std::string(lumi == 1 ? "ModelA" : "ModelB"));
    job.module->doWriteEvent(e);
  };
  auto const writeLumi = [&](unsigned run, unsigned lumi) {
    edm::LuminosityBlockPrincipal& l = fx.newLumi(run, lumi);
    MergeableCounterTable t;
    // The energy encodes the block number, so blocks (1,1), (1,2) and (2,1) must read back as
    // 6801, 6802 and 6801 in the order they were written.
    t.addSingleFloat("energy", "LHC beam energy", 6800.0 + lumi);
    fx.put(l, lhc, std::move(t));
    job.module->doWriteLuminosityBlock(l);
  };
  auto const writeRun = [&](unsigned run) {
    edm::RunPrincipal& r = fx.newRun(run);
    MergeableCounterTable t;
    t.addSingleInt("genEventCount", "events", 10 * run);
    fx.put(r, runCounts, std::move(t));
    fx.put(r, tag, UniqueString("v1"));
    job.module->doWriteRun(r);
  };
  writeEvent(1, 1, 2);
  // An event without muons still has to fill an entry, with nMuon 0 and empty lists. Otherwise the
  // later entries of the muon branches would no longer line up with their events.
  writeEvent(1, 1, 0);
  writeLumi(1, 1);
  writeEvent(1, 2, 1);
  writeLumi(1, 2);
  writeRun(1);
  writeEvent(2, 1, 3);
  writeLumi(2, 1);
  writeRun(2);
  job.module->doCloseFile();
  EXPECT_FALSE(job.module->isFileOpen());

  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  // The whole set is compared, so an unexpected key fails the test as much as a missing one. The
  // metadata string tag sits beside the trees as a key of its own.
  EXPECT_EQ(keyNames(rc.json),
            (std::set<std::string>{"Events", "LuminosityBlocks", "Runs", "tag", edm::poolNames::metaDataTreeName(),
                                   edm::poolNames::parameterSetsTreeName()}));
  EXPECT_EQ((*pellix::test::findKey(rc.json, "tag"))["string"], "v1");
  EXPECT_EQ(rc.json["file"]["compress"], 109);

  auto const& events = *pellix::test::findKey(rc.json, "Events");
  EXPECT_EQ(events["title"], "Events");
  std::vector<std::string> names;
  for (auto const& b : events["branches"]) names.push_back(b["name"]);
  // The order of the branches is checked too. Flag_x exists in both processes: the RECO one keeps
  // the plain name and the SIM one gets the suffix _pSIM. HLT_Sim_v3 loses its version ending, and
  // each generator model seen becomes a branch of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"run", "luminosityBlock", "event", "rho", "nMuon", "Muon_pt", "Muon_tight",
                                             "Flag_x", "Flag_x_pSIM", "HLT_Sim", "ModelA", "ModelB"}));
  auto const& v = events["values"];
  EXPECT_EQ(v["run"], nlohmann::json({1, 1, 1, 2}));
  EXPECT_EQ(v["luminosityBlock"], nlohmann::json({1, 1, 2, 1}));
  EXPECT_EQ(v["event"], nlohmann::json({1, 2, 3, 4}));
  EXPECT_EQ(v["nMuon"], nlohmann::json({2, 0, 1, 3}));
  // Written as JSON text because an empty pair of braces in a C++ initialiser does not give an
  // empty JSON array, which the second event needs.
  EXPECT_EQ(v["Muon_pt"], nlohmann::json::parse("[[20,21],[],[20],[20,21,22]]"));
  EXPECT_EQ(v["Muon_tight"], nlohmann::json::parse("[[true,true],[],[true],[true,true,true]]"));
  EXPECT_EQ(v["rho"], nlohmann::json({0.5, 1.0, 1.5, 2.0}));
  // RECO passed and SIM failed in each event, so swapping the two sources of Flag_x would turn
  // both expectations around.
  EXPECT_EQ(v["Flag_x"], nlohmann::json({true, true, true, true}));
  EXPECT_EQ(v["Flag_x_pSIM"], nlohmann::json({false, false, false, false}));
  EXPECT_EQ(v["ModelA"], nlohmann::json({true, true, false, true}));
  // Entries written before the branch existed must read false, not be absent: ModelB first appears
  // in the third event and still has four values.
  EXPECT_EQ(v["ModelB"], nlohmann::json({false, false, true, false}));

  auto const& lumis = *pellix::test::findKey(rc.json, "LuminosityBlocks");
  EXPECT_EQ(lumis["values"]["run"], nlohmann::json({1, 1, 2}));
  EXPECT_EQ(lumis["values"]["luminosityBlock"], nlohmann::json({1, 2, 1}));
  EXPECT_EQ(lumis["values"]["energy"], nlohmann::json({6801.0, 6802.0, 6801.0}));
  auto const& runs = *pellix::test::findKey(rc.json, "Runs");
  EXPECT_EQ(runs["values"]["run"], nlohmann::json({1, 2}));
  EXPECT_EQ(runs["values"]["genEventCount"], nlohmann::json({10, 20}));
  EXPECT_GE((*pellix::test::findKey(rc.json, edm::poolNames::metaDataTreeName()))["entries"], 1);
  EXPECT_GE((*pellix::test::findKey(rc.json, edm::poolNames::parameterSetsTreeName()))["entries"], 0);

  auto const files = job.report->outputFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].physicalFileName, (dir / "out.root").string());
  EXPECT_EQ(files[0].outputModuleClassName, "PellixOutputModule");
  EXPECT_EQ(files[0].moduleLabel, "out");
  EXPECT_EQ(files[0].branchHash, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(files[0].guid.size(), 36u);
  EXPECT_EQ(files[0].events, 4u);
  EXPECT_EQ(files[0].runs.size(), 2u);
  EXPECT_TRUE(files[0].closed);
}

TEST(PellixOutputModule, OptionalBehaviours) {
  PELLIX_REQUIRE_ROOTCHECK();
  struct Case {
    char const* what;
    // Applied by OutputJob::configure on top of the file name, so a case lists just the settings
    // it changes.
    std::function<void(edm::ParameterSet&)> config;
    std::set<std::string> keys;
    char const* className;
    int compression;
  };
  // The expected compression number holds the level in its last two digits and the algorithm in
  // the hundreds: LZMA at level 4 gives 204, LZ4 at level 4 gives 404 and ZSTD at level 5 gives
  // 505. Without provenance the two framework trees disappear from the key set.
  const Case cases[] = {
      {"no provenance",
       [](edm::ParameterSet& p) { p.addUntrackedParameter<bool>("saveProvenance", false); },
       {"Events", "LuminosityBlocks", "Runs"},
       "PellixOutputModule",
       109},
      {"fake name and LZMA",
       [](edm::ParameterSet& p) {
         p.addUntrackedParameter<bool>("saveProvenance", false);
         // Changes the class name given to the job report; the module that runs is the same one.
         p.addUntrackedParameter<bool>("fakeNameForDunlo", true);
         p.addUntrackedParameter<std::string>("compressionAlgorithm", "LZMA");
         p.addUntrackedParameter<int>("compressionLevel", 4);
       },
       {"Events", "LuminosityBlocks", "Runs"},
       "PoolOutputModule",
       204},
      {"ZSTD",
       [](edm::ParameterSet& p) {
         p.addUntrackedParameter<bool>("saveProvenance", false);
         p.addUntrackedParameter<std::string>("compressionAlgorithm", "ZSTD");
         p.addUntrackedParameter<int>("compressionLevel", 5);
       },
       {"Events", "LuminosityBlocks", "Runs"},
       "PellixOutputModule",
       505},
      {"LZ4",
       [](edm::ParameterSet& p) {
         p.addUntrackedParameter<bool>("saveProvenance", false);
         p.addUntrackedParameter<std::string>("compressionAlgorithm", "LZ4");
         p.addUntrackedParameter<int>("compressionLevel", 4);
       },
       {"Events", "LuminosityBlocks", "Runs"},
       "PellixOutputModule",
       404},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory and job per case keep the report to one file, which is why entry 0 is this
    // case's file below. The job is declared after the directory, so it is destroyed first.
    pellix::test::TempDir dir;
    OutputJob job;
    const DeclaredProduct mu = job.products.declare<FlatTable>(edm::InEvent, "muonTable");
    job.configure(dir / "out.root", c.config);
    job.module->doOpenFile();
    edm::EventPrincipal& e = job.products.newEvent(1, 1, 1);
    job.products.put(e, mu, muons(1));
    job.module->doWriteEvent(e);
    // This block and run carry no products, yet both trees are still expected among the keys.
    job.module->doWriteLuminosityBlock(job.products.newLumi(1, 1));
    job.module->doWriteRun(job.products.newRun(1));
    job.module->doCloseFile();
    auto const rc = pellix::test::runRootcheck(dir / "out.root");
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    EXPECT_EQ(keyNames(rc.json), c.keys);
    EXPECT_EQ(rc.json["file"]["compress"], c.compression);
    EXPECT_EQ(job.report->outputFiles().at(0).outputModuleClassName, c.className);
  }
}

// Where the event tree's clusters end: the entries at which every branch's
// baskets end together.
std::vector<Long64_t> clusterEnds(std::filesystem::path const& file) {
  TFile in(file.c_str());
  rootio::TreeReader reader(in, "Events");
  std::vector<Long64_t> common;
  bool first = true;
  for (std::string const& name : reader.branchNames()) {
    TBranch& b = reader.branch(name);
    std::vector<Long64_t> ends;
    // The first entry of basket i is also the end of basket i - 1, so counting starts at 1 to skip
    // the 0 at which the first basket begins. The position at the write basket is the end of the
    // last one, here the total number of entries.
    for (Int_t i = 1; i <= b.GetWriteBasket(); ++i) ends.push_back(b.GetBasketEntry(i));
    // A separate flag marks the first branch, because common can rightly become empty later on.
    // Testing for an empty list instead would start again from the next branch and report ends
    // that not all branches share.
    if (first) {
      common = ends;
      first = false;
    } else {
      // Keeps just the ends this branch has as well. A basket that closed because it was full
      // usually ends at an entry where other branches have none, so such ends drop out and the
      // flushes remain.
      std::erase_if(common, [&](Long64_t e) { return std::find(ends.begin(), ends.end(), e) == ends.end(); });
    }
  }
  return common;
}

TEST(PellixOutputModule, ExplicitFlushesFollowTheAutoFlushAndCheckpointSettings) {
  PELLIX_REQUIRE_ROOTCHECK();
  struct Case {
    int autoFlush;
    int checkpointEvents;
    std::vector<Long64_t> clusters;  // ends of the clusters, the last one closing the file
  };
  // autoFlush 0: no explicit flush, the baskets close when full (the event ids' at 32000 bytes).
  // 5000: a flush at the 1001st event, then whenever 5000 events were counted.
  // checkpointEvents caps the interval from the 1001st event on: the default
  // autoFlush (~10 MB, far more than these small events' 10500) is cut into
  // pieces; without a cap nothing is flushed after the first 1000 events.
  const Case cases[] = {{0, 5000, {10500}},
                        {5000, 5000, {1000, 5000, 10000, 10500}},
                        {5000, 2000, {1000, 2000, 4000, 6000, 8000, 10000, 10500}},
                        {-10000000, 3000, {1000, 3000, 6000, 9000, 10500}},
                        {-10000000, 0, {1000, 10500}}};
  for (Case const& c : cases) {
    SCOPED_TRACE("autoFlush " + std::to_string(c.autoFlush) + ", checkpointEvents " +
                 std::to_string(c.checkpointEvents));
    pellix::test::TempDir dir;
    OutputJob job;
    const DeclaredProduct mu = job.products.declare<FlatTable>(edm::InEvent, "muonTable");
    job.configure(dir / "out.root", [&](edm::ParameterSet& p) {
      p.addUntrackedParameter<int>("autoFlush", c.autoFlush);
      p.addUntrackedParameter<int>("checkpointEvents", c.checkpointEvents);
      p.addUntrackedParameter<bool>("saveProvenance", false);
    });
    job.module->doOpenFile();
    // 10500 is no multiple of 2000, 3000 or 5000, so closing the file always leaves a shorter last
    // cluster to check. The muon count cycles through 1, 2, 0, which makes the muon branches fill
    // at another pace than the event ids.
    for (unsigned long long n = 1; n <= 10500; ++n) {
      edm::EventPrincipal& e = job.products.newEvent(1, 1, n);
      job.products.put(e, mu, muons(static_cast<std::uint32_t>(n % 3)));
      job.module->doWriteEvent(e);
    }
    job.module->doWriteLuminosityBlock(job.products.newLumi(1, 1));
    job.module->doWriteRun(job.products.newRun(1));
    job.module->doCloseFile();
    EXPECT_EQ(clusterEnds(dir / "out.root"), c.clusters);
    auto const rc = pellix::test::runRootcheck(dir / "out.root");
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], 10500);
  }
}

TEST(PellixOutputModule, OpeningRejectsBadSettingsAndUnhandledProducts) {
  PELLIX_REQUIRE_ROOTCHECK();
  struct Case {
    char const* what;
    std::function<void(ProductFixture&)> declare;
    std::function<void(edm::ParameterSet&)> config;
    char const* message;
  };
  // The product cases need keep * because the default commands could drop the product before its
  // type is looked at. Two of them are near misses: a string is accepted from generator with
  // instance genModel but not genModel2, and a run string from pellixMetadata but not from another
  // label.
  const std::vector<Case> cases{
      {"lower-case algorithm",
       {},
       [](edm::ParameterSet& p) { p.addUntrackedParameter<std::string>("compressionAlgorithm", "zlib"); },
       "PellixOutputModule configured with unknown compression algorithm 'zlib'\n"
       "Allowed compression algorithms are ZLIB, LZMA, ZSTD and LZ4\n"},
      {"vector in the events", [](ProductFixture& fx) { fx.declare<std::vector<float>>(edm::InEvent, "values"); },
       [](edm::ParameterSet& p) { p.addUntrackedParameter<std::vector<std::string>>("outputCommands", {"keep *"}); },
       "PellixOutputModule cannot handle class std::vector<float>"},
      {"string that is not the generator model",
       [](ProductFixture& fx) { fx.declare<std::string>(edm::InEvent, "generator", "genModel2"); },
       [](edm::ParameterSet& p) { p.addUntrackedParameter<std::vector<std::string>>("outputCommands", {"keep *"}); },
       "PellixOutputModule cannot handle class std::basic_string<char,std::char_traits<char> >"},
      {"run string of another module",
       [](ProductFixture& fx) { fx.declare<UniqueString>(edm::InRun, "otherLabel", "tag"); },
       [](edm::ParameterSet& p) { p.addUntrackedParameter<std::vector<std::string>>("outputCommands", {"keep *"}); },
       "PellixOutputModule cannot handle class pellix::UniqueString in Run branch"},
      {"float sum in the luminosity blocks", [](ProductFixture& fx) { fx.declare<double>(edm::InLumi, "sums"); },
       [](edm::ParameterSet& p) { p.addUntrackedParameter<std::vector<std::string>>("outputCommands", {"keep *"}); },
       "PellixOutputModule cannot handle class double in LuminosityBlock branch"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    pellix::test::TempDir dir;
    OutputJob job;
    // The algorithm case declares no product and leaves this function empty; calling an empty
    // std::function would throw.
    if (c.declare) c.declare(job.products);
    job.configure(dir / "out.root", c.config);
    // These errors come from opening, so configure must succeed first. An unknown algorithm name
    // is thus reported later than a level out of range, which already fails in configure.
    EXPECT_TRUE(throwsVorn([&] { job.module->doOpenFile(); }, "Configuration", c.message));
    // The file was created and reported before the check; closing still leaves a readable file.
    EXPECT_EQ(job.report->outputFiles().size(), 1u);
    job.module->doCloseFile();
    EXPECT_TRUE(std::filesystem::exists(dir / "out.root"));
    auto const rc = pellix::test::runRootcheck(dir / "out.root", {});
    EXPECT_EQ(rc.exitCode, 0) << rc.err;
  }
}

// A compression level outside 0-9 stops the job before a file is made; the
// ends of the range are levels.
TEST(PellixOutputModule, CompressionLevelsOutsideTheAlgorithmsRangeAreRefused) {
  // No file is read back here, so this test runs without asking for rootcheck.
  struct Case {
    char const* algorithm;
    int level;
    bool accepted;
  };
  for (Case const& c :
       {Case{"ZLIB", 42, false}, Case{"ZLIB", -3, false}, Case{"LZMA", 10, false}, Case{"ZSTD", 100, false},
        Case{"LZ4", -1, false}, Case{"ZLIB", 0, true}, Case{"LZ4", 9, true}, Case{"ZSTD", 1, true}}) {
    SCOPED_TRACE(std::string(c.algorithm) + " " + std::to_string(c.level));
    pellix::test::TempDir dir;
    OutputJob job;
    auto const settings = [&](edm::ParameterSet& p) {
      p.addUntrackedParameter<std::string>("compressionAlgorithm", c.algorithm);
      p.addUntrackedParameter<int>("compressionLevel", c.level);
    };
    // An accepted level needs no more than a configure that does not throw. The module is never
    // opened, so the loop moves on to the next case.
    if (c.accepted) {
      EXPECT_NO_THROW(job.configure(dir / "out.root", settings));
      continue;
    }
    EXPECT_TRUE(throwsVorn([&] { job.configure(dir / "out.root", settings); }, "Configuration",
                           "PellixOutputModule: compressionLevel " + std::to_string(c.level) + " is not a level of " +
                               c.algorithm + ", which takes 1 (fastest) to 9 (smallest), or 0 for no compression"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.root"));
  }
}

TEST(PellixOutputModule, RunMetadataMustNotChange) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  OutputJob job;
  auto& fx = job.products;
  const DeclaredProduct tag = fx.declare<UniqueString>(edm::InRun, "pellixMetadata", "tag");
  // A metadata string named like a tree is written beside it.
  const DeclaredProduct clash = fx.declare<UniqueString>(edm::InRun, "pellixMetadata", "Events");
  job.configure(dir / "out.root");
  job.module->doOpenFile();
  // Each run carries both strings, and the clash value never changes, so the error expected below
  // can come from tag alone.
  auto const writeRun = [&](unsigned run, char const* value) {
    edm::RunPrincipal& r = fx.newRun(run);
    fx.put(r, tag, UniqueString(value));
    fx.put(r, clash, UniqueString("not a tree"));
    job.module->doWriteRun(r);
  };
  writeRun(1, "v1");
  // Repeating the same value is allowed and must not add a second key for tag. Only a different
  // value, as in run 3, is an error.
  writeRun(2, "v1");
  EXPECT_TRUE(throwsVorn([&] { writeRun(3, "v2"); }, "LogicError", "Inconsistent pellixMetadata tag (v2)"));
  job.module->doCloseFile();

  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  // A multiset of name and class, since one name can occur here several times and with different
  // classes: Events is both a tree and a string.
  std::multiset<std::string> classes;
  for (auto const& k : rc.json["keys"])
    classes.insert(k["name"].get<std::string>() + ":" + k["class"].get<std::string>());
  EXPECT_EQ(classes.count("tag:TObjString"), 1u);
  // The tree shadows the string when the name is looked up, so every run writes it again.
  EXPECT_EQ(classes.count("Events:TObjString"), 2u);
  EXPECT_EQ(classes.count("Events:TTree"), 1u);
  // The failing run was not filled.
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Runs"))["values"]["run"], nlohmann::json({1, 2}));
}

TEST(PellixOutputModule, FileStaysReadableAfterAFailedEvent) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  OutputJob job;
  const DeclaredProduct mu = job.products.declare<FlatTable>(edm::InEvent, "muonTable");
  job.configure(dir / "out.root");
  job.module->doOpenFile();
  // 1500 events go past the first flush, which ends a cluster at entry 1000. The failure therefore
  // strikes with part of the data in finished baskets and later entries still waiting to be
  // written.
  for (unsigned long long i = 1; i <= 1500; ++i) {
    edm::EventPrincipal& e = job.products.newEvent(1, 1, i);
    if (i < 1500) {
      job.products.put(e, mu, muons(static_cast<std::uint32_t>(i % 4)));
      job.module->doWriteEvent(e);
    } else {
      // The earlier events created the branch Muon_pt. This table has the same name but offers eta
      // in place of pt, so that branch has nothing to fill it.
      FlatTable renamed(1, "Muon", false, false);
      renamed.addColumn<float>("eta", std::vector<float>{1.f}, "");
      job.products.put(e, mu, std::move(renamed));
      EXPECT_TRUE(
          throwsVorn([&] { job.module->doWriteEvent(e); }, "LogicError", "Missing column in input for Muon_pt"));
    }
  }
  job.module->doCloseFile();

  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& events = *pellix::test::findKey(rc.json, "Events");
  // The failed event must leave no entry behind, not even its run and event numbers, or the
  // branches would differ in length. The last entry is event 1499 at index 1498, with 1499 % 4 = 3
  // muons.
  EXPECT_EQ(events["entries"], 1499);
  EXPECT_EQ(events["values"]["event"].back(), 1499);
  EXPECT_EQ(events["values"]["nMuon"][1498], 1499 % 4);
}

}  // namespace
