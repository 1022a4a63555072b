// Records the beam conditions of each luminosity block (crossing angle, beta
// star, beam energy) as a counter table for the LuminosityBlocks tree.
#include "dataformats/interface/MergeableCounterTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/LHCInfo.h"

#include <memory>

// Keeps no state besides the token, so the const methods need no lock.
class LHCInfoProducer : public edm::global::EDProducer<edm::BeginLuminosityBlockProducer> {
public:
  // The token has to be obtained during construction; the begin-block method later uses it to read
  // the record.
  explicit LHCInfoProducer(edm::ParameterSet const&) : lhcInfoToken_(esConsumes<LHCInfo, LHCInfoRcd>()) {
    // The transition named here must match the method that puts the table, which is the begin of
    // the block and not its end.
    produces<pellix::MergeableCounterTable, edm::Transition::BeginLuminosityBlock>();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    // Leaves the parameter set unvalidated, so a configuration that does pass parameters is
    // accepted and they are ignored.
    desc.setUnknown();
    desc.setComment("Reads no parameter: the beam conditions come from the LHCInfo record.");
    descriptions.addDefault(desc);
  }

  // The base class requires this override, though no product is made per event.
  void produce(edm::StreamID, edm::Event&, edm::EventSetup const&) const override {}

  // Reads the conditions valid for this block and copies three values into a fresh table, one
  // single-value column each.
  void globalBeginLuminosityBlockProduce(edm::LuminosityBlock& lumi, edm::EventSetup const& setup) const override {
    LHCInfo const& info = setup.get<LHCInfoRcd>().get(lhcInfoToken_);
    auto table = std::make_unique<pellix::MergeableCounterTable>();
    table->addSingleFloat("crossingAngle", "LHC crossing angle", info.crossingAngle());
    table->addSingleFloat("betaStar", "LHC beta star", info.betaStar());
    table->addSingleFloat("energy", "LHC beam energy", info.energy());
    // Hands the table over to the block, without an instance label, as declared in the
    // constructor.
    lumi.put(std::move(table));
  }

private:
  edm::ESGetToken<LHCInfo, LHCInfoRcd> lhcInfoToken_;
};

DEFINE_FWK_MODULE(LHCInfoProducer);
