// A stand-in for the per-event EFT fit, for the histogramming tests: the
// event's LHE weight w times (1 + a c)^2 in one coefficient c, with a set by
// the event number (a = (event mod 5) / 10), so that every fit is known
// from the event alone. Its value at the SM point is w.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/LHEEventProduct.h"

#include <memory>

class TestEventFitProducer : public edm::global::EDProducer<> {
public:
  explicit TestEventFitProducer(edm::ParameterSet const&)
      : lheToken_(consumes<LHEEventProduct>(edm::InputTag("source"))), fitToken_(produces<WCFit>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    descriptions.addDefault(edm::ParameterSetDescription());
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    double const w = event.get(lheToken_).hepeup().XWGTUP;
    double const a = static_cast<double>(event.id().event() % 5) / 10;
    // Terms sm*sm, sm*c, c*c.
    event.put(fitToken_, std::make_unique<WCFit>(builder_.eventFit({w, 2 * a * w, a * a * w})));
  }

private:
  QuadraticFitBuilder builder_{{"ctest"}};
  edm::EDGetTokenT<LHEEventProduct> lheToken_;
  edm::EDPutTokenT<WCFit> fitToken_;
};

DEFINE_FWK_MODULE(TestEventFitProducer);
