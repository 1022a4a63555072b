/*
 * Reads histograms and numeric tree branches from ROOT files and writes plain 1-D histograms to
 * new ones. A HistogramFile opens its file in the constructor and keeps it open, so listing,
 * histogram and tree calls can follow in any order. Opening, walking and decoding go through one
 * wrapper that turns the reader's errors, and those of oversized allocations, into
 * UnreadableError; this module's other exceptions pass through it unchanged. What is returned no
 * longer depends on the open file.
 */
#include "HistogramFile.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TreeReader.h"

#include <algorithm>
#include <filesystem>

namespace pellix::histograms {
namespace {

bool isDirectoryClass(std::string const& className) {
  return className == "TDirectory" || className == "TDirectoryFile";
}

// A class this reader knows and that is a histogram.
bool isHistogramClass(std::string const& className) {
  TClass const* cl = TClass::GetClass(className);
  return cl && cl->HasFactory() && cl->InheritsFrom("TH1");
}

// The reader's message as "FILE: key 'KEY': what", leaving out what it
// names already.
std::string located(std::string const& message, std::string const& path, std::string const& key) {
  std::string const prefix = path + ": ";
  // With path "a.root" and key "h", "a.root: bad record" loses its prefix and comes out as
  // "a.root: key 'h': bad record"; a message that already quotes 'h' gets the file name only.
  std::string const what = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
  std::string where = what.find(path) == std::string::npos ? prefix : "";
  if (!key.empty() && what.find("'" + key + "'") == std::string::npos) where += "key '" + key + "': ";
  return where + what;
}

// Runs f, turning the reader's errors into UnreadableError naming the file
// and the key.
template <class F>
decltype(auto) reading(std::string const& path, std::string const& key, F&& f) {
  try {
    return f();
  } catch (rootio::RootIOError const& e) {
    throw UnreadableError(located(e.what(), path, key));
  } catch (std::bad_alloc const&) {
    throw UnreadableError(located("damaged (a record claims more memory than there is)", path, key));
  } catch (std::length_error const& e) {
    throw UnreadableError(located(std::string("damaged (") + e.what() + ")", path, key));
  }
}

}  // namespace

HistogramFile::HistogramFile(std::string path, std::string const& key) : path_(std::move(path)) {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec))
    throw MissingFileError(path_ + ": no such file" + (key.empty() ? "" : " (reading key '" + key + "')"));
  file_ = reading(path_, key, [&] { return std::make_unique<TFile>(path_.c_str(), "READ"); });
}

// Defined here because the header only forward-declares TFile, and deleting the unique_ptr's file
// needs the complete type.
HistogramFile::~HistogramFile() = default;

std::vector<std::string> HistogramFile::keys() {
  std::vector<std::string> paths;
  reading(path_, "", [&] { collectKeys(*file_, "", paths); });
  return paths;
}

void HistogramFile::collectKeys(TDirectory& dir, std::string const& prefix, std::vector<std::string>& paths) {
  for (TObject* obj : *dir.GetListOfKeys()) {
    auto const& key = *static_cast<TKey*>(obj);
    std::string const path = prefix + key.GetName();
    if (isDirectoryClass(key.GetClassName())) {
      TDirectory* sub = dir.GetDirectory(key.GetName());
      // Thrown as the reader's own error so that the wrapper in keys() turns it into
      // UnreadableError with the file name.
      if (!sub) throw rootio::RootIOError("directory '" + path + "' cannot be opened");
      collectKeys(*sub, path + "/", paths);
    } else if (isHistogramClass(key.GetClassName()) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
}

std::unique_ptr<TH1> HistogramFile::read(std::string const& key) {
  std::string const context = path_ + ": key '" + key + "'";
  TKey const* found = reading(path_, key, [&] { return file_->FindKey(key.c_str()); });
  if (!found) throw MissingKeyError(path_ + ": no key '" + key + "'");
  std::string const className = found->GetClassName();
  // Judged from the key alone, so an object of another class is refused before it is decoded.
  if (!isHistogramClass(className))
    throw NotAHistogramError(context + " holds a " + className + ", not a histogram this module reads");
  std::unique_ptr<TObject> object(reading(path_, key, [&] { return found->ReadObj(); }));
  auto* histogram = dynamic_cast<TH1*>(object.get());
  // TH1 is also the base of 3-D histograms, so the class test above does not bound the dimension.
  if (!histogram || histogram->GetDimension() > 2)
    throw NotAHistogramError(context + " holds a " + className + ", not a 1-D or 2-D histogram");
  histogram->SetDirectory(nullptr);  // ours, not the file's
  // Until here object owns the histogram, so a throw above deletes it; releasing before the new
  // unique_ptr is built leaves one owner.
  object.release();
  return std::unique_ptr<TH1>(histogram);
}

std::vector<TreeColumn> HistogramFile::readTree(std::string const& name) {
  return reading(path_, name, [&] {
    // Looked up first so that an absent tree is a MissingKeyError; the wrapper does not catch that
    // type.
    if (!file_->Get(name.c_str())) throw MissingKeyError(path_ + ": no key '" + name + "'");
    rootio::TreeReader reader(*file_, name);
    std::vector<TreeColumn> columns;
    for (std::string const& branch : reader.branchNames()) {
      rootio::BranchColumn const& column = reader.column(branch);
      if (column.type().code == 'C') continue;  // text, not numbers
      TreeColumn out{branch, reader.branch(branch).GetTitle(), {}};
      for (Long64_t entry = 0; entry < column.entries(); ++entry) out.entries.push_back(column.entry<double>(entry));
      columns.push_back(std::move(out));
    }
    return columns;
  });
}

void writeHistograms(std::string const& path, std::vector<PlainHistogram> const& histograms) {
  reading(path, "", [&] {
    TFile file(path.c_str(), "RECREATE");
    for (PlainHistogram const& h : histograms) {
      // Two bins need 3 edges, 2 values and 2 errors; a histogram without bins is refused by the
      // edge count.
      if (h.edges.size() < 2 || h.values.size() + 1 != h.edges.size() || h.errors.size() != h.values.size())
        throw std::invalid_argument("histogram '" + h.name + "': needs nbins + 1 edges and nbins values and errors");
      TH1D out(h.name.c_str(), h.title.c_str(), static_cast<Int_t>(h.values.size()), h.edges.data());
      for (std::size_t i = 0; i < h.values.size(); ++i) {
        // Bin 0 is the underflow, so values[0] goes to bin 1.
        out.SetBinContent(static_cast<Int_t>(i + 1), h.values[i]);
        out.SetBinError(static_cast<Int_t>(i + 1), h.errors[i]);
      }
      // Counts bins, not fills: two bins give 2 entries, whatever their contents.
      out.SetEntries(static_cast<Double_t>(h.values.size()));
      file.WriteTObject(&out);
    }
    file.Close();
    return 0;
  });
}

}  // namespace pellix::histograms
