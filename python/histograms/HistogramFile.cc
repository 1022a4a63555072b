/*
 * Opens a ROOT file, lists its histograms and reads single ones into objects the caller owns.
 * Calls into the reader go through reading(), which turns its failures into UnreadableError with
 * the file and key named. A missing file, a missing key and an object of the wrong kind have error
 * types of their own, thrown outside that wrapper.
 */
#include "HistogramFile.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TKey.h"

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
  // With path "a.root" and key "h", both "a.root: bad header" and "bad header" become "a.root: key
  // 'h': bad header".
  std::string const prefix = path + ": ";
  std::string const what = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
  std::string where = what.find(path) == std::string::npos ? prefix : "";
  if (!key.empty() && what.find("'" + key + "'") == std::string::npos) where += "key '" + key + "': ";
  return where + what;
}

// Runs f, turning the reader's errors into UnreadableError naming the file
// and the key.
template <class F>
decltype(auto) reading(std::string const& path, std::string const& key, F&& f) {
  // Damaged sizes can surface as failed allocations or oversized containers, so those count as
  // unreadable too; other exceptions pass through unchanged.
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
  // With an error code, exists() returns false instead of throwing, so a path that cannot be
  // examined is also reported as missing.
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec))
    throw MissingFileError(path_ + ": no such file" + (key.empty() ? "" : " (reading key '" + key + "')"));
  file_ = reading(path_, key, [&] { return std::make_unique<TFile>(path_.c_str(), "READ"); });
}

// Defined here because the header just forward-declares TFile, and destroying the unique_ptr needs
// the full type.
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
      // Thrown as the reader's own error so that reading() in keys() converts it like the others.
      if (!sub) throw rootio::RootIOError("directory '" + path + "' cannot be opened");
      // Several cycles of one name appear as separate keys with the same path, so a directory may
      // be walked again; the search below drops the repeats, and the first one sets the order.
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
  // The class name is checked before the object is read, so an unsupported object is refused
  // without decoding it.
  if (!isHistogramClass(className))
    throw NotAHistogramError(context + " holds a " + className + ", not a histogram this module reads");
  std::unique_ptr<TObject> object(reading(path_, key, [&] { return found->ReadObj(); }));
  auto* histogram = dynamic_cast<TH1*>(object.get());
  // The class check lets through whatever inherits from TH1, which includes 3-D histograms; this
  // is where they are stopped.
  if (!histogram || histogram->GetDimension() > 2)
    throw NotAHistogramError(context + " holds a " + className + ", not a 1-D or 2-D histogram");
  // A file deletes the histograms attached to it when it closes, so without this the caller's
  // pointer would dangle.
  histogram->SetDirectory(nullptr);  // ours, not the file's
  // Ownership is given up after the checks, so an object refused above is still freed.
  object.release();
  return std::unique_ptr<TH1>(histogram);
}

}  // namespace pellix::histograms
