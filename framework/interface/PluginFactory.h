#pragma once
// Registry of plug-ins by name: a maker for each, and the static
// fillDescriptions of its class. Plug-ins register themselves while their
// shared library is loaded (see ModuleFactory.h for the macros); the runner
// loads pellix's own plug-in library and the libraries a job names.
//
// A maker is stored type-erased; each category fixes its maker type
// ("module": edm::ModuleMaker, "source": edm::SourceMaker).

#include "framework/interface/ConfigurationDescriptions.h"

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace edmplugin {

using DescriptionFiller = std::function<void(edm::ConfigurationDescriptions&)>;

struct PluginInfo {
  std::string name;      // as written in job files
  std::string category;  // "module", "source"
  std::string library;   // shared library that registered it; "" when linked in
  std::any maker;
  DescriptionFiller fillDescriptions;  // empty: the plug-in is not validated
};

class PluginFactory {
public:
  static PluginFactory& get();

  // Called by the registration macros. A second plug-in of the same name is
  // kept aside and reported by the loadLibrary call that brought it.
  void add(PluginInfo info);

  // dlopen()s a library; its plug-ins register on the way. Loading the same
  // path twice does nothing. Throws edm::Exception(Configuration) naming the
  // library when it cannot be loaded or registers a name already taken.
  void loadLibrary(std::string const& path);

  bool has(std::string_view name) const;
  // Throws edm::Exception(Configuration) naming the plug-in when unknown.
  PluginInfo const& find(std::string_view name) const;

  // The plug-in's maker as the type its category uses.
  template <class Maker>
  Maker const& maker(std::string_view name) const {
    PluginInfo const& info = find(name);
    if (auto const* m = std::any_cast<Maker>(&info.maker)) {
      return *m;
    }
    throwWrongMaker(info, typeid(Maker));
  }

  // The plug-in's descriptions as filled by its class (possibly none).
  edm::ConfigurationDescriptions descriptions(std::string_view name) const;

  // Names in alphabetical order, optionally of one category only.
  std::vector<std::string> names(std::string_view category = {}) const;

  // `pellix-run --list-plugins`: one line per plug-in, name then category
  // and library.
  void printList(std::ostream& out) const;
  // `pellix-run --describe NAME`.
  void describe(std::string_view name, std::ostream& out) const;

private:
  PluginFactory() = default;
  [[noreturn]] static void throwWrongMaker(PluginInfo const& info, std::type_info const& wanted);

  mutable std::mutex mutex_;
  std::map<std::string, PluginInfo, std::less<>> plugins_;
  std::vector<std::string> loadedLibraries_;
  std::string loadingLibrary_;           // library being dlopen()ed
  std::vector<std::string> duplicates_;  // names registered twice
  std::mutex loadMutex_;                 // one dlopen at a time
};

// Path of a plug-in library: an existing path is used as is; a bare name
// "foo" is looked up as `dir`/libfoo.so, then as `dir`/foo.
std::string resolveLibrary(std::string const& nameOrPath, std::string const& dir);

// Loads the plug-in libraries a job names: a library beside the job file
// first, else as resolveLibrary finds it in `dir`.
void loadJobLibraries(std::vector<std::string> const& names, std::string const& jobFile, std::string const& dir);

}  // namespace edmplugin
