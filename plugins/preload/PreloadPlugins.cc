// Linked into programs that run pellix's modules in their own process
// (tests, benchmarks). They name the modules and call none of them, so the
// linker need not keep the plug-in library: load it by path before main,
// as pellix-run loads it.
#include "framework/interface/PluginFactory.h"

namespace {

struct PreloadPlugins {
  PreloadPlugins() { edmplugin::PluginFactory::get().loadLibrary(PELLIX_PLUGINS_LIBRARY); }
} const preload;

}  // namespace
