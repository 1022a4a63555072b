// Trees as older ROOT versions and other writers laid them out, read back:
// TTree records of versions 16 to 19 with TBranch 12, a branch of several
// leaves, and a basket kept inside the branch record. A small helper writes
// such a record beside a tree of our writer whose baskets it points at.
// Object branches and packed leaves are refused with a line naming them.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using pellix::test::TempDir;

namespace {

// The entries of the tree our writer writes: n = i, xy = {i, 10 i}, s = "s-i";
// two baskets per branch, entries 0-5 and 6-9.
constexpr int kEntries = 10;
constexpr int kFirstBasket = 6;

// An old record of `tree`, in the layout of TTree `version` and TBranch 12.
// Branch "xy[2]/F" is described as the two leaves "x/F:y/F" (the bytes of an
// entry are the same); branch "n" keeps its second basket in its record.
class OldTreeRecord {
public:
  OldTreeRecord(TTree& tree, Version_t version) : tree_(tree), version_(version) {
    treeClass_.SetStreamerFunc([this](TBuffer& b, void*) { writeTree(b); });
    branchClass_.SetStreamerFunc([this](TBuffer& b, void* p) { writeBranch(b, *static_cast<TBranch*>(p)); });
    basketClass_.SetStreamerFunc([this](TBuffer& b, void*) { writeEmbeddedBasket(b); });
    for (auto* cl : {&treeClass_, &branchClass_, &basketClass_}) cl->SetHasStreamerInfo(kFALSE);
    xy_ = tree.GetBranch("xy");
    for (char const* leaf : {"x/F", "y/F"})
      xyLeaves_.emplace_back(rootio::makeLeaf(xy_, rootio::parseLeafList(leaf), nullptr));
  }

  void writeInto(TDirectory& dir, char const* name) { dir.WriteObjectAny(&tree_, &treeClass_, name); }

private:
  void writeTree(TBuffer& b) {
    const UInt_t start = b.WriteVersion(version_, kTRUE);
    tree_.TNamed::Streamer(b);
    tree_.TAttLine::Streamer(b);
    tree_.TAttFill::Streamer(b);
    tree_.TAttMarker::Streamer(b);
    b << Long64_t{kEntries} << tree_.GetTotBytes() << tree_.GetZipBytes() << Long64_t{0};
    if (version_ >= 17) b << Long64_t{0};                   // fFlushedBytes
    b << Double_t{1} << Int_t{0} << Int_t{25} << Int_t{0};  // fWeight … fUpdate
    if (version_ >= 18) b << Int_t{1000};                   // fDefaultEntryOffsetLen
    if (version_ >= 19) b << Int_t{0};                      // fNClusterRange
    b << Long64_t{1000000000000} << Long64_t{1000000000000} << Long64_t{0} << Long64_t{-300000000};
    if (version_ >= 17) b << Long64_t{kFirstBasket};    // fAutoFlush
    b << Long64_t{1000000};                             // fEstimate
    if (version_ >= 19) b << UChar_t{0} << UChar_t{0};  // the empty cluster ranges
    writeArray(
        b,
        [&] {
          for (TObject* obj : *tree_.GetListOfBranches()) b.WriteObjectAny(obj, &branchClass_);
        },
        tree_.GetNbranches());
    writeArray(
        b,
        [&] {
          for (TObject* obj : *tree_.GetListOfBranches())
            for (TLeaf* leaf : leavesOf(*static_cast<TBranch*>(obj))) b.WriteObject(leaf);
        },
        4);
    b << UInt_t{0} << Int_t{0} << Int_t{0} << UInt_t{0} << UInt_t{0} << UInt_t{0} << UInt_t{0};
    b.SetByteCount(start);
  }

  void writeBranch(TBuffer& b, TBranch& branch) {
    bool const embeds = std::string(branch.GetName()) == "n";
    const Int_t written = embeds ? 1 : branch.GetWriteBasket();
    const UInt_t start = b.WriteVersion(Version_t{12}, kTRUE);
    branch.TNamed::Streamer(b);
    branch.TAttFill::Streamer(b);
    b << branch.GetCompressionSettings() << branch.GetBasketSize() << branch.GetEntryOffsetLen() << written
      << branch.GetEntries();
    const Int_t maxBaskets = 10;
    b << Int_t{0} << maxBaskets << Int_t{0} << branch.GetEntries() << Long64_t{0} << branch.GetTotBytes()
      << branch.GetZipBytes();
    writeArray(
        b, [] {}, 0);
    writeArray(
        b,
        [&] {
          for (TLeaf* leaf : leavesOf(branch)) b.WriteObject(leaf);
        },
        static_cast<Int_t>(leavesOf(branch).size()));
    writeArray(
        b,
        [&] {
          for (Int_t slot = 0; slot < maxBaskets; ++slot)
            if (embeds && slot == written)
              b.WriteObjectAny(&basketToken_, &basketClass_);
            else
              b.WriteUInt(0);
        },
        maxBaskets);
    auto table = [&](auto value) {
      b << UChar_t{1};
      for (Int_t i = 0; i < maxBaskets; ++i) b << (i < written ? value(i) : decltype(value(0)){});
    };
    table([&](Int_t i) { return branch.GetBasketBytes(i); });
    b << UChar_t{1};
    for (Int_t i = 0; i < maxBaskets; ++i) b << (i <= written ? branch.GetBasketEntry(i) : Long64_t{0});
    table([&](Int_t i) { return branch.GetBasketSeek(i); });
    b.WriteTString("");
    b.SetByteCount(start);
  }

  // Basket 1 of "n" (entries 6 … 9) as ROOT keeps it in memory: its key,
  // its header, flag 12 (no offsets, a buffer) and the buffer of fLast bytes.
  void writeEmbeddedBasket(TBuffer& b) {
    rootio::KeyHeader key;
    key.className = "TBasket";
    key.name = "n";
    key.title = tree_.GetName();
    key.keylen = static_cast<Short_t>(rootio::KeyHeader::lengthFor("TBasket", "n", key.title, false) + 19);
    const Int_t last = key.keylen + 4 * (kEntries - kFirstBasket);
    key.objlen = last - key.keylen;
    key.nbytes = last;
    key.write(b);
    b << Version_t{3} << Int_t{32000} << Int_t{4} << Int_t{kEntries - kFirstBasket} << last << UChar_t{12};
    std::vector<char> buffer(static_cast<std::size_t>(key.keylen), '\0');
    b.WriteFastArray(buffer.data(), key.keylen);
    for (Int_t n = kFirstBasket; n < kEntries; ++n) b << n;
  }

  std::vector<TLeaf*> leavesOf(TBranch& branch) {
    if (&branch == xy_) return {xyLeaves_[0].get(), xyLeaves_[1].get()};
    return {branch.GetLeaf()};
  }

  template <class F>
  static void writeArray(TBuffer& b, F const& elements, Int_t n) {
    const UInt_t start = b.WriteVersion(TObjArray::Class(), kTRUE);
    TObject().Streamer(b);
    b.WriteTString("");
    b << n << Int_t{0};
    elements();
    b.SetByteCount(start);
  }

  TTree& tree_;
  Version_t version_;
  TClass treeClass_{"TTree", 0};
  TClass branchClass_{"TBranch", 12};
  TClass basketClass_{"TBasket", 3};
  int basketToken_ = 0;  // what the basket object is written for
  TBranch* xy_ = nullptr;
  std::vector<std::unique_ptr<TLeaf>> xyLeaves_;
};

TEST(TreeOlderLayouts, RecordsOfVersions16To19AreRead) {
  TempDir dir;
  const std::string path = (dir / "old.root").string();
  std::vector<Version_t> const versions{16, 17, 18, 19};
  {
    // The file notes the records' classes until it closes: they outlive it.
    std::vector<std::unique_ptr<OldTreeRecord>> records;
    TFile file(path.c_str(), "RECREATE");
    auto* tree = new TTree("t", "written by us");
    Int_t n = 0;
    Float_t xy[2] = {};
    char s[16] = {};
    tree->Branch("n", &n, "n/I");
    tree->Branch("xy", xy, "xy[2]/F");
    tree->Branch("s", s, "s/C");
    for (n = 0; n < kEntries; ++n) {
      xy[0] = static_cast<Float_t>(n);
      xy[1] = static_cast<Float_t>(10 * n);
      std::snprintf(s, sizeof s, "s-%d", n);
      tree->Fill();
      if (n + 1 == kFirstBasket) tree->FlushBaskets();
    }
    tree->FlushBaskets();
    for (Version_t v : versions) {
      records.push_back(std::make_unique<OldTreeRecord>(*tree, v));
      records.back()->writeInto(file, ("old" + std::to_string(v)).c_str());
    }
    file.Write();
    file.Close();
  }

  // pellix-ls prints a branch of several leaves a line per leaf.
  auto const ls =
      pellix::test::runCommand(pellix::test::shellQuote((pellix::test::binaryDir() / "bin" / "pellix-ls").string()) +
                               " " + pellix::test::shellQuote(path) + " --values old16 --max-entries 3");
  EXPECT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_NE(ls.out.find("n: 0 1 2\nxy.x: 0 1 2\nxy.y: 0 10 20\ns: \"s-0\" \"s-1\" \"s-2\"\n"), std::string::npos)
      << ls.out;

  TFile file(path.c_str());
  for (Version_t v : versions) {
    SCOPED_TRACE(v);
    rootio::TreeReader reader(file, "old" + std::to_string(v));
    ASSERT_EQ(reader.entries(), kEntries);
    EXPECT_EQ(reader.branchNames(), (std::vector<std::string>{"n", "xy", "s"}));
    EXPECT_EQ(reader.branch("xy").GetListOfLeaves()->GetEntries(), 2);
    // Basket 1 of n comes from the branch record.
    EXPECT_EQ(reader.branch("n").GetWriteBasket(), 1);
    EXPECT_EQ(reader.branch("n").GetEmbeddedBaskets().size(), 1u);
    auto const& x = reader.column("xy", "x");
    auto const& y = reader.column("xy", "y");
    for (int i = 0; i < kEntries; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reader.values<int>("n")[i], i);
      EXPECT_EQ(x.value<float>(i), i);
      EXPECT_EQ(y.value<float>(i), 10 * i);
      EXPECT_EQ(reader.strings("s")[i], "s-" + std::to_string(i));
    }
    // A branch of several leaves is read leaf by leaf.
    EXPECT_THROW(reader.column("xy"), rootio::RootIOError);
    rootio::BranchCursor cursor(file, reader.branch("n"));
    EXPECT_EQ(cursor.values<int>(8), std::vector<int>{8});
  }
}

// Object branches and packed floating-point leaves: one line naming the
// branch or leaf and its class.
TEST(TreeOlderLayouts, ObjectBranchesAndPackedLeavesAreRefusedNamingThem) {
  struct Case {
    char const* className;
    char const* message;
  } const cases[] = {
      {"TBranchElement", "branch 'jets' is a TBranchElement: object branches are not read"},
      {"TBranchObject", "branch 'jets' is a TBranchObject: object branches are not read"},
      {"TLeafD32", "leaf 'jets' is a TLeafD32 (Double32_t values): such leaves are not read"},
      {"TLeafF16", "leaf 'jets' is a TLeafF16 (Float16_t values): such leaves are not read"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.className);
    // The record as ROOT starts it: its version, the TBranch or TLeaf part
    // with the name; what follows is not looked at.
    TClass cl(c.className, 10);
    cl.SetStreamerFunc([](TBuffer& b, void*) {
      const UInt_t outer = b.WriteVersion(Version_t{10}, kTRUE);
      const UInt_t inner = b.WriteVersion(Version_t{12}, kTRUE);
      TNamed("jets", "jets").Streamer(b);
      b << Int_t{42};
      b.SetByteCount(inner);
      b.SetByteCount(outer);
    });
    int token = 0;
    TBuffer out(TBuffer::kWrite);
    out.WriteObjectAny(&token, &cl);
    TBuffer in(TBuffer::kRead, out.TakeBuffer());
    try {
      std::unique_ptr<TObject> obj(in.ReadObject());
      ADD_FAILURE() << "read";
    } catch (rootio::RootIOError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
