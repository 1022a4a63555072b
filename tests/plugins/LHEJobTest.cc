// examples/lhe_job.py end to end through pellix-run: Les Houches files the
// test writes (plain and gzip-compressed, and a malformed one), and every
// real generator file of the shared fixtures, each output read back with
// rootcheck and compared with values worked out from the file's numbers.
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::rootcheckKey;
using pellix::test::writeGzip;

const fs::path kSource = PELLIX_SOURCE_DIR;

// Runs the job in `dir` on `input` (and an output name when given).
pellix::test::CommandResult runLheJob(fs::path const& dir, std::string const& arguments, int threads = 1) {
  return pellix::test::runPellixJob(dir, kSource / "examples/lhe_job.py",
                                    "-j " + std::to_string(threads) + " -- " + arguments);
}

// Runs the job on the damaged `input` in `dir` on one thread and on four,
// where the events are parsed on the streams while the reading thread reads
// on: it fails with `message` each time, and `check` gets what rootcheck
// reads of the Events it wrote.
void expectTheJobToStopAt(pellix::test::TempDir const& dir, std::string const& input, std::string const& message,
                          std::function<void(json const&)> const& check) {
  fs::path const output = dir / fs::path(input).replace_extension(".root");
  for (int const threads : {1, 4}) {
    SCOPED_TRACE(threads);
    fs::remove(output);
    auto const run = runLheJob(dir.path(), input, threads);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    check(rootcheckKey(output, "Events"));
  }
}

std::string joinLines(std::vector<std::string> const& lines) {
  std::string text;
  for (auto const& l : lines) text += l + "\n";
  return text;
}

void writeText(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

std::string branchTitle(json const& events, std::string const& name) {
  for (auto const& b : events["branches"])
    if (b["name"] == name) return b["title"];
  return "(no branch " + name + ")";
}

// The names of the branches starting with `prefix`, in file order.
std::vector<std::string> branchesStartingWith(json const& events, std::string const& prefix) {
  std::vector<std::string> names;
  for (auto const& b : events["branches"])
    if (b["name"].get<std::string>().starts_with(prefix)) names.push_back(b["name"]);
  return names;
}

const std::vector<std::string> kHead = {
    "<LesHouchesEvents version=\"3.0\">",
    "<header>",
    "<!-- written by the pellix tests -->",
    "<initrwgt>",
    "<weightgroup name='scale' combine='envelope'>",
    "<weight id='muR_up'>muR=2</weight>",
    "<weight id='muR down'>muR=0.5</weight>",
    "</weightgroup>",
    "</initrwgt>",
    "</header>",
    "<init>",
    " 2212 2212 6.5E+03 6.5E+03 0 0 0 0 3 1",
    " 1.0E+00 0.0E+00 1.0E+00 1",
    "</init>",
};

// Three events: u ubar -> Z g with Z -> e- e+; g g -> t tbar with stable
// tops; u dbar -> W+ -> e+ nu. Momenta are round numbers so the tables'
// values follow by hand (in the comments of the test below). Their two
// weights come in each form a file may give them.
const std::vector<std::string> kEvents = {
    "<event npLO=\" 1 \" npNLO=\" 2 \">",
    " 6 1 1.0E+00 9.1E+01 7.8E-03 1.2E-01",
    " 2 -1 0 0 501 0 0.0 0.0 300.0 300.0 0.0 0. 9.",
    " -2 -1 0 0 0 502 0.0 0.0 -200.0 200.0 0.0 0. 9.",
    " 23 2 1 2 0 0 -30.0 -40.0 80.0 1.3120662481e+02 91.1876 0. 9.",
    " 11 1 3 3 0 0 10.0 -20.0 30.0 3.7416573868e+01 0.0 0. -1.",
    " -11 1 3 3 0 0 -40.0 -20.0 50.0 6.7082039325e+01 0.0 0. 1.",
    " 21 1 1 2 501 502 30.0 40.0 20.0 5.3851648071e+01 0.0 0. 9.",
    "<weights> 1.0 0.5 </weights>",
    "</event>",
    "<event>",
    " 4 2 1.0E+00 1.73E+02 7.8E-03 1.1E-01",
    " 21 -1 0 0 501 502 0 0 500 500 0 0. 9.",
    " 21 -1 0 0 503 501 0 0 -400 400 0 0. 9.",
    " 6 1 1 2 503 0 60 80 100 2.2344798052e+02 173 0. 9.",
    " -6 1 1 2 0 502 -60 -80 0 1.9982242116e+02 173 0. 9.",
    "# a comment line after the particles",
    "<rwgt>",
    "<wgt id='muR_up'> 2.5 </wgt>",
    "<wgt id='muR down'> -1E-03 </wgt>",
    "</rwgt>",
    "</event>",
    "<event>",
    " 5 3 1.0E+00 8.0E+01 7.8E-03 1.3E-01",
    " 2 -1 0 0 501 0 0 0 100 100 0 0. 9.",
    " -1 -1 0 0 0 501 0 0 -50 50 0 0. 9.",
    " 24 2 1 2 0 0 30 -20 30 9.3081469692e+01 80.4 0. 9.",
    " -11 1 3 3 0 0 20 5 -10 2.2912878475e+01 0 0. 9.",
    " 12 1 3 3 0 0 10 -25 40 4.8218253805e+01 0 0. 9.",
    "<rwgt><wgt id=\"muR down\">4</wgt><wgt id=\"muR_up\">3</wgt></rwgt>",
    "</event>",
};

TEST(LHEJob, WritesTheEventAndParticleTables) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  const std::string text = joinLines(kHead) + joinLines(kEvents) + "</LesHouchesEvents>\n";
  writeText(dir / "small.lhe", text);
  writeGzip(dir / "packed.lhe.gz", text);

  auto const plain = runLheJob(dir.path(), "small.lhe");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  auto const packed = runLheJob(dir.path(), "packed.lhe.gz custom.root");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_FALSE(fs::exists(dir / "packed.root"));

  for (char const* output : {"small.root", "custom.root"}) {
    SCOPED_TRACE(output);
    const json events = rootcheckKey(dir / output, "Events");
    ASSERT_EQ(events["entries"], 3);
    json const& v = events["values"];
    // Event 1: the gluon (pT 50) is the only parton, from the beams; the
    // e- e+ pair has px -30, py -40.
    EXPECT_EQ(v["LHE_Njets"], json::array({1, 2, 0}));
    EXPECT_EQ(v["LHE_Nglu"], json::array({1, 0, 0}));
    EXPECT_EQ(v["LHE_Nuds"], json::array({0, 0, 0}));
    EXPECT_EQ(v["LHE_HT"], json::array({50, 200, 0}));  // event 2: two tops of pT 100
    EXPECT_EQ(v["LHE_HTIncoming"], json::array({50, 200, 0}));
    EXPECT_NEAR(v["LHE_Vpt"][0].get<double>(), 50, 1e-5);
    EXPECT_EQ(v["LHE_Vpt"][1], 0);  // no leptons: twice the pT of a beam
    // Event 3: e+ (20, 5) with the neutrino (10, -25).
    EXPECT_NEAR(v["LHE_Vpt"][2].get<double>(), 36.0555127546, 1e-5);
    EXPECT_EQ(v["LHE_NpLO"], json::array({1, 255, 255}));
    EXPECT_EQ(v["LHE_NpNLO"], json::array({2, 255, 255}));
    EXPECT_EQ(v["LHE_AlphaS"][1].get<double>(), static_cast<double>(0.11f));

    EXPECT_EQ(v["nLHEPart"], json::array({5, 4, 4}));
    EXPECT_EQ(v["LHEPart_pdgId"][0], json::array({2, -2, 11, -11, 21}));
    EXPECT_EQ(v["LHEPart_status"][2], json::array({-1, -1, 1, 1}));
    EXPECT_EQ(v["LHEPart_spin"][0], json::array({9, 9, -1, 1, 9}));
    EXPECT_EQ(v["LHEPart_incomingpz"][1], json::array({500, -400, 0, 0}));
    EXPECT_NEAR(v["LHEPart_mass"][1][2].get<double>(), 173, 1e-3);
    EXPECT_NEAR(v["LHEPart_pt"][0][4].get<double>(), 50, 1e-5);
    EXPECT_NEAR(v["LHEPart_phi"][0][4].get<double>(), 0.927295218, 1e-6);  // atan2(40, 30)
    EXPECT_NEAR(v["LHEPart_eta"][0][4].get<double>(), 0.390035319, 1e-6);  // asinh(20 / 50)

    // The weights in header order, the second named by its position.
    EXPECT_EQ(v["LHEWeight_muR_up"], json::array({1, 2.5, 3}));
    EXPECT_EQ(v["LHEWeight_1"], json::array({0.5, static_cast<double>(-1e-3f), 4}));
    EXPECT_EQ(v["LHEWeight_originalXWGTUP"], json::array({1, 1, 1}));
    EXPECT_EQ(branchTitle(events, "LHEWeight_1"), "weight 'muR down' of group 'scale': muR=0.5");
    // The leptons' Z has no row: they point, as the gluon does, to the u.
    EXPECT_EQ(v["LHEPart_genPartIdxMother"],
              json::array({json::array({-1, -1, 0, 0, 0}), json::array({-1, -1, 0, 0}), json::array({-1, -1, 0, 0})}));
  }
}

// An unparsable number in the fourth event: the job fails naming the file
// and line, and the three events before it are in the file.
TEST(LHEJob, MalformedFileKeepsTheEventsBeforeTheError) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::vector<std::string> lines = kHead;
  lines.insert(lines.end(), kEvents.begin(), kEvents.end());
  lines.insert(lines.end(), {"<event>", " 2 1 1.0 9.1E+01 7.8E-03 1.2E-01", " 2 -1 0 0 501 0 0 0 300 300 0 0. 9.",
                             " 21 1 1 2 501 0 3 4 2x0 30 0 0. 9.", "</event>", "</LesHouchesEvents>"});
  const std::size_t badLine = lines.size() - 2;  // 1-based number of the particle line with "2x0"
  writeText(dir / "broken.lhe", joinLines(lines));

  expectTheJobToStopAt(dir, "broken.lhe",
                       "broken.lhe, line " + std::to_string(badLine) + ": PUP is not a number: '2x0'",
                       [](json const& events) {
                         ASSERT_EQ(events["entries"], 3);
                         EXPECT_EQ(events["values"]["LHE_Njets"], json::array({1, 2, 0}));
                       });
}

TEST(LHEJob, WithoutInputFileTheJobSaysHowToRunIt) {
  pellix::test::TempDir dir;
  auto const run = runLheJob(dir.path(), "");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("usage: pellix-run examples/lhe_job.py -- INPUT.lhe[.gz] [OUTPUT.root]"), std::string::npos)
      << run.err;
}

// One event of a fixture, with the LHE values and a particle worked out by
// hand from its lines (the <event> tag is on line `line` of the file).
struct FixtureEvent {
  char const* file;
  int events;
  int index;  // event number in the file, from 0
  int line;
  int njets, nb, nc, nuds, nglu;
  double ht, htIncoming, vpt, alphaS;
  int npLO, npNLO;
  std::vector<int> pdgIds;         // LHEPart rows
  std::vector<double> incomingPz;  // the two beams
  int row;                         // a particle row checked in full
  double pt, eta, mass;
};

// HT sums hypot(px, py) of the status-1 quarks and gluons; every one of them
// here has a beam as a mother (or mother position 0, read as the first
// beam), so HTIncoming equals HT. Vpt pairs the last charged lepton or
// neutrino of each PDG sign, else it is twice the first beam's pT, 0.
const std::vector<FixtureEvent> kFixtureEvents = {
    // Line 310: W+ b d; b (-136.68073, -36.307424) and d (220.93954, 193.39308).
    {"madgraph-2.0.0-wbj.lhe",
     59,
     0,
     310,
     2,
     1,
     0,
     1,
     0,
     435.045017,
     435.045017,
     0,
     0.12114027,
     -1,
     1,
     {5, 2, 24, 5, 1},
     {143.22906, -935.44317},
     3,
     141.420829,
     -0.283380708,
     4.80006113},
    // Line 493: u ubar -> Z -> e+ e-, the leptons back to back in the plane.
    {"madgraph-2.2.1-Z-mlm.lhe.gz",
     10000,
     0,
     493,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0.1179815,
     -1,
     -1,
     {2, -2, -11, 11},
     {58.437780464, -34.889445674},
     2,
     43.1757772,
     0.559440688,
     0.000292142},
    // Line 140855, the last event: a gluon (pT 97.5133) recoils against e+ e-.
    {"madgraph-2.2.1-Z-mlm.lhe.gz",
     10000,
     9999,
     140855,
     1,
     0,
     0,
     0,
     1,
     97.5132578,
     97.5132578,
     97.5132578,
     0.1179815,
     -1,
     -1,
     {-1, 1, -11, 11, 21},
     {90.915774971, -155.43530185},
     4,
     97.5132578,
     0.0242595726,
     -0.000196258},
    // Line 94: Z -> e- e+ and a gluon (-5.85107205, -14.26204896).
    {"powheg-box-v2-Z.lhe",
     100,
     0,
     94,
     1,
     0,
     0,
     0,
     1,
     15.4156117,
     15.4156117,
     15.4156117,
     0.181256,
     -1,
     -1,
     {2, -2, 11, -11, 21},
     {401.878372, -12.45793266},
     4,
     15.4156117,
     3.35244183,
     -0.00401977},
    // Line 140: ubar and gluon, e- e+ with pair pT 0.658961.
    {"powheg-box-v2-hvq.lhe",
     6,
     0,
     140,
     2,
     0,
     0,
     1,
     1,
     1.13978664,
     1.13978664,
     0.658960678,
     0.32183,
     -1,
     -1,
     {-2, 21, 11, -11, -2, 21},
     {0.1596673772, -19.79087573},
     2,
     0.27590889,
     -0.959509794,
     0.000511055},
    // Line 10: t tbar -> b bbar dbar u mu- nubar; Vpt from mu- and nubar.
    {"pythia-6.413-ttbar.lhe",
     100,
     0,
     10,
     4,
     2,
     0,
     2,
     0,
     189.535492,
     189.535492,
     61.7380992,
     0.1156692,
     -1,
     -1,
     {2, -2, 5, -5, -1, 2, 13, -14},
     {108.38163607, -279.76111253},
     6,
     40.2583675,
     -0.598520652,
     0.105659861},
    // Line 9: Z W -> s sbar sbar c.
    {"pythia-8.3.14-weakbosons.lhe",
     100,
     0,
     9,
     4,
     0,
     1,
     3,
     0,
     157.09209,
     157.09209,
     0,
     0.1306598,
     -1,
     -1,
     {4, -3, 3, -3, -3, 4},
     {50.881346311, -355.17331887},
     5,
     31.1988014,
     -2.71337937,
     1.50000123},
    // Line 28: e- e+ -> c cbar, each of pT 21.9049; the beams pair to Vpt 0.
    {"sherpa-3.0.1-eejjj.lhe",
     100,
     0,
     28,
     2,
     0,
     2,
     0,
     0,
     43.8098275,
     43.8098275,
     0,
     0.13366244227,
     -1,
     -1,
     {11, -11, 4, -4},
     {22, -22},
     2,
     21.9049137,
     -0.0931421232,
     -0.0000872019},
    // Line 10: e+ e- -> W+ W-, no partons.
    {"whizard-3.1.4-eeWW.lhe", 10,          0, 10,         0,           0,     0, 0, 0, 0, 0, 0, 0.1178, -1, -1,
     {-11, 11, 24, -24},       {250, -250}, 2, 188.782215, 0.698313834, 80.419},
};

void expectClose(json const& value, double expected, std::string const& what) {
  double const tolerance = 2e-6 * std::max(1.0, std::abs(expected));
  EXPECT_NEAR(value.get<double>(), expected, tolerance) << what;
}

TEST(LHEJob, ReadsEveryRealGeneratorFile) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string lastFile;
  json events;
  for (FixtureEvent const& f : kFixtureEvents) {
    SCOPED_TRACE(std::string(f.file) + " event " + std::to_string(f.index) + " (line " + std::to_string(f.line) + ")");
    if (lastFile != f.file) {
      auto const run = runLheJob(dir.path(), "'" + pellix::test::fixture(std::string("lhe/") + f.file).string() + "'");
      ASSERT_EQ(run.exitCode, 0) << run.err;
      std::string name = f.file;
      name = name.substr(0, name.find(".lhe")) + ".root";
      events = rootcheckKey(dir / name, "Events");
      lastFile = f.file;
    }
    ASSERT_EQ(events["entries"], f.events);
    json const& v = events["values"];
    const std::size_t i = static_cast<std::size_t>(f.index);
    EXPECT_EQ(v["LHE_Njets"][i], f.njets);
    EXPECT_EQ(v["LHE_Nb"][i], f.nb);
    EXPECT_EQ(v["LHE_Nc"][i], f.nc);
    EXPECT_EQ(v["LHE_Nuds"][i], f.nuds);
    EXPECT_EQ(v["LHE_Nglu"][i], f.nglu);
    expectClose(v["LHE_HT"][i], f.ht, "HT");
    expectClose(v["LHE_HTIncoming"][i], f.htIncoming, "HTIncoming");
    expectClose(v["LHE_Vpt"][i], f.vpt, "Vpt");
    EXPECT_EQ(v["LHE_AlphaS"][i].get<double>(), static_cast<double>(static_cast<float>(f.alphaS)));
    EXPECT_EQ(v["LHE_NpLO"][i], static_cast<std::uint8_t>(f.npLO));
    EXPECT_EQ(v["LHE_NpNLO"][i], static_cast<std::uint8_t>(f.npNLO));
    EXPECT_EQ(v["LHEPart_pdgId"][i], json(f.pdgIds));
    expectClose(v["LHEPart_incomingpz"][i][0], f.incomingPz[0], "incomingpz beam 1");
    expectClose(v["LHEPart_incomingpz"][i][1], f.incomingPz[1], "incomingpz beam 2");
    auto const row = static_cast<std::size_t>(f.row);
    expectClose(v["LHEPart_pt"][i][row], f.pt, "pt");
    expectClose(v["LHEPart_eta"][i][row], f.eta, "eta");
    EXPECT_NEAR(v["LHEPart_mass"][i][row].get<double>(), f.mass, 1e-5 * std::max(1.0, std::abs(f.mass))) << "mass";
  }
}

// The weights of the reweighted samples and of the LHEF 3 example, read
// back with rootcheck.
TEST(LHEJob, WritesTheWeightsOfRealFiles) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runLheJob(
      dir.path(), "'" + pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").string() + "' vbf.root");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json const vbf = rootcheckKey(dir / "vbf.root", "Events");
  auto const names = branchesStartingWith(vbf, "LHEWeight_");
  ASSERT_EQ(names.size(), 22u);  // 21 points and the event's own weight
  EXPECT_EQ(names.front(), "LHEWeight_SM");
  EXPECT_EQ(names[5], "LHEWeight_cHW_0p1");
  EXPECT_EQ(names.back(), "LHEWeight_originalXWGTUP");
  EXPECT_EQ(branchTitle(vbf, "LHEWeight_cHW_0p1"),
            "weight 'cHW_0p1' of group 'mg_reweighting': set param_card smeft 7 0.1 # orig: 0.0");
  EXPECT_EQ(branchTitle(vbf, "LHEWeight_cHW_0p1_cHbox_0p1"),
            "weight 'cHW_0p1_cHbox_0p1' of group 'mg_reweighting': set param_card smeft 4 0.1 # orig: 0.0; set "
            "param_card smeft 7 0.1 # orig: 0.0");
  json const& v = vbf["values"];
  EXPECT_EQ(v["LHEWeight_cHW_0p1"][0], static_cast<double>(3.1243153f));
  EXPECT_EQ(v["LHEWeight_cHW_0p2"][1], static_cast<double>(4.5192489f));
  EXPECT_EQ(v["LHEWeight_SM"], v["LHEWeight_originalXWGTUP"]);  // the sample was made at the SM point
  EXPECT_EQ(v["LHEWeight_SM"].size(), 400u);

  // Scale weights with ids that are numbers: named by position.
  auto const wbjRun =
      runLheJob(dir.path(), "'" + pellix::test::fixture("lhe/madgraph-2.0.0-wbj.lhe").string() + "' wbj.root");
  ASSERT_EQ(wbjRun.exitCode, 0) << wbjRun.err;
  json const wbj = rootcheckKey(dir / "wbj.root", "Events");
  EXPECT_EQ(branchesStartingWith(wbj, "LHEWeight_"),
            (std::vector<std::string>{"LHEWeight_0", "LHEWeight_1", "LHEWeight_2", "LHEWeight_3", "LHEWeight_4",
                                      "LHEWeight_5", "LHEWeight_6", "LHEWeight_7", "LHEWeight_8",
                                      "LHEWeight_originalXWGTUP"}));
  EXPECT_EQ(branchTitle(wbj, "LHEWeight_1"),
            "weight '1002' of group 'scale_variation': muR=0.10000E+01 muF=0.20000E+01");
  EXPECT_EQ(wbj["values"]["LHEWeight_2"][1], static_cast<double>(56.435f));
}

// One weight line taken out of the third event of the reweighted sample:
// the job names the file, line, event and weight, and keeps two events.
TEST(LHEJob, AMissingWeightKeepsTheEventsBeforeIt) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string text;
  {
    gzFile in = gzopen(pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[1 << 16];
    for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    gzclose(in);
  }
  std::string const weight = "<wgt id='cHW_0p2'>";
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) at = text.find(weight, at + 1);
  ASSERT_NE(at, std::string::npos);
  text.erase(at, text.find('\n', at) + 1 - at);
  std::size_t const eventEnd = text.find("</event>", at);
  auto const line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(eventEnd), '\n');
  writeText(dir / "damaged.lhe", text);

  expectTheJobToStopAt(dir, "damaged.lhe",
                       "damaged.lhe, line " + std::to_string(line) + ": event 3: weight 'cHW_0p2' is missing",
                       [](json const& events) {
                         EXPECT_EQ(events["entries"], 2);
                         EXPECT_EQ(events["values"]["LHEWeight_cHW_0p2"][1], static_cast<double>(4.5192489f));
                       });
}

// The damage of "sed '513s/<event>/<rwgt>/'" on a real file: read on, it
// would drop an event and succeed; the job stops there with the 42 events
// before it in the file.
TEST(LHEJob, ADamagedEventTagStopsTheJobAfterTheEventsBeforeIt) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::ifstream in(pellix::test::fixture("lhe/pythia-8.3.14-weakbosons.lhe"));
  std::string text, line;
  for (int n = 1; std::getline(in, line); ++n) text += (n == 513 ? "<rwgt>" : line) + "\n";
  writeText(dir / "damaged.lhe", text);

  expectTheJobToStopAt(dir, "damaged.lhe", "damaged.lhe, line 513: unexpected text between events (after 42): '<rwgt>'",
                       [](json const& events) { EXPECT_EQ(events["entries"], 42); });
}

}  // namespace
