/*
 * Registers plug-ins by name and loads the shared libraries that bring them. loadLibrary() notes
 * the path in loadingLibrary_ and calls dlopen(); registrations made during that call reach add(),
 * which marks them with the path and collects name clashes. Once dlopen() has returned,
 * loadLibrary() throws if there were any. The lookup and listing functions read the same table
 * under mutex_, and the free functions at the end turn configured names into paths.
 */
#include "framework/interface/PluginFactory.h"

#include "framework/interface/Exception.h"
#include "framework/interface/MessageLogger.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace edmplugin {

// The local static is built on first use, so registrations from static initialisers work whatever
// order those run in.
PluginFactory& PluginFactory::get() {
  static PluginFactory factory;
  return factory;
}

void PluginFactory::add(PluginInfo info) {
  std::lock_guard lock(mutex_);
  // Overwrites what the caller set. The path is empty when no library is being loaded, which marks
  // plug-ins of the program itself.
  info.library = loadingLibrary_;
  auto [it, inserted] = plugins_.try_emplace(info.name, info);
  if (!inserted && loadingLibrary_.empty()) {
    // Linked into the program itself: nobody to throw to, the first one wins.
    edm::LogWarning("PluginFactory") << "plug-in '" << info.name << "' is registered twice; the first one is kept";
  } else if (!inserted) {
    // This branch runs inside dlopen(), so the clash is only noted; loadLibrary() throws it later.
    // The earlier entry stays in the table.
    duplicates_.push_back("'" + info.name + "' (already registered by " +
                          (it->second.library.empty() ? std::string("the program") : it->second.library) + ")");
  }
}

void PluginFactory::loadLibrary(std::string const& path) {
  // Held for the whole load, so that loadingLibrary_ and duplicates_ belong to one library at a
  // time. mutex_ is released before dlopen(), because add() locks it on the same thread.
  std::lock_guard loadLock(loadMutex_);
  // Different spellings of one existing file, such as "libA.so" and "./libA.so", give the same
  // path and are loaded once.
  std::string const canonical = std::filesystem::weakly_canonical(path).string();
  {
    std::lock_guard lock(mutex_);
    if (std::find(loadedLibraries_.begin(), loadedLibraries_.end(), canonical) != loadedLibraries_.end()) {
      return;
    }
    loadingLibrary_ = canonical;
    duplicates_.clear();
  }
  // RTLD_GLOBAL: plug-ins of one library may use types of another.
  void* handle = dlopen(canonical.c_str(), RTLD_NOW | RTLD_GLOBAL);
  std::lock_guard lock(mutex_);
  // Reset before the failure check, so that later registrations are not credited to this library.
  loadingLibrary_.clear();
  if (handle == nullptr) {
    char const* why = dlerror();
    throw edm::Exception(edm::errors::Configuration)
        << "Cannot load plug-in library " << path << ": " << (why != nullptr ? why : "unknown reason");
  }
  // Recorded before the clash check: the library stays loaded, and its other plug-ins stay
  // registered, even if the exception below is thrown.
  loadedLibraries_.push_back(canonical);
  if (!duplicates_.empty()) {
    edm::Exception e(edm::errors::Configuration);
    e << "Plug-in library " << path << " registers names already taken:";
    for (auto const& d : duplicates_) {
      e << ' ' << d;
    }
    duplicates_.clear();
    throw e;
  }
}

bool PluginFactory::has(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return plugins_.find(name) != plugins_.end();
}

PluginInfo const& PluginFactory::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = plugins_.find(name);
  if (it == plugins_.end()) {
    edm::Exception e(edm::errors::Configuration);
    e << "No plug-in named '" << name << "' is registered";
    if (plugins_.empty()) {
      e << " (no plug-in library is loaded)";
    } else if (loadedLibraries_.empty()) {
      e << " (no plug-in library was loaded beyond the program itself)";
    } else {
      e << " (loaded libraries:";
      for (auto const& l : loadedLibraries_) {
        e << ' ' << l;
      }
      e << ")";
    }
    throw e;
  }
  return it->second;  // entries are never removed, so the reference stays valid
}

void PluginFactory::throwWrongMaker(PluginInfo const& info, std::type_info const&) {
  throw edm::Exception(edm::errors::Configuration)
      << "Plug-in '" << info.name << "' is a " << info.category << ", which cannot be used here";
}

// find() has released the mutex by the time fillDescriptions runs, so that function may itself
// query the factory. A plug-in without it yields a result with nothing filled in.
edm::ConfigurationDescriptions PluginFactory::descriptions(std::string_view name) const {
  PluginInfo const& info = find(name);
  edm::ConfigurationDescriptions result(info.category, info.name);
  if (info.fillDescriptions) {
    info.fillDescriptions(result);
  }
  return result;
}

// An empty category selects all plug-ins.
std::vector<std::string> PluginFactory::names(std::string_view category) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto const& [name, info] : plugins_) {
    if (category.empty() || info.category == category) {
      out.push_back(name);
    }
  }
  return out;
}

void PluginFactory::printList(std::ostream& out) const {
  std::lock_guard lock(mutex_);
  // The widest name sets the column. With a width of 8, a name of 5 characters gets 8 - 5 + 2 = 5
  // spaces.
  std::size_t width = 0;
  for (auto const& [name, info] : plugins_) {
    width = std::max(width, name.size());
  }
  for (auto const& [name, info] : plugins_) {
    out << name << std::string(width - name.size() + 2, ' ') << info.category;
    if (!info.library.empty()) {
      out << "  " << std::filesystem::path(info.library).filename().string();
    }
    out << '\n';
  }
}

void PluginFactory::describe(std::string_view name, std::ostream& out) const { descriptions(name).print(out); }

// A name with a slash, or one that exists as given, is returned unchanged. Otherwise "Foo" is
// tried as libFoo.so and then as Foo in dir. A path with a slash is not tested here, so a missing
// file shows up in loadLibrary().
std::string resolveLibrary(std::string const& nameOrPath, std::string const& dir) {
  namespace fs = std::filesystem;
  if (nameOrPath.find('/') != std::string::npos || fs::exists(nameOrPath)) {
    return nameOrPath;
  }
  for (auto const& candidate : {fs::path(dir) / ("lib" + nameOrPath + ".so"), fs::path(dir) / nameOrPath}) {
    if (fs::exists(candidate)) {
      return candidate.string();
    }
  }
  throw edm::Exception(edm::errors::Configuration) << "Plug-in library '" << nameOrPath << "' not found (looked for lib"
                                                   << nameOrPath << ".so and " << nameOrPath << " in " << dir << ")";
}

void loadJobLibraries(std::vector<std::string> const& names, std::string const& jobFile, std::string const& dir) {
  namespace fs = std::filesystem;
  for (auto const& name : names) {
    // A file next to the job file takes precedence over the plug-in directory. If jobFile has no
    // directory part, this is the name relative to the current directory.
    fs::path const beside = fs::path(jobFile).parent_path() / name;
    PluginFactory::get().loadLibrary(fs::exists(beside) ? beside.string() : resolveLibrary(name, dir));
  }
}

}  // namespace edmplugin
