#pragma once
// Building modules and sources by name.
//
// Contract between configuration and run time: every module kind
// (stream and global producers, filters, output modules) derives from
// edm::ModuleBase, which has a virtual destructor; every source derives
// from edm::InputSource. A maker builds one instance from the module's
// validated parameter set; the host calls it once per stream for stream
// modules and once for the others.
//
// Registration, in the module's source file:
//   DEFINE_FWK_MODULE(VertexTableProducer);                      // name = class name
//   DEFINE_FWK_MODULE_NAMED(EGMEnergyVarProducer<pat::Electron>, "ElectronEnergyVarProducer");
//   DEFINE_FWK_INPUT_SOURCE(SyntheticSource);
// The class's static fillDescriptions(edm::ConfigurationDescriptions&), when
// it has one (own or inherited), is registered with it.

#include "framework/interface/PluginFactory.h"

#include <functional>
#include <memory>

namespace edm {

class ModuleBase;
class InputSource;
class ParameterSet;

using ModuleMaker = std::function<std::unique_ptr<ModuleBase>(ParameterSet const&)>;
using SourceMaker = std::function<std::unique_ptr<InputSource>(ParameterSet const&)>;

}  // namespace edm

namespace edmplugin {

inline constexpr char const* moduleCategory = "module";
inline constexpr char const* sourceCategory = "source";

namespace detail {

template <class T>
DescriptionFiller descriptionFillerOf() {
  if constexpr (requires(edm::ConfigurationDescriptions & d) { T::fillDescriptions(d); }) {
    return [](edm::ConfigurationDescriptions& d) { T::fillDescriptions(d); };
  } else {
    return {};
  }
}

template <class T>
struct ModuleRegistrar {
  explicit ModuleRegistrar(char const* name) {
    PluginFactory::get().add(PluginInfo{
        name, moduleCategory, "", edm::ModuleMaker([](edm::ParameterSet const& p) -> std::unique_ptr<edm::ModuleBase> {
          return std::make_unique<T>(p);
        }),
        descriptionFillerOf<T>()});
  }
};

template <class T>
struct SourceRegistrar {
  explicit SourceRegistrar(char const* name) {
    PluginFactory::get().add(PluginInfo{
        name, sourceCategory, "", edm::SourceMaker([](edm::ParameterSet const& p) -> std::unique_ptr<edm::InputSource> {
          return std::make_unique<T>(p);
        }),
        descriptionFillerOf<T>()});
  }
};

}  // namespace detail
}  // namespace edmplugin

#define PELLIX_PLUGIN_JOIN_(a, b) a##b
#define PELLIX_PLUGIN_JOIN(a, b) PELLIX_PLUGIN_JOIN_(a, b)

#define DEFINE_FWK_MODULE_NAMED(TYPE, NAME)                                                                         \
  static ::edmplugin::detail::ModuleRegistrar<TYPE> const PELLIX_PLUGIN_JOIN(pellixModuleRegistrar_, __COUNTER__) { \
    NAME                                                                                                            \
  }
#define DEFINE_FWK_MODULE(TYPE) DEFINE_FWK_MODULE_NAMED(TYPE, #TYPE)

#define DEFINE_FWK_INPUT_SOURCE_NAMED(TYPE, NAME)                                                                   \
  static ::edmplugin::detail::SourceRegistrar<TYPE> const PELLIX_PLUGIN_JOIN(pellixSourceRegistrar_, __COUNTER__) { \
    NAME                                                                                                            \
  }
#define DEFINE_FWK_INPUT_SOURCE(TYPE) DEFINE_FWK_INPUT_SOURCE_NAMED(TYPE, #TYPE)
