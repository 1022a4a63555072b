// TH1EFT and TH2EFT in ROOT files: written, read back identical (every fit
// field, content, error and statistic), and readable by rootcheck with the
// fits' members visible.
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "EftTestFits.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"

#include <gtest/gtest.h>

#include <memory>

using namespace eft_test;
using pellix::test::findKey;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

// The STREQ forms compare characters; EXPECT_EQ on the two C strings would compare their
// addresses.
void expectSameHistogram(const TH1& a, const TH1& b) {
  EXPECT_STREQ(a.GetName(), b.GetName());
  EXPECT_STREQ(a.GetTitle(), b.GetTitle());
  expectSameCells(a, b);
}

// A fit whose every field differs from the defaults.
WCFit unusualFit() {
  WCFit fit = eventFit(0.25, -1.5, 3.);
  fit.setTag("row label");
  fit.setColumnWidth(9);
  fit.setSmName("SM");
  return fit;
}

// x runs from -5 to 61.3 over the axis 0 to 60, so three events fall below the range and one above
// it, and the cells outside the axis are tested too. The weights cycle through 0.5, 0.75 and 1,
// which makes the errors differ from the square roots of the contents.
std::unique_ptr<TH1EFT> filled1D() {
  auto h = std::make_unique<TH1EFT>("h_eft", "p_{T};p_{T} [GeV];events", 6, 0., 60.);
  for (int i = 0; i < 40; ++i) h->Fill(-5. + 1.7 * i, 0.5 + 0.25 * (i % 3), eventFit(1. + i, 0.5 * i, -0.125 * i));
  // binFits counts from 0 and bins from 1, so this replaces the fit of bin 3. Its content stays as
  // filled and no longer matches the fit, which is harmless for a comparison of what was stored.
  h->binFits[2] = unusualFit();
  return h;
}

// The unequal bin widths force the axes to store their edges, which the read-back test compares
// for x. Both coordinates start at -0.5 and end past the last edge, at 4.43 and 3.27.
std::unique_ptr<TH2EFT> filled2D() {
  double const xEdges[] = {0., 1., 3., 4.};
  double const yEdges[] = {0., 2., 3.};
  auto h = std::make_unique<TH2EFT>("h2_eft", "categories", 3, xEdges, 2, yEdges);
  for (int i = 0; i < 30; ++i) h->Fill(-0.5 + 0.17 * i, -0.5 + 0.13 * i, 1. + (i % 4), eventFit(i, 1., 0.5));
  return h;
}

}  // namespace

TEST(EftFile, HistogramsReadBackIdentical) {
  TempDir dir;
  auto const path = dir / "eft.root";
  auto h1 = filled1D();
  auto h2 = filled2D();
  {
    // The writing file goes out of scope before the same path is opened for reading.
    TFile file(path.c_str(), "RECREATE");
    file.WriteTObject(h1.get());
    file.WriteTObject(h2.get());
    file.Close();
  }
  // With this switch off, the histograms read back do not attach to the file, so the unique_ptrs
  // are their sole owners. The switch is global; it is turned on again before the fatal checks,
  // since a failed ASSERT leaves the function at once.
  TH1::AddDirectory(false);
  TFile file(path.c_str(), "READ");
  std::unique_ptr<TH1EFT> back1(file.Get<TH1EFT>("h_eft"));
  std::unique_ptr<TH2EFT> back2(file.Get<TH2EFT>("h2_eft"));
  TH1::AddDirectory(true);
  ASSERT_NE(back1, nullptr);
  ASSERT_NE(back2, nullptr);
  expectSameHistogram(*h1, *back1);
  expectSameFits(*h1, *back1);
  expectSameHistogram(*h2, *back2);
  expectSameFits(*h2, *back2);
  EXPECT_EQ(back2->GetXaxis()->GetXbins(), h2->GetXaxis()->GetXbins());
  // Read-back fits evaluate like the originals.
  WCPoint p = atC1(0.75);
  // Bins 0 and 7 are the underflow and overflow of the six-bin axis.
  for (int bin = 0; bin <= 7; ++bin) EXPECT_EQ(back1->GetBinContent(bin, p), h1->GetBinContent(bin, p));

  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = runRootcheck(path);
  EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST(EftFile, ClassesAreRegisteredWithTheirHooks) {
  for (char const* name : {"TH1EFT", "TH2EFT"}) {
    TClass const* cl = TClass::GetClass(name);
    ASSERT_NE(cl, nullptr) << name;
    EXPECT_EQ(cl->GetClassVersion(), 1);
    EXPECT_STREQ(cl->GetTitle(), "ROOT needs this here");
    EXPECT_TRUE(cl->GetMerge()) << name;
    EXPECT_TRUE(cl->GetDirectoryAutoAdd()) << name;
    EXPECT_TRUE(cl->HasFactory());
  }
  for (char const* name : {"WCFit", "WCPoint"}) {
    TClass const* cl = TClass::GetClass(name);
    ASSERT_NE(cl, nullptr) << name;
    EXPECT_TRUE(cl->IsForeign()) << "plain classes without a class version";
  }
  // The lists are compared in order, so adding, renaming or moving a data member of the class
  // fails here. A base class counts as one element, as TH1D does further down.
  std::vector<std::string> members;
  for (auto const& e : TClass::GetClass("WCFit")->GetElements()) members.push_back(e.name);
  EXPECT_EQ(members, (std::vector<std::string>{"names", "pairs", "coefficients", "errorPairs", "errorCoefficients",
                                               "tag", "columnWidth", "smName"}));
  members.clear();
  for (auto const& e : TClass::GetClass("TH1EFT")->GetElements()) members.push_back(e.name);
  EXPECT_EQ(members, (std::vector<std::string>{"TH1D", "binFits", "overflowFit", "underflowFit"}));
}

// rootcheck summarises histograms (contents, errors, statistics) and lists
// the StreamerInfo of every class; it decodes the whole object, fits
// included, and fails on any byte it cannot account for. A fit written as a
// key of its own shows its values.
TEST(EftFile, RootcheckSeesContentsAndFitMembers) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir / "eft.root";
  auto h1 = filled1D();
  auto h2 = filled2D();
  const WCFit fit = unusualFit();
  {
    // There is no explicit Close here: the destructor at the end of the block must finish the file
    // before rootcheck opens it.
    TFile file(path.c_str(), "RECREATE");
    file.WriteTObject(h1.get());
    file.WriteTObject(h2.get());
    file.WriteObject(&fit, "fit");
  }
  auto const r = runRootcheck(path, {"--values", "--streamers"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  auto const* key = findKey(r.json, "h_eft");
  ASSERT_NE(key, nullptr) << r.out;
  EXPECT_EQ((*key)["class"], "TH1EFT");
  EXPECT_EQ((*key)["entries"], h1->GetEntries());
  auto const& contents = (*key)["contents"];
  // Six bins plus underflow and overflow. For the 3 x 2 histogram below the same rule gives (3 +
  // 2) * (2 + 2) = 20 cells.
  ASSERT_EQ(contents.size(), 8u);
  for (int bin = 0; bin < 8; ++bin) EXPECT_EQ(contents[bin].get<double>(), h1->GetBinContent(bin));
  auto const* key2 = findKey(r.json, "h2_eft");
  ASSERT_NE(key2, nullptr);
  EXPECT_EQ((*key2)["class"], "TH2EFT");
  EXPECT_EQ((*key2)["contents"].size(), 20u);

  auto const* fitKey = findKey(r.json, "fit");
  ASSERT_NE(fitKey, nullptr);
  auto const& object = (*fitKey)["object"];
  EXPECT_EQ(object["names"], nlohmann::json({"sm", "c1"}));
  EXPECT_EQ(object["coefficients"], nlohmann::json(fit.coefficients()));
  EXPECT_EQ(object["errorCoefficients"], nlohmann::json(fit.errorCoefficients()));
  // The pairs index into names, so (0, 1) is the term sm*c1, second after sm*sm.
  EXPECT_EQ(object["pairs"][1]["first"], 0);
  EXPECT_EQ(object["pairs"][1]["second"], 1);
  // Three terms give 3 * 4 / 2 = 6 unordered pairs of terms, a term with itself included.
  EXPECT_EQ(object["errorPairs"].size(), 6u);
  EXPECT_EQ(object["tag"], "row label");
  EXPECT_EQ(object["columnWidth"], 9);
  EXPECT_EQ(object["smName"], "SM");

  // A class absent from the streamer list yields an empty vector, which then fails the comparison
  // instead of passing unnoticed.
  auto membersOf = [&](std::string const& cls) {
    std::vector<std::string> names;
    for (const auto& info : r.json["streamers"])
      if (info["class"] == cls)
        for (const auto& m : info["members"]) names.push_back(m["name"]);
    return names;
  };
  EXPECT_EQ(membersOf("TH1EFT"), (std::vector<std::string>{"TH1D", "binFits", "overflowFit", "underflowFit"}));
  EXPECT_EQ(membersOf("TH2EFT"), (std::vector<std::string>{"TH2D", "binFits", "overflowFit", "underflowFit"}));
  EXPECT_EQ(membersOf("WCFit"), (std::vector<std::string>{"names", "pairs", "coefficients", "errorPairs",
                                                          "errorCoefficients", "tag", "columnWidth", "smName"}));
  EXPECT_EQ(membersOf("pair<int,int>"), (std::vector<std::string>{"first", "second"}));
}
