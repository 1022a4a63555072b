// The example jobs end to end through pellix-run: each writes a file that
// rootcheck reads, with the tables of its modules, one value per object.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

// The build has to define PELLIX_SOURCE_DIR; the job scripts are taken from the source tree.
const fs::path kSource = PELLIX_SOURCE_DIR;

// The output names inside the jobs are relative, so reco.root, gen.root and out.root are looked
// for under the `dir` given here.
pellix::test::CommandResult runJob(fs::path const& dir, std::string const& job, std::string const& args) {
  return pellix::test::runPellixJob(dir, kSource / "examples" / job, args);
}

// Every column of a collection table holds, per event, as many values as
// the table's counter says.
void expectColumnsFollowCounter(nlohmann::json const& values, std::string const& table,
                                std::initializer_list<char const*> columns) {
  // at() throws on a missing key, while operator[] on a const json object has undefined behaviour
  // there. A renamed counter or column therefore ends the test with an exception.
  auto const& counter = values.at("n" + table);
  for (char const* column : columns) {
    auto const& v = values.at(table + "_" + column);
    // Equal sizes keep counter[i] in range below. A failed ASSERT leaves this helper and not the
    // test that called it, so the test goes on to its next table.
    ASSERT_EQ(v.size(), counter.size()) << column;
    for (std::size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(v[i].size(), counter[i].get<std::size_t>()) << table << "_" << column << " in entry " << i;
  }
}

TEST(ExampleJobs, RecoJobWritesTheReconstructedObjectTables) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runJob(dir.path(), "reco_job.py", "-n 60");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const rc = pellix::test::runRootcheck(dir / "reco.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  // This refers into rc.json, as does `v` below, so rc has to outlive both.
  auto const& events = *pellix::test::findKey(rc.json, "Events");
  ASSERT_EQ(events["entries"], 60);
  auto const& v = events["values"];

  expectColumnsFollowCounter(v, "Muon", {"pt", "tightId", "mediumId", "softId", "highPtId", "cleanmask"});
  expectColumnsFollowCounter(v, "Jet",
                             {"pt", "ChFractionEnergyRing0", "NeFractionEnergyRing5", "numDaughtersPt03", "cleanmask"});
  expectColumnsFollowCounter(v, "IsoTrack", {"pt", "isFromLostTrack"});
  expectColumnsFollowCounter(v, "SV", {"dlen", "dlenSig", "dxy", "dxySig", "pAngle", "charge"});
  expectColumnsFollowCounter(v, "TrigObj", {"id", "filterBits", "l1pt", "l2pt"});
  expectColumnsFollowCounter(v, "OtherPV", {"z"});
  // The good vertices are those passing the selection quoted in the title below, so their number
  // can equal the number of all vertices but not exceed it.
  for (std::size_t i = 0; i < 60; ++i) {
    EXPECT_GE(v["PV_npvs"][i].get<int>(), v["PV_npvsGood"][i].get<int>()) << i;
    EXPECT_GE(v["PFCandidates_n"][i].get<int>(), 0) << i;
    EXPECT_GE(v["PFCandidates_nLostTracks"][i].get<int>(), 0) << i;
  }
  // Stays false both when the branch is absent and when its title differs, so either one fails the
  // test.
  bool titled = false;
  for (auto const& b : events["branches"])
    if (b["name"] == "PV_npvsGood")
      titled = b["title"] ==
               "number of good reconstructed primary vertices. selection:"
               "!isFake && ndof > 4 && abs(z) <= 24 && position.Rho <= 2";
  EXPECT_TRUE(titled);
}

TEST(ExampleJobs, GenJobWritesGeneratorProtonAndEGammaTables) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runJob(dir.path(), "gen_job.py", "-n 50");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const rc = pellix::test::runRootcheck(dir / "gen.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& events = *pellix::test::findKey(rc.json, "Events");
  ASSERT_EQ(events["entries"], 50);
  auto const& v = events["values"];

  expectColumnsFollowCounter(v, "GenJet", {"pt", "hasTauAnc"});
  expectColumnsFollowCounter(v, "GenJetPart", {"pt", "hasTauAnc"});
  expectColumnsFollowCounter(v, "LHEPart", {"pt", "pdgId", "status"});
  expectColumnsFollowCounter(v, "QuorpLocalTrack", {"x", "decRPId", "rpType", "multiRPProtonIdx"});
  expectColumnsFollowCounter(v, "Electron", {"pt", "eCorr", "seedGain"});
  expectColumnsFollowCounter(v, "Photon", {"pt", "eCorr", "seedGain"});
  for (std::size_t i = 0; i < 50; ++i) {
    // The merged collection is the generator jets followed by one jet per particle.
    ASSERT_GE(v["nGenJetPart"][i].get<int>(), v["nGenJet"][i].get<int>()) << i;
    // With two jets and three particles the merged column has five flags: entries 0 and 1 are
    // compared here and 2 to 4 are left alone.
    for (std::size_t j = 0; j < v["GenJet_hasTauAnc"][i].size(); ++j)
      EXPECT_EQ(v["GenJetPart_hasTauAnc"][i][j], v["GenJet_hasTauAnc"][i][j]) << i << " " << j;
    for (auto const& gain : v["Electron_seedGain"][i]) EXPECT_TRUE(gain == 1 || gain == 6 || gain == 12) << gain;
    // One electron collection serves as raw and corrected: the ratio is 1.
    for (auto const& ratio : v["Electron_eCorr"][i]) EXPECT_EQ(ratio, 1.0);
  }
  // These are single values per event without a counter, so just their presence is checked.
  EXPECT_TRUE(v.contains("Pileup_nTrueInt"));
  EXPECT_TRUE(v.contains("LHE_HT"));
}

TEST(ExampleJobs, MainJobRunsEveryModuleOnTwoThreads) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runJob(dir.path(), "full_job.py", "-n 40 -j 2");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const rc = pellix::test::runRootcheck(dir / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const& events = *pellix::test::findKey(rc.json, "Events");
  EXPECT_EQ(events["entries"], 40);
  // The values are left to the other tests; here it matters that tables of the reconstruction,
  // generator, proton and photon modules end up together in one file.
  for (char const* branch :
       {"PV_z", "nTrigObj", "Muon_tightId", "Jet_cleanmask", "IsoTrack_isFromLostTrack", "nLHEPart",
        "PFCandidates_nLostTracks", "GenJet_hasTauAnc", "nQuorpLocalTrack", "Photon_seedGain"})
    EXPECT_TRUE(events["values"].contains(branch)) << branch;
  for (char const* key : {"LuminosityBlocks", "Runs", "tag", "release", "MetaData", "ParameterSets"})
    EXPECT_NE(pellix::test::findKey(rc.json, key), nullptr) << key;
}

TEST(ExampleJobs, MainJobInChunksWritesTheEventsOfOneRunValueForValue) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  // Without -o the job writes out.root, so the chunks below need names of their own to leave this
  // file intact.
  auto const whole = runJob(dir.path(), "full_job.py", "-n 90");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // Both chunks hold a part of luminosity block 1.
  for (char const* chunk : {"--skip-events 0 -n 40 -o first.root", "--skip-events 40 -n 50 -j 2 -o second.root"}) {
    // The second chunk runs on two threads and the whole job is not asked to, so the comparison
    // below also fails if threading changes the order or the values of events.
    auto const run = runJob(dir.path(), "full_job.py", chunk);
    ASSERT_EQ(run.exitCode, 0) << chunk << ": " << run.err;
  }
  auto const all = pellix::test::runRootcheck(dir / "out.root");
  auto const first = pellix::test::runRootcheck(dir / "first.root");
  auto const second = pellix::test::runRootcheck(dir / "second.root");
  for (auto const* rc : {&all, &first, &second}) ASSERT_EQ(rc->exitCode, 0) << rc->err;
  auto const& values = (*pellix::test::findKey(all.json, "Events"))["values"];
  auto const& firstValues = (*pellix::test::findKey(first.json, "Events"))["values"];
  auto const& secondValues = (*pellix::test::findKey(second.json, "Events"))["values"];
  // Equal sizes, together with at() finding each branch of the whole job in both chunks, mean that
  // all three files have the same set of branches.
  ASSERT_EQ(firstValues.size(), values.size());
  ASSERT_EQ(secondValues.size(), values.size());
  for (auto const& [branch, column] : values.items()) {
    ASSERT_EQ(column.size(), 90u) << branch;
    for (std::size_t i = 0; i < 90; ++i) {
      // Event 39 is entry 39 of the first chunk; event 40 is entry 0 of the second, and event 89
      // is its entry 49.
      auto const& chunkValue = i < 40 ? firstValues.at(branch)[i] : secondValues.at(branch)[i - 40];
      ASSERT_EQ(chunkValue, column[i]) << branch << " in event " << i;
    }
  }
  // Each chunk has its own single row for run 1, block 1: a block cut by the chunk border is
  // recorded in both files.
  for (auto const* rc : {&first, &second}) {
    auto const& blocks = (*pellix::test::findKey(rc->json, "LuminosityBlocks"))["values"];
    EXPECT_EQ(blocks["run"], nlohmann::json::array({1})) << blocks;
    EXPECT_EQ(blocks["luminosityBlock"], nlohmann::json::array({1})) << blocks;
  }
}

// A write that fails while baskets compress on other threads (a file-size
// limit standing in for a full disk) stops the job, naming file and branch:
// the file being written, under its temporary name until it is closed.
TEST(ExampleJobs, MainJobOnTwoThreadsFailsOnAWriteErrorNamingFileAndBranch) {
  // No rootcheck is required, since the test looks at the exit code and the messages and reads no
  // file back. An ignored SIGXFSZ stays ignored in the program the shell starts, so a write beyond
  // the limit returns an error instead of killing the process. The 500 events must produce more
  // output than the limit of 100 blocks lets through.
  pellix::test::TempDir dir;
  auto const run =
      pellix::test::runCommand("cd '" + dir.path().string() + "' && trap '' XFSZ && ulimit -f 100 && '" +
                               (pellix::test::binaryDir() / "bin/pellix-run").string() + "' --no-progress '" +
                               (kSource / "examples/full_job.py").string() + "' -n 500 -j 2");
  EXPECT_NE(run.exitCode, 0) << run.out;
  // The text stops at the opening quote of the branch name, because any branch may be the one that
  // meets the limit.
  EXPECT_NE(run.err.find("out.root.partial: tree 'Events': branch '"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
}

}  // namespace
