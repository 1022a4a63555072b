#pragma once
// The first bytes of a file: where its records begin and end, where the free
// segments and the StreamerInfo record are, and its compression and UUID.
// Its layout is declared once, in fields(), which both reading and writing
// walk; a large file stores the version plus 1000000 and 64-bit seeks.

#include "ClassVersions.h"
#include "Rtypes.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace rootio {

struct FileHeader {
  static constexpr Int_t kLargeVersionOffset = 1000000;

  bool large = false;  // 64-bit seeks
  Int_t version = 0;   // without the large-file offset
  Long64_t begin = 0;
  Long64_t end = 0;
  Long64_t seekFree = 0;
  Int_t nbytesFree = 0;
  Int_t nfree = 0;
  Int_t nbytesName = 0;
  UChar_t units = 4;  // bytes per seek
  Int_t compress = 0;
  Long64_t seekInfo = 0;
  Int_t nbytesInfo = 0;
  Version_t uuidVersion = versions::kUuid;
  std::array<unsigned char, 16> uuid{};

  // The header padded to `begin` bytes.
  std::vector<char> encode() const;
  // Reads the fields from the first bytes of a file (at least 64); checks
  // only the magic. `context` names the file in errors.
  static FileHeader decode(std::span<const char> bytes, const std::string& context);

  // Visits every field in file order; `io` reads or writes them.
  template <class IO, class Header>
  static void fields(IO& io, Header& h) {
    io.magic("root");
    io.version(h.version, h.large);
    io.int32(h.begin);
    io.seek(h.end, h.large);
    io.seek(h.seekFree, h.large);
    io.int32(h.nbytesFree);
    io.int32(h.nfree);
    io.int32(h.nbytesName);
    io.uchar(h.units);
    io.int32(h.compress);
    io.seek(h.seekInfo, h.large);
    io.int32(h.nbytesInfo);
    io.int16(h.uuidVersion);
    io.bytes(h.uuid);
  }
};

}  // namespace rootio
