/*
 * Turns a job file into a checked JobDescription. loadJob chooses the route by extension: .json
 * text is read directly, while a .py file is run by a child Python process that leaves its JSON in
 * a temporary file. Both texts then pass through parseJobJson to JobParser, which reads the
 * modules first, since the paths refer to them by label. The first problem found ends the load
 * with a Configuration exception that names the job. The two default functions at the end supply
 * the Python front-end and interpreter when the caller's options leave them empty.
 */
#include "framework/interface/JobDescription.h"

#include "base/interface/ClosestName.h"

#include "ChildProcess.h"
#include "framework/interface/Exception.h"
#include "framework/interface/Identifier.h"

#include <dlfcn.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

namespace edm {

namespace {

using nlohmann::json;

// The one "version" value that checkVersion accepts. A job without that entry is read as if it had
// this version.
constexpr int kSchemaVersion = 1;
// Parameter sets nest at most this deep (a set in a set is depth 2): reading
// them recurses, and no job needs more.
constexpr int kMaxNesting = 100;

// Letters and digits only: labels and process names end up inside
// underscore-separated branch names.
bool isPlainName(std::string const& s) {
  // The emptiness test is needed because all_of is true for an empty range. The cast matters
  // because isalnum is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes. "hits2" passes, "hits_2" does not.
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Turns the JSON form of a job into a JobDescription; every error names
// the origin and where in the job it is.
class JobParser {
  // Reads one JSON value as a parameter value of a given type.
  struct ValueReader {
    // These references are borrowed: the strings must outlive the reader, so addParameter and
    // options build it on the stack next to them. `where` names the module or section, `at` the
    // parameter or option inside it.
    JobParser const& parser;
    std::string const& where;
    std::string const& at;

    // Being noreturn, it can stand as the last statement of the value-returning readers below.
    [[noreturn]] void wrong(json const& v, char const* expected) const {
      parser.fail(where, at + ": " + v.dump() + " is not " + expected);
    }
    bool boolean(json const& v) const {
      if (!v.is_boolean()) {
        wrong(v, "true or false");
      }
      return v.get<bool>();
    }
    template <class I>
    I integer(json const& v) const {
      // The JSON parser stores non-negative integers as unsigned and negative ones as signed, so
      // this branch needs to test just the upper limit. It must come first, because
      // is_number_integer is also true for unsigned values. For uint32, 4294967295 passes and
      // 4294967296 drops to the range error below.
      if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          return static_cast<I>(u);
        }
      } else if (v.is_number_integer()) {
        auto s = v.get<std::int64_t>();
        // A negative number for an unsigned target stops at is_signed_v, so -5 read as uint32 is
        // reported as outside the uint32 range instead of wrapping round.
        if (std::is_signed_v<I> && s >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
            s <= static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          return static_cast<I>(s);
        }
      } else {
        wrong(v, "an integer");
      }
      wrong(v, std::is_signed_v<I> ? (sizeof(I) == 4 ? "within the int32 range" : "within the int64 range")
                                   : (sizeof(I) == 4 ? "within the uint32 range" : "within the uint64 range"));
    }
    // JSON has no literals for infinity or NaN, so three exact strings stand in for them. Integers
    // are accepted too: 3 is read as 3.0.
    double real(json const& v) const {
      if (v.is_number()) {
        return v.get<double>();
      }
      if (v.is_string()) {
        auto const& s = v.get_ref<std::string const&>();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
      }
      wrong(v, "a number (or \"inf\", \"-inf\", \"nan\")");
    }
    std::string string(json const& v) const {
      if (!v.is_string()) {
        wrong(v, "a string");
      }
      return v.get<std::string>();
    }
    InputTag tag(json const& v) const {
      if (!v.is_string()) {
        wrong(v, "an input tag (\"label:instance:process\")");
      }
      // The exception from InputTag knows nothing of the job, so its message is passed to fail,
      // which adds the module and parameter.
      try {
        return InputTag(v.get_ref<std::string const&>());
      } catch (Exception const& e) {
        parser.fail(where, at + ": " + e.message());
      }
    }
    template <class F>
    auto list(json const& v, F const& element) const {
      if (!v.is_array()) {
        wrong(v, "a list");
      }
      // The element type is whatever the callback returns; decltype does not run the callback. One
      // bad element throws and the whole list is dropped, while an empty list gives an empty
      // vector.
      std::vector<decltype(element(v))> out;
      out.reserve(v.size());
      for (auto const& x : v) {
        out.push_back(element(x));
      }
      return out;
    }
  };

public:
  explicit JobParser(std::string origin) : origin_(std::move(origin)) {}

  // The order of steps matters: module lists, then label checks, then paths that look labels up,
  // then path names, which are compared with both path lists and the modules.
  JobDescription parse(json const& doc) {
    if (!doc.is_object()) {
      fail("", "the job must be a JSON object");
    }
    checkVersion(doc);
    JobDescription job;
    job.processName = requireString(doc, "process", "");
    if (!isPlainName(job.processName)) {
      fail("", "process name '" + job.processName + "' must be letters and digits only");
    }
    // A null source counts the same as no source entry, so job.source is left as it was
    // constructed.
    if (auto it = doc.find("source"); it != doc.end() && !it->is_null()) {
      job.source = module(*it, "source", "Source");
    }
    if (auto it = doc.find("modules"); it != doc.end()) {
      for (auto const& m : arrayOf(*it, "modules")) {
        // The arguments may be evaluated in either order. kindOf calls labelOf itself, so an entry
        // that is not an object is refused before its members are read.
        job.modules.push_back(module(m, labelOf(m), kindOf(m)));
      }
    }
    if (auto it = doc.find("outputModules"); it != doc.end()) {
      for (auto const& m : arrayOf(*it, "outputModules")) {
        job.outputModules.push_back(module(m, labelOf(m), "OutputModule"));
      }
    }
    // findModule returns the first match, so duplicate labels must be ruled out before paths
    // resolves any label.
    checkLabels(job);
    job.paths = paths(doc, "paths", job, false);
    job.endPaths = paths(doc, "endPaths", job, true);
    checkPathNames(job);
    if (auto it = doc.find("pluginLibraries"); it != doc.end()) {
      for (auto const& lib : arrayOf(*it, "pluginLibraries")) {
        if (!lib.is_string()) {
          fail("pluginLibraries", "entries must be strings");
        }
        job.pluginLibraries.push_back(lib.get<std::string>());
      }
    }
    if (auto it = doc.find("options"); it != doc.end()) {
      job.options = options(*it);
    }
    // Refusing unknown entries keeps a misspelling such as "path" from giving a job that silently
    // has no paths. The check comes last, so a mistake inside a known entry is reported ahead of
    // it.
    for (auto const& [key, value] : doc.items()) {
      static std::set<std::string> const known = {"format",        "version", "process",  "source",  "modules",
                                                  "outputModules", "paths",   "endPaths", "options", "pluginLibraries"};
      if (!known.count(key)) {
        fail("", "unknown top-level entry '" + key + "'");
      }
    }
    return job;
  }

private:
  // Builds "Job ORIGIN, WHERE: WHAT" and leaves out the middle part when `where` is empty. For
  // example, origin a.json with where "options" gives "Job a.json, options: must be an object".
  [[noreturn]] void fail(std::string const& where, std::string const& what) const {
    Exception e(errors::Configuration);
    e << "Job " << origin_;
    if (!where.empty()) {
      e << ", " << where;
    }
    e << ": " << what;
    throw e;
  }

  // Both entries are optional, but one that is present has to match.
  void checkVersion(json const& doc) const {
    if (auto f = doc.find("format"); f != doc.end() && *f != "pellix-job") {
      fail("", "\"format\" is " + f->dump() + ", not \"pellix-job\"");
    }
    auto it = doc.find("version");
    if (it == doc.end()) {
      return;
    }
    // The type is tested first because get<int> on a string would throw the JSON library's own
    // exception, without the job's name.
    if (!it->is_number_integer() || it->get<int>() != kSchemaVersion) {
      fail("", "unsupported job format version " + it->dump() + " (this build reads version " +
                   std::to_string(kSchemaVersion) + ")");
    }
  }

  // An absent key and a value of another type get the same message. An empty string passes, so
  // callers that need text check for it themselves, as module does for the plug-in type.
  std::string requireString(json const& object, char const* key, std::string const& where) const {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
      fail(where, std::string("'") + key + "' must be given as a string");
    }
    return it->get<std::string>();
  }

  // Returns a reference into the document, not a copy; it is good for as long as the document
  // lives and is not changed.
  json::array_t const& arrayOf(json const& value, std::string const& where) const {
    if (!value.is_array()) {
      fail(where, "must be a list");
    }
    return value.get_ref<json::array_t const&>();
  }

  std::string labelOf(json const& m) const {
    if (!m.is_object()) {
      fail("modules", "each module must be an object");
    }
    return requireString(m, "label", "a module");
  }

  // Used for the "modules" list alone. parse sets the kinds "Source" and "OutputModule" itself,
  // according to the section the entry stands in, so a "kind" given there is not read.
  std::string kindOf(json const& m) const {
    std::string label = labelOf(m);
    std::string kind = requireString(m, "kind", "module '" + label + "'");
    static std::set<std::string> const kinds = {"EDProducer", "EDFilter", "EDAnalyzer"};
    if (!kinds.count(kind)) {
      fail("module '" + label + "'", "unknown kind '" + kind + "' (EDProducer, EDFilter or EDAnalyzer)");
    }
    return kind;
  }

  // The label and kind come from the caller because the source has neither in its JSON: parse
  // passes "source" and "Source" for it.
  ModuleDescription module(json const& m, std::string const& label, std::string const& kind) const {
    std::string const where = kind == "Source" ? std::string("the source") : "module '" + label + "'";
    if (!m.is_object()) {
      fail(where, "must be an object");
    }
    ModuleDescription d;
    d.label = label;
    d.kind = kind;
    d.type = requireString(m, "type", where);
    if (d.type.empty()) {
      fail(where, "the plug-in type is empty");
    }
    // Set before the parameters are filled in, so that nested sets take the label over as they are
    // stored and can name the module in their own errors.
    d.parameters.setModuleLabel(label);
    if (auto it = m.find("parameters"); it != m.end()) {
      fillSet(d.parameters, *it, where, "");
    }
    return d;
  }

  // Calls itself through addParameter for nested sets. `prefix` is the path of this set with its
  // final dot, so the parameter ptMin under prefix "cuts." is reported as "cuts.ptMin". Depth 1 is
  // the module's own parameter object.
  void fillSet(ParameterSet& pset, json const& params, std::string const& where, std::string const& prefix,
               int depth = 1) const {
    // Tested before the contents are looked at, which bounds the recursion whatever the input
    // holds. Beyond depth 1 the prefix ends in a dot, so dropping its last character turns "a.b."
    // into "a.b" for the message.
    if (depth > kMaxNesting) {
      fail(where, "parameter '" + prefix.substr(0, prefix.size() - 1) + "': parameter sets nest deeper than " +
                      std::to_string(kMaxNesting) + " levels, the limit of a job");
    }
    if (!params.is_object()) {
      fail(where, (prefix.empty() ? std::string("parameters") : "parameter '" + prefix + "'") +
                      " must be an object of named parameters");
    }
    for (auto const& [name, entry] : params.items()) {
      addParameter(pset, name, entry, where, prefix + name, depth);
    }
  }

  void addParameter(ParameterSet& pset, std::string const& name, json const& entry, std::string const& where,
                    std::string const& path, int depth) const {
    std::string const at = "parameter '" + path + "'";
    // A full entry looks like {"type": "int32", "value": 5, "tracked": false}. Without "tracked"
    // the parameter is tracked.
    if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) {
      fail(where, at + " must be an object with \"type\" and \"value\"");
    }
    if (!entry["type"].is_string()) {
      fail(where, at + ": \"type\" must be a string");
    }
    auto type = parameterTypeFromName(entry["type"].get<std::string>());
    if (!type) {
      fail(where, at + ": unknown type '" + entry["type"].get<std::string>() + "'");
    }
    bool tracked = true;
    if (auto it = entry.find("tracked"); it != entry.end()) {
      if (!it->is_boolean()) {
        fail(where, at + ": \"tracked\" must be true or false");
      }
      tracked = it->get<bool>();
    }
    ValueReader reader{*this, where, at};
    // Indexing a const JSON object with an absent key is undefined, so this depends on the
    // contains tests above.
    json const& v = entry["value"];
    // T is deduced from what the reader returns, so the case chosen below fixes the stored type:
    // integer<std::int64_t> leads to addParameter<std::int64_t>. Naming T explicitly keeps any
    // conversion out of the call.
    auto put = [&](auto value) {
      using T = decltype(value);
      if (tracked) {
        pset.addParameter<T>(name, std::move(value));
      } else {
        pset.addUntrackedParameter<T>(name, std::move(value));
      }
    };
    // There is no default case, so a compiler can warn when an enumerator is added without a
    // reader here.
    switch (*type) {
      case ParameterType::Bool: put(reader.boolean(v)); break;
      case ParameterType::Int32: put(reader.integer<std::int32_t>(v)); break;
      case ParameterType::UInt32: put(reader.integer<std::uint32_t>(v)); break;
      case ParameterType::Int64: put(reader.integer<std::int64_t>(v)); break;
      case ParameterType::UInt64: put(reader.integer<std::uint64_t>(v)); break;
      case ParameterType::Double: put(reader.real(v)); break;
      case ParameterType::String: put(reader.string(v)); break;
      case ParameterType::InputTag: put(reader.tag(v)); break;
      case ParameterType::VInt32:
        put(reader.list(v, [&](json const& x) { return reader.integer<std::int32_t>(x); }));
        break;
      case ParameterType::VUInt32:
        put(reader.list(v, [&](json const& x) { return reader.integer<std::uint32_t>(x); }));
        break;
      case ParameterType::VInt64:
        put(reader.list(v, [&](json const& x) { return reader.integer<std::int64_t>(x); }));
        break;
      case ParameterType::VUInt64:
        put(reader.list(v, [&](json const& x) { return reader.integer<std::uint64_t>(x); }));
        break;
      case ParameterType::VDouble: put(reader.list(v, [&](json const& x) { return reader.real(x); })); break;
      case ParameterType::VString: put(reader.list(v, [&](json const& x) { return reader.string(x); })); break;
      case ParameterType::VInputTag: put(reader.list(v, [&](json const& x) { return reader.tag(x); })); break;
      case ParameterType::PSet: {
        ParameterSet nested;
        // The nested set is filled completely before it is stored. For a parameter "cuts" its
        // members get the prefix "cuts." and count as one level deeper.
        fillSet(nested, v, where, path + ".", depth + 1);
        put(std::move(nested));
        break;
      }
      case ParameterType::VPSet: {
        std::vector<ParameterSet> sets;
        // arrayOf doubles as the type check: its first call throws for a value that is not a list,
        // before v[i] is used. In a list "cuts", the member ptMin of the second set is reported as
        // "cuts[1].ptMin".
        for (std::size_t i = 0; i < arrayOf(v, where + ", " + at).size(); ++i) {
          ParameterSet nested;
          fillSet(nested, v[i], where, path + "[" + std::to_string(i) + "].", depth + 1);
          sets.push_back(std::move(nested));
        }
        put(std::move(sets));
        break;
      }
    }
  }

  // One set covers both lists, because findModule searches both by label. It starts with "source"
  // in it, the label parse gives the source, so no module can take that name.
  void checkLabels(JobDescription const& job) const {
    std::set<std::string> seen = {"source"};
    auto check = [&](ModuleDescription const& m) {
      if (!isPlainName(m.label)) {
        fail("module '" + m.label + "'", "labels must be letters and digits only");
      }
      if (!seen.insert(m.label).second) {
        fail("module '" + m.label + "'", "the label is used twice");
      }
    };
    for (auto const& m : job.modules) {
      check(m);
    }
    for (auto const& m : job.outputModules) {
      check(m);
    }
  }

  // Needs a job whose module lists are already filled and checked. An absent key gives an empty
  // list of paths, and a path without "modules" has no entries.
  std::vector<PathDescription> paths(json const& doc, char const* key, JobDescription const& job, bool endPath) const {
    std::vector<PathDescription> out;
    auto it = doc.find(key);
    if (it == doc.end()) {
      return out;
    }
    for (auto const& p : arrayOf(*it, key)) {
      if (!p.is_object()) {
        fail(key, "each path must be an object");
      }
      PathDescription path;
      path.name = requireString(p, "name", key);
      std::string const where = std::string(endPath ? "end path '" : "path '") + path.name + "'";
      if (auto m = p.find("modules"); m != p.end()) {
        for (auto const& entry : arrayOf(*m, where)) {
          if (!entry.is_string()) {
            fail(where, "entries must be module labels");
          }
          std::string label = entry.get<std::string>();
          PathEntry e;
          // The mark is removed before the lookup: "~ptFilter" becomes label ptFilter with
          // inverted set. A lone "~" leaves an empty label, which checkLabels lets no module have,
          // so it ends in the "no module" error.
          if (!label.empty() && label.front() == '~') {
            e.inverted = true;
            label.erase(0, 1);
          }
          e.label = label;
          ModuleDescription const* found = job.findModule(label);
          if (found == nullptr) {
            fail(where, "no module labelled '" + label + "'");
          }
          // The kind recorded by parse decides this; modules of the other kinds may stand in paths
          // and end paths alike.
          if (!endPath && found->kind == "OutputModule") {
            fail(where, "output module '" + label + "' belongs in an end path");
          }
          // Inversion is allowed for filters alone, the kind whose decision there is to invert.
          if (e.inverted && found->kind != "EDFilter") {
            fail(where, "'~" + label + "' inverts a module that is not a filter");
          }
          path.entries.push_back(std::move(e));
        }
      }
      out.push_back(std::move(path));
    }
    return out;
  }

  // Paths, end paths and modules share one space of names. A single `seen` set spans both lists,
  // so an end path cannot repeat the name of a path.
  void checkPathNames(JobDescription const& job) const {
    std::set<std::string> seen;
    for (auto const* list : {&job.paths, &job.endPaths}) {
      for (auto const& p : *list) {
        if (!isIdentifier(p.name)) {  // it becomes a trigger-bit branch name
          fail("path '" + p.name + "'", "path names must be letters, digits and underscores");
        }
        if (!seen.insert(p.name).second || job.findModule(p.name) != nullptr) {
          fail("path '" + p.name + "'", "the name is already used by another path or module");
        }
      }
    }
  }

  // Starts from the defaults of JobOptions, so an option the job does not mention keeps its
  // default.
  JobOptions options(json const& o) const {
    if (!o.is_object()) {
      fail("options", "must be an object");
    }
    JobOptions result;
    std::string const where = "options";
    for (auto const& [key, value] : o.items()) {
      std::string const at = "'" + key + "'";
      // Built anew for each option because it refers to `at`, which holds the name of the current
      // one.
      ValueReader reader{*this, where, at};
      if (key == "numberOfThreads") {
        // Reading as uint32 already refuses negative and fractional values, which leaves zero and
        // the upper limit to check.
        result.numberOfThreads = reader.integer<std::uint32_t>(value);
        if (result.numberOfThreads == 0) {
          fail(where, "numberOfThreads must be at least 1");
        }
        if (result.numberOfThreads > kMaxThreads) {
          fail(where, "numberOfThreads must be at most " + std::to_string(kMaxThreads));
        }
      } else if (key == "numberOfStreams") {
        // Unlike numberOfThreads, zero is accepted here and passed on.
        result.numberOfStreams = reader.integer<std::uint32_t>(value);
        if (result.numberOfStreams > kMaxThreads) {
          fail(where, "numberOfStreams must be at most " + std::to_string(kMaxThreads));
        }
      } else if (key == "maxEvents") {
        result.maxEvents = reader.integer<std::int64_t>(value);
        // The reader accepts the full int64 range, so -2 and below are turned away here; -1 and 0
        // are both valid.
        if (result.maxEvents < -1) {
          fail(where, "maxEvents must be -1 (all) or a count");
        }
      } else if (key == "wantSummary") {
        result.wantSummary = reader.boolean(value);
      } else {
        fail(where, "unknown option " + at);
      }
    }
    return result;
  }

  std::string origin_;
};

// "Cannot open job file F: No such file or directory", with a file of that
// folder whose name is close when there is one.
[[noreturn]] void cannotOpen(std::filesystem::path const& path, int error) {
  // The error number comes in as an argument because the calls made here may change errno.
  Exception e(errors::Configuration);
  e << "Cannot open job file " << path.string() << ": " << std::strerror(error);
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be listed, so the current folder is
  // used. If the folder cannot be opened, the error_code form of the iterator yields no entries,
  // and the original error is still the one reported.
  std::filesystem::path const folder = path.parent_path().empty() ? "." : path.parent_path();
  std::vector<std::string> siblings;
  for (auto const& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == path.extension()) siblings.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order; sorting hands closestName the same list each time.
  std::sort(siblings.begin(), siblings.end());
  // The suggestion is joined to the parent path as given, not to `folder`, so a mistyped "jbo.py"
  // is answered with "job.py" rather than "./job.py".
  if (auto const meant = vorn::closestName(path.filename().string(), siblings))
    e << "; did you mean " << (path.parent_path() / *meant).string() << "?";
  throw e;
}

// Binary mode keeps the bytes as they are. An empty file inserts nothing and gives an empty
// string, which parseJobJson then reports as invalid JSON.
std::string readFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) cannotOpen(path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh, empty file for the job's description, removed afterwards.
class DescriptionFile {
public:
  DescriptionFile() {
    std::filesystem::path const folder = std::filesystem::temp_directory_path();
    std::string pattern = (folder / "pellix-job-XXXXXX.json").string();
    // mkstemps overwrites the six X characters in place, so it needs a writable string, and 5 is
    // the length of the ".json" suffix it must leave alone. It creates the file as it picks the
    // name. The descriptor is then closed, since the child is given the path.
    int const fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0)
      throw Exception(errors::Configuration) << "Cannot create a temporary file in " << folder.string()
                                             << " for the job's description: " << std::strerror(errno);
    ::close(fd);
    path_ = pattern;
  }
  // The error_code form does not throw for a file that is already gone or cannot be removed, as a
  // throw from a destructor would end the program.
  ~DescriptionFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would remove the file while the other object still names it.
  DescriptionFile(DescriptionFile const&) = delete;
  DescriptionFile& operator=(DescriptionFile const&) = delete;
  std::string const& path() const { return path_; }

private:
  std::string path_;
};

// Runs the job file in a child process and returns the JSON it left behind. Values in options win
// over the defaults.
std::string evaluatePython(std::filesystem::path const& path, LoadJobOptions const& options) {
  std::filesystem::path pythonPath = options.pythonPath.empty() ? defaultPythonPath() : options.pythonPath;
  std::string searchPath = pythonPath.string();
  // The front-end's folder goes first, so its modules are found ahead of any with the same name in
  // the user's own PYTHONPATH: "/opt/p" and "/home/lib" give "/opt/p:/home/lib". An unset or empty
  // variable adds no colon.
  if (char const* existing = std::getenv("PYTHONPATH"); existing != nullptr && *existing != '\0') {
    searchPath += ':';
    searchPath += existing;
  }
  std::string const python = options.pythonExecutable.empty() ? defaultPythonExecutable() : options.pythonExecutable;
  std::vector<std::string> argv = {python, "-m", "pellix.dump", path.string()};
  argv.insert(argv.end(), options.jobArguments.begin(), options.jobArguments.end());
  // The description comes in a file of its own: what the job file prints is
  // its own output, passed on.
  DescriptionFile const description;
  // `description` lives to the end of the function, so its file exists while the child runs and
  // while readFile reads it. It is removed on return and also when one of the throws below leaves
  // the function.
  auto result = detail::runChild(argv, {"PYTHONPATH=" + searchPath, "PELLIX_JOB_DESCRIPTION=" + description.path()},
                                 options.stopRequested);
  // Passed on before the outcome is examined, so the job's output also appears when the evaluation
  // failed or was stopped.
  std::cout << result.out << std::flush;
  // A signal to the whole process group (Ctrl-C) may have ended the child first.
  bool const stopped = result.stopped || (result.exitCode != 0 && options.stopRequested && options.stopRequested());
  if (stopped) throw JobLoadStopped("the evaluation of the job file " + path.string() + " was stopped");
  if (result.exitCode != 0) {
    if (result.err.empty()) {
      throw Exception(errors::Configuration)
          << "Job file " << path.string() << " could not be evaluated by " << python << ": "
          << (result.exitCode < 0 ? "it was ended by a signal, printing nothing"
                                  : "it exited with status " + std::to_string(result.exitCode) + ", printing nothing");
    }
    // The evaluation's own first line names the mistake.
    std::string why = result.err;
    // back() is valid because an empty err was dealt with above. The added line break puts the
    // closing note on a line of its own.
    if (why.back() != '\n') why += '\n';
    throw Exception(errors::Configuration) << why << "(the job file was evaluated by " << python << ")";
  }
  // On success the error text is printed here, for instance warnings. On failure it travels inside
  // the exception instead and is not printed by this function.
  std::cerr << result.err << std::flush;
  return readFile(description.path());
}

}  // namespace

// Searches the modules, then the output modules, but not the source. The pointer leads into those
// vectors, so changing them can invalidate it. A label that is not found gives a null pointer,
// which callers must test.
ModuleDescription const* JobDescription::findModule(std::string const& label) const {
  for (auto const* list : {&modules, &outputModules}) {
    for (auto const& m : *list) {
      if (m.label == label) {
        return &m;
      }
    }
  }
  return nullptr;
}

// `origin` serves just for messages, so text that comes from no file can carry any description.
JobDescription parseJobJson(std::string const& text, std::string const& origin) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (json::parse_error const& e) {
    throw Exception(errors::Configuration) << "Job " << origin << " is not valid JSON: " << e.what();
  }
  return JobParser(origin).parse(doc);
}

JobDescription loadJob(std::filesystem::path const& path, LoadJobOptions const& options) {
  std::string const ext = path.extension().string();
  std::string text;
  if (ext == ".py") {
    // Opening the file here gives a missing job file the same message and name suggestion as the
    // .json route, before any Python process is started.
    if (std::ifstream probe(path); !probe) cannotOpen(path, errno);
    text = evaluatePython(path, options);
  } else if (ext == ".json") {
    text = readFile(path);
  } else {
    throw Exception(errors::Configuration)
        << "Job file " << path.string() << " must end in .py (Python job) or .json (dumped job)";
  }
  JobDescription job = parseJobJson(text, path.string());
  // The parser sees text alone, so the path is recorded here; a job made by parseJobJson directly
  // does not get one.
  job.file = path;
  return job;
}

std::filesystem::path defaultPythonPath() {
  if (char const* fromEnvironment = std::getenv("PELLIX_PYTHONPATH");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  // lib/libpellix_framework.so -> share/pellix/python, so that a moved tree
  // still finds its own front-end.
  Dl_info info{};
  // dladdr finds the loaded library that contains this function's own address, and returns 0 when
  // it finds none.
  if (dladdr(reinterpret_cast<void*>(&defaultPythonPath), &info) == 0 || info.dli_fname == nullptr) {
    throw Exception(errors::Configuration) << "Cannot locate the pellix framework library to find the Python "
                                              "front-end; set PELLIX_PYTHONPATH to the folder holding `pellix`";
  }
  // canonical resolves links and relative parts, so the two parent steps follow the real tree:
  // /opt/p/lib/libpellix_framework.so leads to /opt/p/share/pellix/python. It throws if the
  // library file is no longer there.
  std::filesystem::path const library = std::filesystem::canonical(info.dli_fname);
  return library.parent_path().parent_path() / "share" / "pellix" / "python";
}

// A non-empty PELLIX_PYTHON wins over the interpreter compiled in through the macro.
// evaluatePython asks for this just when its options name no executable.
std::string defaultPythonExecutable() {
  if (char const* fromEnvironment = std::getenv("PELLIX_PYTHON");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return PELLIX_PYTHON_EXECUTABLE;
}

}  // namespace edm
