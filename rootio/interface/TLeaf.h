#pragma once
// TLeaf: the description of one value column of a branch (type, fixed length,
// optional counter leaf giving a variable length) and what the tree header
// records of its values (the largest counter value, the longest string).
// TLeafO/B/S/I/L/F/D/C are the per-type classes ROOT files name.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/LeafType.h"
#include "rootio/interface/TNamed.h"

class TBasket;
class TBranch;

class TLeaf : public TNamed {
public:
  TLeaf() = default;
  // A leaf of `branch` as described by its leaf list; `leafCount` is the
  // counter leaf of a variable-length leaf.
  TLeaf(TBranch* branch, rootio::LeafListSpec const& desc, TLeaf* leafCount);

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTLeaf; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  rootio::LeafType const& GetLeafType() const { return *fType; }
  char const* GetTypeName() const { return fType->typeName; }
  // Values per entry from the fixed dimensions.
  Int_t GetLen() const { return fLen; }
  // Bytes per value.
  Int_t GetLenType() const { return fLenType; }
  Int_t GetOffset() const { return fOffset; }
  Bool_t IsRange() const { return fIsRange; }
  Bool_t IsUnsigned() const { return fIsUnsigned; }
  TLeaf* GetLeafCount() const { return fLeafCount; }
  TBranch* GetBranch() const { return fBranch; }
  void SetBranch(TBranch* branch) { fBranch = branch; }
  // Marks a leaf used as the counter of another leaf.
  void SetRange(Bool_t range = kTRUE) { fIsRange = range; }
  // Largest value seen (counters) or the stored maximum (read leaves).
  Long64_t GetMaximum() const { return fMaximum; }
  Long64_t GetMinimum() const { return fMinimum; }
  // Widens what this leaf records of its values (the largest counter value,
  // the longest string) to cover `other`'s, whose entries were copied here.
  void IncludeRange(TLeaf const& other);
  void IncludeMaximum(Long64_t maximum);
  // Whether the header records the largest value: counters and strings.
  bool RecordsMaximum() const;

  // Appends the current entry of a /C leaf (its branch copies numbers
  // itself) and widens the recorded longest string.
  void FillString(TBasket& basket, char const* text);

protected:
  // Writes or reads this leaf as the class `cl` (a TLeafX), whose body is
  // the TLeaf part followed by fMinimum and fMaximum in the leaf's type.
  void StreamAs(TBuffer& b, TClass const* cl);

private:
  void StreamLimit(TBuffer& b, Long64_t& value);

  Int_t fLen = 1;
  Int_t fLenType = 4;
  Int_t fOffset = 0;
  Bool_t fIsRange = kFALSE;
  Bool_t fIsUnsigned = kFALSE;
  TLeaf* fLeafCount = nullptr;
  Long64_t fMinimum = 0;
  Long64_t fMaximum = 0;
  rootio::LeafType const* fType = rootio::findLeafType('F');
  TBranch* fBranch = nullptr;
};

// One class per stored type, as ROOT names them.
#define PELLIX_DECLARE_LEAF_CLASS(Name)                                        \
  class Name final : public TLeaf {                                            \
  public:                                                                      \
    using TLeaf::TLeaf;                                                        \
    static TClass* Class();                                                    \
    static Version_t Class_Version() { return rootio::versions::kTLeafTyped; } \
    TClass* IsA() const override;                                              \
    void Streamer(TBuffer& b) override { StreamAs(b, Class()); }               \
  };

PELLIX_DECLARE_LEAF_CLASS(TLeafO)
PELLIX_DECLARE_LEAF_CLASS(TLeafB)
PELLIX_DECLARE_LEAF_CLASS(TLeafS)
PELLIX_DECLARE_LEAF_CLASS(TLeafI)
PELLIX_DECLARE_LEAF_CLASS(TLeafL)
PELLIX_DECLARE_LEAF_CLASS(TLeafF)
PELLIX_DECLARE_LEAF_CLASS(TLeafD)
PELLIX_DECLARE_LEAF_CLASS(TLeafC)

#undef PELLIX_DECLARE_LEAF_CLASS

namespace rootio {
// A new leaf of the class its type needs (TLeafF for /F, ...).
TLeaf* makeLeaf(TBranch* branch, LeafListSpec const& desc, TLeaf* leafCount);
}  // namespace rootio
