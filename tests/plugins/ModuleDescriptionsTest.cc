// Every registered module and source describes itself, and every parameter a
// shipped job's module reads is one its description lists: `pellix-run
// --describe` tells the whole truth, also for modules that accept any
// parameter.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/PluginFactory.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

fs::path libraryDir() { return pellix::test::binaryDir() / "lib"; }

// pellix's plug-ins and the example jobs' libraries, as --list-plugins loads them.
void loadEveryPluginLibrary() {
  auto& factory = edmplugin::PluginFactory::get();
  for (auto const& entry : fs::directory_iterator(libraryDir())) {
    std::string const name = entry.path().filename().string();
    if (name == "libpellix_plugins.so" || (name.starts_with("libpellix_example_") && name.ends_with(".so")))
      factory.loadLibrary(entry.path().string());
  }
}

edm::ParameterDescription const* listed(edm::ParameterSetDescription const& d, std::string const& name) {
  for (auto const& p : d.parameters())
    if (p.name() == name) return &p;
  return nullptr;
}

// Whether `name` ("a", "a.b" or "a[2].b") is one the description lists; below a set
// that accepts anything, whatever is in it.
bool describes(edm::ParameterSetDescription const& d, std::string const& name) {
  auto const dot = name.find('.');
  std::string first = name.substr(0, dot);
  first = first.substr(0, first.find('['));  // "histograms[2]": an element of a VPSet
  edm::ParameterDescription const* top = listed(d, first);
  if (!top) return false;
  if (dot == std::string::npos || !top->nested() || top->nested()->anythingAllowed()) return true;
  std::string rest = name.substr(dot + 1);
  return describes(*top->nested(), rest);
}

TEST(ModuleDescriptions, EveryRegisteredPluginHasADescription) {
  loadEveryPluginLibrary();
  auto& factory = edmplugin::PluginFactory::get();
  ASSERT_TRUE(factory.has("CandidateTableProducer"));
  for (std::string const& name : factory.names()) {
    edm::ConfigurationDescriptions const d = factory.descriptions(name);
    edm::ParameterSetDescription const* description = d.defaultDescription();
    if (!description && !d.labelled().empty()) description = &d.labelled().front().second;
    EXPECT_NE(description, nullptr) << name << " registers no description";
  }
}

TEST(ModuleDescriptions, ShippedJobsReadOnlyDescribedParameters) {
  PELLIX_REQUIRE_ROOTCHECK();  // the generator jobs read the shared fixtures
  loadEveryPluginLibrary();
  fs::path const examples = PELLIX_SOURCE_DIR "/examples";
  fs::path const fixtures = pellix::test::sharedDir() / "fixtures";
  struct Job {
    char const* file;
    std::vector<std::string> arguments;
  };
  std::string const lhe = (fixtures / "lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").string();
  std::string const hepmc = (fixtures / "hepmc/pythia-ee-Z-100ev.hepmc3").string();
  pellix::test::TempDir dir("pellix-descriptions");
  for (Job const& j :
       {Job{"full_job.py", {}}, Job{"tables_job.py", {}}, Job{"lhe_job.py", {lhe, (dir / "l.root").string()}},
        Job{"eft_job.py", {lhe, (dir / "e.root").string()}}, Job{"hepmc_job.py", {hepmc, (dir / "h.root").string()}}}) {
    SCOPED_TRACE(j.file);
    edm::LoadJobOptions options;
    options.jobArguments = j.arguments;
    edm::JobDescription job = edm::loadJob(examples / j.file, options);
    edmplugin::loadJobLibraries(job.pluginLibraries, job.file.string(), libraryDir().string());
    std::map<std::string, std::string> typeOf;
    for (auto const* list : {&job.modules, &job.outputModules})
      for (auto const& m : *list) typeOf[m.label] = m.type;
    typeOf[job.source.label] = job.source.type;

    edm::ParameterReadLog log;
    edm::EventProcessor const processor(job, {});
    ASSERT_FALSE(log.reads().empty());
    for (auto const& read : log.reads()) {
      if (read.name.starts_with("@") || !typeOf.count(read.moduleLabel)) continue;
      std::string const& type = typeOf[read.moduleLabel];
      edm::ConfigurationDescriptions const d = edmplugin::PluginFactory::get().descriptions(type);
      edm::ParameterSetDescription const* description = d.descriptionFor(read.moduleLabel);
      if (!description) continue;  // the test above names it
      EXPECT_TRUE(describes(*description, read.name))
          << type << " '" << read.moduleLabel << "' reads '" << read.name << "', which its description does not list";
    }
  }
}

}  // namespace
