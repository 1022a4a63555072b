#pragma once
// Reads an RNTuple of a ROOT file: the anchor, then the header, footer and
// page-list envelopes (every checksum verified), and columns on request,
// page by page, each page's checksum verified. Written by pellix or by
// ROOT (format 1.0): several cluster groups, deferred columns of a schema
// extension and alternative column representations are understood.
// Damage throws rootio::RootIOError naming the file, the RNTuple and, for a
// page, the field, column and cluster.

#include "rootio/ntuple/ColumnTypes.h"
#include "rootio/ntuple/Records.h"

#include <cstdint>
#include <string>
#include <vector>

class TFile;

namespace rootio::ntuple {

class NTupleReader {
public:
  NTupleReader(TFile& file, std::string const& name);

  std::string const& Name() const { return header_.name; }
  Header const& GetHeader() const { return header_; }
  // Fields and columns of the header followed by those of the extension.
  std::vector<FieldRecord> const& Fields() const { return fields_; }
  std::vector<ColumnRecord> const& Columns() const { return columns_; }
  std::vector<ClusterSummary> const& Clusters() const { return clusters_; }
  std::uint64_t Entries() const { return entries_; }
  // The pages of `column` in `cluster`.
  ColumnPages const& Pages(std::size_t cluster, std::uint32_t column) const { return pages_.at(cluster).at(column); }
  std::size_t ClusterGroups() const { return groups_.size(); }
  std::vector<ClusterGroupRecord> const& Groups() const { return groups_; }
  EnvelopeLink const& HeaderLink() const { return headerLink_; }
  EnvelopeLink const& FooterLink() const { return footerLink_; }

  // The subfields of `field` (top-level fields for kTopLevel), in order.
  static constexpr std::uint32_t kTopLevel = 0xFFFFFFFF;
  std::vector<std::uint32_t> SubFields(std::uint32_t field) const;
  // The physical columns of `field` of representation 0, in order.
  std::vector<std::uint32_t> FieldColumns(std::uint32_t field) const;
  // The field of that qualified name; throws when there is none.
  std::uint32_t FieldId(std::string const& qualifiedName) const;
  // "Muon._0.pt": the field's name with its parents'.
  std::string QualifiedName(std::uint32_t field) const;

  // Every value of the `index`-th column of `field` (of whichever
  // representation each cluster has), in memory form (ColumnTypes.h);
  // collection offsets are counted from the first entry.
  std::vector<char> ReadColumn(std::uint32_t field, std::size_t index) const;
  // The memory form of that column.
  ColumnTypeInfo const& ColumnInfo(std::uint32_t field, std::size_t index) const;

  // Bytes of all pages on storage and in memory-independent uncompressed form.
  std::uint64_t CompressedPageBytes() const;
  std::uint64_t UncompressedPageBytes() const;

  // The page bytes as stored and, when it has one, its checksum checked:
  // for copying a page to another file.
  std::vector<char> ReadStoredPage(std::size_t cluster, std::uint32_t column, std::size_t page) const;
  ColumnCoding Coding(std::uint32_t column) const;
  // Reads and decodes a page, as reading its values would: throws naming the
  // field, column, cluster and page when it is damaged.
  void VerifyPage(std::size_t cluster, std::uint32_t column, std::size_t page) const;
  std::string Context() const;

private:
  // The bytes of a block (page or envelope), over several keys when larger
  // than the largest key (Anchor.h).
  std::vector<char> readBlock(std::uint64_t offset, std::uint64_t bytes) const;
  std::vector<char> readEnvelope(EnvelopeLink const& link, char const* what) const;
  void readPageLists(Footer const& footer);
  std::string pageContext(std::size_t cluster, std::uint32_t column) const;
  // Columns of `field` grouped by representation.
  std::vector<std::vector<std::uint32_t>> representations(std::uint32_t field) const;
  void decodePageInto(std::size_t cluster, std::uint32_t column, std::size_t page, std::vector<char>& out) const;

  TFile& file_;
  std::string keyName_;
  Header header_;
  std::vector<FieldRecord> fields_;
  std::vector<ColumnRecord> columns_;
  std::vector<ClusterSummary> clusters_;
  std::vector<std::vector<ColumnPages>> pages_;
  std::uint64_t entries_ = 0;
  std::vector<ClusterGroupRecord> groups_;
  EnvelopeLink headerLink_, footerLink_;
  std::uint64_t headerChecksum_ = 0;
  std::uint64_t maxKeySize_ = 0;
};

}  // namespace rootio::ntuple
