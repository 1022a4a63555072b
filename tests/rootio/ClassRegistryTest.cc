// The class registry: ROOT's checksums, user-class descriptions, factory
// and merge hooks, member-wise streaming.

#include "CoreTestClasses.h"

#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TObjArray.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TStreamerInfo.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rootio;
using namespace rootio::elements;

// The expected numbers are literals instead of values taken from the registry, so a change to a
// class description or to the checksum rule shows up here as a mismatch.
TEST(ClassRegistry, ChecksumsOfRootClassesMatchRootFiles) {
  struct Case {
    char const* name;
    UInt_t checksum;
    Version_t version;
  };
  for (Case c : {Case{"TObject", 0x901BC02D, 1}, Case{"TNamed", 0xDFB74A3C, 1}, Case{"TObjString", 0x9C8E4800, 1},
                 Case{"TCollection", 0x57E3CB9C, 3}, Case{"TSeqCollection", 0xFC6C3BC6, 0},
                 Case{"TList", 0x69C5C3BB, 5}, Case{"THashList", 0xCC7E49C1, 5}, Case{"TObjArray", 0xA99E6552, 3}}) {
    SCOPED_TRACE(c.name);
    TClass* cl = TClass::GetClass(c.name);
    // Stops the test on an unregistered name, because the next two lines dereference the pointer.
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->GetCheckSum(), c.checksum);
    EXPECT_EQ(cl->GetClassVersion(), c.version);
  }
  using IntPair = std::pair<int, int>;
  using StringIntPair = std::pair<std::string, int>;
  using StringPair = std::pair<std::string, std::string>;
  // Pair classes are reached through their codec, not by a name lookup. The three differ only in
  // their member types, so the different checksums show that type names enter the sum.
  EXPECT_EQ(Codec<IntPair>::pairClass()->GetCheckSum(), 0x95F86D56u);
  EXPECT_EQ(Codec<StringIntPair>::pairClass()->GetCheckSum(), 0x3A5A6572u);
  EXPECT_EQ(Codec<StringPair>::pairClass()->GetCheckSum(), 0x4FD9D742u);
}

TEST(ClassRegistry, ChecksumRulesForEnumsCountedPointersAndBases) {
  // TAttLine and TH1 as ROOT writes them: bases with their checksums, enum
  // members, a "[fBufferSize]" counted pointer.
  std::vector<ElementSpec> attLine = {basic("fLineColor", kShort), basic("fLineStyle", kShort),
                                      basic("fLineWidth", kShort)};
  // The same number is given below as the checksum of the TAttLine base of TH1, so the two cases
  // form a chain: a wrong sum here would also be wrong inside a derived class.
  EXPECT_EQ(computeCheckSum("TAttLine", attLine, false), 0x94074549u);

  // ROOT's checksum depends on order, so the elements must stay in declaration order with the
  // bases first. Swapping two members changes the result even if names and types stay the same.
  std::vector<ElementSpec> th1 = {
      base("TNamed"),
      base("TAttLine", 2, 0x94074549),
      base("TAttFill", 2, 0xFFD92A92),
      base("TAttMarker", 2, 0x291D8BEC),
      basic("fNcells", kInt),
      object("fXaxis", "TAxis", 216),
      object("fYaxis", "TAxis", 216),
      object("fZaxis", "TAxis", 216),
      basic("fBarOffset", kShort),
      basic("fBarWidth", kShort),
      basic("fEntries", kDouble),
      basic("fTsumw", kDouble),
      basic("fTsumw2", kDouble),
      basic("fTsumwx", kDouble),
      basic("fTsumwx2", kDouble),
      basic("fMaximum", kDouble),
      basic("fMinimum", kDouble),
      basic("fNormFactor", kDouble),
      objectAny("fContour", "TArrayD", 24),
      objectAny("fSumw2", "TArrayD", 24),
      tstring("fOption"),
      objectPointer("fFunctions", "TList*", true, "->Pointer to list of functions"),
      basic("fBufferSize", kCounter),
      basicPointer("fBuffer", kDouble, "fBufferSize", "TH1", 8, "[fBufferSize] entry buffer"),
      enumeration("fBinStatErrOpt", "TH1::EBinErrorOpt"),
      enumeration("fStatOverflows", "TH1::EStatOverflows"),
  };
  EXPECT_EQ(computeCheckSum("TH1", th1, false), 0x1C3740C4u);
}

TEST(ClassRegistry, UserClassesGetIdentityFactoriesAndHooks) {
  TClass* cl = TestRecordWithMap::Class();
  ASSERT_TRUE(cl);
  EXPECT_STREQ(cl->GetName(), "TestRecordWithMap");
  EXPECT_EQ(cl->GetClassVersion(), 1);
  EXPECT_FALSE(cl->IsForeign());
  EXPECT_TRUE(cl->InheritsFrom("TestRecord"));
  EXPECT_TRUE(cl->InheritsFrom(TNamed::Class()));
  EXPECT_FALSE(cl->InheritsFrom("TList"));

  TestRecordWithMap r;
  // Going through a base reference makes the calls below depend on virtual dispatch: they must
  // report the derived class although the static type is TObject.
  TObject const& asObject = r;
  EXPECT_EQ(asObject.IsA(), cl);
  EXPECT_TRUE(asObject.InheritsFrom("TObject"));
  EXPECT_STREQ(asObject.ClassName(), "TestRecordWithMap");

  TClass* point = TClass::GetClass("TestPoint");
  ASSERT_TRUE(point);
  // TestPoint has no ClassDef and does not derive from TObject, so it is registered as foreign.
  EXPECT_TRUE(point->IsForeign());
  EXPECT_FALSE(point->IsTObject());

  // New returns an untyped address, so ToTObject must convert it before a TObject method can be
  // called. The object has to go back through the same class's Destructor, which knows the real
  // type.
  void* one = cl->New();
  EXPECT_TRUE(cl->ToTObject(one)->InheritsFrom("TestRecord"));
  cl->Destructor(one);
  // An array from NewArray must be released with DeleteArray, not Destructor. Writing a string
  // into the last of the three elements needs that element to be properly constructed.
  void* many = point->NewArray(3);
  static_cast<TestPoint*>(many)[2].label = "third";
  point->DeleteArray(many);
  alignas(TestPoint) unsigned char storage[sizeof(TestPoint)];
  // The object lives in a stack buffer, so only its destructor may run and the memory must not be
  // freed. The 100 characters are too long for the usual inline string buffer, which makes the
  // label hold heap memory.
  auto* placed = new (storage) TestPoint{1.0, 2, std::string(100, 'z')};
  point->Destruct(placed);  // frees the string; ASan would report a leak otherwise

  TClass* summary = TestSummary::Class();
  ASSERT_TRUE(summary->GetMerge());
  TestSummary target, a, b;
  target.fSum = 1;
  a.fSum = 2;
  b.fSum = 3;
  // The list refers to objects on the stack, so it must not delete them. It is declared after them
  // and is therefore destroyed first.
  TList others;
  others.Add(&a);
  others.Add(&b);
  // The hook returns the target's merge count, which goes from 0 to 2 for two list entries, while
  // the sum becomes 1 + 2 + 3 = 6.
  EXPECT_EQ(summary->GetMerge()(&target, &others), 2);
  EXPECT_EQ(target.fSum, 6);
  // The description of TestRecordWithMap calls no merge(), so there is no hook to return.
  EXPECT_FALSE(cl->GetMerge());
}

TEST(ClassRegistry, MemberWiseStreamingRoundTripsEveryMemberKind) {
  TestRecordWithMap original = makeTestRecordWithMap();
  TBuffer w(TBuffer::kWrite);
  w.WriteObject(&original);
  // The reading buffer gets its own copy of the written bytes, so the round trip shares no memory
  // with the writer.
  TBuffer r(TBuffer::kRead, std::vector<char>(w.Buffer(), w.Buffer() + w.Length()));
  std::unique_ptr<TObject> back(r.ReadObject());
  auto* copy = dynamic_cast<TestRecordWithMap*>(back.get());
  ASSERT_TRUE(copy);
  // sameContent covers only the members of TestRecord and its name and title, so the two maps need
  // their own comparisons below.
  EXPECT_TRUE(copy->sameContent(original));
  EXPECT_EQ(copy->fStrengths, original.fStrengths);
  EXPECT_EQ(copy->fIndex, original.fIndex);

  // The clone has a new name, so sameContent would fail on it by design; name and map are checked
  // separately.
  std::unique_ptr<TObject> clone(original.Clone("renamed"));
  auto* cloned = dynamic_cast<TestRecordWithMap*>(clone.get());
  ASSERT_TRUE(cloned);
  EXPECT_STREQ(cloned->GetName(), "renamed");
  EXPECT_EQ(cloned->fStrengths, original.fStrengths);
}

TEST(ClassRegistry, ForeignClassesAreWrittenWithTheirChecksum) {
  TestPoint p{1.5, 3, "p"};
  TClass* cl = TClass::GetClass("TestPoint");
  TBuffer w(TBuffer::kWrite);
  cl->Streamer(&p, w);
  TBuffer r(TBuffer::kRead, std::vector<char>(w.Buffer(), w.Buffer() + w.Length()));
  UInt_t word, checksum;
  Short_t version;
  // The record starts with a 4-byte count word, a 2-byte version and a 4-byte checksum, so the
  // checksum fills offsets 6 to 9.
  r >> word >> version >> checksum;
  EXPECT_EQ(version, 0);
  EXPECT_EQ(checksum, cl->GetCheckSum());

  std::string wrong(w.Buffer(), static_cast<std::size_t>(w.Length()));
  // Offset 9 is the last checksum byte. XOR with a nonzero value is sure to change it, while the
  // byte count and version before it stay intact.
  wrong[9] = static_cast<char>(wrong[9] ^ 0x55);  // damage the checksum
  TBuffer bad(TBuffer::kRead, wrong.data(), wrong.size());
  TestPoint q;
  // Streamer works in both directions; the buffer's mode makes this call a read.
  EXPECT_THROW(cl->Streamer(&q, bad), RootIOError);
}

TEST(ClassRegistry, StreamerInfoDescribesStlMembersAsRootDoes) {
  auto info = TestRecordWithMap::Class()->MakeStreamerInfo();
  auto specs = info->GetElementSpecs();
  // One base and two maps, in the order in which the dictionary names them.
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].kind, ElementKind::Base);
  EXPECT_EQ(specs[0].name, "TestRecord");
  // Must follow the version in TestRecord's ClassDef.
  EXPECT_EQ(specs[0].baseVersion, 2);
  EXPECT_EQ(specs[0].baseChecksum, TestRecord::Class()->GetCheckSum());
  EXPECT_EQ(specs[1].typeName, "unordered_map<string,double>");
  EXPECT_EQ(specs[1].type, kSTL);
  EXPECT_EQ(specs[1].stlType, kSTLunorderedmap);
  EXPECT_EQ(specs[1].ctype, kObject);
  EXPECT_EQ(specs[2].typeName, "map<int,string>");
  EXPECT_EQ(specs[2].stlType, kSTLmap);

  // Looking elements up by name keeps the checks independent of their order. A missing element
  // yields an empty type name and fails its comparison.
  std::map<std::string, std::string> types;
  for (auto const& e : TestRecord::Class()->GetElements()) types[e.name] = e.typeName;
  EXPECT_EQ(types["fPairs"], "vector<pair<int,int> >");
  EXPECT_EQ(types["fNested"], "vector<vector<int> >");
  EXPECT_EQ(types["fPoints"], "vector<TestPoint>");
  EXPECT_EQ(types["fLabel"], "string");
  EXPECT_EQ(types["fBig"], "Long64_t");

  // Maps depend on the pair class of their entries, with the key written without const.
  // TestRecord's own dependencies, such as TestPoint, are not repeated here.
  std::vector<std::string> deps;
  for (TClass* d : TestRecordWithMap::Class()->GetDependencies()) deps.push_back(d->GetName());
  EXPECT_EQ(deps, (std::vector<std::string>{"TestRecord", "pair<string,double>", "pair<int,string>"}));
}
