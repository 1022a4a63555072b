/*
 * Walks the keys of a ROOT file depth first, printing one line per key and an indented summary
 * below it for directories, trees, RNTuples and readable histograms. printKey() chooses the
 * summary by class name and calls printDirectory() again for sub-directories. It also catches the
 * failures of its own key, so one unreadable object is reported on the error stream and clears ok_
 * while the walk goes on.
 */
#include "FileListing.h"

#include "KeyLine.h"
#include "NTupleListing.h"
#include "NumberFormat.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TProfile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <memory>
#include <ostream>

namespace pellix::ls {
namespace {

std::string indent(int depth) { return std::string(2 * static_cast<std::size_t>(depth), ' '); }

bool isDirectoryClass(std::string const& className) {
  return className == "TDirectory" || className == "TDirectoryFile";
}

// A class pellix can read and that is a histogram.
bool isReadableHistogram(std::string const& className) {
  // A class without a factory cannot be created, so its keys get their line but no summary and no
  // error.
  TClass const* cl = TClass::GetClass(className);
  return cl && cl->HasFactory() && cl->InheritsFrom("TH1");
}

// Gives text such as "x: 40 bins [0, 200]", the limits being the outer edges of the axis.
std::string describeAxis(char const* label, TAxis const& axis) {
  std::string text = std::string(label) + ": " + std::to_string(axis.GetNbins()) +
                     (axis.IsVariableBinSize() ? " variable bins [" : " bins [");
  return text + formatNumber(axis.GetXmin()) + ", " + formatNumber(axis.GetXmax()) + "]";
}

// "1 \"all\", 2 \"trigger\", 4 \"two jets\"": the labelled bins.
std::string binLabels(TAxis const& axis) {
  std::string text;
  for (int bin = 1; bin <= axis.GetNbins(); ++bin)
    if (std::string const label = axis.GetBinLabel(bin); !label.empty())
      text += (text.empty() ? "" : ", ") + std::to_string(bin) + " " + quoted(label);
  return text;
}

// The display ranges stored with the axes, which the integral ignores:
// " (x display range set: bins 3-7 [-1, 1])".
std::string displayRanges(TAxis const* const* axes, char const* const* names, int dimension) {
  std::string text;
  for (int d = 0; d < dimension; ++d) {
    TAxis const& axis = *axes[d];
    // Axes without this bit have no stored range and are skipped. If none has it, the result is
    // empty, without brackets.
    if (!axis.TestBit(TAxis::kAxisRange)) continue;
    text += (text.empty() ? " (" : "; ") + std::string(names[d]) + " display range set: bins " +
            std::to_string(axis.GetFirst()) + "-" + std::to_string(axis.GetLast()) + " [" +
            formatNumber(axis.GetBinLowEdge(axis.GetFirst())) + ", " + formatNumber(axis.GetBinUpEdge(axis.GetLast())) +
            "]";
  }
  return text.empty() ? text : text + ")";
}

// ROOT's leaf list of a branch: each leaf's title and type letter, ':'-joined.
std::string leafList(TBranch& branch) {
  // Two leaves titled pt and eta, both of type code F, give "pt/F:eta/F".
  std::string list;
  for (TObject* obj : *branch.GetListOfLeaves()) {
    auto const* leaf = static_cast<TLeaf const*>(obj);
    if (!list.empty()) list += ':';
    list += std::string(leaf->GetTitle()) + "/" + leaf->GetLeafType().code;
  }
  return list;
}

}  // namespace

FileListing::FileListing(TFile& file, std::ostream& out, std::ostream& err) : file_(file), out_(out), err_(err) {}

// ok_ starts true and is never set back, so the result covers all printing done by this object.
bool FileListing::print() {
  out_ << "file " << file_.GetPath() << " (ROOT version " << file_.GetVersion() << ", compression "
       << file_.GetCompressionSettings() << ")\n";
  printDirectory(file_, "", 0);
  return ok_;
}

// `path` is empty at the top and otherwise ends in a slash, so printKey() can append the key's
// name directly.
void FileListing::printDirectory(TDirectory& dir, std::string const& path, int depth) {
  for (TObject* obj : *dir.GetListOfKeys()) printKey(*static_cast<TKey*>(obj), path, depth);
}

void FileListing::printKey(TKey& key, std::string const& path, int depth) {
  const std::string className = key.GetClassName();
  const std::string keyPath = path + key.GetName();
  // Written before anything is read, so a key whose object fails still appears in the listing.
  out_ << indent(depth) << keyLine(key) << "\n";
  try {
    // Thrown inside the try block so that damage is reported in the same form as a failed read,
    // and no attempt is made to read the object.
    if (!key.GetDamage().empty()) throw rootio::RootIOError("damaged key list entry: " + key.GetDamage());
    if (isDirectoryClass(className)) {
      TDirectory* sub = key.GetMotherDir()->GetDirectory(key.GetName());
      if (!sub) throw rootio::RootIOError("directory '" + keyPath + "' cannot be opened");
      // Keys of the sub-directory catch their own errors, so a failure inside it does not end this
      // directory's listing.
      printDirectory(*sub, keyPath + "/", depth + 1);
    } else if (className == "TTree" || className == "TNtuple") {
      // The cycle is part of the path, so that with tree;1 and tree;2 in the file each key is
      // summarised from its own object.
      printTree(keyPath + ";" + std::to_string(key.GetCycle()), depth + 1);
    } else if (className == "ROOT::RNTuple") {
      printNTuple(file_, key.GetName(), out_, depth + 1);
    } else if (isReadableHistogram(className)) {
      printHistogram(key, depth + 1);
    }
  } catch (std::exception const& e) {
    // Records the failure for print() and returns normally, which lets printDirectory() continue
    // with the next key.
    ok_ = false;
    err_ << "pellix-ls: " << file_.GetPath() << ": " << keyPath << ';' << key.GetCycle() << " (" << className
         << "): " << e.what() << "\n";
  }
}

void FileListing::printHistogram(TKey& key, int depth) {
  // The object read is owned here and freed on return, also when an exception is thrown.
  std::unique_ptr<TObject> obj(key.ReadObj());
  auto const* h = dynamic_cast<const TH1*>(obj.get());
  // The cast also gives null when nothing was read, so this covers both a missing object and one
  // of another class.
  if (!h) throw rootio::RootIOError("not a histogram");
  // All three axes are collected, but the loops below use only the first GetDimension() of them.
  TAxis const* axes[] = {h->GetXaxis(), h->GetYaxis(), h->GetZaxis()};
  char const* axisNames[] = {"x", "y", "z"};
  out_ << indent(depth);
  for (int d = 0; d < h->GetDimension(); ++d) out_ << (d ? "; " : "") << describeAxis(axisNames[d], *axes[d]);
  out_ << "\n";
  for (int d = 0; d < h->GetDimension(); ++d)
    if (axes[d]->HasBinLabels()) out_ << indent(depth) << axisNames[d] << " labels: " << binLabels(*axes[d]) << "\n";
  out_ << indent(depth) << "entries " << formatNumber(h->GetEntries());
  // A profile's cells are means: they have no integral.
  if (!dynamic_cast<TProfile const*>(h))
    out_ << ", integral " << formatNumber(h->GetSumOfWeights()) << displayRanges(axes, axisNames, h->GetDimension());
  out_ << "\n";
}

// `path` names the tree from the top of the file, with its cycle. Leaf lists and titles are quoted
// with escapes, so each branch keeps to one line.
void FileListing::printTree(std::string const& path, int depth) {
  rootio::TreeReader reader(file_, path);
  out_ << indent(depth) << "entries " << reader.entries() << "\n";
  for (std::string const& name : reader.branchNames()) {
    TBranch& branch = reader.branch(name);
    out_ << indent(depth) << "branch " << name << "  leaves " << quoted(leafList(branch)) << "  title "
         << quoted(branch.GetTitle()) << "  entries " << branch.GetEntries() << "\n";
  }
}

}  // namespace pellix::ls
