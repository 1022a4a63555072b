// TBuffer's byte layout, bounds checks and object map; the compression
// block format of every algorithm.

#include "rootio/interface/Compression.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TObjString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <thread>

using rootio::RootIOError;

namespace {

// Copies just the bytes written so far, as unsigned values, so that a byte such as 0xFF compares
// equal to its literal and isn't read as -1.
std::vector<unsigned char> bytesOf(TBuffer const& b) {
  return {reinterpret_cast<unsigned char const*>(b.Buffer()),
          reinterpret_cast<unsigned char const*>(b.Buffer()) + b.Length()};
}

// The reader gets its own copy and starts at byte 0, including any space reserved at the front,
// which a test has to skip itself.
TBuffer reader(TBuffer const& written) {
  return TBuffer(TBuffer::kRead, std::vector<char>(written.Buffer(), written.Buffer() + written.Length()));
}

}  // namespace

TEST(Buffer, BasicValuesAreBigEndianAndRoundTrip) {
  TBuffer w(TBuffer::kWrite);
  w.WriteShort(-2);
  w.WriteInt(0x01020304);
  w.WriteLong64(-5000000000LL);
  w.WriteFloat(1.0f);
  w.WriteDouble(-2.5);
  w.WriteBool(true);
  // The cast selects the two-byte overload; the bare literal is an int and would take four bytes.
  w << static_cast<UShort_t>(0xBEEF);
  const std::vector<unsigned char> expected = {0xFF, 0xFE,                                      // short -2
                                               0x01, 0x02, 0x03, 0x04,                          // int
                                               0xFF, 0xFF, 0xFF, 0xFE, 0xD5, 0xFA, 0x0E, 0x00,  // -5e9
                                               0x3F, 0x80, 0x00, 0x00,                          // 1.0f
                                               0xC0, 0x04, 0,    0,    0,    0,    0,    0,     // -2.5
                                               0x01,                                            // true
                                               0xBE, 0xEF};
  EXPECT_EQ(bytesOf(w), expected);

  TBuffer r = reader(w);
  Short_t s;
  Int_t i;
  Long64_t l;
  Float_t f;
  Double_t d;
  Bool_t flag;
  UShort_t u;
  r >> s >> i >> l >> f >> d >> flag >> u;
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(l, -5000000000LL);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(d, -2.5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(u, 0xBEEF);
  // Reading back used exactly the 2 + 4 + 8 + 4 + 8 + 1 + 2 = 29 bytes written.
  EXPECT_EQ(r.Remaining(), 0u);
}

// Lengths up to 254 take one byte. The value 255 is a marker that a four-byte big-endian length
// follows, so 254 characters take 255 bytes in all, while 255 characters take 260.
TEST(Buffer, StringsUseTheShortAndLongLengthForms) {
  for (std::size_t n : {0u, 1u, 254u, 255u, 70000u}) {
    std::string s(n, 'q');
    TBuffer w(TBuffer::kWrite);
    w.WriteTString(s);
    auto bytes = bytesOf(w);
    if (n < 255) {
      ASSERT_EQ(bytes.size(), n + 1);
      EXPECT_EQ(bytes[0], n);
    } else {
      ASSERT_EQ(bytes.size(), n + 5);
      EXPECT_EQ(bytes[0], 255);
      EXPECT_EQ((bytes[1] << 24) | (bytes[2] << 16) | (bytes[3] << 8) | bytes[4], static_cast<int>(n));
    }
    TBuffer r = reader(w);
    EXPECT_EQ(r.ReadTString(), s);
  }
}

// WriteFastArray stores bare elements, so the reader must know the count and size its array
// beforehand. WriteArray stores the count first, and ReadArray sizes the vector from it. Reads
// must follow the order of the writes.
TEST(Buffer, FastArraysSwapEveryElement) {
  std::vector<double> d = {1.0, -0.5, 1e300, 0.0};
  std::vector<Short_t> s = {1, -1, 300};
  std::vector<Long64_t> l = {1, -1, 1LL << 40};
  TBuffer w(TBuffer::kWrite);
  w.WriteFastArray(d.data(), static_cast<Long64_t>(d.size()));
  w.WriteArray(s.data(), static_cast<Int_t>(s.size()));
  w.WriteFastArray(l.data(), static_cast<Long64_t>(l.size()));
  auto bytes = bytesOf(w);
  // Byte 8 is the first byte of the second double, which also shows that no count comes before the
  // array.
  EXPECT_EQ(bytes[8], 0xBF);  // -0.5 starts 0xBFE0...
  EXPECT_EQ(bytes[9], 0xE0);
  TBuffer r = reader(w);
  std::vector<double> d2(d.size());
  r.ReadFastArray(d2.data(), static_cast<Long64_t>(d2.size()));
  std::vector<Short_t> s2;
  EXPECT_EQ(r.ReadArray(s2), 3);
  std::vector<Long64_t> l2(l.size());
  r.ReadFastArray(l2.data(), static_cast<Long64_t>(l2.size()));
  EXPECT_EQ(d2, d);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(l2, l);
}

TEST(Buffer, ReadsNeverPassTheEnd) {
  TBuffer w(TBuffer::kWrite);
  // Read as an array of doubles, this count asks for about 16 GiB. It has to be checked against
  // the remaining bytes before the vector grows, which is why the vector must still be empty after
  // the exception.
  w.WriteInt(0x7FFFFFFF);  // a huge array count with no data behind it
  w.WriteShort(1);
  {
    TBuffer r = reader(w);
    std::vector<double> v;
    EXPECT_THROW(r.ReadArray(v), RootIOError);
    EXPECT_TRUE(v.empty());
  }
  {
    TBuffer r = reader(w);
    Long64_t x;
    Int_t i;
    r.ReadInt(i);
    // Two of the six bytes remain after the int, while a Long64_t needs eight.
    EXPECT_THROW(r.ReadLong64(x), RootIOError);
  }
  {
    TBuffer r = reader(w);  // a long-form string claiming more bytes than exist
    // The length bytes 0, 0, 1, 0 mean 256 characters, but a single one follows.
    std::vector<char> data = {static_cast<char>(255), 0, 0, 1, 0, 'a'};
    TBuffer s(TBuffer::kRead, data);
    EXPECT_THROW(s.ReadTString(), RootIOError);
  }
  {
    TBuffer r = reader(w);
    // The context text has to reach the error message, so that a failed read can be traced to its
    // file and key.
    r.SetContext("f.root: key 'x'");
    try {
      double d[4];
      r.ReadFastArray(d, 4);
      FAIL() << "expected an exception";
    } catch (RootIOError const& e) {
      EXPECT_NE(std::string(e.what()).find("f.root: key 'x'"), std::string::npos) << e.what();
    }
  }
}

TEST(Buffer, ByteCountsWrapVersionAndBodyAndAreChecked) {
  TBuffer w(TBuffer::kWrite);
  UInt_t pos = w.WriteVersion(static_cast<Version_t>(5), kTRUE);
  w.WriteInt(7);
  w.SetByteCount(pos);
  // The first word is the flag 0x40000000 combined with the count 6: two bytes of version and four
  // of the int. The count word doesn't include itself.
  EXPECT_EQ(bytesOf(w), (std::vector<unsigned char>{0x40, 0, 0, 6, 0, 5, 0, 0, 0, 7}));

  TBuffer r = reader(w);
  UInt_t start = 0, count = 0;
  EXPECT_EQ(r.ReadVersion(&start, &count), 5);
  // The start is the position just after the count word, so the object must end at 4 + 6 = 10.
  // Having read the version and one short, the reader stands at 8, and CheckByteCount must throw.
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(count, 6u);
  Short_t half;
  r.ReadShort(half);  // reads too little
  try {
    r.CheckByteCount(start, count, "TThing");
    FAIL() << "expected an exception";
  } catch (RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("TThing"), std::string::npos) << e.what();
  }

  // The count is 0x50, or 80 bytes, while two follow. ReadVersion must reject it at once and not
  // leave it to the later count check.
  std::vector<char> lying = {0x40, 0, 0, 0x50, 0, 5};  // byte count beyond the data
  TBuffer l(TBuffer::kRead, lying);
  EXPECT_THROW(l.ReadVersion(&start, &count), RootIOError);
}

// The same object is added twice to get all three ways of writing a pointer: the first has a new
// class tag with the class name, the second refers back to that tag, and the third refers back to
// the whole object.
TEST(Buffer, PointersUseClassTagsAndBackReferences) {
  TObjString a("a"), b("b");
  TList list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);
  TBuffer w(TBuffer::kWrite);
  w.Reserve(10);  // stands for a key header: map positions count from the key's start
  list.Streamer(w);
  auto bytes = bytesOf(w);
  auto word = [&](std::size_t at) {
    return static_cast<UInt_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
  };
  // TList: BC, version, TObject (10), name "", count -> first element at 10 + 4 + 2 + 10 + 1 + 4.
  const std::size_t first = 31;
  // An element starts with its byte count, so the class tag is four bytes in, with the
  // null-terminated class name after it.
  EXPECT_EQ(word(first + 4), TBuffer::kNewClassTag);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(&bytes[first + 8])), "TObjString");
  // The count excludes its own four bytes and carries a flag bit, which has to be masked off
  // before adding.
  const std::size_t firstEnd = first + 4 + (word(first) & ~TBuffer::kByteCountMask);
  const std::size_t second = firstEnd + 1;  // after the option string
  // The class reference holds the position of the first element's tag, 31 + 4 = 35, plus
  // kMapOffset, marked by kClassMask.
  EXPECT_EQ(word(second + 4), TBuffer::kClassMask | (first + 4 + TBuffer::kMapOffset));
  const std::size_t secondEnd = second + 4 + (word(second) & ~TBuffer::kByteCountMask);
  // A repeated object is one word: the position of its first copy plus kMapOffset, with no byte
  // count and no class.
  EXPECT_EQ(word(secondEnd + 1), first + TBuffer::kMapOffset);

  TBuffer r = reader(w);
  // Skips the reserved space, so that positions count from the same origin as when writing.
  // Otherwise the back references would miss their targets.
  r.SetBufferOffset(10);
  TList back;
  back.Streamer(r);
  ASSERT_EQ(back.GetSize(), 3);
  // Compares pointers, not contents: reading must restore the sharing. It is also why two objects
  // are deleted below and not three, as deleting element 2 would free the first one twice.
  EXPECT_EQ(back.At(0), back.At(2));
  EXPECT_EQ(static_cast<TObjString*>(back.At(1))->GetString(), "b");
  delete back.At(0);
  delete back.At(1);
}

TEST(Buffer, UnknownClassTagsAreErrors) {
  TBuffer w(TBuffer::kWrite);
  UInt_t pos = w.ReserveByteCount();
  w.WriteUInt(TBuffer::kNewClassTag);
  w.WriteCString("NoSuchClass");
  w.SetByteCount(pos);
  TBuffer r = reader(w);
  try {
    r.ReadObject();
    FAIL() << "expected an exception";
  } catch (RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchClass"), std::string::npos) << e.what();
  }
  TBuffer w2(TBuffer::kWrite);
  // The value has neither the byte count flag nor the class mask, so it is taken as a reference to
  // an object at that position, where none was read.
  w2.WriteUInt(1234);  // a reference to nothing
  TBuffer r2 = reader(w2);
  EXPECT_THROW(r2.ReadObject(), RootIOError);
}

// --- compression -----------------------------------------------------------------

namespace {

// Repeats a 15-character text, shifted by 0, 1 or 2 code points in turn for every 4096 bytes. At i
// = 4096 the text index is 1, so 'e' is stored as 'f'. The data shrinks well without being one
// plain repetition.
std::vector<char> compressible(std::size_t n) {
  std::vector<char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>("pellix columns "[i % 15] + (i / 4096) % 3);
  return v;
}

// The fixed seed gives the same bytes on each run, so whether they shrink doesn't vary between
// runs.
std::vector<char> randomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::vector<char> v(n);
  for (auto& c : v) c = static_cast<char>(gen());
  return v;
}

}  // namespace

TEST(Compression, EveryAlgorithmWritesRootBlocksThatRoundTrip) {
  struct Case {
    int setting;
    char const* tag;
    unsigned char method;
  };
  // A setting is the algorithm times 100 plus the level. The plain 9 has no algorithm part and
  // must give the same tag and method as 101.
  for (Case c : {Case{101, "ZL", 8}, Case{9, "ZL", 8}, Case{207, "XZ", 0}, Case{404, "L4", 1}, Case{401, "L4", 1},
                 Case{505, "ZS", 1}}) {
    SCOPED_TRACE(c.setting);
    auto in = compressible(100000);
    std::vector<char> out;
    ASSERT_TRUE(rootio::compressInto(c.setting, in, out));
    ASSERT_GT(out.size(), 9u);
    EXPECT_LT(out.size(), in.size());
    EXPECT_EQ(std::string(out.data(), 2), c.tag);
    EXPECT_EQ(static_cast<unsigned char>(out[2]), c.method);
    // Sizes in the block header are three bytes, lowest first: 100000 is stored as A0 86 01. The
    // casts to unsigned char keep bytes above 0x7F from being sign-extended.
    auto le24 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(out[at])) |
             static_cast<std::size_t>(static_cast<unsigned char>(out[at + 1])) << 8 |
             static_cast<std::size_t>(static_cast<unsigned char>(out[at + 2])) << 16;
    };
    // The compressed size leaves out the nine header bytes.
    EXPECT_EQ(le24(3), out.size() - 9);
    EXPECT_EQ(le24(6), in.size());
    EXPECT_EQ(rootio::decompress(out, in.size()), in);
  }
}

// The three-byte size field can't describe more than 16777215 bytes, so longer input needs several
// blocks. The thousand bytes beyond the limit must form a second block.
TEST(Compression, LargeInputIsSplitIntoMaximalBlocks) {
  auto in = compressible(rootio::kMAXZIPBUF + 1000);
  std::vector<char> out;
  ASSERT_TRUE(rootio::compressInto(101, in, out));
  auto le24 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(out[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(out[at + 1])) << 8 |
           static_cast<std::size_t>(static_cast<unsigned char>(out[at + 2])) << 16;
  };
  EXPECT_EQ(le24(6), rootio::kMAXZIPBUF);
  std::size_t second = 9 + le24(3);
  EXPECT_EQ(le24(second + 6), 1000u);
  // The second block has to end exactly where the output does, so there is neither a third block
  // nor trailing data.
  EXPECT_EQ(second + 9 + le24(second + 3), out.size());
  EXPECT_EQ(rootio::decompress(out, in.size()), in);
}

TEST(Compression, DataStaysRawWhenItMustOrDoesNotShrink) {
  std::vector<char> out;
  EXPECT_FALSE(rootio::compressInto(100, compressible(1000), out));      // level 0
  EXPECT_FALSE(rootio::compressInto(101, compressible(200), out, 257));  // below the minimum
  EXPECT_FALSE(rootio::compressInto(505, randomBytes(5000), out));       // does not shrink
  EXPECT_TRUE(out.empty());
  auto raw = randomBytes(5000);
  // compress() returns the input itself when packing doesn't help. Nothing marks such data as raw;
  // decompress() gets a stored size equal to the expected one and returns the bytes unchanged.
  EXPECT_EQ(rootio::compress(101, raw), raw);
  EXPECT_EQ(rootio::decompress(raw, raw.size()), raw);
}

// Each thread keeps its compression and decompression contexts: a reused
// context must write what a fresh one writes, whatever level it had before,
// and read again after a corrupt block.
TEST(Compression, ReusedContextsWriteWhatFreshOnesWriteAndRecoverFromErrors) {
  auto const in = compressible(70000);
  for (int algorithm : {1, 2, 4, 5}) {
    SCOPED_TRACE(algorithm);
    int const low = algorithm * 100 + 1, high = algorithm * 100 + 9;
    std::vector<char> freshLow, freshHigh;
    // A new thread has no contexts yet, so its result serves as the reference for a fresh one.
    std::thread([&] { freshLow = rootio::compress(low, in); }).join();
    std::thread([&] { freshHigh = rootio::compress(high, in); }).join();
    // The second round runs the low level right after the high one, so both changes of level are
    // covered.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(rootio::compress(low, in), freshLow);
      EXPECT_EQ(rootio::compress(high, in), freshHigh);
    }
    auto garbled = freshHigh;
    // Begins after the nine-byte block header, which stays valid, so it is the decompressor itself
    // that meets the damage and must be usable again afterwards.
    for (std::size_t i = 20; i < 60; ++i) garbled[i] = static_cast<char>(~garbled[i]);
    EXPECT_THROW(rootio::decompress(garbled, in.size()), RootIOError);
    EXPECT_EQ(rootio::decompress(freshHigh, in.size()), in);
    EXPECT_EQ(rootio::decompress(freshLow, in.size()), in);
  }
}

// A match never reaches before the block's start: the dictionary an LZMA
// block announces is the smallest power of two (at least 4 KiB) holding the
// block, not the level's 64 MiB.
TEST(Compression, LzmaDictionaryFitsTheBlock) {
  for (std::size_t size : {std::size_t{300}, std::size_t{5000}, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    std::vector<char> out;
    ASSERT_TRUE(rootio::compressInto(209, compressible(size), out));
    // ROOT block header (9), xz stream header (12), block header size and
    // flags (2), LZMA2 filter id and property size (2), then the property.
    ASSERT_EQ(static_cast<unsigned char>(out[9 + 14]), 0x21);
    unsigned const property = static_cast<unsigned char>(out[9 + 16]);
    // The low bit of the property selects a factor of 2 or 3, and the rest sets the shift.
    // Property 0 gives 2 << 11 = 4096, enough for 300 bytes; 2 gives 8192 for 5000; and 10 gives
    // 131072 for 70000.
    const std::size_t dictionary = std::size_t{2 | (property & 1)} << (property / 2 + 11);
    EXPECT_EQ(dictionary, std::max<std::size_t>(4096, std::bit_ceil(size)));
  }
}

TEST(Compression, CorruptBlocksAreErrors) {
  auto in = compressible(50000);
  for (int setting : {101, 207, 404, 505}) {
    SCOPED_TRACE(setting);
    std::vector<char> good;
    ASSERT_TRUE(rootio::compressInto(setting, in, good));
    auto lyingSize = good;
    // Byte 6 is the lowest byte of the uncompressed size, so the block now claims 50001 bytes in
    // place of 50000.
    lyingSize[6] = static_cast<char>(lyingSize[6] + 1);  // block claims another size
    EXPECT_THROW(rootio::decompress(lyingSize, in.size()), RootIOError);
    // The header still announces the full compressed size, which now reaches ten bytes past the
    // end of the data.
    auto truncated = std::vector<char>(good.begin(), good.end() - 10);
    EXPECT_THROW(rootio::decompress(truncated, in.size()), RootIOError);
    auto garbled = good;
    for (std::size_t i = 20; i < 40 && i < garbled.size(); ++i) garbled[i] = static_cast<char>(~garbled[i]);
    EXPECT_THROW(rootio::decompress(garbled, in.size()), RootIOError);
    auto badTag = good;
    badTag[0] = 'Q';
    EXPECT_THROW(rootio::decompress(badTag, in.size()), RootIOError);
    // A record claiming far more data than its blocks hold allocates no more than they produce.
    EXPECT_THROW(rootio::decompress(good, 1u << 30), RootIOError);
  }
}
