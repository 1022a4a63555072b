#include "BasketRecord.h"

#include "RootIOError.h"
#include "TBuffer.h"

namespace rootio {

void BasketHeader::write(TBuffer& b) const { b << version << bufferSize << nevBufSize << nevBuf << last << flag; }

BasketHeader BasketHeader::read(const KeyHeader& key, std::span<const char> keyBytes) {
  if (key.className != "TBasket") throw RootIOError("record is a " + key.className + ", not a TBasket");
  const Int_t at = KeyHeader::lengthFor(key.className, key.name, key.title, key.isBig());
  if (at + kBasketHeaderBytes != key.keylen || keyBytes.size() < static_cast<std::size_t>(key.keylen))
    throw RootIOError("basket key is " + std::to_string(key.keylen) + " bytes, expected " +
                      std::to_string(at + kBasketHeaderBytes));
  TBuffer b(TBuffer::kRead, keyBytes.data() + at, kBasketHeaderBytes);
  BasketHeader h;
  b >> h.version >> h.bufferSize >> h.nevBufSize >> h.nevBuf >> h.last >> h.flag;
  return h;
}

Int_t basketKeyLength(const std::string& branch, const std::string& tree, bool bigKey) {
  return KeyHeader::lengthFor("TBasket", branch, tree, bigKey) + kBasketHeaderBytes;
}

}  // namespace rootio
