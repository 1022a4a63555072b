// Files, keys, directories and user-class persistence, checked against our
// reader and against rootcheck (JSROOT).

#include "CoreTestClasses.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TStreamerInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using pellix::test::findKey;
using pellix::test::runRootcheck;
using pellix::test::TempDir;

namespace {

// Both iterators work on the raw stream buffer, so whitespace and zero bytes come through
// unchanged. A path that cannot be opened gives an empty vector, not an error.
std::vector<char> readAll(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the path held before with exactly these bytes. The damage tests use it to
// store altered copies of a good file.
void writeAll(std::filesystem::path const& p, std::vector<char> const& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a file holding a TObjString, a TestRecord and a sub-directory.
void writeSample(std::filesystem::path const& path, int compression) {
  // The compression setting goes to the file as a whole, so the objects and the StreamerInfo
  // record are written under it unless it is changed later.
  TFile f(path.c_str(), "RECREATE", "sample file", compression);
  TObjString tag("pellix");
  f.WriteTObject(&tag, "tag");
  TestRecord rec = makeTestRecord();
  // No key name is passed, so the key takes the record's own name, which the tests look up as
  // "rec", and its title, "a test record".
  f.WriteTObject(&rec);
  TDirectory* sub = f.mkdir("sub", "a sub-directory");
  TObjString inner("inside");
  // Writing through sub puts the key into the sub-directory's list and not the top one, so readers
  // reach it as "sub/inner".
  sub->WriteTObject(&inner, "inner");
  // The file has to be complete on disk when this returns, because callers reopen it by path at
  // once.
  f.Close();
}

}  // namespace

TEST(RootFile, WrittenObjectsReadBackWithOurReaderAndRootcheck) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto path = dir / "sample.root";
  writeSample(path, 101);

  {
    // The inner scope closes our reader before rootcheck opens the same file.
    TFile f(path.c_str());
    // Get hands back a newly read object that the caller must delete, hence the unique_ptr around
    // each one.
    std::unique_ptr<TObjString> tag(f.Get<TObjString>("tag"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->GetString(), "pellix");
    std::unique_ptr<TestRecord> rec(f.Get<TestRecord>("rec"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->sameContent(makeTestRecord()));
    std::unique_ptr<TObjString> inner(f.Get<TObjString>("sub/inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetString(), "inside");
    // A name that is not in the file gives null. Exceptions are kept for data that is present but
    // cannot be read.
    EXPECT_EQ(f.Get("missing"), nullptr);
  }

  // The second half repeats the checks through an independent reader, so a mistake shared by our
  // writer and our reader would still show up here.
  auto check = runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.json["file"]["title"], "sample file");
  auto const* tag = findKey(check.json, "tag");
  // findKey returns a pointer that is null when the key is absent, so each result is asserted
  // before it is dereferenced.
  ASSERT_TRUE(tag);
  EXPECT_EQ((*tag)["class"], "TObjString");
  EXPECT_EQ((*tag)["string"], "pellix");
  auto const* rec = findKey(check.json, "rec");
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["class"], "TestRecord");
  EXPECT_EQ((*rec)["title"], "a test record");
  auto const& obj = (*rec)["object"];
  TestRecord expected = makeTestRecord();
  EXPECT_EQ(obj["fWeight"], expected.fWeight);
  EXPECT_EQ(obj["fCount"], expected.fCount);
  EXPECT_EQ(obj["fFlag"], true);
  EXPECT_EQ(obj["fBig"], expected.fBig);
  EXPECT_EQ(obj["fLabel"], expected.fLabel);
  EXPECT_EQ(obj["fValues"], nlohmann::json(expected.fValues));
  EXPECT_EQ(obj["fNames"], nlohmann::json(expected.fNames));
  EXPECT_EQ(obj["fNested"], nlohmann::json(expected.fNested));
  // These three checks use literals from the second pair, the second point and the origin, so they
  // must change together with makeTestRecord.
  EXPECT_EQ(obj["fPairs"][1]["first"], -3);
  EXPECT_EQ(obj["fPoints"][1]["label"], "two");
  EXPECT_EQ(obj["fOrigin"]["id"], 9);
  auto const* sub = findKey(check.json, "sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ((*sub)["class"], "TDirectory");
  // The sub-directory's JSON is printed on failure, since a missing "keys" member says nothing
  // about why the directory was not expanded.
  ASSERT_TRUE(sub->contains("keys")) << sub->dump();
  EXPECT_EQ((*sub)["keys"][0]["name"], "inner");
  EXPECT_EQ((*sub)["keys"][0]["string"], "inside");
}

TEST(RootFile, StreamerInfoRecordDescribesEveryClassWritten) {
  TempDir dir;
  auto path = dir / "infos.root";
  {
    // There is no explicit Close here: the end of the scope destroys the TFile, and that must
    // finish the file well enough for the reopening below.
    TFile f(path.c_str(), "RECREATE");
    TestRecordWithMap rec = makeTestRecordWithMap();
    f.WriteTObject(&rec, "rec");
  }
  TFile f(path.c_str());
  std::unique_ptr<TestRecordWithMap> back(f.Get<TestRecordWithMap>("rec"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->sameContent(makeTestRecordWithMap()));
  // The two map members are also compared one by one, so that a failure shows which of them
  // differs and with what contents.
  EXPECT_EQ(back->fStrengths, makeTestRecordWithMap().fStrengths);
  EXPECT_EQ(back->fIndex, makeTestRecordWithMap().fIndex);

  std::map<std::string, TStreamerInfo const*> infos;
  ASSERT_TRUE(f.GetStreamerInfoList());
  // The infos stay owned by the file's list. The map only borrows pointers, so f must outlive it.
  for (TObject* o : *f.GetStreamerInfoList()) infos[o->GetName()] = static_cast<TStreamerInfo*>(o);
  // Only one TestRecordWithMap was written. The other names are classes it brings in through bases
  // and members, including the pair types behind its containers, and each needs its own
  // description in the file.
  for (char const* name : {"TestRecordWithMap", "TestRecord", "TNamed", "TObject", "TestPoint", "pair<int,int>",
                           "pair<string,double>", "pair<int,string>"}) {
    SCOPED_TRACE(name);
    // This must stop the test on a missing name, because infos[name] below would otherwise insert
    // a null pointer and dereference it.
    ASSERT_TRUE(infos.count(name));
    TClass* cl = TClass::GetClass(name);
    // The checksum stored in the file must equal the one computed from the class in memory.
    // Readers use it to tell different layouts of the same version apart.
    EXPECT_EQ(infos[name]->GetCheckSum(), cl->GetCheckSum());
    EXPECT_EQ(infos[name]->GetClassVersion(), cl->GetClassVersion());
  }
  // The list describes the classes of the stored objects, not the class used to hold the
  // descriptions.
  EXPECT_FALSE(infos.count("TStreamerInfo"));
}

TEST(RootFile, CompressionSettingsTable) {
  PELLIX_REQUIRE_ROOTCHECK();
  struct Case {
    int setting;
    char const* blockTag;  // of the StreamerInfo record; empty: stored raw
  };
  // The hundreds digit picks the algorithm and the last digits the level: 209 is algorithm 2 at
  // level 9 and stores "XZ" blocks. Setting 1 has no algorithm digit and must give the same "ZL"
  // tag as 101.
  for (Case c : {Case{0, ""}, Case{101, "ZL"}, Case{1, "ZL"}, Case{209, "XZ"}, Case{404, "L4"}, Case{505, "ZS"}}) {
    SCOPED_TRACE(c.setting);
    TempDir dir;
    auto path = dir / "c.root";
    writeSample(path, c.setting);
    TFile f(path.c_str());
    EXPECT_EQ(f.GetCompressionSettings(), c.setting);
    std::unique_ptr<TestRecord> rec(f.Get<TestRecord>("rec"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->sameContent(makeTestRecord()));
    // The StreamerInfo record is used as the probe because its position is known from the file
    // itself, without going through a key list.
    rootio::RawRecord info = f.ReadRecord(f.GetSeekInfo());
    auto file = readAll(path);
    // The payload starts keylen bytes after the record's start, and a compressed payload opens
    // with a two-character algorithm tag. The bytes are taken from the raw file, so the check does
    // not depend on our own decompression.
    std::string stored(file.data() + f.GetSeekInfo() + info.key.keylen, 2);
    if (*c.blockTag) {
      EXPECT_TRUE(info.key.isCompressed());
      EXPECT_EQ(stored, c.blockTag);
    } else {
      EXPECT_FALSE(info.key.isCompressed());
    }
    auto check = runRootcheck(path, {"--values"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    // The setting in the file header must come back unchanged, so 1 stays 1 and is not rewritten
    // as 101.
    EXPECT_EQ(check.json["file"]["compress"], c.setting);
    EXPECT_EQ((*findKey(check.json, "rec"))["object"]["fLabel"], makeTestRecord().fLabel);
  }
}

TEST(RootFile, CyclesCountUpAndOverwriteReplacesTheLatest) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto path = dir / "cycles.root";
  {
    TFile f(path.c_str(), "RECREATE");
    for (char const* text : {"first", "second", "third"}) {
      TObjString s(text);
      // "first" becomes s;1 and "second" s;2. Writing "third" with "overwrite" then removes s;2
      // and takes over its number, so no s;3 comes into being.
      f.WriteTObject(&s, "s", std::string(text) == "third" ? "overwrite" : "");
    }
    TObjString other("other");
    // Constructing f made it the current directory, which is where Write without an explicit
    // target puts the key.
    other.Write("o");  // through the current directory
  }
  TFile f(path.c_str());
  std::vector<std::pair<std::string, int>> keys;
  for (TObject* o : *f.GetListOfKeys()) keys.emplace_back(o->GetName(), static_cast<TKey*>(o)->GetCycle());
  // Cycles of one name are listed newest first, while different names keep the order in which they
  // were written.
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, int>>{{"s", 2}, {"s", 1}, {"o", 1}}));
  // A name without a cycle means the highest one, so "s" and "s;2" both give "third". The text
  // "second" can no longer be reached.
  for (auto [name, text] : {std::pair{"s", "third"}, {"s;2", "third"}, {"s;1", "first"}, {"o", "other"}}) {
    std::unique_ptr<TObjString> s(f.Get<TObjString>(name));
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->GetString(), text) << name;
  }
  EXPECT_EQ(f.Get("s;3"), nullptr);
  auto check = runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  int cycles = 0;
  for (auto const& k : check.json["keys"])
    if (k["name"] == "s") cycles += k["cycle"].get<int>();
  // The two remaining cycles are 2 and 1, which add up to 3 whatever order rootcheck lists them
  // in.
  EXPECT_EQ(cycles, 3);
}

TEST(RootFile, AttachedObjectsAreWrittenByWriteAndDeletedByClose) {
  TempDir dir;
  auto path = dir / "attached.root";
  // Declared outside the block so that it outlives the file, which makes it possible to check that
  // Close left it alone.
  TObjString onStack("stack");
  {
    TFile f(path.c_str(), "RECREATE");
    auto* onHeap = new TObjString("heap");
    // This flag decides ownership at Close: attached heap objects are deleted by the directory,
    // others are only detached.
    EXPECT_TRUE(onHeap->IsOnHeap());
    EXPECT_FALSE(onStack.IsOnHeap());
    f.Append(onHeap);
    f.Append(&onStack);
    EXPECT_EQ(gDirectory, &f);
    // Write stores both attached objects under their own names, which for a TObjString is its
    // text. That is why "heap" and "stack" serve as key names below.
    f.Write();
    f.Close();  // deletes onHeap (LeakSanitizer would notice otherwise), leaves onStack
    // Close must clear the current directory, or the global would keep pointing at a file that is
    // about to be destroyed.
    EXPECT_EQ(gDirectory, nullptr);
  }
  EXPECT_EQ(onStack.GetString(), "stack");
  TFile f(path.c_str());
  std::unique_ptr<TObjString> heap(f.Get<TObjString>("heap"));
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->GetString(), "heap");
  EXPECT_TRUE(f.GetKey("stack"));
}

TEST(RootFile, LargeFileLayoutBeyondTheThreshold) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto path = dir / "big.root";
  // The threshold is a process-wide setting. Restoring it in a destructor covers the early return
  // of a failed ASSERT too, so later tests see the default again.
  struct Threshold {
    explicit Threshold(Long64_t t) { rootio::setStartBigFile(t); }
    ~Threshold() { rootio::setStartBigFile(rootio::kStartBigFile); }
  } threshold(1500);
  {
    // Compression is off so that the strings keep their full size: 20 objects of at least 100
    // bytes pass 2000 bytes, well beyond the 1500 threshold.
    TFile f(path.c_str(), "RECREATE", "", 0);
    for (int i = 0; i < 20; ++i) {
      TObjString s(std::string(100, static_cast<char>('a' + i)));
      f.WriteTObject(&s, ("s" + std::to_string(i)).c_str());
    }
    TestRecord rec = makeTestRecord();
    f.WriteTObject(&rec);
    // By now the file is past the threshold, so this directory and its key list are written
    // entirely in the large layout.
    f.mkdir("late")->WriteTObject(&rec);
  }
  auto bytes = readAll(path);
  TBuffer header(TBuffer::kRead, bytes.data(), 100);
  // Skips the four magic bytes at the start, after which the file version follows.
  header.SetBufferOffset(4);
  Int_t version;
  header.ReadInt(version);
  // ROOT adds 1000000 to the version of a file whose header uses 64-bit positions.
  EXPECT_GE(version, 1000000);

  TFile f(path.c_str());
  int small = 0, big = 0;
  // Keys with 64-bit positions have 1000 added to their version. Keys written before the threshold
  // keep the small form, so a single file must hold both kinds.
  for (TObject* o : *f.GetListOfKeys()) (static_cast<TKey*>(o)->GetVersion() > 1000 ? big : small)++;
  EXPECT_GT(small, 0);
  EXPECT_GT(big, 0);
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<TObjString> s(f.Get<TObjString>(("s" + std::to_string(i)).c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetString(), std::string(100, static_cast<char>('a' + i)));
  }
  std::unique_ptr<TestRecord> late(f.Get<TestRecord>("late/rec"));
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->sameContent(makeTestRecord()));
  auto check = runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  // Object 19 is filled with 'a' + 19, which is 't'.
  EXPECT_EQ((*findKey(check.json, "s19"))["string"], std::string(100, 't'));
  EXPECT_EQ((*findKey(check.json, "late"))["keys"][0]["object"]["fLabel"], makeTestRecord().fLabel);
}

TEST(RootFile, ReproducibleModeGivesIdenticalBytes) {
  TempDir dir;
  // Each call writes the same content under a different name, so any other difference in the bytes
  // comes from identifiers and time stamps.
  auto write = [&](std::string const& name) {
    TFile f((dir / name).c_str(), "RECREATE", "title", 505);
    TestRecord rec = makeTestRecord();
    f.WriteTObject(&rec);
    f.mkdir("d");
  };
  ::setenv("PELLIX_REPRODUCIBLE", "1", 1);
  write("a.root");
  write("b.root");
  ::unsetenv("PELLIX_REPRODUCIBLE");
  // The control file, written after the variable is gone, to show that the mode makes the
  // difference.
  write("c.root");
  auto a = readAll(dir / "a.root");
  auto b = readAll(dir / "b.root");
  // The file name is part of the file; compare after replacing it.
  auto c = readAll(dir / "c.root");
  std::string as(a.begin(), a.end()), bs(b.begin(), b.end()), cs(c.begin(), c.end());
  for (std::string* s : {&as, &bs, &cs}) {
    // All the names are six characters long, so replacing them shifts no offsets. The search
    // restarts from the beginning each time and still ends, because "x.root" matches none of the
    // three names.
    for (char const* n : {"a.root", "b.root", "c.root"})
      for (auto at = s->find(n); at != std::string::npos; at = s->find(n)) s->replace(at, 6, "x.root");
  }
  EXPECT_EQ(as, bs);
  EXPECT_NE(as, cs);  // random UUID and time stamps
  {
    // The mode can also be asked for per file with a suffix on the path. The suffix is an option
    // and must not end up in the name on disk, which the exists check confirms.
    TFile f(((dir / "d.root").string() + "?reproducible").c_str(), "RECREATE");
    EXPECT_TRUE(f.IsReproducible());
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "d.root"));
}

// --- files written by ROOT ---------------------------------------------------------------

TEST(RootFileFixtures, ObjStringDirectoryWithTwoCycles) {
  PELLIX_REQUIRE_SHARED();
  TFile f(pellix::test::fixture("root/objstring.root").c_str());
  EXPECT_EQ(f.GetVersion(), 53401);
  EXPECT_EQ(f.GetCompressionSettings(), 1);
  ASSERT_EQ(f.GetListOfKeys()->GetSize(), 1);
  auto* lumiKey = static_cast<TKey*>(f.GetListOfKeys()->At(0));
  EXPECT_STREQ(lumiKey->GetName(), "Lumi");
  EXPECT_STREQ(lumiKey->GetClassName(), "TDirectory");
  EXPECT_STREQ(lumiKey->GetTitle(), "Lumi");
  TDirectory* lumi = f.GetDirectory("Lumi");
  ASSERT_TRUE(lumi);
  // For a directory, Get returns the very object that GetDirectory returned. It belongs to the
  // file, so it must not be put into a unique_ptr like the strings below.
  EXPECT_EQ(f.Get("Lumi"), lumi);
  std::vector<std::pair<std::string, int>> keys;
  for (TObject* o : *lumi->GetListOfKeys()) {
    keys.emplace_back(o->GetName(), static_cast<TKey*>(o)->GetCycle());
    EXPECT_STREQ(o->GetTitle(), "Collectable string class");
  }
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, int>>{{"physics", 2}, {"physics", 1}}));
  // The texts run against the cycle order in this fixture: cycle 1 holds "two" and cycle 2 holds
  // "one". The plain name must follow the cycle number and give "one".
  for (auto [name, text] : {std::pair{"Lumi/physics;1", "two"}, {"Lumi/physics;2", "one"}, {"Lumi/physics", "one"}}) {
    std::unique_ptr<TObjString> s(f.Get<TObjString>(name));
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->GetString(), text) << name;
  }
}

TEST(RootFileFixtures, CompressedFilesListTheirKeysAndStreamerInfos) {
  PELLIX_REQUIRE_SHARED();
  struct Case {
    char const* file;
    int compress;
    // Name and class of each expected key, in file order.
    std::vector<std::pair<std::string, std::string>> keys;
    char const* someInfo;
  };
  const std::vector<Case> cases = {
      {"sample-6.20.04-zlib.root", 104, {{"sample", "TTree"}}, "TLeafL"},
      {"sample-6.20.04-lzma.root", 204, {{"sample", "TTree"}}, "TLeafL"},
      {"sample-6.20.04-lz4.root", 404, {{"sample", "TTree"}}, "TLeafL"},
      {"tree_with_int_array_zstd.root", 505, {{"t1", "TTree"}}, "TBranch"},
      {"histograms1d2d.root",
       101,
       {{"myTH1F", "TH1F"}, {"myTH1D", "TH1D"}, {"myTH2F", "TH2F"}, {"myTH2D", "TH2D"}, {"myTH1D_nonuniform", "TH1D"}},
       "TAxis"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    TFile f(pellix::test::fixture(std::string("root/") + c.file).c_str());
    // The settings match the file names: 104 is zlib, 204 LZMA, 404 LZ4 and 505 Zstandard.
    EXPECT_EQ(f.GetCompressionSettings(), c.compress);
    std::vector<std::pair<std::string, std::string>> keys;
    for (TObject* o : *f.GetListOfKeys()) keys.emplace_back(o->GetName(), static_cast<TKey*>(o)->GetClassName());
    EXPECT_EQ(keys, c.keys);
    ASSERT_TRUE(f.GetStreamerInfoList());
    // One class nested inside the stored objects is enough to show that the list itself was
    // decompressed and parsed.
    EXPECT_TRUE(f.GetStreamerInfoList()->FindObject(c.someInfo));
    // Every key's data decompresses to its stated size.
    for (TObject* o : *f.GetListOfKeys()) {
      auto* key = static_cast<TKey*>(o);
      // This needs no class for the key, so the raw payload is checked even for types that are not
      // read as objects here.
      EXPECT_EQ(key->ReadData().size(), static_cast<std::size_t>(key->GetObjlen()));
    }
  }
}

TEST(RootFileFixtures, ClassKnownOnlyFromStreamerInfoIsListedButNotRead) {
  PELLIX_REQUIRE_SHARED();
  auto path = pellix::test::fixture("root/divhist.root");
  TFile f(path.c_str());
  TKey* key = f.GetKey("DivHist");
  ASSERT_TRUE(key);
  EXPECT_STREQ(key->GetClassName(), "DivHist");
  // No compiled DivHist is needed: opening the file builds the class description from its
  // StreamerInfo, so this lookup must come after the TFile above.
  TClass* cl = TClass::GetClass("DivHist");
  ASSERT_TRUE(cl);
  EXPECT_TRUE(cl->IsFromFile());
  // Asserted because the next two lines index into the elements.
  ASSERT_EQ(cl->GetElements().size(), 3u);
  EXPECT_EQ(cl->GetElements()[1].name, "fNum");
  EXPECT_EQ(cl->GetElements()[1].typeName, "TH1D*");
  try {
    // Get is expected to throw, in which case delete does not run. It is there so that an
    // unexpected success does not leak.
    delete f.Get("DivHist");
    FAIL() << "expected an exception";
  } catch (rootio::RootIOError const& e) {
    std::string what = e.what();
    // The message must lead a user to the spot: the file, the key with its cycle, and the reason
    // the object cannot be built.
    EXPECT_NE(what.find("divhist.root"), std::string::npos) << what;
    EXPECT_NE(what.find("key 'DivHist;1'"), std::string::npos) << what;
    EXPECT_NE(what.find("StreamerInfo"), std::string::npos) << what;
  }
}

// --- bad input ---------------------------------------------------------------------------------

TEST(RootFileBadInput, DamagedFilesGiveErrorsNamingTheFile) {
  TempDir dir;
  auto good = dir / "good.root";
  {
    TFile f(good.c_str(), "RECREATE", "", 0);
    TObjString s(std::string(400, 's'));
    f.WriteTObject(&s, "s");
    // Changing the setting between the two writes gives one file with an uncompressed record,
    // whose fields can be patched directly, and a compressed one for the block tests.
    f.SetCompressionSettings(101);
    TestRecord rec = makeTestRecord();
    f.WriteTObject(&rec, "rec");
  }
  auto const bytes = readAll(good);
  Long64_t sKey = 0, recKey = 0;
  Int_t sKeylen = 0, recKeylen = 0;
  {
    TFile f(good.c_str());
    // Positions are read from the intact file, so the patches below still land correctly if header
    // sizes change.
    sKey = f.GetKey("s")->GetSeekKey();
    sKeylen = f.GetKey("s")->GetKeylen();
    recKey = f.GetKey("rec")->GetSeekKey();
    recKeylen = f.GetKey("rec")->GetKeylen();
    // The two compression cases patch a block header, which exists only if the record really was
    // compressed.
    ASSERT_TRUE(f.GetKey("rec")->GetHeader().isCompressed());
  }
  // Takes the bytes by value, so each case damages its own copy. The patch must lie inside the
  // buffer, since nothing is checked here.
  auto at = [](std::vector<char> b, std::size_t pos, std::vector<unsigned char> patch) {
    for (std::size_t i = 0; i < patch.size(); ++i) b[pos + i] = static_cast<char>(patch[i]);
    return b;
  };
  auto s = static_cast<std::size_t>(sKey), r = static_cast<std::size_t>(recKey);
  struct Case {
    char const* name;
    std::vector<char> content;
    char const* key;  // object to read; null: the file must not even open
    char const* expected;
  };
  // Offsets follow the key header: total size at 0, object length at 6, the key's own position at
  // 18. The payload starts at keylen. For "s" it opens with a byte count, here set to 0x1000, or
  // 4096, for an object of little more than 400 bytes. For "rec" it opens with a nine-byte block
  // header whose last three bytes are the uncompressed size, low byte first, so the patch at 6
  // claims 0x0fffff bytes. The patch at 20 falls in the zlib stream behind it.
  const std::vector<Case> cases = {
      {"magic", at(bytes, 0, {'t', 'o', 'o', 't'}), nullptr, "wrong magic"},
      {"truncated", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)),
       nullptr, "truncated"},
      {"tiny", std::vector<char>(bytes.begin(), bytes.begin() + 40), nullptr, "too short"},
      {"key seek", at(bytes, s + 18, {0x7f, 0, 0, 0}), "s", "s"},
      {"key size", at(bytes, s, {0, 0, 0, 3}), "s", "s"},
      {"byte count", at(bytes, s + static_cast<std::size_t>(sKeylen), {0x40, 0, 0x10, 0}), "s", "byte count"},
      {"object length", at(bytes, s + 6, {0, 0, 0x10, 0}), "s", "s"},
      {"compressed size", at(bytes, r + static_cast<std::size_t>(recKeylen) + 6, {0xff, 0xff, 0x0f}), "rec",
       "compression block"},
      {"compressed data", at(bytes, r + static_cast<std::size_t>(recKeylen) + 20, {1, 2, 3, 4, 5, 6, 7, 8}), "rec",
       "zlib"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir / (std::string(c.name) + ".root");
    writeAll(path, c.content);
    try {
      // Damage to the file structure must throw from this constructor, damage to a single record
      // only from Get. Both end in the same handler.
      TFile f(path.c_str());
      ASSERT_TRUE(c.key) << "opened a damaged file";
      delete f.Get(c.key);
      FAIL() << "read a damaged object";
    } catch (rootio::RootIOError const& e) {
      std::string what = e.what();
      // The path differs for each case, so this also shows that the message names the file
      // actually opened.
      EXPECT_NE(what.find(path.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    }
  }
}

TEST(RootFileBadInput, UncreatablePathsAndReadOnlyFiles) {
  TempDir dir;
  try {
    TFile f((dir / "no/such/dir/x.root").c_str(), "RECREATE");
    FAIL() << "created a file in a missing directory";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
  }
  // Reading must not create a missing file the way "RECREATE" would.
  EXPECT_THROW(TFile((dir / "absent.root").c_str(), "READ"), rootio::RootIOError);
  auto path = dir / "ro.root";
  { TFile f(path.c_str(), "RECREATE"); }
  // "NEW" refuses a path that already exists, unlike "RECREATE", which replaces it.
  EXPECT_THROW(TFile(path.c_str(), "NEW"), rootio::RootIOError);
  // Without an option the file opens read-only, so both ways of adding a key must throw instead of
  // being ignored.
  TFile f(path.c_str());
  TObjString s("x");
  EXPECT_THROW(f.WriteTObject(&s, "x"), rootio::RootIOError);
  EXPECT_THROW(f.mkdir("d"), rootio::RootIOError);
}
