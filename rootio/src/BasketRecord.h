#pragma once
// The record of one basket: a key whose strings are the class "TBasket", the
// branch name and the tree name, followed by the basket's own header (part of
// the key, never compressed), then the entry data and, for variable-size
// entries, the entry-offset table (both compressed as a whole).

#include "ClassVersions.h"
#include "Rtypes.h"
#include "TKey.h"

#include <span>
#include <string>

class TBuffer;

namespace rootio {

constexpr Int_t kBasketHeaderBytes = 19;

struct BasketHeader {
  Version_t version = versions::kBasket;
  Int_t bufferSize = 0;
  Int_t nevBufSize = 0;  // bytes per entry, or the offset table's capacity
  Int_t nevBuf = 0;      // entries
  Int_t last = 0;        // key length + entry data bytes: where the offset table starts
  UChar_t flag = 0;

  void write(TBuffer& b) const;
  // The header of a basket record whose first `keylen` bytes (the key) are
  // `keyBytes`; checks the class and that the key has room for exactly it.
  static BasketHeader read(const KeyHeader& key, std::span<const char> keyBytes);
};

// Key length of a basket of `branch` in `tree`.
Int_t basketKeyLength(const std::string& branch, const std::string& tree, bool bigKey);

}  // namespace rootio
