/*
 * Streams the anchor of an RNTuple and works out how a payload too big for one key is divided over
 * several. Reading and writing visit the fields through one shared list, and a checksum over their
 * streamed bytes follows the object. The class is described to the dictionary and registered
 * during static initialization, with a fixed class checksum.
 */
#include "rootio/ntuple/Anchor.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/ntuple/Serializer.h"

#include <utility>

namespace rootio::ntuple {
namespace {
// The fields in file order, for the streamer and the checksum alike.
template <class A, class B>
void anchorFields(A& anchor, B&& each) {
  each(anchor.fVersionEpoch);
  each(anchor.fVersionMajor);
  each(anchor.fVersionMinor);
  each(anchor.fVersionPatch);
  each(anchor.fSeekHeader);
  each(anchor.fNBytesHeader);
  each(anchor.fLenHeader);
  each(anchor.fSeekFooter);
  each(anchor.fNBytesFooter);
  each(anchor.fLenFooter);
  each(anchor.fMaxKeySize);
}
}  // namespace

BlobChunks blobChunks(std::uint64_t bytes, std::uint64_t maxKeySize) {
  if (bytes <= maxKeySize) return {1, bytes};
  constexpr std::uint64_t kOffsetBytes = 8;
  std::uint64_t count = (bytes + maxKeySize - 1) / maxKeySize;
  const std::uint64_t tail = bytes % maxKeySize;
  // The offsets take the room the last key leaves, or one key more.
  const std::uint64_t room = tail == 0 ? 0 : maxKeySize - tail;
  std::uint64_t offsets = (count - 1) * kOffsetBytes;
  if (offsets > room) {
    // One more key brings one more offset but also a whole key of room, so no second round is
    // needed. With keys of 100 bytes, 295 bytes fill 3 keys with 5 bytes free, too few for 16
    // bytes of offsets; 4 keys are used and the first holds 76 bytes of data.
    ++count;
    offsets += kOffsetBytes;
  }
  // The first key must keep room for at least one byte of data beside the offsets.
  if (offsets >= maxKeySize)
    throw RootIOError("a block of " + std::to_string(bytes) + " bytes needs " + std::to_string(count) +
                      " keys, more than the offsets a key of at most " + std::to_string(maxKeySize) + " bytes holds");
  return {count, maxKeySize - offsets};
}

char const* Anchor::Class_Name() { return kAnchorClassName; }

void Anchor::Streamer(TBuffer& b) {
  if (b.IsWriting()) {
    const UInt_t count = b.WriteVersion(Class(), kTRUE);
    // Kept as an offset, and turned into a pointer only after the fields are written, so it stays
    // valid if the buffer reallocates.
    const Int_t first = b.Length();
    anchorFields(*this, [&](auto const& v) { b << v; });
    const std::span<char const> fields(b.Buffer() + first, static_cast<std::size_t>(b.Length() - first));
    const std::uint64_t checksum = xxh3(fields);
    b.SetByteCount(count);
    // Written after the byte count is closed, so the count does not cover it; the reader likewise
    // checks the count before taking these eight bytes.
    b << checksum;
    return;
  }
  UInt_t start = 0, bcnt = 0;
  b.ReadVersion(&start, &bcnt, Class());
  const Int_t first = b.Length();
  anchorFields(*this, [&](auto& v) { b >> v; });
  const std::span<char const> fields(std::as_const(b).Buffer() + first, static_cast<std::size_t>(b.Length() - first));
  // Hashes the bytes as they stand in the buffer, not the decoded values, so the byte order of the
  // machine plays no part.
  const std::uint64_t computed = xxh3(fields);
  b.CheckByteCount(start, bcnt, Class());
  std::uint64_t stored = 0;
  b >> stored;
  if (stored != computed) throw RootIOError("RNTuple anchor: checksum mismatch: the anchor is damaged");
}

}  // namespace rootio::ntuple

template <>
struct rootio::Dictionary<rootio::ntuple::Anchor> {
  static void describe(rootio::ClassBuilder<rootio::ntuple::Anchor>& b) {
    using A = rootio::ntuple::Anchor;
    // The same fields in the same order as anchorFields; a change to one list needs the same
    // change in the other.
    b.member("fVersionEpoch", &A::fVersionEpoch)
        .member("fVersionMajor", &A::fVersionMajor)
        .member("fVersionMinor", &A::fVersionMinor)
        .member("fVersionPatch", &A::fVersionPatch)
        .member("fSeekHeader", &A::fSeekHeader)
        .member("fNBytesHeader", &A::fNBytesHeader)
        .member("fLenHeader", &A::fLenHeader)
        .member("fSeekFooter", &A::fSeekFooter)
        .member("fNBytesFooter", &A::fNBytesFooter)
        .member("fLenFooter", &A::fLenFooter)
        .member("fMaxKeySize", &A::fMaxKeySize);
  }
};

namespace {
// The checksum of the class as ROOT computes it for this layout.
constexpr UInt_t kAnchorClassChecksum = 1268915189;
TClass const* const anchorClass = rootio::ClassRegistrar<rootio::ntuple::Anchor>(rootio::ntuple::kAnchorClassName)
                                      .checksum(kAnchorClassChecksum)
                                      .get();
}  // namespace
