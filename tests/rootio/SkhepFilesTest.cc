// Files other programs wrote, from the public scikit-hep test data: every
// histogram equals what rootcheck reads bin for bin, every tree value
// equals rootcheck's, and what is not read is refused with one line. The
// files are not part of the repository: these tests run when
// PELLIX_SKHEP_DIR names the folder holding them and skip otherwise.

#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TProfile.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using pellix::test::binaryDir;
using pellix::test::runCommand;
using pellix::test::runRootcheck;
using pellix::test::shellQuote;

namespace {

// An empty path stands for "not set": getenv returns null for an unset variable, and a path must
// not be built from null. A variable set to nothing gives the same empty path, so
// PELLIX_REQUIRE_SKHEP needs only one check for both.
std::filesystem::path skhepDir() {
  char const* dir = std::getenv("PELLIX_SKHEP_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in,
// which must be the test itself. Used inside a loop, the first absent file therefore ends the
// whole test, later cases included. The empty folder is checked before the file: an empty path
// joined with a name would be looked up in the working directory.
#define PELLIX_REQUIRE_SKHEP(file)                                                                     \
  do {                                                                                                 \
    PELLIX_REQUIRE_ROOTCHECK();                                                                        \
    if (skhepDir().empty()) GTEST_SKIP() << "PELLIX_SKHEP_DIR is not set (the scikit-hep test files)"; \
    if (!std::filesystem::exists(skhepDir() / (file)))                                                 \
      GTEST_SKIP() << (file) << " is not in PELLIX_SKHEP_DIR (" << skhepDir() << ")";                  \
  } while (0)

// rootcheck's keys of a file with their paths ("dir/name;cycle"), sub-directories walked.
void collectKeys(json const& keys, std::string const& prefix, std::vector<std::pair<std::string, json>>& out) {
  for (json const& key : keys) {
    std::string const path = prefix + key["name"].get<std::string>();
    // The cycle goes on the listed path only, while the prefix handed down stays without it: a
    // directory "dir" of cycle 1 holding "h" gives "dir;1" and then "dir/h;1", the form that
    // TFile::Get is called with.
    out.emplace_back(path + ";" + std::to_string(key["cycle"].get<int>()), key);
    if (key.contains("keys")) collectKeys(key["keys"], path + "/", out);
  }
}

// Returns a value, so a failing rootcheck can only be noted with EXPECT (ASSERT needs a void
// function). The caller then goes on with whatever keys there are, possibly none, and has to
// notice an empty list itself.
std::vector<std::pair<std::string, json>> rootcheckKeys(std::filesystem::path const& file,
                                                        std::vector<std::string> const& options) {
  auto const r = runRootcheck(file, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::pair<std::string, json>> keys;
  if (r.json.contains("keys")) collectKeys(r.json["keys"], "", keys);
  return keys;
}

// TProfile is matched whole, so a class such as TProfile2D is passed over, while the prefixes take
// every bin type of TH1 and TH2.
bool isHistogramClass(std::string const& cls) {
  return cls.starts_with("TH1") || cls.starts_with("TH2") || cls == "TProfile";
}

// A number as rootcheck prints it: exact, or a string beyond what JSON holds.
double number(json const& v) {
  // Booleans come first because get<double> throws on a JSON boolean; as 1 or 0 they compare with
  // a leaf read as double.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
}

// rootcheck decodes label bytes one by one (as Latin-1): the bytes back.
std::string latin1Bytes(std::string const& utf8) {
  std::string bytes;
  // Code points 0x80 to 0xFF take two bytes in UTF-8, led by 0xC2 or 0xC3. A label stored as C3 A9
  // arrives as C3 83 C2 A9: the first pair gives 0xC0 | 0x03 = C3, the second 0x80 | 0x29 = A9.
  // Other bytes, and a lead byte with nothing after it, are copied as they are.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto const c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size())
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    else
      bytes += utf8[i];
  }
  return bytes;
}

TEST(SkhepFiles, HistogramsEqualRootcheckBinForBin) {
  for (char const* name : {"uproot-issue-722.root", "uproot-issue243-new.root", "uproot-hepdata-example.root",
                           "uproot-histograms.root", "uproot-issue64.root"}) {
    SCOPED_TRACE(name);
    PELLIX_REQUIRE_SKHEP(name);
    auto const path = skhepDir() / name;
    // Keeps the histograms read below out of any directory, so that the unique_ptr is their only
    // owner. The setting is global to the process, hence the reset at the end of each round.
    TH1::AddDirectory(false);
    TFile file(path.c_str());
    int histograms = 0;
    for (auto const& [keyPath, key] : rootcheckKeys(path, {})) {
      if (!isHistogramClass(key["class"].get<std::string>())) continue;
      SCOPED_TRACE(keyPath);
      ++histograms;
      // The path carries its cycle, so each cycle of a name is compared with its own key and not
      // with the newest one.
      std::unique_ptr<TObject> obj(file.Get(keyPath.c_str()));
      auto const* h = dynamic_cast<TH1 const*>(obj.get());
      ASSERT_NE(h, nullptr);
      EXPECT_STREQ(h->ClassName(), key["class"].get<std::string>().c_str());
      EXPECT_EQ(h->GetEntries(), number(key["entries"]));
      EXPECT_EQ(h->GetNbinsX(), key["axes"]["x"]["nbins"].get<int>());
      auto const& contents = key["contents"];
      // The cells include underflow and overflow: nbins + 2 in one dimension, (nx + 2) * (ny + 2)
      // in two. This has to be an ASSERT, since the loop below indexes the JSON array by cell.
      ASSERT_EQ(static_cast<std::size_t>(h->GetNcells()), contents.size());
      auto const* profile = dynamic_cast<TProfile const*>(h);
      for (int bin = 0; bin < h->GetNcells(); ++bin) {
        // A profile's content is the mean: the sum of weight*y over the sum of weights.
        double const want =
            profile ? (number(key["binEntries"][bin]) == 0 ? 0 : number(contents[bin]) / number(key["binEntries"][bin]))
                    : number(contents[bin]);
        // Equality is exact, without a tolerance. For a profile, contents of 12 over 4 bin entries
        // must read as 3, and a bin without entries as 0, which also avoids dividing 0 by 0.
        EXPECT_EQ(h->GetBinContent(bin), want) << "bin " << bin;
        if (profile) {
          EXPECT_EQ(profile->GetBinEntries(bin), number(key["binEntries"][bin])) << "bin " << bin;
        }
      }
      if (!key["sumw2"].is_null()) {
        EXPECT_EQ(h->GetSumw2(), key["sumw2"].get<std::vector<double>>());
      }
      // rootcheck lists the labels there are, in the order of the list.
      std::vector<std::string> labels;
      // Bins 1 to nbins only, as underflow and overflow are not wanted here. Unlabelled bins are
      // left out, so the comparison covers the labels and their order but not which bin holds each
      // one.
      for (int bin = 1; bin <= h->GetNbinsX(); ++bin)
        if (std::string const label = h->GetXaxis()->GetBinLabel(bin); !label.empty()) labels.push_back(label);
      std::vector<std::string> want;
      if (!key["axes"]["x"]["labels"].is_null())
        for (json const& label : key["axes"]["x"]["labels"]) want.push_back(latin1Bytes(label.get<std::string>()));
      EXPECT_EQ(labels, want);
    }
    // Without this, a listing with no histograms would pass with nothing compared.
    EXPECT_GT(histograms, 0);
    TH1::AddDirectory(true);
  }
}

// The values of one entry of a leaf, as rootcheck prints them.
std::vector<double> entryValues(rootio::BranchColumn const& column, Long64_t entry) {
  // Everything is compared as double, whatever the leaf's type, so integers beyond 2^53 are
  // compared only after rounding.
  return column.entry<double>(entry);
}

// A scalar becomes a vector of one, so that scalar and array leaves go through the same
// comparison. Only one level of array is handled: number() throws on an array inside it.
std::vector<double> rootcheckValues(json const& v) {
  if (v.is_array()) {
    std::vector<double> out;
    for (json const& x : v) out.push_back(number(x));
    return out;
  }
  return {number(v)};
}

TEST(SkhepFiles, TreeValuesEqualRootcheck) {
  constexpr int kEntries = 50;
  struct Case {
    char const* file;
    char const* tree;
  } const cases[] = {{"uproot-HZZ.root", "events"},       {"uproot-issue79.root", "taus"},
                     {"uproot-leaflist.root", "tree"},    {"uproot-issue-75.root", "stuff"},
                     {"uproot-issue-398.root", "orange"}, {"uproot-hepdata-example.root", "ntuple"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    PELLIX_REQUIRE_SKHEP(c.file);
    auto const path = skhepDir() / c.file;
    // The same limit bounds the loop over entries below, so the loop never indexes past the values
    // rootcheck was asked to print.
    auto const r = runRootcheck(path, {"--values", "--max-entries", std::to_string(kEntries)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json const* key = pellix::test::findKey(r.json, c.tree);
    ASSERT_NE(key, nullptr);
    TFile file(path.c_str());
    rootio::TreeReader reader(file, c.tree);
    EXPECT_EQ(reader.entries(), (*key)["entries"].get<Long64_t>());
    for (json const& branch : (*key)["branches"]) {
      std::string const name = branch["name"].get<std::string>();
      SCOPED_TRACE(name);
      json const& values = (*key)["values"][name];
      // With several leaves, each entry's value is an object keyed by leaf name; with one leaf it
      // is the bare value. Indexing a bare value by leaf name would throw.
      bool const severalLeaves = branch["leaves"].size() > 1;
      for (json const& leaf : branch["leaves"]) {
        std::string const leafName = leaf["name"].get<std::string>();
        rootio::BranchColumn const& column = reader.column(name, leafName);
        // The smaller of the two counts, as a tree may have fewer than 50 entries. The template
        // argument is spelled out because an int and a Long64_t would not deduce to one type.
        for (Long64_t e = 0; e < std::min<Long64_t>(kEntries, reader.entries()); ++e) {
          json const& want = severalLeaves ? values[e][leafName] : values[e];
          // Text cannot go through the comparison as doubles, so string leaves are compared as
          // strings.
          if (column.type().kind == rootio::LeafKind::CString)
            EXPECT_EQ(column.string(e), want.get<std::string>()) << "entry " << e;
          else
            EXPECT_EQ(entryValues(column, e), rootcheckValues(want)) << leafName << " entry " << e;
        }
      }
    }
  }
}

// rootcheck cannot read this tree (no StreamerInfo for its leaf classes); its
// values are those its writer put there: entry i holds i, "evt-i", the five
// values i … i+4, and i values i … 2i-1.
TEST(SkhepFiles, TreeWithBasketsInItsRecordHoldsItsWritersValues) {
  PELLIX_REQUIRE_SKHEP("uproot-issue413.root");
  TFile file((skhepDir() / "uproot-issue413.root").c_str());
  rootio::TreeReader reader(file, "mytree");
  ASSERT_EQ(reader.entries(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.values<int>("I32")[i], i);
    EXPECT_EQ(reader.values<double>("F64")[i], i);
    EXPECT_EQ(reader.strings("Str")[i], "evt-" + std::to_string(i));
    // Entry 3 expects 3, 4, 5, 6, 7 in the fixed array and 3, 4, 5 in the variable one; entry 0
    // expects an empty variable array.
    std::vector<double> five, slice;
    for (int k = 0; k < 5; ++k) five.push_back(i + k);
    for (int k = 0; k < i; ++k) slice.push_back(i + k);
    EXPECT_EQ(reader.arrays<double>("ArrF64")[i], five);
    EXPECT_EQ(reader.arrays<double>("SliF64")[i], slice);
  }
}

// pellix-merge adds what profiles and float histograms hold: a file merged
// with itself has twice the sums, the same means, and rootcheck reads it.
TEST(SkhepFiles, ProfilesAndFloatHistogramsMergeByTheirSums) {
  PELLIX_REQUIRE_SKHEP("uproot-hepdata-example.root");
  pellix::test::TempDir dir;
  auto const input = (skhepDir() / "uproot-hepdata-example.root").string();
  auto const merged = (dir / "merged.root").string();
  auto const copy = (dir / "copy.root").string();
  // The copy gives the merge the same contents under two distinct paths.
  std::filesystem::copy_file(input, copy);
  auto const r = runCommand(shellQuote((binaryDir() / "bin" / "pellix-merge").string()) + " " + shellQuote(merged) +
                            " " + shellQuote(input) + " " + shellQuote(copy));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TH1::AddDirectory(false);
  TFile once(input.c_str());
  TFile twice(merged.c_str());
  for (char const* name : {"hprof", "hpx", "hpxpy"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TObject> a(once.Get(name)), b(twice.Get(name));
    auto const* h1 = dynamic_cast<TH1 const*>(a.get());
    auto const* h2 = dynamic_cast<TH1 const*>(b.get());
    ASSERT_TRUE(h1 && h2);
    EXPECT_EQ(h2->GetEntries(), 2 * h1->GetEntries());
    // Null for the plain histograms, which sends them to the other branch of the loop below.
    auto const* p1 = dynamic_cast<TProfile const*>(h1);
    auto const* p2 = dynamic_cast<TProfile const*>(h2);
    for (int bin = 0; bin < h1->GetNcells(); ++bin) {
      if (p1) {
        ASSERT_NE(p2, nullptr);
        EXPECT_EQ(p2->GetBinEntries(bin), 2 * p1->GetBinEntries(bin)) << bin;
        // The mean should not move: 12 over 3 and 24 over 6 are both 4. It is a quotient, so a
        // relative rounding error is allowed; where the mean is 0 the tolerance is 0 too, and the
        // match must be exact.
        EXPECT_NEAR(p2->GetBinContent(bin), p1->GetBinContent(bin), 1e-12 * std::abs(p1->GetBinContent(bin))) << bin;
      } else {
        // No tolerance is needed: doubling a binary floating-point number is exact unless it
        // overflows.
        EXPECT_EQ(h2->GetBinContent(bin), 2 * h1->GetBinContent(bin)) << bin;
      }
    }
  }
  TH1::AddDirectory(true);
  auto const check = runRootcheck(merged, {});
  EXPECT_EQ(check.exitCode, 0) << check.err;
}

// What is not read: one line naming it, and the rest of the file listed.
TEST(SkhepFiles, WhatIsNotReadIsRefusedWithOneLine) {
  struct Case {
    char const* file;
    char const* listed;  // on standard output
    char const* refusal;
  } const cases[] = {
      {"uproot-issue64.root", "  _energy_accept;1  TH1F  ",
       "events/events;1 (TTree): uproot-issue64.root: key 'events;1' (class TTree): branch 'pmthits' is a "
       "TBranchElement: object branches are not read"},
      {"uproot-issue-400.root", "orange;1  TTree  \"orange\"\n",
       "branch 'orange' has 7 leaves, and leaf 'Trk_px' has a variable size: such branches are not read"},
      {"uproot-issue261.root", "", "the key list of 'uproot-issue261.root' (at byte 10048) is inconsistent"},
      {"uproot-issue412.root", "", "the key list of 'uproot-issue412.root' (at byte 10042) is inconsistent"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    PELLIX_REQUIRE_SKHEP(c.file);
    // Run from inside the folder with the bare file name, because the expected messages quote the
    // name as it was given, without a directory.
    auto const r = runCommand("cd " + shellQuote(skhepDir().string()) + " && " +
                              shellQuote((binaryDir() / "bin" / "pellix-ls").string()) + " " + c.file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(c.listed), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    // Counting line ends makes sure the refusal is the whole of the error output, not one message
    // among several.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
