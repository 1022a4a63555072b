/*
 * Defines the metadata structures of an RNTuple and, for each one that is stored, an io function
 * that lists its members in their order on disk. The same function writes a const object and fills
 * a mutable one, depending on the archive passed in. Larger structures call io on their parts,
 * usually through recordList, down to single values, strings, links and locators. Changing the
 * order of calls in an io function changes the format for reading and writing alike.
 */
#pragma once
// The records of RNTuple's header, footer and page-list envelopes, each
// declared once as a function of an archive (Serializer.h): the writer and
// the reader share it.

#include "rootio/ntuple/Serializer.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace rootio::ntuple {

// Format version written in the anchor (1.0.0.0: what ROOT 6.34 writes and
// every reader of format 1 reads).
struct FormatVersion {
  std::uint16_t epoch = 1, major = 0, minor = 0, patch = 0;
};

// The numbers are what is stored. A number read from a file is cast without a check, so a value
// outside this list can occur.
enum class FieldRole : std::uint16_t { Plain = 0, Collection = 1, Record = 2, Variant = 3, Streamer = 4 };

namespace fieldflags {
// Each bit tells whether an optional member follows the strings of a field record: arraySize,
// sourceId and typeChecksum, in this order.
constexpr std::uint16_t kRepetitive = 0x01;
constexpr std::uint16_t kProjected = 0x02;
constexpr std::uint16_t kTypeChecksum = 0x04;
}  // namespace fieldflags
namespace columnflags {
// Deferred adds firstElement to a column record, and range adds minValue and maxValue.
constexpr std::uint16_t kDeferred = 0x01;
constexpr std::uint16_t kRange = 0x02;
}  // namespace columnflags

// The field's ID is not stored; it is the position in the schema's list, to which parentId and the
// columns' fieldId refer.
struct FieldRecord {
  std::uint32_t fieldVersion = 0;
  std::uint32_t typeVersion = 0;
  std::uint32_t parentId = 0;  // its own ID for a top-level field
  FieldRole role = FieldRole::Plain;
  std::uint16_t flags = 0;
  std::string name, typeName, typeAlias, description;
  std::uint64_t arraySize = 0;
  std::uint32_t sourceId = 0;
  std::uint32_t typeChecksum = 0;
};

// One column of a field, its ID being its position in the list. bitsOnStorage is the width of an
// element in a page, which may differ from its width in memory.
struct ColumnRecord {
  std::uint16_t type = 0;
  std::uint16_t bitsOnStorage = 0;
  std::uint32_t fieldId = 0;
  std::uint16_t flags = 0;
  std::uint16_t representation = 0;
  std::int64_t firstElement = 0;
  double minValue = 0, maxValue = 0;
};

struct AliasColumnRecord {
  std::uint32_t physicalId = 0;
  std::uint32_t fieldId = 0;
};

struct TypeInfoRecord {
  std::uint32_t contentId = 0;
  std::uint32_t typeVersion = 0;
  std::string typeName;
};

// Fields and columns, as in the header or its extension in the footer.
struct Schema {
  std::vector<FieldRecord> fields;
  std::vector<ColumnRecord> columns;
  std::vector<AliasColumnRecord> aliases;
  std::vector<TypeInfoRecord> typeInfos;
};

struct Header {
  std::uint64_t features = 0;
  std::string name, description, writer;
  Schema schema;
};

// A run of consecutive clusters that share one page-list envelope.
struct ClusterGroupRecord {
  std::uint64_t minEntry = 0;
  std::uint64_t entrySpan = 0;
  std::uint32_t clusters = 0;
  EnvelopeLink pageList;
};

struct Footer {
  std::uint64_t features = 0;
  std::uint64_t headerChecksum = 0;
  Schema extension;
  std::vector<ClusterGroupRecord> groups;
};

// The entries of one cluster. entries must stay below 2^56, because it shares a 64-bit word with
// flags on disk.
struct ClusterSummary {
  std::uint64_t firstEntry = 0;
  std::uint64_t entries = 0;
  std::uint8_t flags = 0;
};

// One page of a column. The locator's size leaves out the checksum that follows the page.
struct PageRecord {
  std::uint32_t elements = 0;
  bool hasChecksum = false;
  Locator locator;
};

// One column's pages in one cluster. A suppressed column has no pages and
// a negative element offset.
struct ColumnPages {
  std::vector<PageRecord> pages;
  std::int64_t elementOffset = 0;
  std::uint32_t compression = 0;
  bool suppressed() const { return elementOffset < 0; }
};

// The two lists run in parallel: pages[i] belongs to clusters[i].
struct PageList {
  std::uint64_t headerChecksum = 0;
  std::vector<ClusterSummary> clusters;
  std::vector<std::vector<ColumnPages>> pages;  // [cluster][column]
};

// --- the declarations -------------------------------------------------------

template <class A, class F>
void io(A& a, F& f) requires std::is_same_v<std::remove_const_t<F>, FieldRecord> {
  a.value(f.fieldVersion);
  a.value(f.typeVersion);
  a.value(f.parentId);
  // Goes through a local integer because the archive needs something it can fill when reading,
  // while the field is const when writing. The assignment back is compiled for reading archives
  // only.
  auto role = static_cast<std::uint16_t>(f.role);
  a.value(role);
  if constexpr (A::kReading) f.role = static_cast<FieldRole>(role);
  a.value(f.flags);
  a.string(f.name);
  a.string(f.typeName);
  a.string(f.typeAlias);
  a.string(f.description);
  // The flags have been read by now, so the same tests decide on both sides whether a member is
  // present. An absent one keeps its default.
  if (f.flags & fieldflags::kRepetitive) a.value(f.arraySize);
  if (f.flags & fieldflags::kProjected) a.value(f.sourceId);
  if (f.flags & fieldflags::kTypeChecksum) a.value(f.typeChecksum);
}

template <class A, class C>
void io(A& a, C& c) requires std::is_same_v<std::remove_const_t<C>, ColumnRecord> {
  a.value(c.type);
  a.value(c.bitsOnStorage);
  a.value(c.fieldId);
  a.value(c.flags);
  a.value(c.representation);
  if (c.flags & columnflags::kDeferred) a.value(c.firstElement);
  if (c.flags & columnflags::kRange) {
    a.value(c.minValue);
    a.value(c.maxValue);
  }
}

template <class A, class C>
void io(A& a, C& c) requires std::is_same_v<std::remove_const_t<C>, AliasColumnRecord> {
  a.value(c.physicalId);
  a.value(c.fieldId);
}

template <class A, class T>
void io(A& a, T& t) requires std::is_same_v<std::remove_const_t<T>, TypeInfoRecord> {
  a.value(t.contentId);
  a.value(t.typeVersion);
  a.string(t.typeName);
}

// Each element of a list in its own record frame.
template <class A, class V>
void recordList(A& a, V& items) {
  a.list(items, [&](auto& item) { a.record([&] { io(a, item); }); });
}

template <class A, class S>
void io(A& a, S& s) requires std::is_same_v<std::remove_const_t<S>, Schema> {
  recordList(a, s.fields);
  recordList(a, s.columns);
  recordList(a, s.aliases);
  recordList(a, s.typeInfos);
}

template <class A, class H>
void io(A& a, H& h) requires std::is_same_v<std::remove_const_t<H>, Header> {
  a.value(h.features);
  a.string(h.name);
  a.string(h.description);
  a.string(h.writer);
  // The schema's lists follow the strings directly here, whereas the footer puts its schema
  // extension in a record frame of its own.
  io(a, h.schema);
}

template <class A, class G>
void io(A& a, G& g) requires std::is_same_v<std::remove_const_t<G>, ClusterGroupRecord> {
  a.value(g.minEntry);
  a.value(g.entrySpan);
  a.value(g.clusters);
  a.link(g.pageList);
}

template <class A, class F>
void io(A& a, F& f) requires std::is_same_v<std::remove_const_t<F>, Footer> {
  a.value(f.features);
  a.value(f.headerChecksum);
  a.record([&] { io(a, f.extension); });
  recordList(a, f.groups);
  // Format 1.0.1 appends a list of linked attribute sets; readers skip it
  // with the rest of the envelope.
}

template <class A, class C>
void io(A& a, C& c) requires std::is_same_v<std::remove_const_t<C>, ClusterSummary> {
  a.value(c.firstEntry);
  // The low 56 bits hold the entries and the top 8 the flags: 5000 entries with flags 1 become
  // 2^56 + 5000. When reading, this first value is only a placeholder that the archive overwrites.
  std::uint64_t packed = c.entries | (static_cast<std::uint64_t>(c.flags) << 56);
  a.value(packed);
  if constexpr (A::kReading) {
    c.entries = packed & ((std::uint64_t{1} << 56) - 1);
    c.flags = static_cast<std::uint8_t>(packed >> 56);
  }
}

template <class A, class P>
void io(A& a, P& p) requires std::is_same_v<std::remove_const_t<P>, PageRecord> {
  // The sign carries hasChecksum: 100 elements are stored as -100 with a checksum and as 100
  // without. Zero has no sign, so an empty page would lose its mark, and the count must fit 31
  // bits.
  std::int32_t elements =
      p.hasChecksum ? -static_cast<std::int32_t>(p.elements) : static_cast<std::int32_t>(p.elements);
  a.value(elements);
  if constexpr (A::kReading) {
    p.hasChecksum = elements < 0;
    // Negated as unsigned, so that even the smallest 32-bit integer gives a defined result.
    p.elements = p.hasChecksum ? 0U - static_cast<std::uint32_t>(elements) : static_cast<std::uint32_t>(elements);
  }
  a.locator(p.locator);
}

template <class A, class C>
void io(A& a, C& c) requires std::is_same_v<std::remove_const_t<C>, ColumnPages> {
  // The element offset and compression belong to the frame of the pages.
  a.list(
      c.pages, [&](auto& page) { io(a, page); },
      [&] {
        a.value(c.elementOffset);
        // Depends on the offset just read or written: a negative one ends the frame without a
        // compression setting.
        if (!c.suppressed()) a.value(c.compression);
      });
}

template <class A, class P>
void io(A& a, P& p) requires std::is_same_v<std::remove_const_t<P>, PageList> {
  a.value(p.headerChecksum);
  recordList(a, p.clusters);
  // Three nested lists: clusters, their columns, and each column's pages. Unlike the cluster
  // summaries, these elements have no record frame around them.
  a.list(p.pages, [&](auto& cluster) { a.list(cluster, [&](auto& column) { io(a, column); }); });
}

}  // namespace rootio::ntuple
