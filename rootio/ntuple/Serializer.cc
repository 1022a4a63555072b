/*
 * Turns values into the bytes of an envelope and back. Writer appends to one growing buffer and
 * fills in the size of a frame or envelope once its content is complete. Reader moves a position
 * through a span towards a current end; entering a frame pulls that end in, so reads inside it
 * cannot run into what follows. Frames nest, and each must be left with the outer end that its
 * entry returned. Bad input ends in an exception that names the envelope and the byte.
 */
#include "rootio/ntuple/Serializer.h"

#include <xxhash.h>

namespace rootio::ntuple {

namespace {
// Locator type of the large (64-bit size) locator, in the top byte with the
// sign bit that marks non-standard locators.
constexpr std::uint32_t kLargeLocatorType = 0x01;
// The 4-byte head plus 8 bytes each for size and offset: 20, which the large form records in its
// own head.
constexpr std::uint32_t kLargeLocatorSize = 4 + 16;
constexpr std::size_t kEnvelopeChecksumSize = 8;
}  // namespace

std::uint64_t xxh3(std::span<char const> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

void Writer::string(std::string const& s) {
  value(static_cast<std::uint32_t>(s.size()));
  bytes_.insert(bytes_.end(), s.begin(), s.end());
}

void Writer::locator(Locator const& l) {
  // Such sizes are non-negative as an int32, so the sign bit alone tells the two forms apart when
  // reading. The head of the large form comes out as 0x81000014.
  if (l.size < 0x80000000ULL) {
    value(static_cast<std::int32_t>(l.size));
    value(l.offset);
    return;
  }
  value(static_cast<std::uint32_t>(0x80000000U | (kLargeLocatorType << 24) | kLargeLocatorSize));
  value(l.size);
  value(l.offset);
}

void Writer::link(EnvelopeLink const& l) {
  value(l.length);
  locator(l.locator);
}

// The zero only reserves room for the size. The start is returned as an index because the buffer
// may move while the body grows.
std::size_t Writer::beginFrame(bool isList, std::uint32_t items) {
  const std::size_t start = bytes_.size();
  value(std::int64_t{0});
  if (isList) value(items);
  return start;
}

// The size includes its own 8 bytes and, for a list, the 4-byte count; the minus sign marks a
// list. Three one-byte items make 8 + 4 + 3 = 15 bytes, stored as -15.
void Writer::endFrame(std::size_t start, bool isList) {
  auto const size = static_cast<std::int64_t>(bytes_.size() - start);
  const std::int64_t stored = isList ? -size : size;
  std::memcpy(bytes_.data() + start, &stored, sizeof stored);
}

std::vector<char> Writer::finishEnvelope(EnvelopeType type) {
  const std::uint64_t length = bytes_.size() + kEnvelopeChecksumSize;
  // Fills the 8 bytes that envelope() reserved: type in the low 16 bits, full length above. A
  // header with 100 payload bytes has length 8 + 100 + 8 = 116. This must come before the hash,
  // which covers the head too.
  const std::uint64_t head = static_cast<std::uint64_t>(type) | (length << 16);
  std::memcpy(bytes_.data(), &head, sizeof head);
  value(xxh3(bytes_));
  return std::move(bytes_);
}

void Reader::fail(std::string const& why) const {
  throw RootIOError(what_ + ": " + why + " (at byte " + std::to_string(pos_) + ")");
}

void Reader::need(std::size_t n) const {
  // Compares with the bytes left rather than adding n to pos_, a sum that could wrap for a huge n.
  if (n > end_ - pos_)
    fail("truncated: " + std::to_string(n) + " bytes needed, " + std::to_string(end_ - pos_) + " left");
}

void Reader::string(std::string& s) {
  std::uint32_t n = 0;
  value(n);
  need(n);
  s.assign(bytes_.data() + pos_, n);
  pos_ += n;
}

void Reader::locator(Locator& l) {
  std::int32_t head = 0;
  const std::size_t start = pos_;
  value(head);
  if (head >= 0) {
    l.size = static_cast<std::uint64_t>(head);
    value(l.offset);
    return;
  }
  auto const bits = static_cast<std::uint32_t>(head);
  // Drops the sign bit: 0x81000014 gives type 1, and its low 16 bits give size 20.
  const std::uint32_t type = (bits >> 24) & 0x7F;
  if (type != kLargeLocatorType) fail("unknown locator type " + std::to_string(type));
  value(l.size);
  value(l.offset);
  // The locator says its own size; a longer one has more after what we know.
  const std::size_t size = bits & 0xFFFF;
  if (start + size > pos_) {
    need(start + size - pos_);
    pos_ = start + size;
  }
}

void Reader::link(EnvelopeLink& l) {
  value(l.length);
  locator(l.locator);
}

std::size_t Reader::enterFrame(bool isList, std::uint32_t* items) {
  const std::size_t start = pos_;
  std::int64_t size = 0;
  value(size);
  if ((size < 0) != isList)
    fail(isList ? "record frame where a list frame belongs" : "list frame where a record frame belongs");
  // Negated as unsigned, because the lowest int64 has no positive counterpart.
  const std::uint64_t magnitude = size < 0 ? 0 - static_cast<std::uint64_t>(size) : static_cast<std::uint64_t>(size);
  if (isList) value(*items);
  // The frame must cover the fields just read and stay inside the enclosing one, whose end is
  // still in end_.
  if (magnitude < pos_ - start || magnitude > end_ - start)
    fail("frame of " + std::to_string(magnitude) + " bytes in " + std::to_string(end_ - start) + " bytes");
  const std::size_t outer = end_;
  end_ = start + magnitude;
  return outer;
}

void Reader::leaveFrame(std::size_t outerEnd) {
  // Jumps to the frame's end, skipping whatever the body left unread.
  pos_ = end_;
  end_ = outerEnd;
}

Reader Reader::envelope(std::span<char const> bytes, EnvelopeType type, std::string what) {
  Reader r(bytes, std::move(what));
  // Refused first, so that the subtractions of the checksum size below cannot wrap.
  if (bytes.size() < 8 + kEnvelopeChecksumSize) r.fail("envelope of " + std::to_string(bytes.size()) + " bytes");
  std::uint64_t head = 0;
  r.value(head);
  if ((head & 0xFFFF) != static_cast<std::uint64_t>(type))
    r.fail("envelope type " + std::to_string(head & 0xFFFF) + ", expected " + std::to_string(static_cast<int>(type)));
  if ((head >> 16) != bytes.size())
    r.fail("envelope length " + std::to_string(head >> 16) + " but " + std::to_string(bytes.size()) + " bytes stored");
  std::uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + bytes.size() - kEnvelopeChecksumSize, sizeof stored);
  if (stored != xxh3(bytes.first(bytes.size() - kEnvelopeChecksumSize)))
    r.fail("checksum mismatch: the envelope is damaged");
  // Leaves the checksum outside the readable range; pos_ already stands behind the head.
  r.end_ = bytes.size() - kEnvelopeChecksumSize;
  return r;
}

}  // namespace rootio::ntuple
