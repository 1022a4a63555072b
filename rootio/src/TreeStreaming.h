#pragma once
// Pieces of the tree and branch records that are not objects of their own.

#include "rootio/interface/Rtypes.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TObject.h"

#include <initializer_list>
#include <vector>

class TBuffer;
class TCollection;

namespace rootio {

// The members a TTree record of an older version lacks: fFlushedBytes and
// fAutoFlush came with version 17, fDefaultEntryOffsetLen with 18, the
// cluster ranges with 19, the I/O features with 20.
struct TreeRecordLayout {
  bool flushedBytes = true;
  bool autoFlush = true;
  bool defaultEntryOffsetLen = true;
  bool clusterRanges = true;
  bool ioFeatures = true;
  // The layout of a record of `version` (kOldestTTree … kTTree).
  static TreeRecordLayout of(Version_t version);
};

// ROOT::TIOFeatures with no feature set (version 0 + checksum, one byte);
// reading skips whatever it holds.
void streamIOFeatures(TBuffer& b);

// Frees the elements a tree or branch record read fresh into its collections
// when a later part of the record fails; once kept, the record owns them.
class FreshElementsGuard {
public:
  explicit FreshElementsGuard(std::initializer_list<TCollection*> collections) : collections_(collections) {}
  FreshElementsGuard(FreshElementsGuard const&) = delete;
  FreshElementsGuard& operator=(FreshElementsGuard const&) = delete;
  ~FreshElementsGuard();
  void keep() { kept_ = true; }

private:
  std::vector<TCollection*> collections_;
  bool kept_ = false;
};

// A TBasket object found in a branch record (the ROOT class name it is read
// under), holding an embedded basket.
class EmbeddedBasketRecord : public TObject {
public:
  void Streamer(TBuffer& b) override;
  EmbeddedBasket content;
};

// True when every element of the collection was read fresh, none of them a
// back reference to an object some other record already holds.
bool allFreshlyRead(TCollection const& collection);

}  // namespace rootio
