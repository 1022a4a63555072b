#pragma once
// What pellix-ls prints for an RNTuple: entries, clusters and sizes, then
// every field (qualified name, type, columns, description); with --values,
// every entry of every top-level field. A field of a type pellix does not
// read gets one line naming it and its type.

#include <iosfwd>
#include <string>

class TFile;

namespace pellix::ls {

void printNTuple(TFile& file, std::string const& name, std::ostream& out, int depth);
void printNTupleValues(TFile& file, std::string const& name, std::ostream& out);

}  // namespace pellix::ls
