// Turns the tracked strings of the "strings" set into run products, one per
// string, named after its parameter; the output module stores them as string
// objects when the module is labelled "pellixMetadata".
#include "dataformats/interface/UniqueString.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/Run.h"
#include "framework/interface/global/EDProducer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class UniqueStringProducer : public edm::global::EDProducer<edm::BeginRunProducer> {
public:
  // The host's default applies (nothing is checked or defaulted); this lists
  // what the module reads, for --describe.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription strings;
    strings.setAllowAnything();
    strings.setComment(
        "every tracked string in it becomes a run product: its name the instance label, its value the string");
    edm::ParameterSetDescription desc;
    desc.setUnknown();
    desc.add<edm::ParameterSetDescription>("strings", strings)->setComment("the run strings");
    descriptions.addDefault(desc);
  }

  explicit UniqueStringProducer(edm::ParameterSet const& pset) {
    edm::ParameterSet const& strings = pset.getParameterSet("strings");
    for (std::string const& name : strings.getParameterNamesForType<std::string>()) {
      strings_.emplace_back(name, strings.getParameter<std::string>(name));
      produces<pellix::UniqueString, edm::Transition::BeginRun>(name);
    }
  }

  void produce(edm::StreamID, edm::Event&, edm::EventSetup const&) const override {}

  void globalBeginRunProduce(edm::Run& run, edm::EventSetup const&) const override {
    for (auto const& [name, value] : strings_) run.put(std::make_unique<pellix::UniqueString>(value), name);
  }

private:
  std::vector<std::pair<std::string, std::string>> strings_;
};

DEFINE_FWK_MODULE(UniqueStringProducer);
