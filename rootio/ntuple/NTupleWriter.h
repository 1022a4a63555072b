#pragma once
// Writes an RNTuple into an open ROOT file: fields and their columns are
// declared, values appended column by column, and every CommitCluster ends a
// cluster: its pages are encoded and compressed (in parallel on the
// implicit multi-threading pool when it is on, TROOT.h), then written, each
// followed by its XXH3 checksum, into one RBlob key (more when they exceed
// the largest key). Close writes the
// header, one page list for all clusters, the footer and the anchor key;
// until then the file holds pages only, and a recovery journal the rest
// (JournalRecord).
//
// The file holds the same bytes whatever the number of threads: pages are
// compressed independently and written in column order.

#include "rootio/ntuple/Anchor.h"
#include "rootio/ntuple/ColumnTypes.h"
#include "rootio/ntuple/Records.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TFile;

namespace rootio::ntuple {

class NTupleWriter {
public:
  // Uncompressed bytes a page holds at most (see docs/rntuple.md: a page of a
  // float column then holds 16384 values, more than a checkpoint's cluster of
  // the usual 5000 events, so most columns take one page per cluster).
  static constexpr std::size_t kMaxPageBytes = 64 * 1024;
  static constexpr std::uint32_t kTopLevel = 0xFFFFFFFF;

  // `compression` is a setting algorithm * 100 + level.
  NTupleWriter(TFile& file, std::string name, std::string description, int compression);
  ~NTupleWriter();
  NTupleWriter(NTupleWriter const&) = delete;
  NTupleWriter& operator=(NTupleWriter const&) = delete;

  // Adds a field under `parent` (kTopLevel for a top-level one); returns its
  // ID. A top-level field added after entries were appended reads as zeros
  // (false) for those entries.
  std::uint32_t AddField(std::uint32_t parent, FieldRecord field);
  // Adds the column of `field`; returns its ID.
  std::uint32_t AddColumn(std::uint32_t field, ColumnType type);
  // Appends `n` values, in memory form (ColumnTypes.h; collection offsets
  // as 64-bit counts from the start of the cluster).
  void Append(std::uint32_t column, void const* values, std::size_t n);
  // One entry was appended to every column it has values for.
  void EndEntry() { ++clusterEntries_; }
  std::string const& Name() const { return header_.name; }
  std::uint64_t Entries() const { return committedEntries_ + clusterEntries_; }
  std::uint64_t ClusterEntries() const { return clusterEntries_; }
  // Ends the cluster of the entries appended since the last one.
  void CommitCluster();
  // Commits the open cluster and writes header, one page list for all
  // clusters, footer and anchor.
  void Close();

  // --- recovery after the writer died (RecoveryJournal.h) ---------------------
  // The file holds only pages until Close: what a rebuilt file needs beyond
  // them lives in the recovery journal, as one record per checkpoint.
  struct JournalPosition {
    std::size_t fields = 0, columns = 0, clusters = 0;
  };
  // How much of the RNTuple the records so far hold.
  JournalPosition Position() const;
  // The record of what was added since `from`: the fields and columns, and
  // the committed clusters with their pages' locators.
  std::vector<char> JournalRecord(JournalPosition const& from) const;
  // A writer over `file` holding the clusters of these records (in order),
  // ready to Close; throws RootIOError naming the RNTuple when they do not
  // follow one another.
  static std::unique_ptr<NTupleWriter> Resume(TFile& file, std::vector<std::vector<char>> const& records);
  // The entries the records hold.
  static std::uint64_t JournaledEntries(std::vector<std::vector<char>> const& records);

  std::uint64_t CompressedBytes() const { return compressedBytes_; }
  // The largest RBlob key (1 GiB): a cluster's pages take as many keys as
  // they need, and a page or envelope larger than this is split over
  // several (Anchor.h). Smaller values are for tests.
  void SetMaxKeySize(std::uint64_t bytes) { maxKeySize_ = bytes; }

  // --- copying clusters from other files (merging) ---------------------------
  // Takes these fields and columns (those of another RNTuple), before any
  // field is added.
  void AdoptSchema(std::vector<FieldRecord> fields, std::vector<ColumnRecord> const& columns);
  struct StoredPage {
    std::vector<char> bytes;  // as stored, without its checksum
    std::uint32_t elements = 0;
  };
  // Appends a cluster of `entries` entries whose pages (per column) are
  // copied as stored, each column with its compression setting.
  void AppendStoredCluster(std::uint64_t entries, std::vector<std::vector<StoredPage>> const& pages,
                           std::vector<std::uint32_t> const& compression);

private:
  struct Column;
  struct SealedPage;
  void sealPage(Column& column);
  void addColumnState(ColumnTypeInfo const& info, std::uint16_t bits);
  // Appends the checksum of a page's stored bytes.
  static void appendChecksum(std::vector<char>& stored);
  std::vector<Locator> writeBlob(std::vector<std::vector<char>> const& payloads);
  // One RBlob key of `bytes`; returns where they are in the file.
  std::uint64_t writeKey(std::span<char const> bytes);
  // A payload larger than the largest key, over several (Anchor.h).
  Locator writeSplit(std::vector<char> const& payload);
  void backfillLateColumns();
  EnvelopeLink writeEnvelope(std::vector<char> envelope);
  // The header envelope of the fields and columns so far, and its checksum.
  std::vector<char> headerEnvelope(Header const& header, std::uint64_t& checksum) const;
  // The page list of clusters [first, last) with the columns they have.
  PageList pageList(std::size_t first, std::size_t last, std::uint64_t headerChecksum) const;
  void writeAnchor(EnvelopeLink const& header, EnvelopeLink const& footer);
  // Applies one journal record (Resume).
  void applyJournalRecord(std::vector<char> const& record);

  TFile& file_;
  int compression_;
  Header header_;
  std::vector<std::unique_ptr<Column>> columns_;
  std::vector<ClusterSummary> clusters_;
  std::uint64_t committedEntries_ = 0;
  std::uint64_t clusterEntries_ = 0;
  std::uint64_t compressedBytes_ = 0;
  bool closed_ = false;
  std::uint64_t maxKeySize_ = Anchor{}.fMaxKeySize;
};

}  // namespace rootio::ntuple
