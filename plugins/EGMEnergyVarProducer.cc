// Ratio of corrected to raw energy of each electron (photon) of a raw
// collection, as a float value map keyed by that collection. The corrected
// partner is found through the parent supercluster both were built from;
// raw objects without a partner get -1.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/Electron.h"
#include "physics/interface/Photon.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Where each object kind keeps its parent supercluster, and its name in the
// description label.
template <class T>
struct EGMObject;

template <>
struct EGMObject<pat::Electron> {
  static constexpr char const* name = "Electron";
  static reco::SuperClusterRef parentSuperCluster(pat::Electron const& electron) {
    return electron.parentSuperCluster();
  }
};

template <>
struct EGMObject<pat::Photon> {
  static constexpr char const* name = "Photon";
  static reco::SuperClusterRef parentSuperCluster(pat::Photon const& photon) {
    return photon.photonCore()->parentSuperCluster();
  }
};

// Same product and key; references without a product identity are the same
// when they point at the same supercluster.
bool sameSuperCluster(reco::SuperClusterRef const& a, reco::SuperClusterRef const& b) {
  if (!a.id().isValid() || !b.id().isValid()) return a.get() == b.get();
  return a == b;
}

}  // namespace

template <class T>
class EGMEnergyVarProducer : public edm::global::EDProducer<> {
public:
  explicit EGMEnergyVarProducer(edm::ParameterSet const& config)
      : rawToken_(consumes<edm::View<T>>(config.getParameter<edm::InputTag>("srcRaw"))),
        correctedToken_(consumes<edm::View<T>>(config.getParameter<edm::InputTag>("srcCorr"))) {
    produces<edm::ValueMap<float>>("eCorr");
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("srcRaw")->setComment("input raw physics object collection");
    desc.add<edm::InputTag>("srcCorr")->setComment("input corrected physics object collection");
    descriptions.add(std::string(EGMObject<T>::name) + "EnergyVarProducer", desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    edm::Handle<edm::View<T>> raw, corrected;
    event.getByToken(rawToken_, raw);
    event.getByToken(correctedToken_, corrected);

    std::vector<float> ratios(raw->size(), -1);
    for (std::size_t i = 0; i < raw->size(); ++i) {
      auto const rawParent = EGMObject<T>::parentSuperCluster((*raw)[i]);
      for (auto const& candidate : *corrected) {
        if (!sameSuperCluster(rawParent, EGMObject<T>::parentSuperCluster(candidate))) continue;
        ratios[i] = static_cast<float>(candidate.energy() / (*raw)[i].energy());
        break;
      }
    }

    auto map = std::make_unique<edm::ValueMap<float>>();
    edm::ValueMap<float>::Filler filler(*map);
    filler.insert(raw, ratios.begin(), ratios.end());
    filler.fill();
    event.put(std::move(map), "eCorr");
  }

private:
  edm::EDGetTokenT<edm::View<T>> rawToken_, correctedToken_;
};

DEFINE_FWK_MODULE_NAMED(EGMEnergyVarProducer<pat::Electron>, "ElectronEnergyVarProducer");
DEFINE_FWK_MODULE_NAMED(EGMEnergyVarProducer<pat::Photon>, "PhotonEnergyVarProducer");
