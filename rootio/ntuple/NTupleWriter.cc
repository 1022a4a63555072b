/*
 * Collects column values into pages, writes those pages to a file as compressed, checksummed
 * blobs, and keeps in memory the metadata that locates them. Append fills a column's open page and
 * seals it when full; CommitCluster encodes and writes the sealed pages, then records their
 * locators per column. The columns' state runs parallel to the columns of the header's schema, and
 * a position in either is the column's ID. Close comes last and turns the metadata into header,
 * page list, footer and anchor, each of which needs the one before. Until then JournalRecord
 * exports the metadata as deltas, from which Resume rebuilds a writer.
 */
#include "rootio/ntuple/NTupleWriter.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/ntuple/Anchor.h"
#include "rootio/src/TaskPool.h"

#include <cstring>
#include <exception>
#include <latch>
#include <mutex>

namespace rootio::ntuple {

namespace {
constexpr char const* kBlobClassName = "RBlob";
// Counts towards the size of a key, but is taken off again from the size in a page's locator.
constexpr std::size_t kPageChecksumSize = 8;

// Runs task(i) for i in [0, n), on the implicit multi-threading pool when
// it is on; rethrows the first failure once all have run.
// One record of a recovery journal: what the RNTuple gained since the one
// before (which it names by the fields, columns and clusters it held).
struct JournalDelta {
  // Repeated in each record. Resume takes description, compression and key size from the first
  // record only, while the name must match in every record.
  std::string name, description;
  std::uint32_t compression = 0;
  std::uint64_t maxKeySize = 0;
  // The sizes before this delta. They must equal what the earlier records add up to, so the first
  // record of a journal has zeros here.
  std::uint64_t fields = 0, columns = 0, clusters = 0;
  Schema added;        // fields and columns
  PageList committed;  // clusters
};

// The order of these calls is the layout of the record. Reader and Writer both go through it, so a
// member added here changes both sides at once.
template <class A, class D>
void io(A& a, D& d) requires std::is_same_v<std::remove_const_t<D>, JournalDelta> {
  a.string(d.name);
  a.string(d.description);
  a.value(d.compression);
  a.value(d.maxKeySize);
  a.value(d.fields);
  a.value(d.columns);
  a.value(d.clusters);
  a.record([&] { io(a, d.added); });
  a.record([&] { io(a, d.committed); });
}

// Checks that each cluster has its page list, because applyJournalRecord indexes both lists with
// the same position.
JournalDelta decodeDelta(std::vector<char> const& record) {
  JournalDelta delta;
  Reader r(record, "RNTuple record of the recovery journal");
  r.record([&] { io(r, delta); });
  if (delta.committed.clusters.size() != delta.committed.pages.size())
    r.fail(std::to_string(delta.committed.clusters.size()) + " clusters with " +
           std::to_string(delta.committed.pages.size()) + " page lists");
  return delta;
}

// Without a pool, or with fewer than two tasks, the work runs in the caller's thread and the first
// exception ends the loop at once. On the pool the other tasks still run, and the first exception
// caught reaches the caller after the last one has finished.
template <class F>
void forEachParallel(std::size_t n, F const& task) {
  auto pool = rootio::implicitTaskPool();
  if (!pool || n < 2) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return;
  }
  // The queued tasks refer to these locals and to the caller's task, so the function has to wait
  // for n finishes before it returns.
  std::latch done(static_cast<std::ptrdiff_t>(n));
  std::mutex failureMutex;
  std::exception_ptr failure;
  for (std::size_t i = 0; i < n; ++i)
    pool->enqueue([&, i] {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
      // Stands after the catch so that a failed task is counted too; otherwise the wait would not
      // end.
      done.count_down();
    });
  done.wait();
  if (failure) std::rethrow_exception(failure);
}
}  // namespace

// A full or final page of the open cluster. Append leaves stored empty; CommitCluster fills it,
// possibly on another thread, and moves it out for writing.
struct NTupleWriter::SealedPage {
  std::vector<char> values;  // in memory form
  std::size_t elements = 0;
  std::vector<char> stored;  // encoded, compressed, then its checksum
};

// Buffers and bookkeeping of one column. The page list of cluster c is pages[c - firstCluster], so
// each committed cluster from firstCluster on adds one entry, even if the column has no values in
// it.
struct NTupleWriter::Column {
  ColumnCoding coding;
  std::size_t pageElements = 0;  // most elements in a page
  std::vector<char> open;        // values of the page being filled
  std::size_t openElements = 0;
  std::vector<SealedPage> sealed;  // this cluster's pages
  std::size_t firstCluster = 0;    // clusters before it are back-filled at closing
  std::uint64_t elements = 0;      // elements in committed clusters
  // Elements appended since the last commit, in sealed and open pages together. CommitCluster adds
  // them to elements, which until then is the offset of the open cluster's first element.
  std::uint64_t clusterElements = 0;
  std::vector<ColumnPages> pages;  // per committed cluster, from firstCluster on
};

NTupleWriter::NTupleWriter(TFile& file, std::string name, std::string description, int compression)
    : file_(file), compression_(rootio::effectiveCompression(compression)) {
  header_.name = std::move(name);
  header_.description = std::move(description);
  header_.writer = "pellix rootio";
}

NTupleWriter::~NTupleWriter() = default;

// A field's ID is its position in the schema, so it is taken before the push. A top-level field is
// stored as its own parent, which AddColumn uses to recognise one.
std::uint32_t NTupleWriter::AddField(std::uint32_t parent, FieldRecord field) {
  auto const id = static_cast<std::uint32_t>(header_.schema.fields.size());
  field.parentId = parent == kTopLevel ? id : parent;
  header_.schema.fields.push_back(std::move(field));
  return id;
}

std::uint32_t NTupleWriter::AddColumn(std::uint32_t field, ColumnType type) {
  FieldRecord const& f = header_.schema.fields.at(field);
  ColumnTypeInfo const& info = columnTypeInfo(type);
  // True also when the earlier entries are still in the open cluster. Such a column is filled with
  // one zero element per entry, which fits a top-level field but not one nested in a collection,
  // where the number of elements differs from the number of entries.
  bool const late = Entries() > 0;
  if (late && f.parentId != field)
    throw RootIOError("RNTuple '" + header_.name + "': field '" + f.name +
                      "' added after the first entry is not top-level");
  ColumnRecord record;
  record.type = static_cast<std::uint16_t>(type);
  record.bitsOnStorage = info.bits;
  record.fieldId = field;
  header_.schema.columns.push_back(record);
  auto column = std::make_unique<Column>();
  column->coding.info = &info;
  column->coding.bitsOnStorage = info.bits;
  // The limit is in bits on storage: a 32-bit column takes 65536 * 8 / 32 = 16384 elements per
  // page, a 64-bit one 8192.
  column->pageElements = kMaxPageBytes * 8 / info.bits;
  // Clusters already committed lack this column. backfillLateColumns gives them zero pages at
  // closing, while the open cluster gets its zeros right here.
  column->firstCluster = clusters_.size();
  columns_.push_back(std::move(column));
  auto const id = static_cast<std::uint32_t>(columns_.size() - 1);
  if (late) {
    // The entries of the open cluster so far read as zeros.
    const std::vector<char> zeros(clusterEntries_ * info.memoryBytes, 0);
    Append(id, zeros.data(), clusterEntries_);
  }
  return id;
}

// Creates only the buffering state; the caller pushes the matching ColumnRecord so that both lists
// stay the same length. The bit width comes from that record rather than from the type's default.
// A width of 0 gets one element per page, which avoids a division by zero.
void NTupleWriter::addColumnState(ColumnTypeInfo const& info, std::uint16_t bits) {
  auto column = std::make_unique<Column>();
  column->coding.info = &info;
  column->coding.bitsOnStorage = bits;
  column->pageElements = bits == 0 ? 1 : kMaxPageBytes * 8 / bits;
  column->firstCluster = clusters_.size();
  columns_.push_back(std::move(column));
}

// Hashes the bytes as they stand, so it must run once per page and after compression. The hash is
// appended in the machine's byte order.
void NTupleWriter::appendChecksum(std::vector<char>& stored) {
  const std::uint64_t checksum = xxh3(stored);
  char raw[kPageChecksumSize];
  std::memcpy(raw, &checksum, sizeof raw);
  stored.insert(stored.end(), raw, raw + sizeof raw);
}

// Keeps the given IDs: parents and columns refer to fields by position, so the lists are taken
// over in their order and the writer must still have no fields.
void NTupleWriter::AdoptSchema(std::vector<FieldRecord> fields, std::vector<ColumnRecord> const& columns) {
  if (!header_.schema.fields.empty())
    throw RootIOError("RNTuple '" + header_.name + "': a schema is adopted before any field is added");
  header_.schema.fields = std::move(fields);
  for (ColumnRecord const& c : columns) {
    ColumnTypeInfo const* info = columnTypeInfo(c.type);
    if (info == nullptr)
      throw RootIOError("RNTuple '" + header_.name + "': unknown column type " + std::to_string(c.type));
    header_.schema.columns.push_back(c);
    addColumnState(*info, c.bitsOnStorage);
  }
}

// Copies pages without decoding them. The open cluster must be empty, because its entries would
// otherwise be committed after this cluster although they were appended before it.
void NTupleWriter::AppendStoredCluster(std::uint64_t entries, std::vector<std::vector<StoredPage>> const& pages,
                                       std::vector<std::uint32_t> const& compression) {
  if (clusterEntries_ != 0 || pages.size() != columns_.size() || compression.size() != columns_.size())
    throw RootIOError("RNTuple '" + header_.name + "': a copied cluster must have a page list per column");
  std::vector<std::vector<char>> payloads;
  for (auto const& column : pages)
    for (StoredPage const& page : column) {
      payloads.push_back(page.bytes);
      appendChecksum(payloads.back());
    }
  // One locator per payload comes back in the same order, so next walks them in step with the
  // nested loops over columns and pages.
  const std::vector<Locator> where = writeBlob(payloads);
  std::size_t next = 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    Column& column = *columns_[c];
    ColumnPages cp;
    cp.elementOffset = static_cast<std::int64_t>(column.elements);
    cp.compression = compression[c];
    for (StoredPage const& page : pages[c]) {
      Locator l = where[next++];
      l.size -= kPageChecksumSize;
      cp.pages.push_back({page.elements, true, l});
      column.elements += page.elements;
    }
    column.pages.push_back(std::move(cp));
  }
  clusters_.push_back({committedEntries_, entries, 0});
  committedEntries_ += entries;
}

// Splits the values over pages as needed. With 16384 elements per page, 20000 values appended to
// an empty column seal one page and leave 3616 in the open one.
void NTupleWriter::Append(std::uint32_t id, void const* values, std::size_t n) {
  Column& c = *columns_[id];
  auto const* bytes = static_cast<char const*>(values);
  const std::size_t width = c.coding.info->memoryBytes;
  while (n > 0) {
    const std::size_t take = std::min(n, c.pageElements - c.openElements);
    c.open.insert(c.open.end(), bytes, bytes + take * width);
    c.openElements += take;
    c.clusterElements += take;
    bytes += take * width;
    n -= take;
    // Sealing as soon as a page is full keeps room in the open page, so take is at least 1 on the
    // next pass and the loop ends.
    if (c.openElements == c.pageElements) sealPage(c);
  }
}

// Does nothing for an empty page, so a column without values gets no page in the cluster.
void NTupleWriter::sealPage(Column& column) {
  if (column.openElements == 0) return;
  column.sealed.push_back({std::move(column.open), column.openElements, {}});
  // A moved-from vector has an unspecified content, so it is cleared before it is filled again.
  column.open.clear();
  column.openElements = 0;
}

// Three steps: seal the open pages, encode and compress them in parallel, then write and record
// them in column order on the calling thread. Without an ended entry it returns at once and leaves
// buffered values where they are.
void NTupleWriter::CommitCluster() {
  if (clusterEntries_ == 0) return;
  // The pointers stay valid because each column's last page is sealed before they are taken, and
  // the sealed lists do not grow until they are cleared below.
  std::vector<SealedPage*> pages;
  for (auto& column : columns_) {
    sealPage(*column);
    for (SealedPage& page : column->sealed) pages.push_back(&page);
  }
  // Built in the same order as pages, so that owners[i] is the column of pages[i].
  std::vector<Column*> owners;
  for (auto& column : columns_)
    for (std::size_t i = 0; i < column->sealed.size(); ++i) owners.push_back(column.get());
  // Each task writes to its own page only and reads the column's coding, so the tasks need no lock
  // among themselves.
  forEachParallel(pages.size(), [&](std::size_t i) {
    SealedPage& page = *pages[i];
    std::vector<char> encoded;
    encodePage(owners[i]->coding, page.values, page.elements, encoded);
    page.stored = rootio::compress(compression_, encoded);
    appendChecksum(page.stored);
  });
  std::vector<std::vector<char>> payloads;
  payloads.reserve(pages.size());
  for (SealedPage* page : pages) payloads.push_back(std::move(page->stored));
  const std::vector<Locator> where = writeBlob(payloads);

  std::size_t next = 0;
  for (auto& column : columns_) {
    ColumnPages cp;
    // The count before this cluster is added, so it is the index of the cluster's first element in
    // the whole column.
    cp.elementOffset = static_cast<std::int64_t>(column->elements);
    cp.compression = static_cast<std::uint32_t>(compression_);
    for (SealedPage const& page : column->sealed) {
      Locator l = where[next++];
      l.size -= kPageChecksumSize;  // the checksum follows the page, outside its size
      cp.pages.push_back({static_cast<std::uint32_t>(page.elements), true, l});
    }
    column->pages.push_back(std::move(cp));
    column->elements += column->clusterElements;
    column->clusterElements = 0;
    column->sealed.clear();
  }
  clusters_.push_back({committedEntries_, clusterEntries_, 0});
  committedEntries_ += clusterEntries_;
  clusterEntries_ = 0;
}

// The offset returned is that of the payload, behind the key's own header. The byte count covers
// whatever passes through here: pages with their checksums, and envelopes.
std::uint64_t NTupleWriter::writeKey(std::span<char const> bytes) {
  rootio::RecordSpec blobRecord;
  blobRecord.className = kBlobClassName;
  rootio::KeyHeader key = file_.NewKey(blobRecord, static_cast<Int_t>(bytes.size()));
  auto const offset = static_cast<std::uint64_t>(key.seekKey + key.keylen);
  file_.AppendRecord(key, {}, bytes);
  compressedBytes_ += bytes.size();
  return offset;
}

// Cuts a payload into a first part of firstBytes and further parts of at most maxKeySize_, then
// appends the 8-byte offset of each further part to the first. The locator holds the payload's
// full size and the offset of the first key, which leads to the others.
Locator NTupleWriter::writeSplit(std::vector<char> const& payload) {
  const BlobChunks chunks = withErrorContext(file_.GetPath() + ": RNTuple '" + header_.name + "'",
                                             [&] { return blobChunks(payload.size(), maxKeySize_); });
  // The other keys first: the first one ends with their offsets.
  std::vector<char> first(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(chunks.firstBytes));
  for (std::uint64_t at = chunks.firstBytes; at < payload.size();) {
    const std::uint64_t n = std::min<std::uint64_t>(maxKeySize_, payload.size() - at);
    const std::uint64_t offset = writeKey(std::span<char const>(payload).subspan(at, n));
    char raw[sizeof offset];
    std::memcpy(raw, &offset, sizeof raw);  // little-endian, as the machine
    first.insert(first.end(), raw, raw + sizeof raw);
    at += n;
  }
  return {payload.size(), writeKey(first)};
}

// Returns one locator per payload, in order. With a largest key of 100 bytes, payloads of 60, 30,
// 50 and 150 give one key with the first two, one with the third, and a split for the fourth.
std::vector<Locator> NTupleWriter::writeBlob(std::vector<std::vector<char>> const& payloads) {
  std::vector<Locator> where;
  // Records still being compressed for the file's trees go first.
  if (!payloads.empty()) file_.WriteSubmittedRecords();
  // As many payloads per key as fit the largest key; a new key at the next,
  // and a payload larger than a key over keys of its own.
  std::size_t first = 0;
  while (first < payloads.size()) {
    if (payloads[first].size() > maxKeySize_) {
      where.push_back(writeSplit(payloads[first++]));
      continue;
    }
    // The first payload fits, as checked above, so this takes at least one and the outer loop
    // moves on.
    std::size_t last = first, size = 0;
    while (last < payloads.size() && size + payloads[last].size() <= maxKeySize_) size += payloads[last++].size();
    std::vector<char> blob;
    blob.reserve(size);
    for (std::size_t p = first; p < last; ++p) blob.insert(blob.end(), payloads[p].begin(), payloads[p].end());
    std::uint64_t offset = writeKey(blob);
    for (std::size_t p = first; p < last; ++p) {
      where.push_back({payloads[p].size(), offset});
      // Payloads lie back to back in the key, so the next one starts where this one ends.
      offset += payloads[p].size();
    }
    first = last;
  }
  return where;
}

// Writes one zero element per entry of each earlier cluster, in pages of the usual size. For a
// column added after clusters of 5000 and 3000 entries, the new page lists start at elements 0 and
// 5000, and the offsets of its real ones move up by 8000.
void NTupleWriter::backfillLateColumns() {
  // A column added after the first cluster gets pages of zeros for the
  // clusters before it: every reader then finds it in every cluster.
  for (auto& column : columns_) {
    if (column->firstCluster == 0) continue;
    std::vector<ColumnPages> before;
    std::uint64_t elements = 0;
    for (std::size_t c = 0; c < column->firstCluster; ++c) {
      ColumnPages cp;
      cp.elementOffset = static_cast<std::int64_t>(elements);
      cp.compression = static_cast<std::uint32_t>(compression_);
      std::uint64_t left = clusters_[c].entries;
      std::vector<std::vector<char>> payloads;
      std::vector<std::uint32_t> counts;
      while (left > 0) {
        const std::size_t n = std::min<std::uint64_t>(left, column->pageElements);
        const std::vector<char> zeros(n * column->coding.info->memoryBytes, 0);
        std::vector<char> encoded;
        encodePage(column->coding, zeros, n, encoded);
        std::vector<char> stored = rootio::compress(compression_, encoded);
        appendChecksum(stored);
        payloads.push_back(std::move(stored));
        counts.push_back(static_cast<std::uint32_t>(n));
        left -= n;
      }
      const std::vector<Locator> where = writeBlob(payloads);
      for (std::size_t p = 0; p < where.size(); ++p)
        cp.pages.push_back({counts[p], true, {where[p].size - kPageChecksumSize, where[p].offset}});
      elements += clusters_[c].entries;
      before.push_back(std::move(cp));
    }
    // The column had counted its elements from its own first cluster, so its offsets shift by the
    // zeros now in front.
    for (ColumnPages& cp : column->pages) cp.elementOffset += static_cast<std::int64_t>(elements);
    column->pages.insert(column->pages.begin(), std::make_move_iterator(before.begin()),
                         std::make_move_iterator(before.end()));
    // The page lists now start at cluster 0, which pageList relies on for its index; a second call
    // would skip this column.
    column->firstCluster = 0;
  }
}

// The link keeps both sizes: the envelope's length before compression, and in the locator the
// bytes stored.
EnvelopeLink NTupleWriter::writeEnvelope(std::vector<char> envelope) {
  std::vector<std::vector<char>> payloads;
  payloads.push_back(rootio::compress(compression_, envelope, rootio::kMinBasketCompressSize));
  const Locator where = writeBlob(payloads).front();
  return {envelope.size(), where};
}

std::vector<char> NTupleWriter::headerEnvelope(Header const& header, std::uint64_t& checksum) const {
  std::vector<char> bytes = Writer::envelope(EnvelopeType::Header, [&](Writer& w) { io(w, header); });
  // The checksum is the last 8 bytes of the envelope. Page list and footer repeat it to show which
  // header they belong to.
  std::memcpy(&checksum, bytes.data() + bytes.size() - 8, 8);
  return bytes;
}

PageList NTupleWriter::pageList(std::size_t first, std::size_t last, std::uint64_t headerChecksum) const {
  PageList list;
  list.headerChecksum = headerChecksum;
  list.clusters.assign(clusters_.begin() + static_cast<std::ptrdiff_t>(first),
                       clusters_.begin() + static_cast<std::ptrdiff_t>(last));
  for (std::size_t c = first; c < last; ++c) {
    auto& columns = list.pages.emplace_back();
    // Columns added later have higher IDs: a cluster has a prefix of them.
    for (auto const& column : columns_) {
      // Stopping here relies on firstCluster not decreasing with the column ID. After the backfill
      // it is 0 everywhere, so each cluster then lists all columns.
      if (column->firstCluster > c) break;
      columns.push_back(column->pages[c - column->firstCluster]);
    }
  }
  return list;
}

// For header and footer alike, the fNBytes member is the stored size and the fLen member the
// uncompressed one. The key carries the RNTuple's name.
void NTupleWriter::writeAnchor(EnvelopeLink const& header, EnvelopeLink const& footer) {
  Anchor anchor;
  anchor.fMaxKeySize = maxKeySize_;
  anchor.fSeekHeader = header.locator.offset;
  anchor.fNBytesHeader = header.locator.size;
  anchor.fLenHeader = header.length;
  anchor.fSeekFooter = footer.locator.offset;
  anchor.fNBytesFooter = footer.locator.size;
  anchor.fLenFooter = footer.length;
  file_.WriteObjectAny(&anchor, Anchor::Class(), header_.name.c_str(), "");
}

// The order of the steps matters. The last cluster is committed before the backfill, because the
// backfill shifts the offsets of page lists that exist but not the column's element count, from
// which a later commit would take its offset.
void NTupleWriter::Close() {
  if (closed_) return;
  // Set before the work, so a Close that throws is not started again by the next call.
  closed_ = true;
  CommitCluster();
  backfillLateColumns();

  std::uint64_t headerChecksum = 0;
  // The header goes first because its checksum is part of the page list and the footer.
  const EnvelopeLink headerLink = writeEnvelope(headerEnvelope(header_, headerChecksum));
  const PageList list = pageList(0, clusters_.size(), headerChecksum);
  const EnvelopeLink pageListLink =
      writeEnvelope(Writer::envelope(EnvelopeType::PageList, [&](Writer& w) { io(w, list); }));

  Footer footer;
  footer.headerChecksum = headerChecksum;
  // A single group spans all entries and clusters, starting at entry 0.
  footer.groups.push_back({0, committedEntries_, static_cast<std::uint32_t>(clusters_.size()), pageListLink});
  const EnvelopeLink footerLink =
      writeEnvelope(Writer::envelope(EnvelopeType::Footer, [&](Writer& w) { io(w, footer); }));
  writeAnchor(headerLink, footerLink);
}

NTupleWriter::JournalPosition NTupleWriter::Position() const {
  return {header_.schema.fields.size(), header_.schema.columns.size(), clusters_.size()};
}

// Holds committed clusters only; entries of the open cluster are left out. The position must come
// from this writer, no further than its present state. The page list gets 0 as header checksum,
// since the header is not written before Close.
std::vector<char> NTupleWriter::JournalRecord(JournalPosition const& from) const {
  if (closed_) throw RootIOError("RNTuple '" + header_.name + "': a closed RNTuple needs no journal record");
  JournalDelta delta{header_.name,
                     header_.description,
                     static_cast<std::uint32_t>(compression_),
                     maxKeySize_,
                     from.fields,
                     from.columns,
                     from.clusters,
                     {},
                     pageList(from.clusters, clusters_.size(), 0)};
  auto const& fields = header_.schema.fields;
  auto const& columns = header_.schema.columns;
  delta.added.fields.assign(fields.begin() + static_cast<std::ptrdiff_t>(from.fields), fields.end());
  delta.added.columns.assign(columns.begin() + static_cast<std::ptrdiff_t>(from.columns), columns.end());
  Writer w;
  w.record([&] { io(w, delta); });
  return std::move(w.bytes());
}

std::unique_ptr<NTupleWriter> NTupleWriter::Resume(TFile& file, std::vector<std::vector<char>> const& records) {
  if (records.empty()) throw RootIOError(file.GetPath() + ": an RNTuple without journal records");
  // Decoded here for the constructor's arguments only; the loop below applies this record again in
  // full, together with the rest.
  const JournalDelta first = decodeDelta(records.front());
  auto writer =
      std::make_unique<NTupleWriter>(file, first.name, first.description, static_cast<int>(first.compression));
  writer->maxKeySize_ = first.maxKeySize;
  withErrorContext(file.GetPath() + ": RNTuple '" + first.name + "' in the recovery journal", [&] {
    for (std::vector<char> const& record : records) writer->applyJournalRecord(record);
  });
  return writer;
}

// Adds up the entry counts without checking that the records follow one another;
// applyJournalRecord does that.
std::uint64_t NTupleWriter::JournaledEntries(std::vector<std::vector<char>> const& records) {
  std::uint64_t entries = 0;
  for (std::vector<char> const& record : records)
    for (ClusterSummary const& cluster : decodeDelta(record).committed.clusters) entries += cluster.entries;
  return entries;
}

// Replays one delta: fields, then the columns that refer to them, then the clusters that refer to
// the columns. Its errors do not name the RNTuple; Resume supplies that context.
void NTupleWriter::applyJournalRecord(std::vector<char> const& record) {
  JournalDelta delta = decodeDelta(record);
  auto& fields = header_.schema.fields;
  if (delta.name != header_.name || delta.fields != fields.size() || delta.columns != columns_.size() ||
      delta.clusters != clusters_.size())
    throw RootIOError("a record does not follow the one before it");
  for (FieldRecord& field : delta.added.fields) {
    // At this point fields.size() is the ID the field is about to get. A parent equal to it marks
    // a top-level field, a smaller one is a field already present, and a larger one does not
    // exist.
    if (field.parentId > fields.size()) throw RootIOError("field '" + field.name + "' has no parent");
    fields.push_back(std::move(field));
  }
  for (ColumnRecord const& c : delta.added.columns) {
    ColumnTypeInfo const* info = columnTypeInfo(c.type);
    if (info == nullptr || c.fieldId >= fields.size())
      throw RootIOError("column " + std::to_string(columns_.size()) + " is damaged");
    header_.schema.columns.push_back(c);
    addColumnState(*info, c.bitsOnStorage);
  }
  for (std::size_t i = 0; i < delta.committed.clusters.size(); ++i) {
    ClusterSummary const& cluster = delta.committed.clusters[i];
    std::vector<ColumnPages>& pages = delta.committed.pages[i];
    const std::string where = "cluster " + std::to_string(clusters_.size());
    // Entries must continue without a gap: after a first cluster of 5000 entries the next one has
    // to start at entry 5000.
    if (cluster.firstEntry != committedEntries_ || pages.size() > columns_.size())
      throw RootIOError(where + " does not follow the one before it");
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      Column& column = *columns_[c];
      // A column is in every cluster from its first one on.
      if (c >= pages.size()) {
        if (!column.pages.empty()) throw RootIOError(where + " lacks column " + std::to_string(c));
        // The cluster is pushed only after this loop, so its index is still clusters_.size() and
        // the column can start at the next one at the earliest.
        column.firstCluster = clusters_.size() + 1;
        continue;
      }
      if (column.pages.empty()) column.firstCluster = clusters_.size();
      // Offsets must continue the elements counted so far. A suppressed column, with its negative
      // offset, fails here too.
      if (pages[c].elementOffset != static_cast<std::int64_t>(column.elements))
        throw RootIOError(where + ": column " + std::to_string(c) + " does not continue its elements");
      for (PageRecord const& page : pages[c].pages) column.elements += page.elements;
      column.pages.push_back(std::move(pages[c]));
    }
    clusters_.push_back(cluster);
    committedEntries_ += cluster.entries;
  }
}

}  // namespace rootio::ntuple
