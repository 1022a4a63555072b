// Registers "TestWidget" when loaded.
#include "WidgetPlugin.h"

#include "framework/interface/PluginFactory.h"

namespace {

// The maker below reads greeting with no fallback of its own; the default "hello" is declared
// here.
void fillWidgetDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.add<std::string>("greeting", "hello")->setComment("what the widget says");
  descriptions.addDefault(desc);
}

// The constant below runs this constructor when the library is loaded, which adds the widget.
struct Registration {
  Registration() {
    edmplugin::PluginFactory::get().add(edmplugin::PluginInfo{
        "TestWidget", "widget", "",
        WidgetMaker([](edm::ParameterSet const& p) { return p.getParameter<std::string>("greeting"); }),
        &fillWidgetDescriptions});
  }
} const registration;

}  // namespace
