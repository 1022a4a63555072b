#pragma once
// ROOT's compression settings (algorithm * 100 + level) and its block format:
// each block is a 9-byte header ("ZL"/"XZ"/"L4"/"ZS", method byte, 24-bit
// little-endian compressed and uncompressed sizes; LZ4 adds an 8-byte XXH64
// of the block) followed by the library's own stream. Blocks hold at most
// kMAXZIPBUF input bytes.

#include "rootio/interface/Rtypes.h"

#include <cstddef>
#include <span>
#include <vector>

namespace ROOT {

struct RCompressionSetting {
  struct EAlgorithm {
    enum EValues { kUseGlobal = 0, kZLIB = 1, kLZMA = 2, kOldCompressionAlgo = 3, kLZ4 = 4, kZSTD = 5, kUndefined = 6 };
  };
  struct ELevel {
    enum EValues {
      kUseMin = 0,
      kUncompressed = 0,
      kDefaultZLIB = 1,
      kDefaultLZ4 = 4,
      kDefaultZSTD = 5,
      kDefaultOld = 6,
      kDefaultLZMA = 7,
      kUseMax = 9
    };
  };
  struct EDefaults {
    enum EValues {
      kUseGlobal = 0,
      kUseCompiledDefault = 101,
      kUseAnalysis = 404,
      kUseGeneralPurpose = 505,
      kUseSmallest = 207
    };
  };
};

// algorithm * 100 + level, ROOT's rule.
constexpr int CompressionSettings(RCompressionSetting::EAlgorithm::EValues algorithm, int level) {
  return static_cast<int>(algorithm) * 100 + level;
}

}  // namespace ROOT

namespace rootio {

constexpr std::size_t kMAXZIPBUF = 0xFFFFFF;
constexpr std::size_t kCompressionHeaderSize = 9;
constexpr std::size_t kLZ4ChecksumSize = 8;
// Keyed objects shorter than this stay uncompressed (ROOT's rule).
constexpr std::size_t kMinKeyCompressSize = 257;
// Baskets shorter than this stay uncompressed.
constexpr std::size_t kMinBasketCompressSize = 11;

// The algorithm of a setting; settings below 100 mean the global default (zlib).
int compressionAlgorithm(int setting);
int compressionLevel(int setting);
// The setting in one form per effect: 0 when nothing is compressed,
// algorithm * 100 + level otherwise (levels above 9 act as 9).
int effectiveCompression(int setting);

// Appends the compressed form of `in` to `out` and returns true; returns
// false, leaving `out` as it was, when the data must stay raw: level 0,
// fewer than `minimumSize` bytes, or compression that does not shrink it.
// Throws rootio::RootIOError for an unknown algorithm.
bool compressInto(int setting, std::span<char const> in, std::vector<char>& out,
                  std::size_t minimumSize = kMinBasketCompressSize);

// The bytes to store for `in`: its compressed form, or a copy of it when it
// stays raw (see compressInto).
std::vector<char> compress(int setting, std::span<char const> in, std::size_t minimumSize = kMinBasketCompressSize);

// Undoes compress: `stored` holds blocks that expand to exactly out.size()
// bytes (a record is compressed exactly when its stored size is smaller than
// its uncompressed size; raw data is copied, spare bytes after it ignored). Throws rootio::RootIOError when
// a block header, a size or the library's stream is inconsistent.
void decompress(std::span<char const> stored, std::span<char> out);
std::vector<char> decompress(std::span<char const> stored, std::size_t uncompressedSize);

// Checks, without decompressing, that `stored` is what compress makes of
// `uncompressedSize` bytes: the raw bytes themselves, or blocks of a known
// algorithm whose sizes add up exactly (and, for LZ4, whose checksums
// match). Throws rootio::RootIOError saying what is wrong.
void checkStoredForm(std::span<char const> stored, std::size_t uncompressedSize);
// Same, appending to `out`; memory grows with the data actually produced,
// so a lying uncompressed size cannot force a huge allocation.
void decompressAppend(std::span<char const> stored, std::size_t uncompressedSize, std::vector<char>& out);

}  // namespace rootio
