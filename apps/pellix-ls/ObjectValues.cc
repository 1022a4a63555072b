/*
 * Prints the full contents of one object found by name and cycle. print() writes the key line and
 * then chooses by class: trees and RNTuples are read entry by entry within the limits of the
 * selection, while histograms and strings are read whole. Unlike a listing, nothing is caught
 * here, so a missing name or an unprintable class reaches the caller as an exception.
 */
#include "ObjectValues.h"

#include "KeyLine.h"
#include "NTupleListing.h"
#include "NumberFormat.h"

#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TreeReader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace pellix::ls {
namespace {

// "x 2, 3", with the bin's label when it has one: "x 2, 3 \"two jets\"".
std::string binRange(char const* label, TAxis const& axis, int bin) {
  // Bins 1 to GetNbins() are the real ones; bin 0 lies below the axis and the bin after the last
  // lies above it. Neither has two finite edges to print.
  if (bin == 0) return std::string(label) + " underflow";
  if (bin > axis.GetNbins()) return std::string(label) + " overflow";
  std::string range =
      std::string(label) + " " + formatNumber(axis.GetBinLowEdge(bin)) + ", " + formatNumber(axis.GetBinUpEdge(bin));
  if (std::string const binLabel = axis.GetBinLabel(bin); !binLabel.empty()) range.append(" ").append(quoted(binLabel));
  return range;
}

std::string entryText(rootio::BranchColumn const& column, Long64_t entry) {
  if (column.type().kind == rootio::LeafKind::CString) return '"' + column.string(entry) + '"';
  const std::size_t n = column.size(entry);
  // A single value stands bare, while any other count is put in brackets: three values give "[1,
  // 2, 3]" and none gives "[]".
  std::string text = n == 1 ? "" : "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ", ";
    text += column.type().isInteger ? std::to_string(column.value<long long>(entry, i))
                                    : formatNumber(column.value<double>(entry, i));
  }
  // long long cannot hold values from 2^63 up, so a single unsigned 64-bit value is read again in
  // its own type and replaces the text made above.
  if (column.type().kind == rootio::LeafKind::UInt64 && n == 1)
    text = std::to_string(column.value<unsigned long long>(entry, 0));
  return n == 1 ? text : text + "]";
}

// The fit of a cell of an EFT histogram; none for other histograms.
std::optional<WCFit> cellFit(TH1& h, int bin) {
  // The casts test the real class of the object, so plain histograms fall through both and have no
  // fit.
  if (auto* h1 = dynamic_cast<TH1EFT*>(&h)) return h1->GetBinFit(bin);
  if (auto* h2 = dynamic_cast<TH2EFT*>(&h)) return h2->GetBinFit(bin);
  return std::nullopt;
}

// "sm*sm 12.5, sm*ctW 0.5, ctW*ctW 0.25"
std::string fitText(WCFit const& fit) {
  std::string text;
  for (unsigned k = 0; k < fit.size(); ++k) {
    auto const [a, b] = fit.pairs()[k];
    // at() throws on an index outside the names, and a negative index becomes a huge one in the
    // cast and throws too.
    text += (k ? ", " : "") + fit.names().at(static_cast<std::size_t>(a)) + "*" +
            fit.names().at(static_cast<std::size_t>(b)) + " " + formatNumber(fit.getCoefficient(k));
  }
  return text;
}

}  // namespace

ObjectValues::ObjectValues(TFile& file, std::ostream& out, TreeSelection selection)
    : file_(file), out_(out), selection_(std::move(selection)) {}

void ObjectValues::print(std::string const& namecycle) {
  TKey* key = file_.FindKey(namecycle.c_str());
  if (!key) throw rootio::RootIOError("no object named '" + namecycle + "'");
  out_ << keyLine(*key) << "\n";
  if (std::string const cls = key->GetClassName(); cls == "TTree" || cls == "TNtuple") {
    // Trees are handled before ReadObj(), since printTree() opens them through its own reader.
    printTree(namecycle);
    return;
  }
  if (std::string(key->GetClassName()) == "ROOT::RNTuple") {
    std::optional<std::uint64_t> maxEntries;
    // An unset limit stays unset, which printNTupleValues() takes as all entries.
    if (selection_.maxEntries) maxEntries = static_cast<std::uint64_t>(*selection_.maxEntries);
    printNTupleValues(file_, key->GetName(), out_, selection_.branches, maxEntries);
    return;
  }
  std::unique_ptr<TObject> obj(key->ReadObj());
  if (auto* h = dynamic_cast<TH1*>(obj.get())) {
    printHistogram(*h);
  } else if (auto const* s = dynamic_cast<TObjString const*>(obj.get())) {
    out_ << quoted(s->GetString()) << "\n";
  } else {
    throw rootio::RootIOError("cannot print the values of class " + std::string(key->GetClassName()));
  }
}

void ObjectValues::printHistogram(TH1& h) {
  // Zeroed first, so that sums GetStats() does not fill are printed as 0.
  Double_t stats[TH1::kNstat] = {0};
  h.GetStats(stats);
  out_ << "entries " << formatNumber(h.GetEntries()) << "\n";
  out_ << "sumw " << formatNumber(stats[0]) << ", sumw2 " << formatNumber(stats[1]) << ", sumwx "
       << formatNumber(stats[2]) << ", sumwx2 " << formatNumber(stats[3]);
  if (h.GetDimension() > 1)
    out_ << ", sumwy " << formatNumber(stats[4]) << ", sumwy2 " << formatNumber(stats[5]) << ", sumwxy "
         << formatNumber(stats[6]);
  out_ << "\n";
  // Two more than the bins of the axis, for underflow and overflow. In one dimension ny is 1, so
  // that it has no effect on the cell numbering.
  int const nx = h.GetNbinsX() + 2;
  int const ny = h.GetDimension() > 1 ? h.GetNbinsY() + 2 : 1;
  // Cells are numbered with x running fastest, then y, then z. With 4 x bins and 3 y bins, nx is 6
  // and ny is 5, so cell 15 has x bin 15 % 6 = 3, y bin 15 / 6 = 2 and, in three dimensions, z bin
  // 15 / 30 = 0, the underflow.
  for (int bin = 0; bin < h.GetNcells(); ++bin) {
    out_ << "bin " << bin << " [" << binRange("x", *h.GetXaxis(), bin % nx);
    if (h.GetDimension() > 1) out_ << "; " << binRange("y", *h.GetYaxis(), (bin / nx) % ny);
    if (h.GetDimension() > 2) out_ << "; " << binRange("z", *h.GetZaxis(), bin / (nx * ny));
    out_ << "]: content " << formatNumber(h.GetBinContent(bin)) << ", error " << formatNumber(h.GetBinError(bin))
         << "\n";
    // An EFT histogram may hold cells with an empty fit; these get no fit line.
    if (auto const fit = cellFit(h, bin); fit && fit->size() > 0) out_ << "  fit: " << fitText(*fit) << "\n";
  }
}

void ObjectValues::printTree(std::string const& namecycle) {
  rootio::TreeReader reader(file_, namecycle);
  Long64_t const entries = reader.entries();
  // Without a limit all entries are shown, and a limit above the count is cut to it.
  Long64_t const shown = std::min(entries, selection_.maxEntries.value_or(entries));
  out_ << "entries " << entries;
  if (shown < entries) out_ << " (the first " << shown << " printed)";
  out_ << "\n";
  // Selected branches are printed in the order asked for, otherwise all in the reader's order.
  std::vector<std::string> const names = selection_.branches.empty() ? reader.branchNames() : selection_.branches;
  for (std::string const& name : names) {
    TBranch const& branch = reader.branch(name);
    // A branch of several leaves: a line per leaf, "branch.leaf".
    bool const severalLeaves = branch.GetListOfLeaves()->GetEntries() > 1;
    for (TObject* leaf : *branch.GetListOfLeaves()) {
      // Basket by basket: only the entries printed are read.
      rootio::BranchCursor cursor(file_, branch, static_cast<TLeaf const*>(leaf));
      out_ << name;
      if (severalLeaves) out_ << '.' << leaf->GetName();
      out_ << ":";
      for (Long64_t entry = 0; entry < shown; ++entry) {
        // The cursor turns the entry number in the tree into a basket and a position within it,
        // and entryText() needs that position, not the tree's entry number.
        auto const [basket, index] = cursor.locate(entry);
        out_ << " " << entryText(basket, index);
      }
      out_ << "\n";
    }
  }
}

}  // namespace pellix::ls
