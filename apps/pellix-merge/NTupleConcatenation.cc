/*
 * Copies the clusters of each input to one writer without re-encoding their pages. The first
 * input's schema is adopted and kept in serialized form, and each later input must match it byte
 * for byte before its clusters are appended. These checks happen input by input, so an error in a
 * later one comes when earlier clusters have already gone to the writer: after an exception the
 * target is not usable.
 */
#include "NTupleConcatenation.h"

#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/ntuple/NTupleReader.h"
#include "rootio/ntuple/NTupleWriter.h"

#include <memory>
#include <stdexcept>

namespace {
using namespace rootio::ntuple;

// Turns a schema into bytes so that two can be compared whole, including the order of fields and
// columns.
std::vector<char> serialized(Schema const& schema) {
  Writer w;
  io(w, schema);
  return std::move(w.bytes());
}

// What a copy as stored cannot carry over: columns added while writing and
// alternative representations.
void checkCopyable(NTupleReader const& reader, std::string const& path) {
  if (reader.Fields().size() != reader.GetHeader().schema.fields.size() ||
      reader.Columns().size() != reader.GetHeader().schema.columns.size())
    throw std::runtime_error(path +
                             ": RNTuple 'Events' has fields added while it was written; pellix-merge "
                             "concatenates RNTuples whose fields are all in the header");
  for (std::size_t c = 0; c < reader.Clusters().size(); ++c)
    for (std::uint32_t col = 0; col < reader.Columns().size(); ++col)
      if (reader.Pages(c, col).suppressed())
        throw std::runtime_error(path +
                                 ": RNTuple 'Events' has alternative column representations; pellix-merge "
                                 "does not concatenate those");
}
}  // namespace

NTupleConcatenation::NTupleConcatenation(std::vector<TreeInput> inputs, bool verifyPages)
    : inputs_(std::move(inputs)), verify_(verifyPages) {}

void NTupleConcatenation::writeInto(TFile& target) {
  NTupleWriter writer(target, "Events", "Events", target.GetCompressionSettings());
  std::vector<char> schema;
  for (TreeInput const& input : inputs_) {
    const NTupleReader reader(*input.directory->GetFile(), "Events");
    checkCopyable(reader, input.path);
    // An empty buffer marks the first input; the writer needs its fields and columns before any
    // cluster is appended.
    if (schema.empty()) {
      schema = serialized(reader.GetHeader().schema);
      writer.AdoptSchema(reader.Fields(), reader.Columns());
    } else if (serialized(reader.GetHeader().schema) != schema) {
      throw std::runtime_error(input.path + ": RNTuple 'Events' has other fields or columns than in " +
                               inputs_.front().path + ": not outputs of the same job");
    }
    for (std::size_t c = 0; c < reader.Clusters().size(); ++c) {
      std::vector<std::vector<NTupleWriter::StoredPage>> pages(reader.Columns().size());
      // The page bytes stay as the input compressed them, so each column's setting is taken from
      // its source cluster and not from the target.
      std::vector<std::uint32_t> compression(reader.Columns().size());
      for (std::uint32_t col = 0; col < reader.Columns().size(); ++col) {
        ColumnPages const& list = reader.Pages(c, col);
        compression[col] = list.compression;
        for (std::size_t p = 0; p < list.pages.size(); ++p) {
          // Checked before the page is queued, so a page that fails stops the copy before its
          // cluster is appended.
          if (verify_) reader.VerifyPage(c, col, p);
          pages[col].push_back({reader.ReadStoredPage(c, col, p), list.pages[p].elements});
        }
      }
      // Appended once all columns are gathered, so memory holds the stored pages of one cluster at
      // a time.
      writer.AppendStoredCluster(reader.Clusters()[c].entries, pages, compression);
      ++clusters_;
    }
    entries_ += reader.Entries();
  }
  writer.Close();
}
