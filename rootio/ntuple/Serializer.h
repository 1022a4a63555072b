#pragma once
// The little-endian encoding of RNTuple envelopes: integers, strings, record
// and list frames, locators, envelope links and the envelopes themselves.
// Records are declared once (Records.h) as functions of an archive; the
// same declaration writes through Writer and reads through Reader.

#include "rootio/interface/RootIOError.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace rootio::ntuple {

// XXH3 (64 bit) of `bytes`, the checksum of envelopes, pages and the anchor.
std::uint64_t xxh3(std::span<char const> bytes);

// Where a block (page, envelope) is stored: its size on disk and its offset
// from the start of the file. Sizes of 2 GiB and more take the large form.
struct Locator {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool operator==(Locator const&) const = default;
};

// An envelope's uncompressed length and where it is.
struct EnvelopeLink {
  std::uint64_t length = 0;
  Locator locator;
};

enum class EnvelopeType : std::uint16_t { Header = 1, Footer = 2, PageList = 3 };

class Writer {
public:
  static constexpr bool kReading = false;

  template <class T>
  requires std::is_arithmetic_v<T>
  void value(T const& v) {
    char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the machine is little-endian, as the format
    bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
  }
  void string(std::string const& s);
  void locator(Locator const& l);
  void link(EnvelopeLink const& l);
  // A record frame around what `body` writes.
  template <class F>
  void record(F&& body) {
    const std::size_t start = beginFrame(false, 0);
    body();
    endFrame(start, false);
  }
  // A list frame of `items`, `item(element)` writing each, then what
  // `tail` writes inside the same frame.
  template <class V, class F, class T = void (*)()>
  void list(
      V& items, F&& item, T&& tail = [] {}) {
    const std::size_t start = beginFrame(true, static_cast<std::uint32_t>(items.size()));
    for (auto& element : items) item(element);
    tail();
    endFrame(start, true);
  }

  // An envelope of `type` around what `body` writes, with its checksum.
  template <class F>
  static std::vector<char> envelope(EnvelopeType type, F&& body) {
    Writer w;
    w.value(std::uint64_t{0});
    body(w);
    return w.finishEnvelope(type);
  }

  std::vector<char>& bytes() { return bytes_; }

private:
  std::size_t beginFrame(bool isList, std::uint32_t items);
  void endFrame(std::size_t start, bool isList);
  std::vector<char> finishEnvelope(EnvelopeType type);
  std::vector<char> bytes_;
};

class Reader {
public:
  static constexpr bool kReading = true;

  // `what` names the envelope in error messages.
  Reader(std::span<char const> bytes, std::string what) : bytes_(bytes), end_(bytes.size()), what_(std::move(what)) {}

  template <class T>
  requires std::is_arithmetic_v<T>
  void value(T& v) {
    need(sizeof(T));
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
  }
  void string(std::string& s);
  void locator(Locator& l);
  void link(EnvelopeLink& l);
  template <class F>
  void record(F&& body) {
    const std::size_t outer = enterFrame(false, nullptr);
    body();
    leaveFrame(outer);
  }
  template <class V, class F, class T = void (*)()>
  void list(
      V& items, F&& item, T&& tail = [] {}) {
    std::uint32_t n = 0;
    const std::size_t outer = enterFrame(true, &n);
    // Every item takes at least one byte: a count beyond the frame is damage.
    if (n > end_ - pos_)
      fail("list of " + std::to_string(n) + " items in a frame of " + std::to_string(end_ - pos_) + " bytes");
    items.resize(n);
    for (auto& element : items) item(element);
    tail();
    leaveFrame(outer);
  }

  // Checks the envelope's type, length and checksum; returns a reader of its
  // payload. `bytes` is the whole uncompressed envelope.
  static Reader envelope(std::span<char const> bytes, EnvelopeType type, std::string what);

  std::size_t remaining() const { return end_ - pos_; }
  [[noreturn]] void fail(std::string const& why) const;

private:
  void need(std::size_t n) const;
  // Enters a frame; returns the end of the enclosing one.
  std::size_t enterFrame(bool isList, std::uint32_t* items);
  void leaveFrame(std::size_t outerEnd);

  std::span<char const> bytes_;
  std::size_t pos_ = 0;
  std::size_t end_;
  std::string what_;
};

}  // namespace rootio::ntuple
