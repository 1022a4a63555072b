#pragma once
// User classes for the persistence tests: one of every supported member kind.

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/TNamed.h"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A plain class without ClassDef (written as version 0 + checksum).
struct TestPoint {
  double x = 0;
  int id = 0;
  std::string label;
  bool operator==(TestPoint const&) const = default;
};

class TestRecord : public TNamed {
public:
  TestRecord() = default;
  TestRecord(char const* name, char const* title) : TNamed(name, title) {}

  double fWeight = 0;
  int fCount = 0;
  float fScale = 0;
  bool fFlag = false;
  Long64_t fBig = 0;
  std::string fLabel;
  std::vector<double> fValues;
  std::vector<float> fSamples;
  std::vector<std::string> fNames;
  std::vector<std::pair<int, int>> fPairs;
  std::vector<TestPoint> fPoints;
  std::vector<std::vector<int>> fNested;
  TestPoint fOrigin;

  bool sameContent(TestRecord const& o) const {
    return fName == o.fName && fTitle == o.fTitle && fWeight == o.fWeight && fCount == o.fCount && fScale == o.fScale &&
           fFlag == o.fFlag && fBig == o.fBig && fLabel == o.fLabel && fValues == o.fValues && fSamples == o.fSamples &&
           fNames == o.fNames && fPairs == o.fPairs && fPoints == o.fPoints && fNested == o.fNested &&
           fOrigin == o.fOrigin;
  }

  ClassDef(TestRecord, 2)
};

// Adds an unordered map, which ROOT reads but JSROOT cannot decode (it skips
// unordered containers), hence a class of its own.
class TestRecordWithMap : public TestRecord {
public:
  std::unordered_map<std::string, double> fStrengths;
  std::map<int, std::string> fIndex;
  ClassDef(TestRecordWithMap, 1)
};

// A class that JSROOT can decode completely (no unordered containers).
class TestSummary : public TNamed {
public:
  double fSum = 0;
  std::vector<int> fBins;
  std::string fNote;
  int fMerges = 0;
  ClassDef(TestSummary, 1)
};

// A filled TestRecord with every member set.
TestRecord makeTestRecord();
TestRecordWithMap makeTestRecordWithMap();
