#include "Compression.h"

#include "RootIOError.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace rootio {
namespace {

using Algo = ROOT::RCompressionSetting::EAlgorithm;

void putLE24(char* p, std::size_t v) {
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>((v >> 8) & 0xff);
  p[2] = static_cast<char>((v >> 16) & 0xff);
}

std::size_t getLE24(const char* p) {
  auto b = [p](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(p[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16);
}

// Each compressor writes one block's payload into `dst` (capacity dstCap) and
// returns its size, or 0 when it does not fit.
std::size_t zlibBlock(int level, const char* src, std::size_t n, char* dst, std::size_t cap) {
  uLongf outLen = static_cast<uLongf>(cap);
  int rc = compress2(reinterpret_cast<Bytef*>(dst), &outLen, reinterpret_cast<const Bytef*>(src),
                     static_cast<uLong>(n), level);
  return rc == Z_OK ? static_cast<std::size_t>(outLen) : 0;
}

// The streaming encoder, as ROOT uses it: its block headers carry no size
// fields, which some readers' xz decoders do not accept.
std::size_t lzmaBlock(int level, const char* src, std::size_t n, char* dst, std::size_t cap) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&stream, static_cast<uint32_t>(level), LZMA_CHECK_CRC32) != LZMA_OK) return 0;
  stream.next_in = reinterpret_cast<const uint8_t*>(src);
  stream.avail_in = n;
  stream.next_out = reinterpret_cast<uint8_t*>(dst);
  stream.avail_out = cap;
  lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
  std::size_t produced = cap - stream.avail_out;
  lzma_end(&stream);
  return rc == LZMA_STREAM_END ? produced : 0;
}

std::size_t zstdBlock(int level, const char* src, std::size_t n, char* dst, std::size_t cap) {
  std::size_t rc = ZSTD_compress(dst, cap, src, n, 2 * level);
  return ZSTD_isError(rc) ? 0 : rc;
}

std::size_t lz4Block(int level, const char* src, std::size_t n, char* dst, std::size_t cap) {
  if (cap <= kLZ4ChecksumSize) return 0;
  char* body = dst + kLZ4ChecksumSize;
  int bodyCap = static_cast<int>(cap - kLZ4ChecksumSize);
  int rc = level >= 4 ? LZ4_compress_HC(src, body, static_cast<int>(n), bodyCap, level)
                      : LZ4_compress_default(src, body, static_cast<int>(n), bodyCap);
  if (rc <= 0) return 0;
  XXH64_canonical_t hash;
  XXH64_canonicalFromHash(&hash, XXH64(body, static_cast<std::size_t>(rc), 0));
  std::memcpy(dst, hash.digest, kLZ4ChecksumSize);
  return kLZ4ChecksumSize + static_cast<std::size_t>(rc);
}

struct BlockFormat {
  char tag[2];
  char method;
};

BlockFormat formatOf(int algorithm) {
  switch (algorithm) {
    case Algo::kZLIB: return {{'Z', 'L'}, 8};
    case Algo::kLZMA: return {{'X', 'Z'}, 0};
    case Algo::kLZ4: return {{'L', '4'}, static_cast<char>(LZ4_VERSION_MAJOR)};
    case Algo::kZSTD: return {{'Z', 'S'}, 1};
    default: throw RootIOError("unknown compression algorithm " + std::to_string(algorithm));
  }
}

void decompressBlock(const char* tag, const char* src, std::size_t n, char* dst, std::size_t expected) {
  std::string kind(tag, 2);
  if (kind == "ZL") {
    uLongf outLen = static_cast<uLongf>(expected);
    int rc = uncompress(reinterpret_cast<Bytef*>(dst), &outLen, reinterpret_cast<const Bytef*>(src),
                        static_cast<uLong>(n));
    if (rc != Z_OK || outLen != expected) throw RootIOError("corrupt zlib block");
  } else if (kind == "XZ") {
    uint64_t memlimit = UINT64_MAX;
    std::size_t inPos = 0, outPos = 0;
    lzma_ret rc = lzma_stream_buffer_decode(&memlimit, 0, nullptr, reinterpret_cast<const uint8_t*>(src), &inPos, n,
                                            reinterpret_cast<uint8_t*>(dst), &outPos, expected);
    if (rc != LZMA_OK || outPos != expected) throw RootIOError("corrupt LZMA block");
  } else if (kind == "ZS") {
    std::size_t rc = ZSTD_decompress(dst, expected, src, n);
    if (ZSTD_isError(rc) || rc != expected) throw RootIOError("corrupt ZSTD block");
  } else if (kind == "L4") {
    if (n < kLZ4ChecksumSize) throw RootIOError("LZ4 block shorter than its checksum");
    XXH64_canonical_t stored;
    std::memcpy(stored.digest, src, kLZ4ChecksumSize);
    const char* body = src + kLZ4ChecksumSize;
    std::size_t bodyLen = n - kLZ4ChecksumSize;
    if (XXH64_hashFromCanonical(&stored) != XXH64(body, bodyLen, 0)) throw RootIOError("LZ4 block checksum mismatch");
    int rc = LZ4_decompress_safe(body, dst, static_cast<int>(bodyLen), static_cast<int>(expected));
    if (rc < 0 || static_cast<std::size_t>(rc) != expected) throw RootIOError("corrupt LZ4 block");
  } else {
    throw RootIOError("unknown compression block type '" + kind + "'");
  }
}

}  // namespace

int compressionAlgorithm(int setting) {
  int algorithm = setting / 100;
  return algorithm == Algo::kUseGlobal ? static_cast<int>(Algo::kZLIB) : algorithm;
}

int compressionLevel(int setting) { return setting % 100; }

int effectiveCompression(int setting) {
  const int level = std::min(compressionLevel(setting), 9);
  return level <= 0 ? 0 : compressionAlgorithm(setting) * 100 + level;
}

bool compressInto(int setting, std::span<const char> in, std::vector<char>& out, std::size_t minimumSize) {
  const int level = compressionLevel(effectiveCompression(setting));
  if (level <= 0 || in.size() < minimumSize || in.empty()) return false;
  int algorithm = compressionAlgorithm(setting);
  BlockFormat format = formatOf(algorithm);
  auto compressor = algorithm == Algo::kZLIB   ? zlibBlock
                    : algorithm == Algo::kLZMA ? lzmaBlock
                    : algorithm == Algo::kLZ4  ? lz4Block
                                               : zstdBlock;
  const std::size_t start = out.size();
  // Stored data must be smaller than the input, so no block may use more.
  std::size_t budget = in.size() - 1;
  for (std::size_t offset = 0; offset < in.size(); offset += kMAXZIPBUF) {
    std::size_t n = std::min(kMAXZIPBUF, in.size() - offset);
    std::size_t used = out.size() - start;
    if (used + kCompressionHeaderSize >= budget) {
      out.resize(start);
      return false;
    }
    std::size_t cap = std::min(budget - used - kCompressionHeaderSize, kMAXZIPBUF);
    std::size_t header = out.size();
    out.resize(header + kCompressionHeaderSize + cap);
    std::size_t c = compressor(level, in.data() + offset, n, out.data() + header + kCompressionHeaderSize, cap);
    if (c == 0) {
      out.resize(start);
      return false;
    }
    char* h = out.data() + header;
    h[0] = format.tag[0];
    h[1] = format.tag[1];
    h[2] = format.method;
    putLE24(h + 3, c);
    putLE24(h + 6, n);
    out.resize(header + kCompressionHeaderSize + c);
  }
  return true;
}

std::vector<char> compress(int setting, std::span<const char> in, std::size_t minimumSize) {
  std::vector<char> out;
  if (!compressInto(setting, in, out, minimumSize)) out.assign(in.begin(), in.end());
  return out;
}

namespace {

// Checks a block header at `h` (with `left` stored bytes from it on) and
// returns its compressed and uncompressed sizes.
std::pair<std::size_t, std::size_t> blockSizes(const char* h, std::size_t left, std::size_t toFill) {
  if (left < kCompressionHeaderSize)
    throw RootIOError("compressed data ends before all its bytes were produced");
  std::size_t c = getLE24(h + 3);
  std::size_t u = getLE24(h + 6);
  if (c > left - kCompressionHeaderSize)
    throw RootIOError("compression block of " + std::to_string(c) + " bytes runs past the stored data");
  if (u == 0 || u > toFill)
    throw RootIOError("compression block claims " + std::to_string(u) + " bytes, more than the " +
                      std::to_string(toFill) + " left to fill");
  return {c, u};
}

}  // namespace

void decompress(std::span<const char> stored, std::span<char> out) {
  if (stored.size() >= out.size()) {
    // Raw data (records may carry spare bytes after it).
    std::copy(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    return;
  }
  std::size_t in = 0, done = 0;
  while (done < out.size()) {
    auto [c, u] = blockSizes(stored.data() + in, stored.size() - in, out.size() - done);
    decompressBlock(stored.data() + in, stored.data() + in + kCompressionHeaderSize, c, out.data() + done, u);
    in += kCompressionHeaderSize + c;
    done += u;
  }
}

void decompressAppend(std::span<const char> stored, std::size_t uncompressedSize, std::vector<char>& out) {
  const std::size_t base = out.size();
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
    decompressBlock(stored.data() + in, stored.data() + in + kCompressionHeaderSize, c, out.data() + done, u);
    in += kCompressionHeaderSize + c;
  }
}

void checkStoredForm(std::span<const char> stored, std::size_t uncompressedSize) {
  if (stored.size() == uncompressedSize) return;
  if (stored.size() > uncompressedSize)
    throw RootIOError(std::to_string(stored.size()) + " stored bytes for " + std::to_string(uncompressedSize) +
                      " data bytes");
  std::size_t in = 0, done = 0;
  while (done < uncompressedSize) {
    const char* block = stored.data() + in;
    auto [c, u] = blockSizes(block, stored.size() - in, uncompressedSize - done);
    const std::string kind(block, 2);
    if (kind == "L4") {
      if (c < kLZ4ChecksumSize) throw RootIOError("LZ4 block shorter than its checksum");
      XXH64_canonical_t sum;
      std::memcpy(sum.digest, block + kCompressionHeaderSize, kLZ4ChecksumSize);
      const char* body = block + kCompressionHeaderSize + kLZ4ChecksumSize;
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

std::vector<char> decompress(std::span<const char> stored, std::size_t uncompressedSize) {
  std::vector<char> out;
  decompressAppend(stored, uncompressedSize, out);
  return out;
}

}  // namespace rootio
