// examples/eft_job.py end to end through pellix-run and pellix-submit on the
// reweighted samples of the shared fixtures, each output read back with
// rootcheck: the stored fits reproduce every weight of every event, the
// output does not depend on the thread count or on running in chunks, and
// points that do not determine the fit stop the job before any file appears.
#include "physics/interface/LHEReader.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::rootcheckKey;
using pellix::test::shellQuote;

const fs::path kSource = PELLIX_SOURCE_DIR;

fs::path vbfSample() { return pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz"); }

pellix::test::CommandResult runEftJob(fs::path const& dir, std::string const& arguments) {
  return pellix::test::runPellixJob(dir, kSource / "examples/eft_job.py", arguments);
}

// The branch of a tree in rootcheck's description, or null.
json const* branch(json const& tree, std::string const& name) {
  for (json const& b : tree["branches"])
    if (b["name"] == name) return &b;
  return nullptr;
}

// The fixture's weight ids name their point: "cHB_0p1_cHDD_0p1" sets cHB and
// cHDD to 0.1 ("SM": none), every other coefficient staying at 0.
std::map<std::string, double> pointOf(std::string const& id) {
  std::map<std::string, double> point;
  if (id == "SM") return point;
  std::vector<std::string> parts;
  std::istringstream in(id);
  for (std::string part; std::getline(in, part, '_');) parts.push_back(part);
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string value = parts[i + 1];
    value[value.find('p')] = '.';
    std::string name = parts[i];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    point[name] = std::stod(value);
  }
  return point;
}

std::string gunzip(fs::path const& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  std::string text;
  char buffer[1 << 16];
  for (int n; in && (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  if (in) gzclose(in);
  return text;
}

// Splits "a b c" at spaces.
std::vector<std::string> words(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Every event's stored coefficients give back each of its 21 weights in the
// file: the points determine the fit exactly.
TEST(EFTJob, StoredFitsReproduceEveryWeightOfTheVBFSample) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runEftJob(dir.path(), "-- " + shellQuote(vbfSample().string()) + " vbf.root");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  json const events = rootcheckKey(dir / "vbf.root", "Events");
  ASSERT_EQ(events["entries"], 400);
  for (char const* table : {"LHE_HT", "nLHEPart", "LHEWeight_cHW_0p1", "nEFTFit"})
    EXPECT_NE(branch(events, table), nullptr) << table;
  json const* coefficient = branch(events, "EFTFit_coefficient");
  ASSERT_NE(coefficient, nullptr);
  std::string const title = (*coefficient)["title"];
  ASSERT_NE(title.find("terms: "), std::string::npos) << title;
  std::vector<std::string> const terms = words(title.substr(title.find("terms: ") + 7));
  ASSERT_EQ(terms.size(), 21u);
  EXPECT_EQ(terms[0], "sm*sm");
  EXPECT_EQ(terms[1], "sm*chbox");
  EXPECT_EQ(terms[6], "chbox*chbox");
  EXPECT_EQ(terms[20], "chwb*chwb");

  json const& v = events["values"];
  lhef::LHEReader reader(vbfSample().string());
  double worst = 0;
  for (std::size_t e = 0; e < 400; ++e) {
    auto const event = reader.next();
    ASSERT_TRUE(event);
    json const& fit = v["EFTFit_coefficient"][e];
    ASSERT_EQ(fit.size(), 21u);
    lhef::WeightDeclarations const& declared = event->header().weights;
    ASSERT_EQ(declared.size(), 21u);
    for (std::size_t w = 0; w < declared.size(); ++w) {
      std::map<std::string, double> point = pointOf(declared.weights()[w].id);
      double value = 0;
      for (std::size_t k = 0; k < terms.size(); ++k) {
        auto const star = terms[k].find('*');
        auto const factor = [&](std::string const& n) { return n == "sm" ? 1.0 : point[n]; };
        value += fit[k].get<double>() * factor(terms[k].substr(0, star)) * factor(terms[k].substr(star + 1));
      }
      double const weight = event->weights()[w];
      worst = std::max(worst, std::abs(value - weight) / std::abs(weight));
    }
  }
  EXPECT_LT(worst, 5e-5);
}

// The example's histograms name their axes with "title;x;y", so that every
// reader's pictures of them are labelled.
TEST(EFTJob, TheExampleHistogramsNameTheirAxes) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runEftJob(dir.path(), "-- " + shellQuote(vbfSample().string()) + " vbf.root");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json const eft = rootcheckKey(dir / "vbf.root", "eft", {});
  struct Titles {
    char const* name;
    char const* title;
    char const* x;
    char const* y;  // 2-D only: rootcheck lists the axes a histogram bins in
  };
  for (Titles const& want :
       {Titles{"higgsPt", "Higgs boson p_{T}", "p_{T}(H) [GeV]", nullptr},
        Titles{"HT", "LHE H_{T}", "H_{T} [GeV]", nullptr},
        Titles{"higgsPtVsHT", "Higgs boson p_{T} vs LHE H_{T}", "p_{T}(H) [GeV]", "H_{T} [GeV]"}}) {
    json const* h = pellix::test::findKey(eft, want.name);
    ASSERT_NE(h, nullptr) << want.name;
    EXPECT_EQ((*h)["title"], want.title);
    EXPECT_EQ((*h)["axes"]["x"]["title"], want.x) << want.name;
    if (want.y) {
      EXPECT_EQ((*h)["axes"]["y"]["title"], want.y) << want.name;
    }
  }
}

// A sample whose points cannot separate the terms (one point per
// coefficient) stops the job before its first event is written: the
// message gives the counts, the rank and terms left undetermined, and no
// output file is left.
TEST(EFTJob, UndeterminedPointsStopTheJobWithoutAFile) {
  PELLIX_REQUIRE_SHARED();
  pellix::test::TempDir dir;
  std::string const input = pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-dy1j-linear.lhe.gz").string();
  auto const run = runEftJob(dir.path(), "-- " + shellQuote(input));
  EXPECT_NE(run.exitCode, 0);
  std::string const group = "EFTFitProducer, weight group 'mg_reweighting' of LHE file " + input + " (line 609)";
  for (std::string const& part :
       {group + ": the reweighting points do not determine",
        std::string("37 points for 276 terms, rank 23; not determined: sm*cg, "), std::string(" and 265 more")})
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  EXPECT_FALSE(fs::exists(dir / "madgraph-3.5.6-smeftsim-dy1j-linear.root"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The file is the same on 1, 2 and 4 threads, and pellix-submit in three
// chunks merges to the values of one run.
TEST(EFTJob, ThreadsAndChunksGiveTheSameOutput) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string const input = shellQuote(vbfSample().string());
  std::vector<std::string> files;
  for (int threads : {1, 2, 4}) {
    fs::path const folder = dir / ("j" + std::to_string(threads));
    fs::create_directory(folder);
    auto const run = runEftJob(folder, "-j " + std::to_string(threads) + " -- " + input + " vbf.root");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    files.push_back(pellix::test::readFile(folder / "vbf.root"));
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_TRUE(files[1] == files[0]) << "-j 2 differs from -j 1";
  EXPECT_TRUE(files[2] == files[0]) << "-j 4 differs from -j 1";

  auto const submit =
      pellix::test::runCommand("cd " + shellQuote(dir.path().string()) + " && PELLIX_REPRODUCIBLE=1 " +
                               shellQuote((pellix::test::binaryDir() / "bin" / "pellix-submit").string()) + " " +
                               shellQuote((kSource / "examples/eft_job.py").string()) +
                               " --events 400 --chunks 3 --engine local -o merged.root -- " + input);
  ASSERT_EQ(submit.exitCode, 0) << submit.out << submit.err;
  json const single = rootcheckKey(dir / "j1/vbf.root", "Events");
  json const merged = rootcheckKey(dir / "merged.root", "Events");
  EXPECT_EQ(merged["entries"], 400);
  for (char const* column : {"EFTFit_coefficient", "nEFTFit", "LHEWeight_cHW_0p1", "LHE_HT"})
    EXPECT_EQ(merged["values"][column], single["values"][column]) << column;
}

// The third event lacks one of its weights: the job stops naming it, and
// the two events before it are in the file with their fits.
TEST(EFTJob, AnEventMissingAWeightKeepsTheEventsBeforeIt) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string text = gunzip(vbfSample());
  std::size_t at = 0;
  for (int e = 0; e < 3; ++e) at = text.find("<event>", at + 1);
  std::size_t const line = text.find("<wgt id='cHW_0p1'>", at);
  ASSERT_NE(line, std::string::npos);
  text.erase(line, text.find('\n', line) + 1 - line);
  std::ofstream(dir / "damaged.lhe", std::ios::binary) << text;

  auto const run = runEftJob(dir.path(), "-- damaged.lhe");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("cHW_0p1"), std::string::npos) << run.err;
  json const events = rootcheckKey(dir / "damaged.root", "Events");
  EXPECT_EQ(events["entries"], 2);
  EXPECT_EQ(events["values"]["nEFTFit"], json::array({21, 21}));
}

// Damaged copies of the VBF sample: each stops the job with the file and
// the line at fault, and the events before the damage are in the file.
TEST(EFTJob, DamagedCopiesNameTheFileAndTheLine) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  std::string const text = gunzip(vbfSample());
  // `text` with the first `from` after position `after` replaced by `to`.
  auto const edited = [&](std::string const& from, std::string const& to, std::size_t after = 0) {
    std::string copy = text;
    std::size_t const at = copy.find(from, after);
    EXPECT_NE(at, std::string::npos) << from;
    copy.replace(at, from.size(), to);
    return copy;
  };
  std::string const point = "<weight id='cHW_0p2'>set param_card smeft 7 0.2";
  std::string const group = "<weightgroup name='mg_reweighting' weight_name_strategy='includeIdInWeightName'>\n";
  struct Case {
    char const* what;
    std::string body;
    std::vector<std::string> parts;  // of the message; the file's path comes before each
    int eventsKept;                  // -1: no file
  };
  std::string const groupAt = " (line 426): reweighting point 'cHW_0p2' (line 438), line ";
  Case const cases[] = {
      {"nan in a set line",
       edited(point, "<weight id='cHW_0p2'>set param_card smeft 7 nan"),
       {groupAt + "'set param_card smeft 7 nan # orig: 0.0': the value 'nan' is not a number"},
       -1},
      {"a second sign in a set line",
       edited(point, "<weight id='cHW_0p2'>set param_card smeft 7 +-0.2"),
       {groupAt + "'set param_card smeft 7 +-0.2 # orig: 0.0': the value '+-0.2' is not a number"},
       -1},
      {"the group's opening line twice",
       edited(group, group + group),
       {", line 427: weight declarations: weight group 'mg_reweighting' is declared twice (first on line 426)"},
       -1},
      {"a weight beyond a float in the second event",
       edited("<wgt id='cHW_0p1'> +3.8420702e+00 </wgt>", "<wgt id='cHW_0p1'> 1e39 </wgt>"),
       {", line 528, event run: 1 lumi: 1 event: 2: weight 'cHW_0p1' = 1e+39 is beyond the range of the Float32 "
        "column LHEWeight_cHW_0p1"},
       1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    pellix::test::TempDir dir;
    std::ofstream(dir / "damaged.lhe", std::ios::binary) << c.body;
    auto const run = runEftJob(dir.path(), "-- damaged.lhe");
    EXPECT_NE(run.exitCode, 0);
    for (std::string const& part : c.parts)
      EXPECT_NE(run.err.find((dir / "damaged.lhe").string() + part), std::string::npos) << part << "\n" << run.err;
    if (c.eventsKept < 0) {
      EXPECT_FALSE(fs::exists(dir / "damaged.root"));
    } else {
      EXPECT_EQ(rootcheckKey(dir / "damaged.root", "Events")["entries"], c.eventsKept);
    }
  }
}

}  // namespace
