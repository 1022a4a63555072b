// Accepts every event whose number is a multiple of "every": the decisions
// of the example's flag paths.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDFilter.h"

// Decides from the event number and one period read at construction, keeping no state between
// events, so processing order cannot change the outcome.
class ExampleEventFilter : public edm::stream::EDFilter<> {
public:
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<unsigned>("every")->setComment("pass every N-th event");
    descriptions.addDefault(desc);
  }

  explicit ExampleEventFilter(edm::ParameterSet const& pset) : every_(pset.getParameter<unsigned>("every")) {}

  bool filter(edm::Event& event, edm::EventSetup const&) override {
    // The zero test must come first, since a remainder by zero is undefined; a period of 0 rejects
    // everything. With 3, event 9 passes and 10 fails.
    return every_ != 0 && event.id().event() % every_ == 0;
  }

private:
  unsigned every_;
};

DEFINE_FWK_MODULE(ExampleEventFilter);
