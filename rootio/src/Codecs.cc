/*
 * Compresses and decompresses single blocks with zlib, LZMA, LZ4 or ZSTD behind the common Codec
 * interface. codecFor() selects by algorithm number, codecForTag() by the two characters that
 * identify a block's type. Both return objects that belong to the calling thread, so library state
 * is reused from block to block without locking. compress() returns the bytes written, or 0 if the
 * result does not fit the output. decompress() must be given an output of exactly the original
 * size and throws when the block does not fill it.
 */
#include "rootio/src/Codecs.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/Rtypes.h"

#define ZLIB_CONST
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace rootio {
namespace {

using Algo = ROOT::RCompressionSetting::EAlgorithm;

// zlib with the settings of compress2/uncompress; a reset stream writes the
// same bytes as a fresh one.
class ZlibCodec final : public Codec {
public:
  ZlibCodec() = default;
  // The streams point to state allocated by zlib; a copy would release the same state a second
  // time.
  ZlibCodec(ZlibCodec const&) = delete;
  ZlibCodec& operator=(ZlibCodec const&) = delete;
  ~ZlibCodec() override {
    if (deflateLevel_ > 0) deflateEnd(&deflater_);
    if (inflaterReady_) inflateEnd(&inflater_);
  }

  char const* tag() const override { return "ZL"; }
  char method() const override { return Z_DEFLATED; }

  std::size_t compress(int level, std::span<char const> in, std::span<char> out) override {
    // Levels must be above 0, since 0 marks a stream that is not set up. The stream is rebuilt
    // only when the level changes; otherwise a reset is enough.
    if (level != deflateLevel_) {
      if (deflateLevel_ > 0) deflateEnd(&deflater_);
      // Marked as not set up before trying again: if deflateInit fails, neither the destructor nor
      // the next call ends the stream a second time.
      deflateLevel_ = 0;
      // Zeroed allocator fields make zlib use its default allocator.
      deflater_ = z_stream{};
      if (deflateInit(&deflater_, level) != Z_OK) throw RootIOError("cannot set up zlib compression");
      deflateLevel_ = level;
    } else if (deflateReset(&deflater_) != Z_OK) {
      throw RootIOError("cannot reset zlib compression");
    }
    deflater_.next_in = reinterpret_cast<Bytef const*>(in.data());
    // zlib counts in uInt, so the sizes of a block and its output must fit that type.
    deflater_.avail_in = static_cast<uInt>(in.size());
    deflater_.next_out = reinterpret_cast<Bytef*>(out.data());
    deflater_.avail_out = static_cast<uInt>(out.size());
    // All input and all output space are given at once, so one call either finishes the stream or
    // runs out of room. A stream left unfinished is cleared by the reset or rebuild of the next
    // call.
    int const rc = deflate(&deflater_, Z_FINISH);
    if (rc == Z_STREAM_END) return static_cast<std::size_t>(deflater_.total_out);
    if (rc == Z_OK || rc == Z_BUF_ERROR) return 0;  // out of room
    throw RootIOError("zlib compression failed (code " + std::to_string(rc) + ")");
  }

  void decompress(std::span<char const> in, std::span<char> out) override {
    if (!inflaterReady_) {
      inflater_ = z_stream{};
      if (inflateInit(&inflater_) != Z_OK) throw RootIOError("cannot set up zlib decompression");
      inflaterReady_ = true;
    } else if (inflateReset(&inflater_) != Z_OK) {
      throw RootIOError("cannot reset zlib decompression");
    }
    inflater_.next_in = reinterpret_cast<Bytef const*>(in.data());
    inflater_.avail_in = static_cast<uInt>(in.size());
    inflater_.next_out = reinterpret_cast<Bytef*>(out.data());
    inflater_.avail_out = static_cast<uInt>(out.size());
    int const rc = inflate(&inflater_, Z_FINISH);
    // The stream end also means that zlib's own checksum matched. The size test catches a valid
    // stream that holds fewer bytes than expected; one that holds more never reaches its end.
    if (rc != Z_STREAM_END || inflater_.total_out != out.size()) throw RootIOError("corrupt zlib block");
  }

private:
  z_stream deflater_{};
  int deflateLevel_ = 0;  // 0: not set up
  z_stream inflater_{};
  bool inflaterReady_ = false;
};

// A standard xz stream (CRC32 check) with one LZMA2 filter, as the streaming
// encoder writes it: its block headers carry no size fields, which some
// readers' xz decoders do not accept.
class LzmaCodec final : public Codec {
public:
  LzmaCodec() = default;
  LzmaCodec(LzmaCodec const&) = delete;
  LzmaCodec& operator=(LzmaCodec const&) = delete;
  ~LzmaCodec() override {
    // lzma_end accepts a stream that was only initialised, so no flags are needed to tell what has
    // been used.
    lzma_end(&encoder_);
    lzma_end(&decoder_);
  }

  char const* tag() const override { return "XZ"; }
  char method() const override { return 0; }

  std::size_t compress(int level, std::span<char const> in, std::span<char> out) override {
    lzma_options_lzma options;
    // Returns true on failure, here for a level without a preset.
    if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(level)))
      throw RootIOError("no LZMA preset for level " + std::to_string(level));
    options.dict_size = dictionaryFor(in.size(), options.dict_size);
    // The filter chain ends at the LZMA_VLI_UNKNOWN entry. It points to `options`, which therefore
    // has to stay alive during the setup.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Set up again on the same stream: liblzma keeps its buffers when their
    // sizes stay the same.
    const lzma_ret setup = lzma_stream_encoder(&encoder_, filters, LZMA_CHECK_CRC32);
    if (setup != LZMA_OK) throw RootIOError("cannot set up LZMA compression (code " + std::to_string(setup) + ")");
    encoder_.next_in = reinterpret_cast<std::uint8_t const*>(in.data());
    encoder_.avail_in = in.size();
    encoder_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    encoder_.avail_out = out.size();
    const lzma_ret rc = lzma_code(&encoder_, LZMA_FINISH);
    // The space left over tells how much was written; encoder_'s own totals are not needed.
    if (rc == LZMA_STREAM_END) return out.size() - encoder_.avail_out;
    if (rc == LZMA_OK || rc == LZMA_BUF_ERROR) return 0;  // out of room
    throw RootIOError("LZMA compression failed (code " + std::to_string(rc) + ")");
  }

  void decompress(std::span<char const> in, std::span<char> out) override {
    // UINT64_MAX lifts the decoder's memory limit, so a stream is not refused for its dictionary
    // size.
    if (lzma_stream_decoder(&decoder_, UINT64_MAX, 0) != LZMA_OK) throw RootIOError("cannot set up LZMA decompression");
    decoder_.next_in = reinterpret_cast<std::uint8_t const*>(in.data());
    decoder_.avail_in = in.size();
    decoder_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    decoder_.avail_out = out.size();
    // Space left in the output means the block held less than its recorded size.
    if (lzma_code(&decoder_, LZMA_FINISH) != LZMA_STREAM_END || decoder_.avail_out != 0)
      throw RootIOError("corrupt LZMA block");
  }

private:
  // A match never reaches further back than the block's start, so a
  // dictionary larger than the block only costs setting up its hash tables.
  // Powers of two keep the encoder's buffers reusable from block to block.
  static std::uint32_t dictionaryFor(std::size_t blockSize, std::uint32_t presetSize) {
    // A block of 100,000 bytes gets 131,072, one of 3,000 bytes the library's minimum of 4,096.
    // The preset stays the upper limit, so a larger block uses the preset's dictionary, and the
    // result fits 32 bits.
    auto const wanted = std::bit_ceil(std::max<std::size_t>(blockSize, LZMA_DICT_SIZE_MIN));
    return static_cast<std::uint32_t>(std::min<std::size_t>(wanted, presetSize));
  }

  lzma_stream encoder_ = LZMA_STREAM_INIT;
  lzma_stream decoder_ = LZMA_STREAM_INIT;
};

// LZ4 (levels below 4) or LZ4 HC, the compressed data preceded by the XXH64
// of it; the compressors' states are kept and re-initialised by the library.
class Lz4Codec final : public Codec {
public:
  char const* tag() const override { return "L4"; }
  // Follows the major version of the LZ4 library this is built with.
  char method() const override { return static_cast<char>(LZ4_VERSION_MAJOR); }

  std::size_t compress(int level, std::span<char const> in, std::span<char> out) override {
    // Without room for more than the checksum nothing can be stored; returning here also keeps the
    // subtraction below from wrapping.
    if (out.size() <= kLZ4ChecksumSize) return 0;
    char* body = out.data() + kLZ4ChecksumSize;
    // LZ4 takes its sizes as int, so block and output must stay below 2 GiB.
    int const size = static_cast<int>(in.size());
    int const room = static_cast<int>(out.size() - kLZ4ChecksumSize);
    // The fast compressor runs with acceleration 1 whatever the level, so levels below 4 give
    // identical output.
    int const rc =
        level >= 4
            ? LZ4_compress_HC_extStateHC(state(hcState_, LZ4_sizeofStateHC()), in.data(), body, size, room, level)
            : LZ4_compress_fast_extState(state(fastState_, LZ4_sizeofState()), in.data(), body, size, room, 1);
    // LZ4 reports a lack of room as 0, with no separate error code, so a result that is not
    // positive counts as not fitting.
    if (rc <= 0) return 0;
    XXH64_canonical_t hash;
    // The canonical form has a fixed byte order, so the stored checksum does not depend on the
    // machine. It covers the compressed bytes, and its seed 0 must match the one in decompress().
    XXH64_canonicalFromHash(&hash, XXH64(body, static_cast<std::size_t>(rc), 0));
    std::memcpy(out.data(), hash.digest, kLZ4ChecksumSize);
    return kLZ4ChecksumSize + static_cast<std::size_t>(rc);
  }

  void decompress(std::span<char const> in, std::span<char> out) override {
    if (in.size() < kLZ4ChecksumSize) throw RootIOError("LZ4 block shorter than its checksum");
    XXH64_canonical_t stored;
    std::memcpy(stored.digest, in.data(), kLZ4ChecksumSize);
    char const* body = in.data() + kLZ4ChecksumSize;
    const std::size_t bodySize = in.size() - kLZ4ChecksumSize;
    // Checked before decoding, so damaged input is reported as such and never reaches the decoder.
    if (XXH64_hashFromCanonical(&stored) != XXH64(body, bodySize, 0)) throw RootIOError("LZ4 block checksum mismatch");
    int const rc = LZ4_decompress_safe(body, out.data(), static_cast<int>(bodySize), static_cast<int>(out.size()));
    // A negative result is a malformed block; a smaller count than the output size is a block that
    // decodes to too little.
    if (rc < 0 || static_cast<std::size_t>(rc) != out.size()) throw RootIOError("corrupt LZ4 block");
  }

private:
  using State = std::unique_ptr<std::max_align_t[]>;
  // Allocates on first use, so a thread that needs only one compressor pays for one state. The
  // element type provides the alignment, and the extra element makes up for the division rounding
  // down: with 32-byte elements, 100 bytes take 3 + 1 = 4 elements.
  static void* state(State& s, int bytes) {
    if (!s)
      s = std::make_unique_for_overwrite<std::max_align_t[]>(
          static_cast<std::size_t>(bytes) / sizeof(std::max_align_t) + 1);
    return s.get();
  }

  State hcState_;
  State fastState_;
};

// ZSTD at twice ROOT's level, as ROOT maps it. Each frame carries zstd's
// content checksum, which decompressing verifies: damaged bytes fail instead
// of decoding into other values.
class ZstdCodec final : public Codec {
public:
  ZstdCodec() = default;
  ZstdCodec(ZstdCodec const&) = delete;
  ZstdCodec& operator=(ZstdCodec const&) = delete;
  ~ZstdCodec() override {
    // Both functions accept null, so a codec used in one direction only needs no test here.
    ZSTD_freeCCtx(compressor_);
    ZSTD_freeDCtx(decompressor_);
  }

  char const* tag() const override { return "ZS"; }
  char method() const override { return 1; }

  std::size_t compress(int level, std::span<char const> in, std::span<char> out) override {
    if (!compressor_ && !(compressor_ = ZSTD_createCCtx())) throw RootIOError("cannot set up ZSTD compression");
    // A block that did not fit leaves the context inside a frame.
    std::size_t rc = ZSTD_CCtx_reset(compressor_, ZSTD_reset_session_only);
    // Each step runs only if the one before succeeded, so rc ends as the first error or the
    // compressed size. The level is set for every block because it may differ from the last one; 5
    // becomes 10.
    if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(compressor_, ZSTD_c_compressionLevel, 2 * level);
    if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(compressor_, ZSTD_c_checksumFlag, 1);
    if (!ZSTD_isError(rc)) rc = ZSTD_compress2(compressor_, out.data(), out.size(), in.data(), in.size());
    if (!ZSTD_isError(rc)) return rc;
    // Only a lack of room becomes 0; other errors are real failures and throw.
    if (ZSTD_getErrorCode(rc) == ZSTD_error_dstSize_tooSmall) return 0;
    throw RootIOError(std::string("ZSTD compression failed: ") + ZSTD_getErrorName(rc));
  }

  void decompress(std::span<char const> in, std::span<char> out) override {
    if (!decompressor_ && !(decompressor_ = ZSTD_createDCtx())) throw RootIOError("cannot set up ZSTD decompression");
    const std::size_t rc = ZSTD_decompressDCtx(decompressor_, out.data(), out.size(), in.data(), in.size());
    if (ZSTD_isError(rc) || rc != out.size()) throw RootIOError("corrupt ZSTD block");
  }

private:
  ZSTD_CCtx* compressor_ = nullptr;
  ZSTD_DCtx* decompressor_ = nullptr;
};

// One of each codec per thread, made on first use.
struct ThreadCodecs {
  // Empty until made() fills them. Each slot belongs to one codec class, and the codecs end with
  // their thread.
  std::unique_ptr<Codec> zlib, lzma, lz4, zstd;
};

template <class C>
Codec& made(std::unique_ptr<Codec>& slot) {
  if (!slot) slot = std::make_unique<C>();
  return *slot;
}

// The candidates codecForTag() tries, in this order. An algorithm added to codecFor() must be
// added here too, or its blocks cannot be recognised by tag.
constexpr int kAlgorithms[] = {Algo::kZLIB, Algo::kLZMA, Algo::kLZ4, Algo::kZSTD};

}  // namespace

Codec& codecFor(int algorithm) {
  // The returned reference is valid only while this thread lives and must not be handed to
  // another, since the codecs change their state without locks.
  thread_local ThreadCodecs codecs;
  switch (algorithm) {
    case Algo::kZLIB: return made<ZlibCodec>(codecs.zlib);
    case Algo::kLZMA: return made<LzmaCodec>(codecs.lzma);
    case Algo::kLZ4: return made<Lz4Codec>(codecs.lz4);
    case Algo::kZSTD: return made<ZstdCodec>(codecs.zstd);
    default: throw RootIOError("unknown compression algorithm " + std::to_string(algorithm));
  }
}

// Compares exactly two characters, so `tag` may point into a block header without a terminating
// zero. Each candidate tried is created if needed: a first lookup of "ZS" makes all four objects,
// but the libraries' states are still set up only on use.
Codec& codecForTag(char const* tag) {
  for (int algorithm : kAlgorithms) {
    Codec& codec = codecFor(algorithm);
    if (std::memcmp(codec.tag(), tag, 2) == 0) return codec;
  }
  throw RootIOError("unknown compression block type '" + std::string(tag, 2) + "'");
}

}  // namespace rootio
