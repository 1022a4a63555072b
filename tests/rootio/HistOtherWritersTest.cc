// What other programs put in the files users bring: bin labels (read,
// written back, compared when merging), histograms with float, int, short
// and char cells, and key lists with a damaged or ROOT 5 style entry. Every
// file written here is read back by rootcheck too.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1Cells.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TList.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using pellix::test::findKey;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

class HistOtherWriters : public ::testing::Test {
protected:
  void SetUp() override { TH1::AddDirectory(false); }
  void TearDown() override { TH1::AddDirectory(true); }

  template <class H = TH1>
  static std::unique_ptr<H> read(std::string const& path, char const* name) {
    TFile file(path.c_str());
    std::unique_ptr<TObject> obj(file.Get(name));
    auto* h = dynamic_cast<H*>(obj.get());
    if (h) obj.release();
    return std::unique_ptr<H>(h);
  }
};

std::vector<double> cells(TH1 const& h) {
  std::vector<double> out;
  for (int bin = 0; bin < h.GetNcells(); ++bin) out.push_back(h.GetBinContent(bin));
  return out;
}

std::vector<std::string> labels(TAxis const& axis) {
  std::vector<std::string> out;
  for (int bin = 1; bin <= axis.GetNbins(); ++bin) out.push_back(axis.GetBinLabel(bin));
  return out;
}

// A cut flow: four labelled bins, the third left without a label.
std::unique_ptr<TH1D> cutflow(char const* name, char const* lastLabel, double scale) {
  auto h = std::make_unique<TH1D>(name, "cut flow", 4, 0., 4.);
  h->GetXaxis()->SetBinLabel(1, "all");
  h->GetXaxis()->SetBinLabel(2, "trigger");
  h->GetXaxis()->SetBinLabel(4, lastLabel);
  for (int bin = 1; bin <= 4; ++bin) h->SetBinContent(bin, scale * (5 - bin));
  return h;
}

void writeAll(std::string const& path, std::vector<TH1 const*> const& histograms) {
  TFile file(path.c_str(), "RECREATE");
  for (TH1 const* h : histograms) file.WriteTObject(h);
  file.Close();
}

// --- bin labels ---------------------------------------------------------------

TEST_F(HistOtherWriters, BinLabelsAreReadBackByUsAndByRootcheck) {
  TempDir dir;
  const std::string path = (dir / "labels.root").string();
  auto const h = cutflow("cutflow", "two jets", 1);
  writeAll(path, {h.get()});

  auto const back = read(path, "cutflow");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->GetXaxis()->HasBinLabels());
  EXPECT_FALSE(back->GetYaxis()->HasBinLabels());
  EXPECT_EQ(labels(*back->GetXaxis()), (std::vector<std::string>{"all", "trigger", "", "two jets"}));
  EXPECT_EQ(cells(*back), cells(*h));

  PELLIX_REQUIRE_ROOTCHECK();
  auto const r = runRootcheck(path, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto const* key = findKey(r.json, "cutflow");
  ASSERT_NE(key, nullptr);
  // rootcheck lists the labels there are, in the order of the list.
  EXPECT_EQ((*key)["axes"]["x"]["labels"], (nlohmann::json{"all", "trigger", "two jets"})) << key->dump();
}

TEST_F(HistOtherWriters, MergingKeepsEqualLabelsAndRefusesDifferentOnes) {
  auto merged = cutflow("a", "two jets", 1);
  auto const same = cutflow("b", "two jets", 10);
  auto const other = cutflow("c", "three jets", 100);
  TList same_list;
  same_list.Add(same.get());
  ASSERT_GE(merged->Merge(&same_list), 0);
  EXPECT_EQ(cells(*merged), (std::vector<double>{0, 44, 33, 22, 11, 0}));
  EXPECT_EQ(labels(*merged->GetXaxis()), (std::vector<std::string>{"all", "trigger", "", "two jets"}));

  // Bins add by number: adding "three jets" to "two jets" would be wrong.
  TList other_list;
  other_list.Add(other.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(merged->Merge(&other_list), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("different bin labels: a x bin 4 'two jets' vs c 'three jets'"), std::string::npos) << err;
  EXPECT_EQ(cells(*merged), (std::vector<double>{0, 44, 33, 22, 11, 0}));
}

// --- cell types ---------------------------------------------------------------

TEST_F(HistOtherWriters, CellTypesRoundTripAsDoublesCutToTheirRange) {
  TempDir dir;
  const std::string path = (dir / "cells.root").string();
  // Each gets the same fills; narrow cells cut what does not fit.
  TH1F f("f", "floats", 3, 0., 3.);
  TH1I i("i", "ints", 3, 0., 3.);
  TH1S s("s", "shorts", 3, 0., 3.);
  TH1C chars("c", "chars", 3, 0., 3.);
  TH2F f2("f2", "float map", 2, 0., 2., 2, 0., 2.);
  TH2I i2("i2", "int map", 2, 0., 2., 2, 0., 2.);
  for (TH1* h : std::vector<TH1*>{&f, &i, &s, &chars}) {
    h->Fill(0.5, 0.25);
    h->Fill(1.5, 300);
    h->Fill(2.5, 70000);
  }
  for (TH2* h : std::vector<TH2*>{&f2, &i2}) {
    h->Fill(0.5, 1.5, 2.5);
    h->Fill(1.5, 0.5, -4);
  }
  writeAll(path, {&f, &i, &s, &chars, &f2, &i2});

  struct Case {
    char const* name;
    char const* className;
    std::vector<double> cells;
  } const cases[] = {
      {"f", "TH1F", {0, 0.25, 300, 70000, 0}},
      {"i", "TH1I", {0, 0, 300, 70000, 0}},
      {"s", "TH1S", {0, 0, 300, 32767, 0}},
      {"c", "TH1C", {0, 0, 127, 127, 0}},
      {"f2", "TH2F", {0, 0, 0, 0, 0, 0, -4, 0, 0, 2.5, 0, 0, 0, 0, 0, 0}},
      {"i2", "TH2I", {0, 0, 0, 0, 0, 0, -4, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const h = read(path, c.name);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->ClassName(), c.className);
    EXPECT_EQ(cells(*h), c.cells);
    // Weighted fills keep squared weights, whatever the cell type.
    EXPECT_EQ(h->GetBinError(h->GetDimension() == 1 ? 2 : 6), h->GetDimension() == 1 ? 300 : 4);
  }

  PELLIX_REQUIRE_ROOTCHECK();
  auto const r = runRootcheck(path, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const* key = findKey(r.json, c.name);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ((*key)["contents"].get<std::vector<double>>(), c.cells);
  }
}

// --- key lists ----------------------------------------------------------------

// A key list entry as ROOT 5 wrote it for a sub-directory: class
// "TDirectoryFile", length of a "TDirectory" header.
TEST_F(HistOtherWriters, KeyListEntriesOfRoot5AreAcceptedAndDamagedOnesMarked) {
  auto entry = [](std::string const& className, int keylenShift, Int_t nbytes) {
    rootio::KeyHeader h;
    h.className = className;
    h.name = "macros";
    h.title = "macros";
    h.keylen = static_cast<Short_t>(rootio::KeyHeader::lengthFor(className, h.name, h.title, false) + keylenShift);
    h.nbytes = nbytes;
    h.objlen = 60;
    h.seekKey = 100;
    h.seekPdir = 100;
    return h;
  };
  TBuffer b(TBuffer::kWrite);
  entry("TDirectoryFile", -4, 111).write(b);  // the ROOT 5 length
  entry("TDirectoryFile", -6, 111).write(b);  // no writer's: damaged
  entry("TDirectory", 0, 1 << 30).write(b);   // past the end of the file
  entry("TDirectory", 0, 111).write(b);       // fine
  TBuffer in(TBuffer::kRead, b.TakeBuffer());
  struct Expect {
    Short_t keylen;
    std::string damage;
  } const expected[] = {
      {static_cast<Short_t>(rootio::KeyHeader::lengthFor("TDirectoryFile", "macros", "macros", false)), ""},
      {0, "inconsistent key header for 'macros'"},
      {0, "points outside the file"},
      {static_cast<Short_t>(rootio::KeyHeader::lengthFor("TDirectory", "macros", "macros", false)), ""},
  };
  for (auto const& e : expected) {
    std::string damage;
    rootio::KeyHeader const h = rootio::KeyHeader::readListed(in, 10000, damage);
    EXPECT_EQ(h.name, "macros");
    if (e.damage.empty()) {
      EXPECT_EQ(damage, "");
      EXPECT_EQ(h.keylen, e.keylen);
    } else {
      EXPECT_NE(damage.find(e.damage), std::string::npos) << damage;
    }
  }
}

}  // namespace
