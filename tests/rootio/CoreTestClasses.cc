/*
 * Describes the test classes to the registry and builds filled sample objects for the round-trip
 * tests. Each Dictionary specialization lists a class's bases and members, and the registrar
 * objects at namespace scope enter the classes under their names during static initialization,
 * before a test looks one up. The specializations must come before the registrars, which would
 * otherwise instantiate the primary template. A new data member has to be added to the class, its
 * dictionary and, for TestRecord, sameContent and makeTestRecord.
 */
#include "CoreTestClasses.h"

#include "rootio/interface/TCollection.h"

ClassImp(TestRecord)
ClassImp(TestSummary)
ClassImp(TestRecordWithMap)

template <>
struct rootio::Dictionary<TestPoint> {
  static void describe(ClassBuilder<TestPoint>& b) {
    b.member("x", &TestPoint::x).member("id", &TestPoint::id).member("label", &TestPoint::label);
  }
};

template <>
struct rootio::Dictionary<TestRecord> {
  static void describe(ClassBuilder<TestRecord>& b) {
    // The call order is the element order, so moving a line changes the described layout. The text
    // after a member is its title.
    b.base<TNamed>()
        .member("fWeight", &TestRecord::fWeight, "event weight")
        .member("fCount", &TestRecord::fCount)
        .member("fScale", &TestRecord::fScale)
        .member("fFlag", &TestRecord::fFlag)
        .member("fBig", &TestRecord::fBig)
        .member("fLabel", &TestRecord::fLabel)
        .member("fValues", &TestRecord::fValues)
        .member("fSamples", &TestRecord::fSamples)
        .member("fNames", &TestRecord::fNames)
        .member("fPairs", &TestRecord::fPairs)
        .member("fPoints", &TestRecord::fPoints)
        .member("fNested", &TestRecord::fNested)
        .member("fOrigin", &TestRecord::fOrigin);
  }
};

template <>
struct rootio::Dictionary<TestRecordWithMap> {
  static void describe(ClassBuilder<TestRecordWithMap>& b) {
    // Only the class's own members are listed; those of TestRecord come in through the base.
    b.base<TestRecord>()
        .member("fStrengths", &TestRecordWithMap::fStrengths)
        .member("fIndex", &TestRecordWithMap::fIndex);
  }
};

template <>
struct rootio::Dictionary<TestSummary> {
  static void describe(ClassBuilder<TestSummary>& b) {
    b.base<TNamed>()
        .member("fSum", &TestSummary::fSum)
        .member("fBins", &TestSummary::fBins)
        .member("fNote", &TestSummary::fNote)
        .member("fMerges", &TestSummary::fMerges)
        .merge([](TestSummary& target, TCollection* others) -> Long64_t {
          // Entries of another class are skipped without being counted. fBins and fNote of the
          // target stay as they are.
          for (TObject* o : *others) {
            auto* s = dynamic_cast<TestSummary*>(o);
            if (!s) continue;
            target.fSum += s->fSum;
            ++target.fMerges;
          }
          // The count is cumulative: after two merges, a second call with one more summary returns
          // 3, not 1.
          return target.fMerges;
        });
  }
};

namespace {
const rootio::ClassRegistrar<TestPoint> registerTestPoint("TestPoint");
const rootio::ClassRegistrar<TestRecord> registerTestRecord("TestRecord", "a record of every member kind");
const rootio::ClassRegistrar<TestRecordWithMap> registerTestRecordWithMap("TestRecordWithMap");
const rootio::ClassRegistrar<TestSummary> registerTestSummary("TestSummary", "a mergeable summary");
}  // namespace

TestRecord makeTestRecord() {
  TestRecord r("rec", "a test record");
  r.fWeight = 2.5;
  r.fCount = -7;
  r.fScale = 0.25f;
  r.fFlag = true;
  // Needs more than 32 bits, so a truncated write would change it.
  r.fBig = -5000000000LL;
  r.fLabel = std::string(300, 'x');  // long-string form
  // 1e300 is beyond the range of float, so it survives only if the elements are stored as doubles.
  r.fValues = {1.5, -2.25, 1e300};
  r.fSamples = {0.5f, 1.5f};
  r.fNames = {"alpha", "", "gamma"};
  r.fPairs = {{1, 2}, {-3, 4}};
  r.fPoints = {{1.0, 1, "one"}, {2.0, 2, "two"}};
  // The empty inner vector checks that a length of zero does not shift the elements after it.
  r.fNested = {{1, 2, 3}, {}, {4}};
  r.fOrigin = {-1.0, 9, "origin"};
  return r;
}

TestRecordWithMap makeTestRecordWithMap() {
  TestRecordWithMap r;
  // Assigns only the TestRecord part, including name and title; the maps are filled afterwards.
  static_cast<TestRecord&>(r) = makeTestRecord();
  r.fStrengths = {{"cW", 1.25}, {"cHq", -0.5}, {"", 0.0}};
  // The keys are given out of order, but std::map iterates them as -1, then 3.
  r.fIndex = {{3, "three"}, {-1, "minus one"}};
  return r;
}
