// Registers "TestGadget" and, again, "TestWidget" when loaded.
#include "WidgetPlugin.h"

#include "framework/interface/PluginFactory.h"

namespace {

// Constructing the constant below at library load runs both add calls; TestGadget comes first, so
// it is added before the repeated name.
struct Registration {
  Registration() {
    for (char const* name : {"TestGadget", "TestWidget"}) {
      edmplugin::PluginFactory::get().add(edmplugin::PluginInfo{
          name, "widget", "", WidgetMaker([](edm::ParameterSet const&) { return std::string("clash"); }), {}});
    }
  }
} const registration;

}  // namespace
