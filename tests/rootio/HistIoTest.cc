// Histograms in files: ROOT-written fixtures (TH1D/TH1F, TH2D/TH2F) read with their documented
// contents, our files read back equal and read the same by rootcheck,
// attachment to the current directory, a user class deriving from TH1D, and
// damaged records refused with a message naming key and class.

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"
#include "rootio/interface/TKey.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using pellix::test::findKey;
using pellix::test::fixture;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

// Walks the global cell numbers from 0 to GetNcells() - 1, so underflow and overflow are part of
// every comparison: a 1-D histogram with 2 bins gives 4 values.
std::vector<double> contents(const TH1& h) {
  std::vector<double> out;
  for (int bin = 0; bin < h.GetNcells(); ++bin) out.push_back(h.GetBinContent(bin));
  return out;
}

// GetStats gets a bare pointer, so the array has the full kNstat size whatever the dimension. The
// result is cut to the sums that apply: w, w², wx, wx² in 1-D, followed by wy, wy², wxy in 2-D.
std::vector<double> stats(const TH1& h) {
  double s[TH1::kNstat] = {0};
  h.GetStats(s);
  return std::vector<double>(s, s + (h.GetDimension() > 1 ? 7 : 4));
}

// Reads histograms as objects owned by the test.
class HistIo : public ::testing::Test {
protected:
  // With the flag on, a histogram would belong to the current directory as well as to the test's
  // unique_ptr, and be deleted twice.
  void SetUp() override { TH1::AddDirectory(false); }
  // The flag is static and outlives the test, so it is put back for whatever runs next in the
  // process.
  void TearDown() override { TH1::AddDirectory(true); }

  // Gives the caller sole ownership of the object read. An object of another class yields null,
  // and obj deletes it on return.
  template <class H>
  static std::unique_ptr<H> read(TFile& file, char const* name) {
    std::unique_ptr<TObject> obj(file.Get(name));
    auto* h = dynamic_cast<H*>(obj.get());
    // Ownership is let go only after the cast has succeeded; releasing earlier would leak an
    // object of the wrong class.
    if (h) obj.release();
    return std::unique_ptr<H>(h);
  }
};

// --- ROOT-written files ----------------------------------------------------------

TEST_F(HistIo, ReadsRootWrittenOneDimensionalHistograms) {
  PELLIX_REQUIRE_SHARED();
  TFile file(fixture("root/histograms1d2d.root").c_str());
  for (char const* name : {"myTH1D", "myTH1F", "myTH1D_nonuniform"}) {
    SCOPED_TRACE(name);
    // Reading through the base TH1 lets one loop body serve both the TH1D and the TH1F keys.
    auto h = read<TH1>(file, name);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->GetName(), name);
    EXPECT_EQ(h->GetNbinsX(), 2);
    EXPECT_EQ(h->GetXaxis()->GetXmin(), -2);
    EXPECT_EQ(h->GetXaxis()->GetXmax(), 2);
    EXPECT_EQ(contents(*h), (std::vector<double>{0, 40, 2, 0}));
    // The sums of squares agree with two weights of 20 and two of 1: 20² + 20² = 800 in the first
    // bin, 1 + 1 = 2 in the second. Added up they give the 42 and 802 of the statistics below.
    EXPECT_EQ(h->GetSumw2(), (std::vector<double>{0, 800, 2, 0}));
    EXPECT_EQ(h->GetBinError(1), std::sqrt(800.0));
    EXPECT_EQ(h->GetEntries(), 4);
    EXPECT_EQ(stats(*h), (std::vector<double>{42, 802, -57, 94.5}));
  }
  auto variable = read<TH1D>(file, "myTH1D_nonuniform");
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->GetXaxis()->GetXbins(), (std::vector<double>{-2, 1, 2}));
  // The edges -2, 1, 2 put 0.5 in bin 1. Two equal bins over the same range would split at 0 and
  // give bin 2, so this shows that the stored edges are used.
  EXPECT_EQ(variable->FindFixBin(0.5), 1);
}

TEST_F(HistIo, ReadsRootWrittenTwoDimensionalHistogram) {
  PELLIX_REQUIRE_SHARED();
  TFile file(fixture("root/histograms1d2d.root").c_str());
  for (char const* name : {"myTH2D", "myTH2F"}) {
    SCOPED_TRACE(name);
    auto h = read<TH2>(file, name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetNbinsX(), 2);
    EXPECT_EQ(h->GetNbinsY(), 4);
    std::vector<double> expected(24, 0.0), expectedSumw2(24, 0.0);
    // A row has 2 + 2 cells, so cell = binx + 4 * biny: 5 and 6 are (1, 1) and (2, 1), 17 and 18
    // are (1, 4) and (2, 4). Each holds a single fill, which makes its squared weight simply
    // value².
    for (auto [cell, value] : {std::pair{5, 20.0}, {6, 1.0}, {17, 20.0}, {18, 1.0}}) {
      expected[cell] = value;
      expectedSumw2[cell] = value * value;
    }
    EXPECT_EQ(contents(*h), expected);
    EXPECT_EQ(h->GetSumw2(), expectedSumw2);
    EXPECT_EQ(h->GetBinContent(1, 4), 20);
    EXPECT_EQ(h->GetEntries(), 4);
    EXPECT_EQ(stats(*h), (std::vector<double>{42, 802, -57, 94.5, 0, 94.5, 0}));
  }
}

// DivHist is known only through the file's StreamerInfo: a TObject and two
// TH1D pointers. Its TH1Ds are decoded by our TH1D streamer.
TEST_F(HistIo, ReadsHistogramsHeldByAClassKnownOnlyFromTheFile) {
  PELLIX_REQUIRE_SHARED();
  TFile file(fixture("root/divhist.root").c_str());
  TKey* key = file.FindKey("DivHist");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->GetClassName(), "DivHist");
  std::vector<char> data = key->ReadData();
  TBuffer b(TBuffer::kRead, data.data(), data.size());
  // Class and object references inside a record count from the start of the key, while data begins
  // after the key header. Without this shift a reference from the second histogram back to the
  // class named by the first would not resolve.
  b.SetBufferDisplacement(key->GetKeylen());
  UInt_t start = 0, count = 0;
  // The version header also yields where the object starts and how long it is; CheckByteCount
  // compares that with what was consumed. The reads in between must follow the stored order: the
  // TObject base, then the two pointers.
  EXPECT_EQ(b.ReadVersion(&start, &count), 1);
  TObject base;
  base.Streamer(b);
  // ReadObject hands over a new object as a TObject, so each result goes into a unique_ptr at once
  // and is cast to TH1D only in the loop below.
  std::unique_ptr<TObject> num(b.ReadObject(TH1D::Class()));
  std::unique_ptr<TObject> den(b.ReadObject(TH1D::Class()));
  b.CheckByteCount(start, count, "DivHist");

  struct Expect {
    TObject* obj;
    char const* name;
    double entries, tsumwx;
    std::vector<double> bins48to53;
  } cases[] = {{num.get(), "num", 1000, 11.242882504343322, {33, 43, 46, 39, 41, 32}},
               {den.get(), "den", 500, -19.927645507556864, {17, 23, 24, 20, 20, 18}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto* h = dynamic_cast<TH1D*>(c.obj);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->GetName(), c.name);
    EXPECT_STREQ(h->GetTitle(), c.name);
    EXPECT_EQ(h->GetNbinsX(), 100);
    EXPECT_EQ(h->GetXaxis()->GetXmin(), -5);
    EXPECT_EQ(h->GetEntries(), c.entries);
    EXPECT_EQ(h->GetSumw2N(), 0);
    // Bins 0 and 101 are the underflow and overflow of the 100 bins. With unit weights, the sum
    // over all cells must equal the number of entries.
    EXPECT_EQ(h->Integral(0, 101), c.entries);
    EXPECT_EQ(stats(*h)[2], c.tsumwx);
    for (int bin = 48; bin <= 53; ++bin) EXPECT_EQ(h->GetBinContent(bin), c.bins48to53[bin - 48]) << bin;
    // Without Sumw2 the error is the square root of the count.
    EXPECT_EQ(h->GetBinError(50), std::sqrt(h->GetBinContent(50)));
  }
}

TEST_F(HistIo, ClassOnlyDescribedInTheFileIsRefusedNamingKeyAndClass) {
  PELLIX_REQUIRE_SHARED();
  TFile file(fixture("root/divhist.root").c_str());
  for (auto [name, className] : {std::pair{"DivHist", "DivHist"}}) {
    // The message matters as well as the exception, hence try and catch. ADD_FAILURE covers the
    // case where Get returns normally.
    try {
      std::unique_ptr<TObject> obj(file.Get(name));
      ADD_FAILURE() << name << " read without a class to read it into";
    } catch (rootio::RootIOError const& e) {
      const std::string what = e.what();
      // The closing quote is left out of the search text, so the check does not depend on what the
      // message puts after the key name.
      EXPECT_NE(what.find(std::string("key '") + name), std::string::npos) << what;
      EXPECT_NE(what.find(className), std::string::npos) << what;
    }
  }
}

// --- our files ---------------------------------------------------------------------

// Histograms covering what the layout has to carry: variable and fixed
// axes, axis titles, squared weights or none, statistics invalidated by
// SetBinContent, a title longer than a one-byte string length.
struct WrittenHistograms {
  std::unique_ptr<TH1D> plain;
  std::unique_ptr<TH2D> weighted;

  WrittenHistograms() {
    // Three bins of unequal width need four edges. In the title below, the text after each
    // semicolon goes to the x and then the y axis.
    double const edges[] = {-1, 0, 0.5, 4};
    plain = std::make_unique<TH1D>("plain", "variable bins;energy [GeV];count", 3, edges);
    // -3 is underflow and 4 lies on the upper edge, so it counts as overflow; the cells become 1,
    // 1, 2, 1, 1. All weights are one, which leaves the squared weights off.
    for (double x : {-3.0, -0.5, 0.25, 0.25, 1.0, 4.0}) plain->Fill(x);
    weighted = std::make_unique<TH2D>("weighted", std::string(300, 't').c_str(), 4, 0, 2, 3, -1, 1);
    // The weight 2.5 switches the squared weights on. The fill at x = 5 further down goes to the x
    // overflow and stays out of the sums.
    weighted->Fill(0.1, 0.0, 2.5);
    weighted->Fill(1.9, 0.9, 0.5);
    weighted->Fill(5, 0, 1);
    // Must come after the fills: it zeroes the stored sum of weights, so the file carries a
    // histogram whose statistics have to be recomputed from its bins.
    weighted->SetBinContent(2, 2, 7);
  }

  // The histograms belong to no directory here, so each is written explicitly. The file is closed
  // before returning because callers open the same path again.
  void writeTo(std::string const& path) const {
    TFile file(path.c_str(), "RECREATE");
    file.WriteTObject(plain.get());
    file.WriteTObject(weighted.get());
    file.Close();
  }
};

// Compares with exact equality, since doubles are stored without rounding. All three axes are
// checked even in 1-D, so the unused ones must survive too. For a histogram with a zeroed weight
// sum, stats() gives values recomputed from the bins; the stored sums are compared in the
// rootcheck test.
void expectSameHistogram(const TH1& a, const TH1& b) {
  EXPECT_STREQ(a.GetName(), b.GetName());
  EXPECT_STREQ(a.GetTitle(), b.GetTitle());
  EXPECT_EQ(a.GetDimension(), b.GetDimension());
  TAxis const* axesA[] = {a.GetXaxis(), a.GetYaxis(), a.GetZaxis()};
  TAxis const* axesB[] = {b.GetXaxis(), b.GetYaxis(), b.GetZaxis()};
  for (int d = 0; d < 3; ++d) {
    EXPECT_STREQ(axesA[d]->GetTitle(), axesB[d]->GetTitle());
    EXPECT_EQ(axesA[d]->GetNbins(), axesB[d]->GetNbins());
    EXPECT_EQ(axesA[d]->GetXmin(), axesB[d]->GetXmin());
    EXPECT_EQ(axesA[d]->GetXmax(), axesB[d]->GetXmax());
    EXPECT_EQ(axesA[d]->GetXbins(), axesB[d]->GetXbins());
  }
  EXPECT_EQ(contents(a), contents(b));
  EXPECT_EQ(a.GetSumw2(), b.GetSumw2());
  EXPECT_EQ(a.GetEntries(), b.GetEntries());
  EXPECT_EQ(stats(a), stats(b));
}

TEST_F(HistIo, WrittenHistogramsReadBackEqual) {
  TempDir dir;
  const std::string path = (dir / "hists.root").string();
  WrittenHistograms written;
  written.writeTo(path);
  TFile file(path.c_str());
  auto plain = read<TH1D>(file, "plain");
  auto weighted = read<TH2D>(file, "weighted");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(weighted, nullptr);
  expectSameHistogram(*written.plain, *plain);
  expectSameHistogram(*written.weighted, *weighted);
  // No squared weights must come back as an empty array, not as one filled with zeros, or the
  // errors would turn from √content into 0.
  EXPECT_EQ(plain->GetSumw2N(), 0);
}

TEST_F(HistIo, RootcheckReadsWrittenHistogramsTheSame) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  const std::string path = (dir / "hists.root").string();
  WrittenHistograms written;
  written.writeTo(path);
  auto const r = runRootcheck(path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The casts give both pointers the one type that a braced list in a range-for needs.
  for (const TH1* h : {static_cast<const TH1*>(written.plain.get()), static_cast<const TH1*>(written.weighted.get())}) {
    SCOPED_TRACE(h->GetName());
    auto const* key = findKey(r.json, h->GetName());
    ASSERT_NE(key, nullptr);
    auto const& j = *key;
    EXPECT_EQ(j["class"], h->ClassName());
    EXPECT_EQ(j["title"], h->GetTitle());
    EXPECT_EQ(j["dimension"], h->GetDimension());
    EXPECT_EQ(j["entries"].get<double>(), h->GetEntries());
    EXPECT_EQ(j["contents"].get<std::vector<double>>(), contents(*h));
    // A histogram without squared weights is reported with null, so the two cases need different
    // checks.
    if (h->GetSumw2N())
      EXPECT_EQ(j["sumw2"].get<std::vector<double>>(), h->GetSumw2());
    else
      EXPECT_TRUE(j["sumw2"].is_null());
    char const* axisNames[] = {"x", "y"};
    TAxis const* axes[] = {h->GetXaxis(), h->GetYaxis()};
    for (int d = 0; d < h->GetDimension(); ++d) {
      auto const& axis = j["axes"][axisNames[d]];
      EXPECT_EQ(axis["title"], axes[d]->GetTitle());
      EXPECT_EQ(axis["nbins"], axes[d]->GetNbins());
      EXPECT_EQ(axis["min"].get<double>(), axes[d]->GetXmin());
      EXPECT_EQ(axis["max"].get<double>(), axes[d]->GetXmax());
      if (axes[d]->IsVariableBinSize())
        EXPECT_EQ(axis["edges"].get<std::vector<double>>(), axes[d]->GetXbins());
      else
        EXPECT_TRUE(axis["edges"].is_null());
    }
  }
  // The stored sums: from the fills, except fTsumw, which SetBinContent
  // zeroed (ROOT's mark for "recompute from the bins").
  auto const* plain = findKey(r.json, "plain");
  auto const* weighted = findKey(r.json, "weighted");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(weighted, nullptr);
  // plain has valid sums, so stats() returns those of its fills: -0.5, 0.25, 0.25 and 1 give 4, 4,
  // 1 and 1.375. The vector has four values, which ends the loop before the y names.
  auto const s = stats(*written.plain);
  char const* names[] = {"fTsumw", "fTsumw2", "fTsumwx", "fTsumwx2", "fTsumwy", "fTsumwy2", "fTsumwxy"};
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ((*plain)["stats"][names[i]].get<double>(), s[i]) << names[i];
  // Only the fills at (0.1, 0) and (1.9, 0.9) count. The first has y = 0 and adds nothing to the y
  // sums; for x the result is 0.25 + 0.95 = 1.2.
  const std::vector<double> weightedSums{
      0, 2.5 * 2.5 + 0.5 * 0.5, 2.5 * 0.1 + 0.5 * 1.9, 2.5 * 0.01 + 0.5 * 3.61, 0.5 * 0.9, 0.5 * 0.81, 0.5 * 1.9 * 0.9};
  // These products may round differently from the running sums made by Fill, hence a tolerance
  // instead of equality.
  for (std::size_t i = 0; i < weightedSums.size(); ++i)
    EXPECT_NEAR((*weighted)["stats"][names[i]].get<double>(), weightedSums[i], 1e-15) << names[i];
}

// --- current directory -------------------------------------------------------------

TEST_F(HistIo, HistogramsAttachToTheCurrentDirectory) {
  // Undoes the fixture's SetUp, because attachment itself is under test here.
  TH1::AddDirectory(true);
  TempDir dir;
  const std::string path = (dir / "attached.root").string();
  {
    // The new file becomes the current directory, so it has to exist before the histograms that
    // are to attach to it.
    TFile file(path.c_str(), "RECREATE");
    TH1D onStack("stack", "", 2, 0, 2);
    auto* onHeap = new TH1D("heap", "", 2, 0, 2);  // the file deletes it on Close
    onStack.Fill(0.5);
    onHeap->Fill(1.5);
    EXPECT_EQ(onStack.GetDirectory(), &file);
    EXPECT_EQ(onHeap->GetDirectory(), &file);
    TH1::AddDirectory(false);
    // The flag is looked at when a histogram is constructed: this one stays free, while the two
    // made earlier remain attached.
    TH1D detached("detached", "", 2, 0, 2);
    EXPECT_EQ(detached.GetDirectory(), nullptr);
    TH1::AddDirectory(true);
    // Writes whatever is attached, without naming it; that is why the detached histogram must be
    // absent when the file is opened again.
    file.Write();
    // Closing detaches what it does not delete, whatever the add-directory status.
    TH1::AddDirectory(false);
    file.Close();
    TH1::AddDirectory(true);
    // The stack object outlives the Close but must no longer point at the closed file.
    EXPECT_EQ(onStack.GetDirectory(), nullptr);
  }
  TFile file(path.c_str());
  EXPECT_NE(file.FindKey("stack"), nullptr);
  EXPECT_NE(file.FindKey("heap"), nullptr);
  EXPECT_EQ(file.FindKey("detached"), nullptr);
  // Read back, a histogram belongs to the file it came from.
  auto* h = file.Get<TH1D>("heap");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetDirectory(), &file);
  // The single fill at 1.5 lies in the second of two bins of width 1. The file owns h, so the test
  // does not delete it.
  EXPECT_EQ(h->GetBinContent(2), 1);
}

}  // namespace

// --- a user class deriving from TH1D ---------------------------------------------

class WeightedHist : public TH1D {
public:
  // Reading needs a way to create an empty object before its contents are filled in from the file.
  WeightedHist() = default;
  WeightedHist(char const* name, char const* title, int nbins, double xlow, double xup)
      : TH1D(name, title, nbins, xlow, xup) {}

  double scale = 1;
  std::vector<float> weights;
  std::string label;

  ClassDef(WeightedHist, 1)
};

ClassImp(WeightedHist)

template <>
struct rootio::Dictionary<WeightedHist> {
  // Names the base and the members for the file. The strings are the names under which rootcheck
  // later reports the values.
  static void describe(rootio::ClassBuilder<WeightedHist>& b) {
    b.base<TH1D>()
        .member("scale", &WeightedHist::scale)
        .member("weights", &WeightedHist::weights)
        .member("label", &WeightedHist::label);
  }
};

namespace {

// Constructed before main runs, so the class is known by name when the test reads it back. It has
// to follow the Dictionary specialization, which must be declared before its first use.
const rootio::ClassRegistrar<WeightedHist> registerWeightedHist("WeightedHist", "test histogram with extras");

TEST_F(HistIo, DerivedClassKeepsBaseAndMembers) {
  TempDir dir;
  const std::string path = (dir / "derived.root").string();
  WeightedHist written("wh", "derived;x", 3, 0, 3);
  // A weight of 2 turns the squared weights on, so the TH1D part of the record has more than bin
  // contents to carry.
  written.Fill(1.5, 2);
  written.scale = 0.25;
  // These values have exact float representations, so they can be compared with ==.
  written.weights = {1.5f, -2.0f};
  written.label = "signal";
  {
    TFile file(path.c_str(), "RECREATE");
    file.WriteTObject(&written);
    file.Close();
  }
  TFile file(path.c_str());
  auto back = read<WeightedHist>(file, "wh");
  ASSERT_NE(back, nullptr);
  expectSameHistogram(written, *back);
  EXPECT_EQ(back->scale, 0.25);
  EXPECT_EQ(back->weights, written.weights);
  EXPECT_EQ(back->label, "signal");

  // Clone makes an object of the derived class.
  std::unique_ptr<TObject> clone(written.Clone("copy"));
  EXPECT_STREQ(clone->ClassName(), "WeightedHist");
  EXPECT_EQ(contents(*static_cast<TH1*>(clone.get())), contents(written));

  PELLIX_REQUIRE_ROOTCHECK();
  auto const r = runRootcheck(path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto const* key = findKey(r.json, "wh");
  ASSERT_NE(key, nullptr);
  // Searching the dumped text finds the members at whatever depth of the JSON the derived class
  // puts them.
  const std::string text = key->dump();
  EXPECT_NE(text.find("\"label\":\"signal\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"scale\":0.25"), std::string::npos) << text;
}

// --- damaged records ----------------------------------------------------------------

// An uncompressed file with one histogram, and where its object bytes start.
struct RawHistogramFile {
  std::string path;
  std::string bytes;
  // File offset of the first byte after the key header; the damage tests add their field offsets
  // to it.
  std::size_t objectStart = 0;

  explicit RawHistogramFile(TempDir const& dir) : path((dir / "raw.root").string()) {
    {
      // Compression level 0 keeps the streamed object in the file byte for byte, so its fields can
      // be patched at computed offsets.
      TFile file(path.c_str(), "RECREATE", "", 0);
      TH1D h("h", "t", 4, 0, 4);
      h.Fill(1.5);
      file.WriteTObject(&h);
      file.Close();
    }
    {
      TFile file(path.c_str());
      TKey* key = file.FindKey("h");
      // The key record starts at its seek position and its header is keylen bytes long, so the
      // object follows directly.
      objectStart = static_cast<std::size_t>(key->GetSeekKey() + key->GetKeylen());
    }
    bytes.resize(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Stores the value with the high byte first, as ROOT files do: 7 becomes 00 00 00 07. The caller
  // must keep offset + 4 within bytes.
  void putInt(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
  }
  std::uint32_t getInt(std::size_t offset) const {
    std::uint32_t v = 0;
    // The cast to unsigned char prevents sign extension; a byte such as 0xFF would otherwise set
    // all the higher bits of the result.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
  }
  // Rewrites the whole file from bytes. The patches never change its length, so the key positions
  // stay valid.
  void save() const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// The file is opened outside the try block: the damage lies within one record, so opening must
// still work and only Get may throw. Each word has to appear in the message.
void expectReadFailure(std::string const& path, std::vector<std::string> const& words) {
  TFile file(path.c_str());
  try {
    std::unique_ptr<TObject> obj(file.Get("h"));
    ADD_FAILURE() << "damaged histogram was read";
  } catch (rootio::RootIOError const& e) {
    for (auto const& w : words) EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what();
  }
}

TEST_F(HistIo, WrongByteCountIsRefusedNamingKeyAndClass) {
  TempDir dir;
  RawHistogramFile raw(dir);
  // The TH1 part's byte count follows the 6-byte TH1D header.
  const std::size_t th1Count = raw.objectStart + 6;
  // The count now ends 3 bytes before the point where reading the TH1 part really stops.
  raw.putInt(th1Count, raw.getInt(th1Count) - 3);
  raw.save();
  expectReadFailure(raw.path, {"key 'h", "TH1D", "byte count"});
}

TEST_F(HistIo, CellCountDisagreeingWithAxesIsRefused) {
  TempDir dir;
  RawHistogramFile raw(dir);
  // fNcells comes after TH1D and TH1 headers (12), TNamed (16 + "h" + "t"),
  // TAttLine (12), TAttFill (10) and TAttMarker (14).
  const std::size_t ncells = raw.objectStart + 12 + 16 + 2 + 2 + 12 + 10 + 14;
  // Confirms the offset before patching: 4 bins plus underflow and overflow make 6. If the layout
  // changes, the test stops here instead of damaging some other field.
  ASSERT_EQ(raw.getInt(ncells), 6u);
  raw.putInt(ncells, 7);
  raw.save();
  expectReadFailure(raw.path, {"key 'h", "TH1D", "fNcells is 7 but the axes give 6"});
}

}  // namespace
