// Readout gain (12, 6 or 1) of the crystal that seeds each electron's
// (photon's) supercluster, as an int value map keyed by the collection.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Electron.h"
#include "physics/interface/Photon.h"
#include "physics/interface/SortedCollection.h"

#include <memory>
#include <vector>

namespace {

using RecHits = edm::SortedCollection<EcalRecHit>;

// Doubles as the starting value of every entry in produce(), so an object whose seed crystal has
// no hit in its collection reports 12, just like a hit with neither switch flag.
constexpr int kDefaultGain = 12;

// A switch to gain 1 outranks one to gain 6.
int gainOf(EcalRecHit const& hit) {
  if (hit.checkFlag(EcalRecHit::kHasSwitchToGain1)) return 1;
  if (hit.checkFlag(EcalRecHit::kHasSwitchToGain6)) return 6;
  return kDefaultGain;
}

}  // namespace

// One template serves both object kinds, needing only superCluster() and isEB() from T. produce()
// is const and keeps its working data in locals, so concurrent calls share nothing but the tokens
// set in the constructor.
template <class T>
class EGMSeedGainProducer : public edm::global::EDProducer<> {
public:
  explicit EGMSeedGainProducer(edm::ParameterSet const& config)
      : objectsToken_(consumes<edm::View<T>>(config.getParameter<edm::InputTag>("src"))),
        barrelHitsToken_(consumes<RecHits>(config.getParameter<edm::InputTag>("recHitsEB"))),
        endcapHitsToken_(consumes<RecHits>(config.getParameter<edm::InputTag>("recHitsEE"))) {
    produces<edm::ValueMap<int>>();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    // The objects have no default label, so a configuration must name them; the two hit
    // collections do have one.
    desc.add<edm::InputTag>("src")->setComment("input physics object collection");
    desc.add<edm::InputTag>("recHitsEB", edm::InputTag("reducedEgamma", "reducedEBRecHits"))
        ->setComment("EB rechit collection");
    desc.add<edm::InputTag>("recHitsEE", edm::InputTag("reducedEgamma", "reducedEERecHits"))
        ->setComment("EE rechit collection");
    descriptions.addDefault(desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    edm::Handle<edm::View<T>> objects;
    edm::Handle<RecHits> barrelHits, endcapHits;
    event.getByToken(objectsToken_, objects);
    event.getByToken(barrelHitsToken_, barrelHits);
    event.getByToken(endcapHitsToken_, endcapHits);

    std::vector<int> gains(objects->size(), kDefaultGain);
    for (std::size_t i = 0; i < objects->size(); ++i) {
      T const& object = (*objects)[i];
      // The supercluster leads to its seed cluster, and that cluster to the id of its seed
      // crystal, which is the key for the hit lookup.
      DetId const seed = object.superCluster()->seed()->seed();
      // A missing collection is only an error once an object of its region needs it.
      RecHits const& hits = object.isEB() ? *barrelHits : *endcapHits;
      // The lookup gives end() when the crystal has no stored hit; the entry then keeps its
      // default.
      auto const hit = hits.find(seed);
      if (hit != hits.end()) gains[i] = gainOf(*hit);
    }

    auto map = std::make_unique<edm::ValueMap<int>>();
    edm::ValueMap<int>::Filler filler(*map);
    // Values are matched to objects by position, so gains must hold one entry per object in
    // collection order. insert() only collects them; fill() writes them into the map and has to
    // come before the put.
    filler.insert(objects, gains.begin(), gains.end());
    filler.fill();
    event.put(std::move(map));
  }

private:
  edm::EDGetTokenT<edm::View<T>> objectsToken_;
  edm::EDGetTokenT<RecHits> barrelHitsToken_, endcapHitsToken_;
};

// Configurations choose the instantiation through these registered names.
DEFINE_FWK_MODULE_NAMED(EGMSeedGainProducer<pat::Electron>, "ElectronSeedGainProducer");
DEFINE_FWK_MODULE_NAMED(EGMSeedGainProducer<pat::Photon>, "PhotonSeedGainProducer");
