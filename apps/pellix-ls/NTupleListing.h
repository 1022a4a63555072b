#pragma once
// What pellix-ls prints for an RNTuple: entries, clusters and sizes, then
// every field (qualified name, type, columns, description); with --values,
// every entry of every top-level field (or of those asked for, up to a
// number of entries). A field of a type pellix does not read gets one line
// naming it and its type.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class TFile;

namespace pellix::ls {

void printNTuple(TFile& file, std::string const& name, std::ostream& out, int depth);
// All top-level fields when `fields` is empty, every entry without `maxEntries`.
void printNTupleValues(TFile& file, std::string const& name, std::ostream& out,
                       std::vector<std::string> const& fields = {}, std::optional<std::uint64_t> maxEntries = {});

}  // namespace pellix::ls
