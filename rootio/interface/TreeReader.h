#pragma once
// Reading trees back for tests and tools: every entry of a branch as typed
// values, whatever leaf type stored them, from our files or ROOT's (of
// ROOT 5.22 on: branches of several leaves, baskets kept in the branch record).
//
//   TFile file("f.root");
//   rootio::TreeReader events(file, "Events");
//   auto pt = events.arrays<float>("Jet_pt");      // one vector per entry
//   auto run = events.values<unsigned>("run");     // one value per entry
//   const auto& met = events.column("MET_pt");
//   for (Long64_t i = 0; i < events.entries(); ++i) use(met.value<double>(i));
//
// Every basket is checked against the branch's tables (entry counts, sizes,
// entry offsets); inconsistencies throw rootio::RootIOError naming the file,
// tree, branch and basket.

#include "rootio/interface/LeafType.h"
#include "rootio/interface/Rtypes.h"
#include "rootio/interface/TBuffer.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TBranch;
class TFile;
class TLeaf;
class TTree;

namespace rootio {

// All entries of one branch, as stored (big-endian values, or /C strings).
class BranchColumn {
public:
  BranchColumn(LeafType const& type, std::vector<char> data, std::vector<std::size_t> entryStarts);

  LeafType const& type() const { return *type_; }
  Long64_t entries() const { return static_cast<Long64_t>(starts_.size()) - 1; }
  // Number of values of an entry.
  std::size_t size(Long64_t entry) const;
  // Value i of an entry, converted to T.
  template <class T>
  T value(Long64_t entry, std::size_t i = 0) const;
  // All values of an entry.
  template <class T>
  std::vector<T> entry(Long64_t entry) const;
  // The string of an entry of a /C branch.
  std::string string(Long64_t entry) const;

private:
  char const* at(Long64_t entry, std::size_t i) const;
  template <class T, class Stored>
  static T load(char const* p);

  LeafType const* type_;
  std::vector<char> data_;
  std::vector<std::size_t> starts_;  // byte offset of each entry, plus the end
};

// One branch read basket by basket, for walking trees too large to hold:
// only the basket holding the entry asked for is in memory. Walking the
// entries in order reads each basket once.
class BranchCursor {
public:
  // The values of `leaf` of the branch (null: its only leaf).
  BranchCursor(TFile& file, TBranch const& branch, TLeaf const* leaf = nullptr);

  // The entries of the basket holding `entry` (read when needed) and the
  // entry's index among them. Throws RootIOError naming the file, tree,
  // branch and basket when the basket cannot be read.
  std::pair<BranchColumn const&, Long64_t> locate(Long64_t entry);
  template <class T>
  std::vector<T> values(Long64_t entry);
  std::string string(Long64_t entry);

private:
  TFile& file_;
  TBranch const& branch_;
  TLeaf const& leaf_;
  std::optional<BranchColumn> basket_;
  Int_t index_ = 0;
  Long64_t first_ = 0;
};

class TreeReader {
public:
  // Reads the tree `name` of the file. Throws RootIOError when there is no
  // such tree or it cannot be read.
  TreeReader(TFile& file, std::string const& name);
  ~TreeReader();
  TreeReader(TreeReader const&) = delete;
  TreeReader& operator=(TreeReader const&) = delete;

  TTree& tree() const { return *tree_; }
  Long64_t entries() const;
  std::vector<std::string> branchNames() const;
  TBranch& branch(std::string const& name) const;
  TLeaf const& leaf(std::string const& branchName) const;

  // Every entry of the branch (read once, then cached). A branch of several
  // leaves is read leaf by leaf, with the leaf's name.
  BranchColumn const& column(std::string const& branchName);
  BranchColumn const& column(std::string const& branchName, std::string const& leafName);
  // One value per entry (scalar branches).
  template <class T>
  std::vector<T> values(std::string const& branchName);
  // One vector per entry (arrays; a scalar gives one-element vectors).
  template <class T>
  std::vector<std::vector<T>> arrays(std::string const& branchName);
  // One string per entry (/C branches).
  std::vector<std::string> strings(std::string const& branchName);

  // First entry of each cluster, as the tree header records them.
  std::vector<Long64_t> clusterStarts() const;

private:
  BranchColumn readColumn(TBranch& branch, TLeaf const& leaf) const;
  std::string context(TBranch const& branch) const;

  TFile& file_;
  TTree* tree_ = nullptr;
  bool ownsTree_ = false;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<BranchColumn>> columns_;
};

// --- inline implementation -----------------------------------------------------

template <class T, class Stored>
T BranchColumn::load(char const* p) {
  Stored v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<T>(detail::byteSwap(v));
}

template <class T>
T BranchColumn::value(Long64_t entryIndex, std::size_t i) const {
  char const* p = at(entryIndex, i);
  switch (type_->kind) {
    case LeafKind::Bool: return static_cast<T>(*p != 0);
    case LeafKind::Int8:
    case LeafKind::CString: return load<T, std::int8_t>(p);
    case LeafKind::UInt8: return load<T, std::uint8_t>(p);
    case LeafKind::Int16: return load<T, std::int16_t>(p);
    case LeafKind::UInt16: return load<T, std::uint16_t>(p);
    case LeafKind::Int32: return load<T, std::int32_t>(p);
    case LeafKind::UInt32: return load<T, std::uint32_t>(p);
    case LeafKind::Int64: return load<T, std::int64_t>(p);
    case LeafKind::UInt64: return load<T, std::uint64_t>(p);
    case LeafKind::Float: return load<T, float>(p);
    case LeafKind::Double: return load<T, double>(p);
  }
  return T{};
}

template <class T>
std::vector<T> BranchColumn::entry(Long64_t entryIndex) const {
  std::vector<T> out(size(entryIndex));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = value<T>(entryIndex, i);
  return out;
}

template <class T>
std::vector<T> BranchCursor::values(Long64_t entry) {
  auto const [basket, index] = locate(entry);
  return basket.template entry<T>(index);
}

inline std::string BranchCursor::string(Long64_t entry) {
  auto const [basket, index] = locate(entry);
  return basket.string(index);
}

template <class T>
std::vector<T> TreeReader::values(std::string const& branchName) {
  BranchColumn const& c = column(branchName);
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(c.entries()));
  for (Long64_t e = 0; e < c.entries(); ++e)
    for (std::size_t i = 0; i < c.size(e); ++i) out.push_back(c.value<T>(e, i));
  return out;
}

template <class T>
std::vector<std::vector<T>> TreeReader::arrays(std::string const& branchName) {
  BranchColumn const& c = column(branchName);
  std::vector<std::vector<T>> out;
  out.reserve(static_cast<std::size_t>(c.entries()));
  for (Long64_t e = 0; e < c.entries(); ++e) out.push_back(c.entry<T>(e));
  return out;
}

}  // namespace rootio
