/*
 * Turns byte runs into ROOT's chain of compressed blocks and back, using this thread's codecs. A
 * setting splits into an algorithm and a level, and compressInto writes each block as a nine-byte
 * header (tag, method byte, two three-byte sizes) followed by its payload. No flag records whether
 * data was compressed: a compressed form must be shorter than the data, so a stored length at or
 * above the data length means raw bytes. The readers step through the chain by header plus payload
 * size, and blockSizes vets each header before its block is used.
 */
#include "rootio/interface/Compression.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/src/Codecs.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace rootio {
namespace {

using Algo = ROOT::RCompressionSetting::EAlgorithm;

// Low byte first; bits above the 24th are dropped, so v must not exceed 16777215. 300 is stored as
// 44, 1, 0.
void putLE24(char* p, std::size_t v) {
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>((v >> 8) & 0xff);
  p[2] = static_cast<char>((v >> 16) & 0xff);
}

std::size_t getLE24(char const* p) {
  // Goes through unsigned char because a negative plain char would set the upper bits of the
  // result.
  auto b = [p](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(p[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16);
}

}  // namespace

int compressionAlgorithm(int setting) {
  int algorithm = setting / 100;
  // A setting below 100 names no algorithm and falls back to ZLIB: 5 gives 1, while 505 gives 5.
  return algorithm == Algo::kUseGlobal ? static_cast<int>(Algo::kZLIB) : algorithm;
}

int compressionLevel(int setting) { return setting % 100; }

int effectiveCompression(int setting) {
  // Levels above 9 are capped, so 512 becomes 509. A level of zero or less makes the whole setting
  // 0, meaning no compression.
  int const level = std::min(compressionLevel(setting), 9);
  return level <= 0 ? 0 : compressionAlgorithm(setting) * 100 + level;
}

bool compressInto(int setting, std::span<char const> in, std::vector<char>& out, std::size_t minimumSize) {
  int const level = compressionLevel(effectiveCompression(setting));
  // The empty test matters even when minimumSize is 0, because in.size() - 1 below would wrap
  // around.
  if (level <= 0 || in.size() < minimumSize || in.empty()) return false;
  Codec& codec = codecFor(compressionAlgorithm(setting));
  const std::size_t start = out.size();
  // Stored data must be smaller than the input, so no block may use more.
  std::size_t budget = in.size() - 1;
  for (std::size_t offset = 0; offset < in.size(); offset += kMAXZIPBUF) {
    std::size_t n = std::min(kMAXZIPBUF, in.size() - offset);
    std::size_t used = out.size() - start;
    // The header and at least one payload byte must still fit. For 100 input bytes the budget is
    // 99, so the first block gets at most 90 payload bytes.
    if (used + kCompressionHeaderSize >= budget) {
      // Drops the blocks already written but keeps what the caller had in `out` before the call.
      out.resize(start);
      return false;
    }
    std::size_t cap = std::min(budget - used - kCompressionHeaderSize, kMAXZIPBUF);
    std::size_t header = out.size();
    out.resize(header + kCompressionHeaderSize + cap);
    const std::size_t c =
        codec.compress(level, in.subspan(offset, n), {out.data() + header + kCompressionHeaderSize, cap});
    if (c == 0) {
      out.resize(start);
      return false;
    }
    // Taken after the resize, which may have moved the storage.
    char* h = out.data() + header;
    h[0] = codec.tag()[0];
    h[1] = codec.tag()[1];
    h[2] = codec.method();
    putLE24(h + 3, c);
    putLE24(h + 6, n);
    out.resize(header + kCompressionHeaderSize + c);
  }
  return true;
}

std::vector<char> compress(int setting, std::span<char const> in, std::size_t minimumSize) {
  std::vector<char> out;
  if (!compressInto(setting, in, out, minimumSize)) out.assign(in.begin(), in.end());
  return out;
}

namespace {

// Checks a block header at `h` (with `left` stored bytes from it on) and
// returns its compressed and uncompressed sizes.
std::pair<std::size_t, std::size_t> blockSizes(char const* h, std::size_t left, std::size_t toFill) {
  if (left < kCompressionHeaderSize) throw RootIOError("compressed data ends before all its bytes were produced");
  std::size_t c = getLE24(h + 3);
  std::size_t u = getLE24(h + 6);
  if (c > left - kCompressionHeaderSize)
    throw RootIOError("compression block of " + std::to_string(c) + " bytes runs past the stored data");
  // A zero size is refused because the callers' loops would make no progress on it.
  if (u == 0 || u > toFill)
    throw RootIOError("compression block claims " + std::to_string(u) + " bytes, more than the " +
                      std::to_string(toFill) + " left to fill");
  return {c, u};
}

}  // namespace

void decompress(std::span<char const> stored, std::span<char> out) {
  if (stored.size() >= out.size()) {
    // Raw data (records may carry spare bytes after it).
    std::copy(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    return;
  }
  std::size_t in = 0, done = 0;
  while (done < out.size()) {
    auto [c, u] = blockSizes(stored.data() + in, stored.size() - in, out.size() - done);
    codecForTag(stored.data() + in).decompress(stored.subspan(in + kCompressionHeaderSize, c), out.subspan(done, u));
    in += kCompressionHeaderSize + c;
    done += u;
  }
}

void decompressAppend(std::span<char const> stored, std::size_t uncompressedSize, std::vector<char>& out) {
  const std::size_t base = out.size();
  // Raw form: the growth is bounded by the bytes actually present, and a size of 0 appends
  // nothing.
  if (stored.size() >= uncompressedSize) {
    out.resize(base + uncompressedSize);
    decompress(stored, std::span<char>(out.data() + base, uncompressedSize));
    return;
  }
  // Grown block by block, so a lying size costs at most one block of memory.
  std::size_t in = 0;
  while (out.size() - base < uncompressedSize) {
    std::size_t done = out.size();
    auto [c, u] = blockSizes(stored.data() + in, stored.size() - in, uncompressedSize - (done - base));
    out.resize(done + u);
    codecForTag(stored.data() + in)
        .decompress(stored.subspan(in + kCompressionHeaderSize, c), std::span<char>(out.data() + done, u));
    in += kCompressionHeaderSize + c;
  }
}

// Walks the block chain without expanding it, so the cost is headers plus LZ4 checksums. It is
// stricter than decompress, which accepts spare bytes after the data.
void checkStoredForm(std::span<char const> stored, std::size_t uncompressedSize) {
  if (stored.size() == uncompressedSize) return;
  if (stored.size() > uncompressedSize)
    throw RootIOError(std::to_string(stored.size()) + " stored bytes for " + std::to_string(uncompressedSize) +
                      " data bytes");
  std::size_t in = 0, done = 0;
  while (done < uncompressedSize) {
    char const* block = stored.data() + in;
    auto [c, u] = blockSizes(block, stored.size() - in, uncompressedSize - done);
    const std::string kind(block, 2);
    if (kind == "L4") {
      // Keeps the body length, c - kLZ4ChecksumSize, from wrapping below zero.
      if (c < kLZ4ChecksumSize) throw RootIOError("LZ4 block shorter than its checksum");
      XXH64_canonical_t sum;
      std::memcpy(sum.digest, block + kCompressionHeaderSize, kLZ4ChecksumSize);
      char const* body = block + kCompressionHeaderSize + kLZ4ChecksumSize;
      // The stored hash is in xxHash's canonical big-endian form and covers the compressed body,
      // not the expanded data.
      if (XXH64_hashFromCanonical(&sum) != XXH64(body, c - kLZ4ChecksumSize, 0))
        throw RootIOError("LZ4 block checksum mismatch");
    } else if (kind != "ZL" && kind != "XZ" && kind != "ZS") {
      throw RootIOError("unknown compression block type '" + kind + "'");
    }
    in += kCompressionHeaderSize + c;
    done += u;
  }
  if (in != stored.size())
    throw RootIOError(std::to_string(stored.size() - in) + " stored bytes follow the last compression block");
}

std::vector<char> decompress(std::span<char const> stored, std::size_t uncompressedSize) {
  std::vector<char> out;
  decompressAppend(stored, uncompressedSize, out);
  return out;
}

}  // namespace rootio
