/*
 * Reads and writes the fixed header at the end of a basket's key. Both directions use the same
 * field order, and both length computations rest on KeyHeader::lengthFor, so a change to the
 * header must be made in all of them together.
 */
#include "rootio/src/BasketRecord.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"

namespace rootio {

// A 2-byte version, four 4-byte integers and a 1-byte flag add up to kBasketHeaderBytes.
void BasketHeader::write(TBuffer& b) const { b << version << bufferSize << nevBufSize << nevBuf << last << flag; }

BasketHeader BasketHeader::read(KeyHeader const& key, std::span<char const> keyBytes) {
  if (key.className != "TBasket") throw RootIOError("record is a " + key.className + ", not a TBasket");
  // `at` is where the ordinary key fields end and the basket header begins; the header must fill
  // the key exactly up to keylen.
  const Int_t at = KeyHeader::lengthFor(key.className, key.name, key.title, key.isBig());
  if (at + kBasketHeaderBytes != key.keylen || keyBytes.size() < static_cast<std::size_t>(key.keylen))
    throw RootIOError("basket key is " + std::to_string(key.keylen) + " bytes, expected " +
                      std::to_string(at + kBasketHeaderBytes));
  TBuffer b(TBuffer::kRead, keyBytes.data() + at, kBasketHeaderBytes);
  BasketHeader h;
  b >> h.version >> h.bufferSize >> h.nevBufSize >> h.nevBuf >> h.last >> h.flag;
  return h;
}

Int_t basketKeyLength(std::string const& branch, std::string const& tree, bool bigKey) {
  return KeyHeader::lengthFor("TBasket", branch, tree, bigKey) + kBasketHeaderBytes;
}

}  // namespace rootio
