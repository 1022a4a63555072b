/*
 * Opens an RNTuple by following its links: the key leads to the anchor, the anchor to the header
 * and footer envelopes, and the footer to one page list per cluster group. The constructor loads
 * all of this metadata and checks that its parts belong together, but reads no page. Column values
 * come later, when ReadColumn picks a representation in each cluster and has decodePageInto fetch,
 * check, decompress and decode each page. Field and column ids are positions in fields_ and
 * columns_, and a cluster number indexes both clusters_ and pages_, so these vectors must keep
 * their order.
 */
#include "rootio/ntuple/NTupleReader.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/ntuple/Anchor.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace rootio::ntuple {

namespace {
// Size of the XXH3 checksum that follows a page's bytes; the page locator's size does not include
// it.
constexpr std::size_t kPageChecksumSize = 8;

// Must be called for the header before the extension: ids are positions in the joined vectors, so
// another order would renumber every field and column.
void appendSchema(Schema const& schema, std::vector<FieldRecord>& fields, std::vector<ColumnRecord>& columns) {
  fields.insert(fields.end(), schema.fields.begin(), schema.fields.end());
  columns.insert(columns.end(), schema.columns.begin(), schema.columns.end());
}
}  // namespace

// The steps depend on each other: the key size limit must be set before any envelope is read, and
// both schemas must be joined before ids are checked against them. The context wrapper uses file_
// and keyName_, which the initializer list has already set.
NTupleReader::NTupleReader(TFile& file, std::string const& name) : file_(file), keyName_(name) {
  rootio::withErrorContext(Context(), [&] {
    TKey* key = file.GetKey(name.c_str());
    if (key == nullptr) throw RootIOError("no such key");
    // Checked before the static_cast below, which does no check of its own.
    if (std::string(key->GetClassName()) != kAnchorClassName)
      throw RootIOError(std::string("is a ") + key->GetClassName() + ", not an RNTuple");
    std::unique_ptr<Anchor> anchor(static_cast<Anchor*>(key->ReadObjectAny(Anchor::Class())));
    if (anchor->fVersionEpoch != 1)
      throw RootIOError("format version " + std::to_string(anchor->fVersionEpoch) + "." +
                        std::to_string(anchor->fVersionMajor) + " is not the released format 1.x");
    maxKeySize_ = anchor->fMaxKeySize;
    // A link pairs the uncompressed length with the size on storage and the offset; readEnvelope
    // compares the first two to tell whether the envelope is compressed.
    headerLink_ = {anchor->fLenHeader, {anchor->fNBytesHeader, anchor->fSeekHeader}};
    footerLink_ = {anchor->fLenFooter, {anchor->fNBytesFooter, anchor->fSeekFooter}};
    const std::vector<char> headerBytes = readEnvelope(headerLink_, "header");
    Reader hr = Reader::envelope(headerBytes, EnvelopeType::Header, "header envelope");
    io(hr, header_);
    // The last 8 bytes of the envelope are its checksum. The footer and each page list must repeat
    // this value, which ties them to this header.
    std::memcpy(&headerChecksum_, headerBytes.data() + headerBytes.size() - 8, 8);
    const std::vector<char> footerBytes = readEnvelope(footerLink_, "footer");
    Reader fr = Reader::envelope(footerBytes, EnvelopeType::Footer, "footer envelope");
    Footer footer;
    io(fr, footer);
    if ((header_.features | footer.features) != 0)
      throw RootIOError("uses format features this reader does not know (feature flags " +
                        std::to_string(header_.features | footer.features) + ")");
    if (footer.headerChecksum != headerChecksum_) throw RootIOError("footer does not belong to the header (checksum)");
    appendSchema(header_.schema, fields_, columns_);
    appendSchema(footer.extension, fields_, columns_);
    // Checked once here for both schemas, so that QualifiedName can follow parent ids without
    // bounds checks. With 5 fields, the largest parent id accepted is 4.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].parentId >= fields_.size())
        throw RootIOError("field " + std::to_string(i) + " has parent " + std::to_string(fields_[i].parentId) + " of " +
                          std::to_string(fields_.size()) + " fields");
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].fieldId >= fields_.size())
        throw RootIOError("column " + std::to_string(i) + " belongs to field " + std::to_string(columns_[i].fieldId) +
                          " of " + std::to_string(fields_.size()));
    // Comes last because it compares against headerChecksum_ and the full number of columns.
    readPageLists(footer);
  });
}

std::string NTupleReader::Context() const { return file_.GetPath() + ": RNTuple '" + keyName_ + "'"; }

// Returns the block as stored, without decompressing it. A block that fits in one key, or a file
// with no key size limit, needs a single read; otherwise the first key holds the start of the data
// followed by the file offsets of the remaining keys.
std::vector<char> NTupleReader::readBlock(std::uint64_t offset, std::uint64_t bytes) const {
  auto const end = static_cast<std::uint64_t>(file_.GetEND());
  // Tested before the allocation, so a damaged length cannot ask for more memory than the file has
  // bytes.
  if (bytes > end) throw RootIOError(std::to_string(bytes) + " bytes stored: more than the file");
  std::vector<char> out(bytes);
  if (maxKeySize_ == 0 || bytes <= maxKeySize_) {
    file_.ReadAt(static_cast<Long64_t>(offset), out);
    return out;
  }
  const BlobChunks chunks = blobChunks(bytes, maxKeySize_);
  const std::span<char> all(out);
  file_.ReadAt(static_cast<Long64_t>(offset), all.first(chunks.firstBytes));
  std::vector<std::uint64_t> offsets(chunks.count - 1);
  file_.ReadAt(static_cast<Long64_t>(offset + chunks.firstBytes),
               std::span<char>(reinterpret_cast<char*>(offsets.data()), offsets.size() * sizeof(std::uint64_t)));
  // Each further key is filled up to maxKeySize_ and the last takes the rest. For 250 bytes, a
  // limit of 100 and 84 bytes in the first key, the reads are 84, 100 and 66 bytes.
  std::uint64_t at = chunks.firstBytes;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t n = std::min(maxKeySize_, bytes - at);
    // Written as a subtraction because offsets[i] + n could wrap around; end - n cannot, as n is
    // at most bytes, which is at most end. The message counts keys from 1 and the first has no
    // entry in offsets, hence i + 2.
    if (offsets[i] > end - n)
      throw RootIOError("key " + std::to_string(i + 2) + " of " + std::to_string(chunks.count) + " of a block of " +
                        std::to_string(bytes) + " bytes lies beyond the end of the file");
    file_.ReadAt(static_cast<Long64_t>(offsets[i]), all.subspan(at, n));
    at += n;
  }
  return out;
}

std::vector<char> NTupleReader::readEnvelope(EnvelopeLink const& link, char const* what) const {
  return rootio::withErrorContext(std::string(what) + " envelope", [&] {
    std::vector<char> stored = readBlock(link.locator.offset, link.locator.size);
    // Equal sizes mean the envelope was stored uncompressed.
    if (link.length == link.locator.size) return stored;
    std::vector<char> out;
    rootio::decompressAppend(stored, link.length, out);
    return out;
  });
}

// Appends the clusters of each group in footer order, so cluster numbers run on across groups: if
// the first group has 3 clusters, the second one starts at cluster 3.
void NTupleReader::readPageLists(Footer const& footer) {
  groups_ = footer.groups;
  for (std::size_t g = 0; g < footer.groups.size(); ++g) {
    ClusterGroupRecord const& group = footer.groups[g];
    const std::string what = "page list " + std::to_string(g);
    const std::vector<char> bytes = readEnvelope(group.pageList, what.c_str());
    Reader r = Reader::envelope(bytes, EnvelopeType::PageList, what + " envelope");
    PageList list;
    io(r, list);
    if (list.headerChecksum != headerChecksum_) throw RootIOError(what + " does not belong to the header (checksum)");
    // All three counts must agree, since clusters_ and pages_ are later read with the same index.
    if (list.clusters.size() != list.pages.size() || list.clusters.size() != group.clusters)
      throw RootIOError(what + ": " + std::to_string(list.clusters.size()) + " cluster summaries, " +
                        std::to_string(list.pages.size()) + " page lists, " + std::to_string(group.clusters) +
                        " clusters in the footer");
    for (std::size_t c = 0; c < list.clusters.size(); ++c) {
      if (list.clusters[c].flags & 0x01) throw RootIOError(what + ": sharded clusters are not supported");
      // A cluster may list fewer columns than the schema has, and ReadColumn allows for that. More
      // would index past columns_.
      if (list.pages[c].size() > columns_.size())
        throw RootIOError(what + ": cluster lists " + std::to_string(list.pages[c].size()) + " columns of " +
                          std::to_string(columns_.size()));
      // The entry count is the highest end of any cluster: one starting at entry 100 with 50
      // entries raises it to 150.
      entries_ = std::max(entries_, list.clusters[c].firstEntry + list.clusters[c].entries);
    }
    clusters_.insert(clusters_.end(), list.clusters.begin(), list.clusters.end());
    pages_.insert(pages_.end(), list.pages.begin(), list.pages.end());
  }
}

std::vector<std::uint32_t> NTupleReader::SubFields(std::uint32_t field) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < fields_.size(); ++i) {
    // A top-level field is its own parent. Without the !top test below, it would be listed among
    // its own subfields, and code that recurses over subfields would not end.
    bool const top = fields_[i].parentId == i;
    if (field == kTopLevel ? top : (!top && fields_[i].parentId == field)) out.push_back(i);
  }
  return out;
}

// The outer index is the representation number and the inner order is that of the column ids.
// Columns 4 and 5 of representation 0 and columns 6 and 7 of representation 1 give {{4, 5}, {6,
// 7}}. A number that is skipped leaves an empty group.
std::vector<std::vector<std::uint32_t>> NTupleReader::representations(std::uint32_t field) const {
  std::vector<std::vector<std::uint32_t>> reps;
  for (std::uint32_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].fieldId != field) continue;
    const std::size_t r = columns_[i].representation;
    if (r >= reps.size()) reps.resize(r + 1);
    reps[r].push_back(i);
  }
  return reps;
}

// A field without columns gives an empty list, not an error; FieldValues relies on this to
// recognise fields that only wrap another.
std::vector<std::uint32_t> NTupleReader::FieldColumns(std::uint32_t field) const {
  auto reps = representations(field);
  return reps.empty() ? std::vector<std::uint32_t>{} : reps.front();
}

std::string NTupleReader::QualifiedName(std::uint32_t field) const {
  std::string name = fields_.at(field).name;
  // Climbs until it reaches a field that is its own parent, putting each parent's name in front.
  for (std::uint32_t f = field; fields_[f].parentId != f;) {
    f = fields_[f].parentId;
    name = fields_[f].name + "." + name;
  }
  return name;
}

// Builds the qualified name of each field in turn until one matches, so the cost grows with the
// schema; keep the id instead of looking it up repeatedly.
std::uint32_t NTupleReader::FieldId(std::string const& qualifiedName) const {
  for (std::uint32_t i = 0; i < fields_.size(); ++i)
    if (QualifiedName(i) == qualifiedName) return i;
  throw RootIOError(Context() + ": no field '" + qualifiedName + "'");
}

ColumnCoding NTupleReader::Coding(std::uint32_t column) const {
  ColumnRecord const& c = columns_.at(column);
  ColumnCoding coding;
  coding.info = columnTypeInfo(c.type);
  if (coding.info == nullptr)
    throw RootIOError(Context() + ": field '" + QualifiedName(c.fieldId) + "': unknown column type " +
                      std::to_string(c.type));
  coding.bitsOnStorage = c.bitsOnStorage;
  coding.minValue = c.minValue;
  coding.maxValue = c.maxValue;
  unsigned const bits = c.bitsOnStorage;
  // A fixed-width type must declare exactly its width in the type table. Variable-width types have
  // 0 there and may declare 1 to 32 bits.
  if (coding.info->bits != 0 ? bits != coding.info->bits : (bits == 0 || bits > 32))
    throw RootIOError(Context() + ": field '" + QualifiedName(c.fieldId) + "': column of type " + coding.info->name +
                      " with " + std::to_string(bits) + " bits");
  return coding;
}

// The reference stays valid after the temporary ColumnCoding is gone, because it points to the
// type's table entry. An index past the field's columns throws std::out_of_range.
ColumnTypeInfo const& NTupleReader::ColumnInfo(std::uint32_t field, std::size_t index) const {
  return *Coding(FieldColumns(field).at(index)).info;
}

std::string NTupleReader::pageContext(std::size_t cluster, std::uint32_t column) const {
  return Context() + ": field '" + QualifiedName(columns_[column].fieldId) + "', column " + std::to_string(column) +
         ", cluster " + std::to_string(cluster);
}

// The page is returned still compressed if it was stored that way. Cluster, column and page
// numbers are checked by at(), which throws std::out_of_range before any error context is added.
std::vector<char> NTupleReader::ReadStoredPage(std::size_t cluster, std::uint32_t column, std::size_t page) const {
  PageRecord const& p = pages_.at(cluster).at(column).pages.at(page);
  return rootio::withErrorContext(pageContext(cluster, column) + ", page " + std::to_string(page), [&] {
    const std::size_t extra = p.hasChecksum ? kPageChecksumSize : 0;
    // The size is tested alone first, because adding the checksum's 8 bytes to a huge value could
    // wrap to a small one and pass the test in readBlock.
    if (p.locator.size > static_cast<std::uint64_t>(file_.GetEND()))
      throw RootIOError("page of " + std::to_string(p.locator.size) + " bytes: more than the file");
    std::vector<char> bytes = readBlock(p.locator.offset, p.locator.size + extra);
    if (p.hasChecksum) {
      std::uint64_t stored = 0;
      std::memcpy(&stored, bytes.data() + p.locator.size, sizeof stored);
      // The checksum covers the stored bytes only, so its own 8 bytes are cut off before hashing.
      bytes.resize(p.locator.size);
      if (stored != xxh3(bytes)) throw RootIOError("checksum mismatch: the page is damaged");
    }
    return bytes;
  });
}

// Appends to out and leaves what is there, which lets ReadColumn join the pages of a column by
// calling this in order.
void NTupleReader::decodePageInto(std::size_t cluster, std::uint32_t column, std::size_t page,
                                  std::vector<char>& out) const {
  const ColumnCoding coding = Coding(column);
  PageRecord const& p = pages_[cluster][column].pages[page];
  const std::vector<char> stored = ReadStoredPage(cluster, column, page);
  rootio::withErrorContext(pageContext(cluster, column) + ", page " + std::to_string(page), [&] {
    const std::size_t size = coding.storedSize(p.elements);
    // A page whose stored size equals its packed size was not compressed. If 1000 elements pack
    // into 4000 bytes, a page of 4000 bytes is decoded directly and one of 1500 is decompressed
    // first.
    if (stored.size() == size) {
      decodePage(coding, stored, p.elements, out);
      return;
    }
    std::vector<char> packed;
    rootio::decompressAppend(stored, size, packed);
    decodePage(coding, packed, p.elements, out);
  });
}

void NTupleReader::VerifyPage(std::size_t cluster, std::uint32_t column, std::size_t page) const {
  std::vector<char> values;
  decodePageInto(cluster, column, page, values);
}

// Joins the column over all clusters, which may each use a different representation. The result is
// a flat array with info.memoryBytes per element.
std::vector<char> NTupleReader::ReadColumn(std::uint32_t field, std::size_t index) const {
  auto const reps = representations(field);
  std::vector<std::uint32_t> alternatives;
  for (auto const& rep : reps)
    if (index < rep.size()) alternatives.push_back(rep[index]);
  if (alternatives.empty())
    throw RootIOError(Context() + ": field '" + QualifiedName(field) + "' has no column " + std::to_string(index));
  ColumnTypeInfo const& info = *Coding(alternatives.front()).info;
  // One stride and one kind serve the whole result, so the representations must agree in both.
  // They may differ in encoding, such as split and plain forms of one type, since decoding removes
  // that.
  for (std::uint32_t alt : alternatives)
    if (Coding(alt).info->memoryBytes != info.memoryBytes || Coding(alt).info->kind != info.kind)
      throw RootIOError(Context() + ": field '" + QualifiedName(field) + "': representations of different kinds");
  std::vector<char> out;
  // A deferred column reads as zeros before its first element.
  ColumnRecord const& first = columns_[alternatives.front()];
  if (first.flags & columnflags::kDeferred) {
    const std::uint64_t zeros =
        static_cast<std::uint64_t>(first.firstElement < 0 ? -first.firstElement : first.firstElement);
    // Limits the padding before it is allocated: with 10 entries, at most 1664 zeros are accepted.
    // For an offset column, a leading zero reads as an empty collection.
    if (zeros > entries_ * 64 + 1024)
      throw RootIOError(Context() + ": field '" + QualifiedName(field) + "': deferred by " + std::to_string(zeros) +
                        " elements");
    out.assign(zeros * info.memoryBytes, 0);
  }
  std::uint64_t base = 0;
  for (std::size_t c = 0; c < pages_.size(); ++c) {
    std::uint32_t chosen = alternatives.front();
    bool found = false;
    // Takes the first representation that this cluster lists and has not suppressed.
    for (std::uint32_t alt : alternatives) {
      if (alt < pages_[c].size() && !pages_[c][alt].suppressed()) {
        chosen = alt;
        found = true;
        break;
      }
    }
    // A cluster without the column adds no values, and base carries over to the next one.
    if (!found) continue;
    const std::size_t before = out.size();
    for (std::size_t p = 0; p < pages_[c][chosen].pages.size(); ++p) decodePageInto(c, chosen, p, out);
    if (info.kind == ValueKind::Index) {
      // Offsets count from the cluster's start: make them count from the first entry.
      for (std::size_t pos = before; pos < out.size(); pos += 8) {
        std::uint64_t v = 0;
        std::memcpy(&v, out.data() + pos, 8);
        v += base;
        std::memcpy(out.data() + pos, &v, 8);
      }
      // The last offset, already shifted, is the number of items so far. If the first cluster ends
      // at 2, 5 and the second stores 1, 4, these become 6, 9 and base moves from 5 to 9. A
      // cluster that added nothing leaves base unchanged.
      if (out.size() >= 8) std::memcpy(&base, out.data() + out.size() - 8, 8);
    }
  }
  return out;
}

// Summed from the page lists without reading a page; page checksums are not counted.
std::uint64_t NTupleReader::CompressedPageBytes() const {
  std::uint64_t total = 0;
  for (auto const& cluster : pages_)
    for (ColumnPages const& column : cluster)
      for (PageRecord const& p : column.pages) total += p.locator.size;
  return total;
}

// Uses the packed size of each page, not its size in memory. Columns of unknown type are left out
// instead of throwing as Coding does, so the total can be computed for a file that is only partly
// readable.
std::uint64_t NTupleReader::UncompressedPageBytes() const {
  std::uint64_t total = 0;
  for (auto const& cluster : pages_)
    for (std::uint32_t c = 0; c < cluster.size(); ++c) {
      ColumnTypeInfo const* info = columnTypeInfo(columns_[c].type);
      if (info == nullptr) continue;
      ColumnCoding coding{info, columns_[c].bitsOnStorage};
      for (PageRecord const& p : cluster[c].pages) total += coding.storedSize(p.elements);
    }
  return total;
}

}  // namespace rootio::ntuple
