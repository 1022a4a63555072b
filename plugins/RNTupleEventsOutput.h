#pragma once
// The Events table written as an RNTuple (outputFormat "RNTuple"). The
// table, trigger and event-string writers book and address their branches
// in a staging tree that is never filled; after every event this class
// appends what the branches point at to the RNTuple's columns:
//   run, luminosityBlock, event         std::uint32_t, std::uint32_t, std::uint64_t
//   a scalar branch (MET_pt, HLT_x)     a scalar field of the same name and type
//   a counter nX with arrays X_col[nX]  a collection X (std::vector<pellix::X>)
//                                       whose items have a field per column (X._0.col)
// Branch titles (column docs) become field descriptions. A branch booked
// after the first event (a trigger path of a later run) is a field whose
// earlier entries read as false.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBranch;
class TFile;
class TTree;

namespace rootio::ntuple {
class NTupleWriter;
}

class RNTupleEventsOutput {
public:
  RNTupleEventsOutput(TFile& file, int compression, std::uint64_t clusterEntries);
  ~RNTupleEventsOutput();

  // Appends the event the branches of `staging` point at. Returns true when
  // it ended a cluster (a checkpoint).
  bool fill(TTree& staging);
  std::uint64_t entries() const;
  // Ends the open cluster; false when none was open. The recovery journal's
  // checkpoint then records it (writer()).
  bool commit();
  rootio::ntuple::NTupleWriter& writer() { return *writer_; }
  // Writes the page list, footer and anchor; a file without events still
  // gets the fields of the branches booked so far.
  void close(TTree& staging);

private:
  struct Column {
    TBranch* branch;
    std::uint32_t id;
    std::size_t width;
    TBranch* counter;  // null for scalars
  };
  struct Collection {
    TBranch* counter;
    std::uint32_t record;  // field holding the items' fields
    std::uint32_t offsetColumn;
    std::uint64_t offset = 0;
  };

  void book(TTree& staging);
  Collection& collectionFor(TBranch& counter);

  std::unique_ptr<rootio::ntuple::NTupleWriter> writer_;
  std::uint64_t clusterEntries_;
  int booked_ = 0;  // branches of the staging tree booked so far
  std::vector<Column> columns_;
  std::vector<Collection> collections_;
};
