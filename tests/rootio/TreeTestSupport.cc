/*
 * Builds JSON columns from a tree along two independent paths. One walks the branches through a
 * TreeReader, choosing a shape per branch and passing numbers to valueJson; the other lifts the
 * values out of rootcheck's report.
 */
#include "TreeTestSupport.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "testutil/Rootcheck.h"

#include <gtest/gtest.h>

namespace pellix::test {
namespace {

// Unsigned kinds stay unsigned, so a value above the signed 64-bit maximum does not turn negative.
// Strings must be handled by the caller, as the default case reads an integer.
nlohmann::json valueJson(rootio::BranchColumn const& c, Long64_t entry, std::size_t i) {
  using K = rootio::LeafKind;
  switch (c.type().kind) {
    case K::Bool: return c.value<int>(entry, i) != 0;
    case K::Float: return static_cast<double>(c.value<float>(entry, i));
    case K::Double: return c.value<double>(entry, i);
    case K::UInt8:
    case K::UInt16:
    case K::UInt32:
    case K::UInt64: return c.value<std::uint64_t>(entry, i);
    default: return c.value<std::int64_t>(entry, i);
  }
}

}  // namespace

nlohmann::json readTreeValues(std::filesystem::path const& file, std::string const& tree) {
  TFile f(file.c_str(), "READ");
  rootio::TreeReader reader(f, tree);
  nlohmann::json out = nlohmann::json::object();
  for (auto const& name : reader.branchNames()) {
    auto const& column = reader.column(name);
    TLeaf const& leaf = reader.leaf(name);
    // Decided by the leaf, not by an entry's size, so a counted array with one element or none
    // stays an array.
    bool const isArray = leaf.GetLeafCount() || leaf.GetLen() > 1;
    auto& values = out[name] = nlohmann::json::array();
    for (Long64_t e = 0; e < column.entries(); ++e) {
      if (column.type().kind == rootio::LeafKind::CString) {
        values.push_back(column.string(e));
      } else if (isArray) {
        auto entry = nlohmann::json::array();
        for (std::size_t i = 0; i < column.size(e); ++i) entry.push_back(valueJson(column, e, i));
        values.push_back(entry);
      } else {
        values.push_back(valueJson(column, e, 0));
      }
    }
  }
  return out;
}

nlohmann::json rootcheckTreeValues(std::filesystem::path const& file, std::string const& tree) {
  auto const key = rootcheckKey(file, tree);
  // Without values the result is null, which never equals the object readTreeValues returns.
  return key.contains("values") ? key["values"] : nlohmann::json();
}

}  // namespace pellix::test
