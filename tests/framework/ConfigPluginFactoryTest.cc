// The plug-in factory: loading libraries, finding and describing plug-ins.
#include "plugins/WidgetPlugin.h"

#include "framework/ConfigurationError.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/PluginFactory.h"

#include <gtest/gtest.h>

#include <sstream>

using edmplugin::PluginFactory;

using pellix::test::configurationError;

namespace {

std::string const pluginDir = PELLIX_TEST_PLUGIN_DIR;

// Loads the test plug-ins once, before the first test of the suite. The factory is shared by the
// whole program, so the registrations stay for the later tests; the clash test needs TestWidget to
// be taken already when its own library arrives.
class ConfigPluginFactory : public testing::Test {
protected:
  static void SetUpTestSuite() {
    PluginFactory::get().loadLibrary(edmplugin::resolveLibrary("pellix_test_TestPlugins", pluginDir));
  }
};

// Three types for the last test: one with its own static fillDescriptions, one that inherits it
// and one without.
struct Described {
  static void fillDescriptions(edm::ConfigurationDescriptions& d) { d.addDefault(edm::ParameterSetDescription()); }
};
struct DescribedByBase : Described {};
struct Undescribed {};

}  // namespace

TEST_F(ConfigPluginFactory, LoadedLibraryRegistersMakerAndDescriptions) {
  auto& factory = PluginFactory::get();
  ASSERT_TRUE(factory.has("TestWidget"));
  auto const& info = factory.find("TestWidget");
  EXPECT_EQ(info.category, "widget");
  EXPECT_NE(info.library.find("libpellix_test_TestPlugins.so"), std::string::npos) << info.library;

  // Defaults from the description, then the maker.
  auto descriptions = factory.descriptions("TestWidget");
  // Starts empty. validate() fills in the described default for greeting, which is why the maker
  // can return "hello" for a set that was given no value.
  edm::ParameterSet pset;
  descriptions.validate(pset, "w");
  EXPECT_EQ(factory.maker<WidgetMaker>("TestWidget")(pset), "hello");

  std::ostringstream described;
  factory.describe("TestWidget", described);
  EXPECT_NE(described.str().find("greeting (tracked string, default \"hello\")"), std::string::npos) << described.str();
  EXPECT_NE(described.str().find("what the widget says"), std::string::npos);

  std::ostringstream listed;
  factory.printList(listed);
  std::istringstream lines(listed.str());
  std::string line;
  // Reads up to the line of TestWidget. The space in the pattern keeps a longer name with the same
  // beginning from matching; the line then splits into name, category and library.
  while (std::getline(lines, line) && line.rfind("TestWidget ", 0) != 0) {}
  std::istringstream fields(line);
  std::string name, category, library;
  fields >> name >> category >> library;
  EXPECT_EQ(category, "widget") << listed.str();
  EXPECT_EQ(library, "libpellix_test_TestPlugins.so") << listed.str();
  EXPECT_EQ(factory.names("widget").front(), "TestWidget");
  EXPECT_TRUE(factory.names("no such category").empty());

  // Loading again changes nothing and does not complain.
  EXPECT_NO_THROW(factory.loadLibrary(pluginDir + "/libpellix_test_TestPlugins.so"));
}

// The clash makes loadLibrary throw, but it does not undo the rest: TestWidget still belongs to
// the first library and TestGadget, from the clashing one, is registered.
TEST_F(ConfigPluginFactory, NameTakenByAnotherLibraryIsReported) {
  std::string const message =
      configurationError([] { PluginFactory::get().loadLibrary(pluginDir + "/libpellix_test_ClashingPlugins.so"); });
  EXPECT_NE(message.find("libpellix_test_ClashingPlugins.so"), std::string::npos) << message;
  EXPECT_NE(message.find("'TestWidget' (already registered by"), std::string::npos) << message;
  // The first registration stays; the library's other plug-ins are usable.
  EXPECT_EQ(PluginFactory::get().find("TestWidget").library.find("Clashing"), std::string::npos);
  EXPECT_TRUE(PluginFactory::get().has("TestGadget"));
}

TEST_F(ConfigPluginFactory, ErrorsNameWhatIsMissing) {
  auto& factory = PluginFactory::get();
  EXPECT_NE(configurationError([&] { factory.find("NoSuchProducer"); }).find("'NoSuchProducer'"), std::string::npos);
  // The plug-in exists but is of another category than the maker type asked for, so the message
  // tells what it is instead of calling it unknown.
  EXPECT_NE(configurationError([&] { factory.maker<edm::ModuleMaker>("TestWidget"); }).find("'TestWidget' is a widget"),
            std::string::npos);
  EXPECT_NE(configurationError([&] { factory.loadLibrary(pluginDir + "/libmissing.so"); }).find("libmissing.so"),
            std::string::npos);
  // The short name "missing" becomes the file name libmissing.so, and the error shows the latter.
  EXPECT_NE(configurationError([&] { edmplugin::resolveLibrary("missing", pluginDir); }).find("libmissing.so"),
            std::string::npos);
}

TEST(ConfigPluginRegistration, FillDescriptionsIsFoundOwnOrInherited) {
  EXPECT_TRUE(edmplugin::detail::descriptionFillerOf<Described>());
  EXPECT_TRUE(edmplugin::detail::descriptionFillerOf<DescribedByBase>());
  EXPECT_FALSE(edmplugin::detail::descriptionFillerOf<Undescribed>());
}
