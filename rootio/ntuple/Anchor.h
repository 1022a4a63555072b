#pragma once
// The anchor of an RNTuple in a ROOT file: a keyed object of class
// ROOT::RNTuple (version 2) holding the format version and where the header
// and footer envelopes are. Unlike the envelopes it is big-endian, and an
// XXH3 checksum of its fields follows it.

#include "rootio/interface/Rtypes.h"

#include <cstdint>

class TBuffer;
class TClass;

namespace rootio::ntuple {

struct Anchor {
  std::uint16_t fVersionEpoch = 1;
  std::uint16_t fVersionMajor = 0;
  std::uint16_t fVersionMinor = 0;
  std::uint16_t fVersionPatch = 0;
  std::uint64_t fSeekHeader = 0;
  std::uint64_t fNBytesHeader = 0;
  std::uint64_t fLenHeader = 0;
  std::uint64_t fSeekFooter = 0;
  std::uint64_t fNBytesFooter = 0;
  std::uint64_t fLenFooter = 0;
  // Largest RBlob key; bigger payloads are split over several keys.
  std::uint64_t fMaxKeySize = 0x40000000;

  ClassDefNV(Anchor, 2)
};

// How a payload larger than the anchor's Max Key Size is stored: in
// `count` RBlob keys, the first holding its first `firstBytes` bytes
// followed by the offsets (64 bit, little-endian) of the other keys' data,
// each of which holds the next Max Key Size bytes (the last what is left).
struct BlobChunks {
  std::uint64_t count = 1;
  std::uint64_t firstBytes = 0;
};
// Throws RootIOError when the offsets would not fit the first key.
BlobChunks blobChunks(std::uint64_t bytes, std::uint64_t maxKeySize);

// The class name of anchors.
inline constexpr char const* kAnchorClassName = "ROOT::RNTuple";

}  // namespace rootio::ntuple
