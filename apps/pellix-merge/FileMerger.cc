/*
 * Merges the contents of several ROOT files into one output, which gets its final name only when
 * complete. mergeInto() first checks the inputs, setting eventFiles_ and ntupleEvents_ for the
 * later steps, then walks all inputs in parallel with mergeDirectory(). That recurses into
 * directories and hands every other name to mergeObject(), which picks the way to merge by class
 * and place. Histograms and run strings that do not fit together end the merge with an exception,
 * while objects without rules of their own are skipped with a warning. written_ counts the objects
 * written, and treeReports_ gathers a line for each tree.
 */
#include "FileMerger.h"

#include "base/interface/FileInProgress.h"
#include "base/interface/SameFile.h"

#include "DistinctRowsMerger.h"
#include "EventIdOverlap.h"
#include "HistogramMatch.h"
#include "NTupleConcatenation.h"
#include "RemovedOnStop.h"
#include "SummaryTreeMerger.h"
#include "TreeConcatenation.h"

#include "plugins/ProvenanceTrees.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TObjString.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>

namespace {

bool isDirectoryClass(std::string const& className) {
  return className == "TDirectory" || className == "TDirectoryFile";
}

// The direct comparison accepts TTree even when GetClass() gives null; the inheritance test adds
// the classes derived from it.
bool isTreeClass(std::string const& className) {
  TClass const* cl = TClass::GetClass(className);
  return className == "TTree" || (cl && cl->InheritsFrom("TTree"));
}

// Owns what a key read gives (the merger keeps histograms off directories).
std::unique_ptr<TObject> readObject(TKey const& key) { return std::unique_ptr<TObject>(key.ReadObj()); }

// Names of a directory's keys, each once (the highest cycle is the one read).
std::vector<TKey const*> distinctKeys(TDirectory const& dir) {
  std::vector<TKey const*> keys;
  std::set<std::string> seen;
  for (TObject* obj : *dir.GetListOfKeys()) {
    auto const* key = dynamic_cast<TKey const*>(obj);
    // Looked up again by name because the key at hand may be of a lower cycle: with h;1 and h;2 in
    // the list, h is entered once, as h;2.
    if (key && seen.insert(key->GetName()).second) keys.push_back(dir.GetKey(key->GetName()));
  }
  return keys;
}

bool isHistogramClass(std::string const& className) {
  TClass const* cl = TClass::GetClass(className);
  return cl && cl->InheritsFrom("TH1");
}

bool holdsTree(TDirectory const* dir, std::string const& name) {
  TKey const* key = dir ? dir->GetKey(name.c_str()) : nullptr;
  return key && isTreeClass(key->GetClassName());
}

char const* const kEventTree = "Events";
char const* const kNTupleClass = "ROOT::RNTuple";

// How a file holds its Events table: "TTree", "RNTuple", or "" (none).
std::string eventsFormat(TDirectory const& file) {
  TKey const* key = file.GetKey(kEventTree);
  if (!key) return "";
  if (std::string(key->GetClassName()) == kNTupleClass) return "RNTuple";
  return isTreeClass(key->GetClassName()) ? "TTree" : "";
}

}  // namespace

FileMerger::FileMerger(std::vector<std::string> inputs, std::ostream& warnings, MergeOptions options)
    : inputPaths_(std::move(inputs)), warnings_(warnings), options_(options) {}

FileMerger::~FileMerger() = default;

// Returns the number of objects written, directories not counted. Needs at least one input, since
// the first sets the expected Events format and the default compression. Call it once per merger:
// inputs_ and written_ are added to and not reset here.
int FileMerger::mergeInto(std::string const& output) {
  // Merged objects belong to the merger, not to the files they came from.
  TH1::AddDirectory(false);
  checkDistinctFiles();
  for (auto const& path : inputPaths_) {
    // The finished file takes the name output, so an input of that name would be replaced by the
    // merge.
    if (vorn::sameFile(path, output)) throw std::invalid_argument("the output " + output + " is also an input");
    inputs_.push_back(std::make_unique<TFile>(path.c_str(), "READ"));
  }
  checkEventFiles();
  if (eventFiles_) checkDistinctEvents();
  std::vector<Source> sources;
  for (std::size_t i = 0; i < inputs_.size(); ++i) sources.push_back({inputPaths_[i], inputs_[i].get()});

  // Written as OUT.partial, which a rerun after a crash finds and replaces;
  // the file itself is named OUT inside, whatever the temporary name.
  std::unique_ptr<vorn::FileInProgress> started;
  std::optional<RemovedOnStop> removedOnStop;  // until the file is renamed or discarded
  {
    // held spans both steps, creating the partial file and giving its path to removedOnStop, and
    // ends with this scope, before the merge itself begins.
    StopSignalsHeld const held;
    try {
      started = std::make_unique<vorn::FileInProgress>(output);
    } catch (std::exception const& e) {
      throw std::runtime_error(output + ": cannot be written (" + e.what() + ")");
    }
    removedOnStop.emplace(started->path());
  }
  vorn::FileInProgress& partial = *started;
  try {
    // Declared inside the try, so that the output file object is destroyed before the handler
    // below discards the partial file.
    std::unique_ptr<TFile> out;
    try {
      out = TFile::CreateAs(partial.path().string(), output,
                            options_.compression.value_or(inputs_.front()->GetCompressionSettings()));
    } catch (rootio::RootIOError const& e) {
      throw std::runtime_error(output + ": cannot be written (" + e.what() + ")");
    }
    mergeDirectory(sources, *out, "");
    out->Write();  // the trees built in the output
    out->Close();
    // Comes last, so that an exception from merging, Write() or Close() leads to discard() and
    // nothing appears under the output's name.
    partial.commit();
  } catch (...) {
    partial.discard();
    throw;
  }
  return written_;
}

// Holds every input to what the first one shows: all have Events in the same format, or none has
// it. The two flags set here steer the duplicate check and the choices in mergeObject() and
// mergeTree(), so this must run before them.
void FileMerger::checkEventFiles() {
  const std::string format = eventsFormat(*inputs_.front());
  eventFiles_ = !format.empty();
  ntupleEvents_ = format == "RNTuple";
  for (std::size_t i = 1; i < inputs_.size(); ++i) {
    const std::string other = eventsFormat(*inputs_[i]);
    if (eventFiles_ && !other.empty() && other != format)
      throw std::runtime_error(inputPaths_[i] + ": holds Events as " + (other == "RNTuple" ? "an " : "a ") + other +
                               " while " + inputPaths_[0] + " holds it as " + (ntupleEvents_ ? "an " : "a ") + format +
                               ": pellix-merge does not mix the two formats; rerun the jobs with one outputFormat");
    // True when exactly one of the two files has Events. The indices then name the file lacking it
    // first: if input 0 has none and input 2 has one, the message says that input 0 lacks the
    // tree.
    if (!other.empty() != eventFiles_)
      throw std::runtime_error(inputPaths_[eventFiles_ ? i : 0] + ": has no tree '" + kEventTree + "' while " +
                               inputPaths_[eventFiles_ ? 0 : i] + " has one: not files of the same kind of job");
  }
}

// Goes by device and inode rather than by the text of the path, so a.root, ./a.root and a symbolic
// or hard link to it count as one file.
void FileMerger::checkDistinctFiles() const {
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  for (auto const& path : inputPaths_) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;  // opening it says why
    auto const [earlier, added] = seen.emplace(std::pair{status.st_dev, status.st_ino}, path);
    if (!added)
      throw std::invalid_argument(path + " is the same file as the input " + earlier->second +
                                  ": its contents would be merged twice");
  }
}

// Gathers the ids of all inputs before asking for an overlap. They are added in the order of
// inputPaths_, so the indices in the result can be used on inputPaths_ directly.
void FileMerger::checkDistinctEvents() {
  EventIdOverlap ids;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (ntupleEvents_) {
      ids.addNTuple({inputPaths_[i], inputs_[i].get()});
    } else {
      ids.add({inputPaths_[i], inputs_[i].get()});
    }
  }
  auto const overlap = ids.first();
  if (!overlap) return;
  const std::string event = "run " + std::to_string(overlap->run) + " luminosityBlock " +
                            std::to_string(overlap->luminosityBlock) + " event " + std::to_string(overlap->event);
  std::string const& earlier = inputPaths_[overlap->earlierInput];
  std::string const& later = inputPaths_[overlap->laterInput];
  if (options_.allowDuplicateEvents) {
    warn(kEventTree, "of " + later + " repeat events of " + earlier + " from " + event +
                         " on; merged twice as asked (--allow-duplicate-events)");
    return;
  }
  throw std::runtime_error(later + ": holds events that " + earlier + " holds too, the first " + event +
                           "; merged, they would count twice (--allow-duplicate-events merges them anyway)");
}

// Takes the union of the names that the sources hold at this level. sources keeps one entry per
// input at every depth, with a null directory where the input lacks it, so test the directory
// before looking up a key. The first input to show a name decides its class: with h a directory in
// the first and a histogram in the second, the second's h is skipped with a warning.
void FileMerger::mergeDirectory(std::vector<Source> const& sources, TDirectory& target, std::string const& path) {
  // Every name in the order the inputs first show it, with its first class.
  std::vector<std::pair<std::string, std::string>> names;
  std::set<std::string> seen;
  for (Source const& source : sources) {
    if (!source.directory) continue;
    for (TKey const* key : distinctKeys(*source.directory))
      if (seen.insert(key->GetName()).second) names.emplace_back(key->GetName(), key->GetClassName());
  }
  for (auto const& [name, className] : names) {
    // Inside dir, h becomes dir/h, while at the top the path equals the name; the later steps
    // recognise the top level by that.
    const std::string objectPath = path.empty() ? name : path + "/" + name;
    if (isDirectoryClass(className)) {
      std::vector<Source> inner;
      std::string title;
      for (Source const& source : sources) {
        TKey const* key = source.directory ? source.directory->GetKey(name.c_str()) : nullptr;
        bool const isDir = key && isDirectoryClass(key->GetClassName());
        if (key && !isDir) warn(objectPath, "skipped in " + source.path + ": not a directory there");
        TDirectory* sub = isDir ? source.directory->GetDirectory(name.c_str()) : nullptr;
        if (sub && title.empty()) title = sub->GetTitle();
        inner.push_back({source.path, sub});
      }
      mergeDirectory(inner, *target.mkdir(name.c_str(), title.c_str()), objectPath);
    } else {
      mergeObject(sources, name, className, target, objectPath);
    }
  }
}

// Each special case returns when it applies. What is left takes the generic way at the end, where
// an unreadable object or a failing merge function costs a warning and not the whole merge.
void FileMerger::mergeObject(std::vector<Source> const& sources, std::string const& name, std::string const& className,
                             TDirectory& target, std::string const& path) {
  if (isTreeClass(className)) {
    mergeTree(sources, name, target, path);
    return;
  }
  if (ntupleEvents_ && path == kEventTree && className == kNTupleClass) {
    mergeNTuple(sources, *target.GetFile());
    return;
  }
  if (eventFiles_ && path == name && className == TObjString::Class()->GetName()) {
    mergeRunString(sources, name, target);
    return;
  }
  // The first input holding the object gives it; later ones merge into it.
  std::size_t first = 0;
  while (!sources[first].directory || !sources[first].directory->GetKey(name.c_str())) ++first;
  // The search above needs no end test: name comes from a key of one of the sources, so it stops
  // there at the latest.
  TKey const& firstKey = *sources[first].directory->GetKey(name.c_str());
  if (isHistogramClass(className)) {
    mergeHistogram(sources, first, name, target, path);
    return;
  }
  std::unique_ptr<TObject> merged;
  try {
    merged = readObject(firstKey);
  } catch (rootio::RootIOError const& e) {
    warn(path, std::string("not copied: ") + e.what());
    return;
  }
  TClass const* cl = merged->IsA();
  // Without a merge function the object is written as the first input holds it, and the later
  // inputs are not read.
  if (cl->GetMerge()) {
    TList others;
    std::vector<std::unique_ptr<TObject>> owned;
    for (std::size_t i = first + 1; i < sources.size(); ++i) {
      TKey const* key = sources[i].directory ? sources[i].directory->GetKey(name.c_str()) : nullptr;
      if (!key) continue;
      if (className != key->GetClassName()) {
        warn(path, "skipped in " + sources[i].path + ": a " + key->GetClassName() + ", not a " + className);
        continue;
      }
      try {
        owned.push_back(readObject(*key));
      } catch (rootio::RootIOError const& e) {
        warn(path, "skipped in " + sources[i].path + ": " + e.what());
        continue;
      }
      others.Add(owned.back().get());
    }
    // The merge function takes a void pointer, so dynamic_cast<void*> passes the start of the
    // complete object, which need not be where its TObject part lies. A negative result means
    // failure.
    if (others.GetEntries() > 0 && cl->GetMerge()(dynamic_cast<void*>(merged.get()), &others) < 0) {
      warn(path, "could not be merged; taken from " + sources[first].path + " alone");
      // Read afresh, since the failed attempt may already have changed the object.
      merged = readObject(firstKey);
    }
  }
  target.WriteTObject(merged.get(), name.c_str());
  ++written_;
}

// A histogram counts every input's events: one that cannot be read or
// summed fails the merge rather than drop that input's share.
void FileMerger::mergeHistogram(std::vector<Source> const& sources, std::size_t first, std::string const& name,
                                TDirectory& target, std::string const& path) {
  // The error for an object that is no histogram is caught just below, so it gets the same
  // message, with path and file, as a failed read. Once the dynamic_cast has confirmed the type,
  // release() hands the object over to the new pointer.
  auto read = [&](Source const& source, TKey const& key) {
    try {
      std::unique_ptr<TObject> object = readObject(key);
      if (!dynamic_cast<TH1*>(object.get())) throw rootio::RootIOError("not a histogram");
      return std::unique_ptr<TH1>(static_cast<TH1*>(object.release()));
    } catch (rootio::RootIOError const& e) {
      throw std::runtime_error(path + " in " + source.path + ": cannot be read (" + e.what() +
                               "); the merge would lose its share: nothing written");
    }
  };
  std::unique_ptr<TH1> const merged = read(sources[first], *sources[first].directory->GetKey(name.c_str()));
  TList others;
  std::vector<std::unique_ptr<TH1>> owned;
  for (std::size_t i = first + 1; i < sources.size(); ++i) {
    TKey const* key = sources[i].directory ? sources[i].directory->GetKey(name.c_str()) : nullptr;
    if (!key) continue;
    owned.push_back(read(sources[i], *key));
    // merged changes only in the merge call after the loop, so every input is compared with the
    // first histogram as it was read, not with a partial sum.
    if (std::string const difference = histogramMismatch(*merged, *owned.back()); !difference.empty())
      throw std::runtime_error(path + ": " + sources[first].path + " and " + sources[i].path +
                               " cannot be summed: " + difference + "; nothing written");
    others.Add(owned.back().get());
  }
  // Unlike in mergeObject(), a negative result ends the merge, as falling back to the first input
  // would lose the counts of the others.
  if (others.GetEntries() > 0 && merged->IsA()->GetMerge()(dynamic_cast<void*>(merged.get()), &others) < 0)
    throw std::runtime_error(path + ": could not be merged (see the message above); nothing written");
  target.WriteTObject(merged.get(), name.c_str());
  ++written_;
}

// Only top-level trees of event files get special treatment: Runs and LuminosityBlocks are joined
// by their ids, the provenance trees as a union of distinct rows. Every other tree, Events
// included, is concatenated, and so is a tree named Runs in a subdirectory or in files without
// Events.
void FileMerger::mergeTree(std::vector<Source> const& sources, std::string const& name, TDirectory& target,
                           std::string const& path) {
  bool const eventFileTree = eventFiles_ && path == name;
  bool const provenanceTree =
      eventFileTree && (name == edm::poolNames::metaDataTreeName() || name == edm::poolNames::parameterSetsTreeName());
  std::vector<TreeInput> inputs;
  for (Source const& source : sources) {
    if (holdsTree(source.directory, name)) {
      inputs.push_back({source.path, source.directory});
    } else if (provenanceTree) {
      // Provenance is written when a file closes, so a file rebuilt after a
      // crash has none; the union of the other inputs' rows stands for it.
      warn(path, "missing in " + source.path + " (a file rebuilt by pellix-recover has none); taken from the others");
    } else {
      // Also reached when the input has the name but with another class, as holdsTree() looks at
      // the class too.
      throw std::runtime_error(source.path + ": has no tree '" + path + "' while other inputs have one");
    }
  }
  std::string report;
  if (eventFileTree && (name == "LuminosityBlocks" || name == "Runs")) {
    SummaryTreeMerger merger(
        std::move(inputs), name,
        name == "Runs" ? std::vector<std::string>{"run"} : std::vector<std::string>{"run", "luminosityBlock"});
    merger.writeInto(target);
    // Runs span chunks as a rule; a block does only when a chunk boundary cut it.
    if (name == "LuminosityBlocks")
      for (std::string const& joined : merger.joinedBlocks())
        warn(path, joined + ": the fragments' counters and conditions were summed");
    report = std::to_string(merger.entries()) + " entries, fragments of a block merged";
  } else if (provenanceTree) {
    DistinctRowsMerger merger(std::move(inputs), name);
    merger.writeInto(target);
    report = std::to_string(merger.entries()) + " distinct entries";
  } else {
    TreeConcatenation merger(std::move(inputs), name, options_.verifyBaskets);
    merger.writeInto(target);
    report = std::to_string(merger.entries()) + " entries, " + std::to_string(merger.copier().keptBaskets()) +
             " baskets copied as stored, " + std::to_string(merger.copier().reencodedBaskets()) + " recompressed";
  }
  treeReports_.push_back(path + ": " + report);
  ++written_;
}

// No source is tested for a missing Events here: checkEventFiles() has made sure that all inputs
// hold it as an RNTuple, and mergeObject() calls this for the top level only.
void FileMerger::mergeNTuple(std::vector<Source> const& sources, TFile& target) {
  std::vector<TreeInput> inputs;
  for (Source const& source : sources) inputs.push_back({source.path, source.directory});
  NTupleConcatenation concatenation(std::move(inputs), options_.verifyBaskets);
  concatenation.writeInto(target);
  ++written_;
  treeReports_.push_back(std::string(kEventTree) + ": RNTuple, " + std::to_string(concatenation.entries()) +
                         " entries, " + std::to_string(concatenation.clusters()) + " clusters, pages copied as stored" +
                         (options_.verifyBaskets ? " after decoding each" : ""));
}

// Writes the string once if all inputs that hold it agree: "A" and "A" give "A", while "A" and "B"
// throw. An input without the string is passed over with no warning, but a read error is not
// caught here and ends the merge.
void FileMerger::mergeRunString(std::vector<Source> const& sources, std::string const& name, TDirectory& target) {
  std::optional<std::string> first;
  std::string firstPath;
  for (Source const& source : sources) {
    TKey const* key = source.directory ? source.directory->GetKey(name.c_str()) : nullptr;
    if (!key) continue;
    const std::unique_ptr<TObject> object = readObject(*key);
    auto const* text = dynamic_cast<TObjString const*>(object.get());
    if (!text)
      throw std::runtime_error(source.path + ": '" + name + "' is a " + object->ClassName() + ", not a string");
    if (!first) {
      first = text->GetString();
      firstPath = source.path;
    } else if (text->GetString() != *first) {
      throw std::runtime_error(source.path + ": run metadata string '" + name + "' holds '" + text->GetString() +
                               "' where " + firstPath + " holds '" + *first + "'");
    }
  }
  const TObjString merged(*first);
  target.WriteTObject(&merged, name.c_str());
  ++written_;
}

// A space joins path and message, so the message must read on from the path, as in "dir/h skipped
// in b.root: not a directory there".
void FileMerger::warn(std::string const& path, std::string const& message) {
  warnings_ << "pellix-merge: warning: " << path << " " << message << std::endl;
}
