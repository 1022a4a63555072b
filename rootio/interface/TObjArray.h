#pragma once
// TObjArray: an array of object pointers; slots may be null.

#include "ClassVersions.h"
#include "TCollection.h"

class TObjArray : public TCollection {
public:
  TObjArray() = default;
  explicit TObjArray(Int_t capacity, Int_t lowerBound = 0);

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTObjArray; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  // Puts obj at slot `index`, growing the array with null slots as needed.
  void AddAt(TObject* obj, Int_t index);
  TObject* operator[](Int_t index) const { return At(index); }
  TObject* UncheckedAt(Int_t index) const { return fObjects[static_cast<std::size_t>(index)]; }
  // Number of slots up to the last non-null one.
  Int_t GetEntriesFast() const { return GetLast() + 1; }
  // Index of the last non-null slot, -1 when empty.
  Int_t GetLast() const;
  Int_t LowerBound() const { return fLowerBound; }

private:
  Int_t fLowerBound = 0;
};
