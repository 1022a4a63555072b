/*
 * Copies each event's values from the branches of a staging TTree into the columns of an RNTuple.
 * fill() books the branches it has not met yet, appends what the branch addresses hold, adds one
 * end offset per collection, and closes the entry and, once it holds enough entries, the cluster.
 * The booked columns, the collections and the number of branches already handled carry over from
 * call to call. The branch values must be in place before fill() runs, and close() comes last.
 */
#include "plugins/RNTupleEventsOutput.h"

#include "framework/interface/Exception.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/ntuple/NTupleWriter.h"
#include "rootio/ntuple/Serializer.h"

#include <cstring>

namespace {
using namespace rootio::ntuple;

struct FieldType {
  char code;
  char const* typeName;
  ColumnType column;
  std::size_t width;
};
// Leaf types of the Events branches and the field types ROOT gives the same
// C++ types.
constexpr FieldType kFieldTypes[] = {
    {'F', "float", ColumnType::SplitReal32, 4},         {'I', "std::int32_t", ColumnType::SplitInt32, 4},
    {'i', "std::uint32_t", ColumnType::SplitUInt32, 4}, {'l', "std::uint64_t", ColumnType::SplitUInt64, 8},
    {'b', "std::uint8_t", ColumnType::UInt8, 1},        {'O', "bool", ColumnType::Bit, 1}};

// Looks the leaf's type letter up in kFieldTypes. A letter without a row there stops the booking,
// so a new branch type needs its row first.
FieldType const& fieldType(TBranch& branch) {
  char const code = branch.GetLeaf()->GetLeafType().code;
  for (FieldType const& t : kFieldTypes)
    if (t.code == code) return t;
  throw vorn::Exception("LogicError") << "PellixOutputModule: branch " << branch.GetName() << " of leaf type '" << code
                                      << "' has no RNTuple field type";
}

// A branch's title when it is only its leaf list ("run/i") says nothing.
std::string docOf(TBranch& branch) {
  const std::string title = branch.GetTitle();
  return title == std::string(branch.GetName()) + "/" + branch.GetLeaf()->GetLeafType().code ? "" : title;
}

FieldRecord plainField(std::string name, std::string type, std::string doc) {
  FieldRecord f;
  f.name = std::move(name);
  f.typeName = std::move(type);
  f.description = std::move(doc);
  return f;
}
}  // namespace

RNTupleEventsOutput::RNTupleEventsOutput(TFile& file, int compression, std::uint64_t clusterEntries)
    : writer_(std::make_unique<NTupleWriter>(file, "Events", "Events", compression)), clusterEntries_(clusterEntries) {}

// Defined here because the header only forward-declares NTupleWriter, and unique_ptr needs the
// complete type to delete it.
RNTupleEventsOutput::~RNTupleEventsOutput() = default;

// Finds the collection by the address of its counter branch, or makes it on first use: a top-level
// field, an item record below it and an offset column. The result refers into collections_, so a
// later call that adds a collection can invalidate it.
RNTupleEventsOutput::Collection& RNTupleEventsOutput::collectionFor(TBranch& counter) {
  for (Collection& c : collections_)
    if (c.counter == &counter) return c;
  // Drops the first letter of the counter's name: nJet gives the collection Jet.
  const std::string table = std::string(counter.GetName()).substr(1);
  FieldRecord vector = plainField(table, "std::vector<pellix::" + table + ">", counter.GetTitle());
  vector.role = FieldRole::Collection;
  const std::uint32_t field = writer_->AddField(NTupleWriter::kTopLevel, vector);
  FieldRecord item = plainField("_0", "pellix::" + table, "");
  item.role = FieldRole::Record;
  // Readers take a record for a class only with a type checksum.
  item.flags = fieldflags::kTypeChecksum;
  // Depends on the type name alone, so the same name gives the same checksum in every file;
  // setting the lowest bit keeps it from being zero.
  item.typeChecksum = static_cast<std::uint32_t>(xxh3(item.typeName)) | 1U;
  Collection c{&counter, writer_->AddField(field, item), writer_->AddColumn(field, ColumnType::SplitIndex64)};
  collections_.push_back(c);
  return collections_.back();
}

void RNTupleEventsOutput::book(TTree& staging) {
  TObjArray& branches = *staging.GetListOfBranches();
  // Counters first: a collection is booked with its first array.
  for (; booked_ < branches.GetEntries(); ++booked_) {
    auto& branch = *static_cast<TBranch*>(branches.At(booked_));
    FieldType const& type = fieldType(branch);
    TLeaf* count = branch.GetLeaf()->GetLeafCount();
    // Only later branches are searched, so a counter has to be booked before its arrays. One with
    // no array behind it becomes an ordinary scalar field.
    bool const isCounter = [&] {
      for (int i = booked_ + 1; i < branches.GetEntries(); ++i)
        if (static_cast<TBranch*>(branches.At(i))->GetLeaf()->GetLeafCount() == branch.GetLeaf()) return true;
      return false;
    }();
    if (isCounter) continue;  // its collection's offsets
    if (count == nullptr) {
      // After the first event only a scalar of type 'O' is still accepted; the check for arrays
      // below makes no such exception.
      if (writer_->Entries() > 0 && type.code != 'O')
        throw vorn::Exception("LogicError")
            << "PellixOutputModule: branch " << branch.GetName() << " appeared after the first event of the RNTuple";
      const std::uint32_t field =
          writer_->AddField(NTupleWriter::kTopLevel, plainField(branch.GetName(), type.typeName, docOf(branch)));
      columns_.push_back({&branch, writer_->AddColumn(field, type.column), type.width, nullptr});
      continue;
    }
    if (writer_->Entries() > 0)
      throw vorn::Exception("LogicError")
          << "PellixOutputModule: branch " << branch.GetName() << " appeared after the first event of the RNTuple";
    TBranch& counter = *count->GetBranch();
    Collection& c = collectionFor(counter);
    const std::string prefix = std::string(counter.GetName()).substr(1) + "_";
    std::string name = branch.GetName();
    // Jet_pt becomes pt inside Jet; a name without the prefix stays whole.
    if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
    const std::uint32_t field = writer_->AddField(c.record, plainField(name, type.typeName, docOf(branch)));
    columns_.push_back({&branch, writer_->AddColumn(field, type.column), type.width, &counter});
  }
}

bool RNTupleEventsOutput::fill(TTree& staging) {
  if (booked_ < staging.GetListOfBranches()->GetEntries()) book(staging);
  for (Column const& c : columns_) {
    std::size_t n = 1;
    if (c.counter != nullptr) {
      std::uint32_t count = 0;
      std::memcpy(&count, c.counter->GetAddress(), sizeof count);
      n = count;
    }
    if (n > 0) writer_->Append(c.id, c.branch->GetAddress(), n);
  }
  for (Collection& c : collections_) {
    std::uint32_t count = 0;
    std::memcpy(&count, c.counter->GetAddress(), sizeof count);
    // The offsets are running ends within the cluster: counts of 2, 0 and 3 append 2, 2 and 5. An
    // event without items still appends one, repeating the previous end.
    c.offset += count;
    writer_->Append(c.offsetColumn, &c.offset, 1);
  }
  writer_->EndEntry();
  if (writer_->ClusterEntries() < clusterEntries_) return false;
  return commit();
}

bool RNTupleEventsOutput::commit() {
  if (writer_->ClusterEntries() == 0) return false;
  writer_->CommitCluster();
  // Offsets count from the start of a cluster, so the next one must begin at zero again.
  for (Collection& c : collections_) c.offset = 0;
  return true;
}

std::uint64_t RNTupleEventsOutput::entries() const { return writer_->Entries(); }

void RNTupleEventsOutput::close(TTree& staging) {
  // Without events no fill() has booked the branches, so their fields are made here.
  if (writer_->Entries() == 0) book(staging);
  writer_->Close();
}
