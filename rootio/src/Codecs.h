#pragma once
// The four compression libraries behind ROOT's block format, one small class
// each. A codec keeps its library's contexts from block to block (allocating
// and setting them up costs more than a small basket's compression), so a
// codec serves one thread: codecFor and codecForTag hand out this thread's.

#include <cstddef>
#include <span>

namespace rootio {

class Codec {
public:
  virtual ~Codec() = default;

  // The block header's two-letter tag and method byte.
  virtual char const* tag() const = 0;
  virtual char method() const = 0;
  // Compresses `in` into `out`; returns the bytes written, or 0 when the
  // result does not fit into out.size() bytes.
  virtual std::size_t compress(int level, std::span<char const> in, std::span<char> out) = 0;
  // Expands `in` into exactly out.size() bytes; throws RootIOError when the
  // stream is corrupt or expands to another size.
  virtual void decompress(std::span<char const> in, std::span<char> out) = 0;
};

// This thread's codec of a ROOT algorithm number (1 ZLIB, 2 LZMA, 4 LZ4,
// 5 ZSTD); throws RootIOError for any other.
Codec& codecFor(int algorithm);
// This thread's codec of a block tag ("ZL", "XZ", "L4", "ZS"); throws
// RootIOError for an unknown one.
Codec& codecForTag(char const* tag);

}  // namespace rootio
