#pragma once
// THashList: a TList looked up by name (same file layout as TList).

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TList.h"

class THashList : public TList {
public:
  THashList() = default;

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTHashList; }
  TClass* IsA() const override;
  // The TList layout, under this class's name.
  void Streamer(TBuffer& b) override;
};
