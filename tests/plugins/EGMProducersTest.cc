// The electron and photon energy-ratio and seed-gain producers on hand-made
// events; every case runs for both instantiations.
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/CaloCluster.h"
#include "physics/interface/EcalRecHit.h"
#include "physics/interface/Electron.h"
#include "physics/interface/Photon.h"
#include "physics/interface/SortedCollection.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using pellix::test::ModuleHarness;
using RecHits = edm::SortedCollection<EcalRecHit>;

// An electron or photon to make: its energy, supercluster, parent
// supercluster and barrel flag.
struct ObjectSpec {
  double energy;
  // An electron takes both references directly, a photon through its core. The energy ratio is
  // matched on `parent`, not on this one.
  reco::SuperClusterRef superCluster;
  reco::SuperClusterRef parent;
  bool barrel = true;
};

// Superclusters under "in":`instance`, each seeded by its own cluster with this seed crystal.
edm::OrphanHandle<reco::SuperClusterCollection> putSuperClusters(edm::Event& in, std::string const& instance,
                                                                 std::vector<std::uint32_t> const& seeds) {
  // The order of the puts matters: a supercluster points to its seed cluster through the handle
  // that putting the clusters returns. Position i in `seeds` is the key of both the cluster and
  // the supercluster, and a repeated seed gets its own pair.
  auto clusters = std::make_unique<reco::CaloClusterCollection>();
  for (auto seed : seeds) clusters->emplace_back(1.0, DetId(seed));
  auto const clusterHandle = in.put(std::move(clusters), instance + "Clusters");
  auto superClusters = std::make_unique<reco::SuperClusterCollection>();
  for (std::size_t i = 0; i < seeds.size(); ++i)
    superClusters->emplace_back(1.0, reco::CaloClusterPtr(clusterHandle, i));
  return in.put(std::move(superClusters), instance);
}

// Puts the objects under "in":`instance` (photons' cores under instance + "Cores").
template <class T>
edm::ProductID putObjects(edm::Event& in, std::string const& instance, std::vector<ObjectSpec> const& specs) {
  // Returns the id of the stored collection, which the producers' value maps are expected to be
  // keyed by. The momentum lies along z with pz equal to the energy, so the objects are massless
  // and only the energy matters.
  auto objects = std::make_unique<std::vector<T>>();
  if constexpr (std::is_same_v<T, pat::Photon>) {
    auto cores = std::make_unique<reco::PhotonCoreCollection>();
    for (auto const& s : specs) cores->emplace_back(s.superCluster, s.parent);
    // The cores go in before the photons because each photon's core reference is built from this
    // handle; core i belongs to photon i.
    auto const coreHandle = in.put(std::move(cores), instance + "Cores");
    for (std::size_t i = 0; i < specs.size(); ++i) {
      pat::Photon g(0, math::XYZTLorentzVector(0, 0, specs[i].energy, specs[i].energy));
      g.setPhotonCore(reco::PhotonCoreRef(coreHandle, i));
      g.setIsEB(specs[i].barrel);
      objects->push_back(std::move(g));
    }
  } else {
    for (auto const& s : specs) {
      pat::Electron e(-1, math::XYZTLorentzVector(0, 0, s.energy, s.energy));
      e.setSuperClusters(s.superCluster, s.parent);
      e.setIsEB(s.barrel);
      objects->push_back(std::move(e));
    }
  }
  return in.put(std::move(objects), instance).id();
}

// Declares the products that putObjects puts under the same instance name; the two must change
// together. Photons need their core collection declared as well.
template <class T>
void declareObjects(ModuleHarness& h, std::string const& instance) {
  h.produces<std::vector<T>>(instance);
  if constexpr (std::is_same_v<T, pat::Photon>) h.produces<reco::PhotonCoreCollection>(instance + "Cores");
}

void declareSuperClusters(ModuleHarness& h, std::string const& instance) {
  h.produces<reco::CaloClusterCollection>(instance + "Clusters");
  h.produces<reco::SuperClusterCollection>(instance);
}

// Selects the plugin by name, for example PhotonSeedGainProducer; a type other than pat::Photon
// gives the electron one.
template <class T>
std::string pluginPrefix() {
  return std::is_same_v<T, pat::Photon> ? "Photon" : "Electron";
}

// The map's values for the collection `id`, in collection order; fails the
// test when the map is keyed by anything else.
template <class V>
std::vector<V> valuesFor(edm::ValueMap<V> const& map, edm::ProductID id) {
  // This does not stop the function, so the check below keeps ids()[0] from being read on an empty
  // map. The count must be 1 even for a collection without objects: such a map still names its
  // collection.
  EXPECT_EQ(map.idSize(), 1u);
  if (map.idSize() == 1) {
    EXPECT_EQ(map.ids()[0].first, id);
  }
  return map.values();
}

// The fixtures hold no state; they exist so that the typed suites can run each test once per
// object type.
template <class T>
class EGMEnergyVarProducerTest : public ::testing::Test {};
template <class T>
class EGMSeedGainProducerTest : public ::testing::Test {};
using EGMTypes = ::testing::Types<pat::Electron, pat::Photon>;
TYPED_TEST_SUITE(EGMEnergyVarProducerTest, EGMTypes);
TYPED_TEST_SUITE(EGMSeedGainProducerTest, EGMTypes);

edm::ParameterSet energyVarConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("srcRaw", edm::InputTag("in", "raw"));
  cfg.addParameter<edm::InputTag>("srcCorr", edm::InputTag("in", "corr"));
  return cfg;
}

// The expected value is corrected energy over raw energy, one per raw object in raw order, with -1
// where no corrected object shares the parent supercluster.
TYPED_TEST(EGMEnergyVarProducerTest, RatioToThePartnerWithTheSameParentSuperCluster) {
  using T = TypeParam;
  ModuleHarness h(pluginPrefix<T>() + "EnergyVarProducer", energyVarConfig());
  declareSuperClusters(h, "sc");
  declareSuperClusters(h, "other");
  declareObjects<T>(h, "raw");
  declareObjects<T>(h, "corr");
  auto const ratiosToken = h.reads<edm::ValueMap<float>>("eCorr");

  // Raw and corrected objects of each event, the parents given by supercluster position.
  struct Case {
    std::string name;
    std::vector<std::pair<double, int>> raw, corrected;  // energy, parent
    bool correctedParentsElsewhere = false;              // same keys, another supercluster product
    std::vector<float> expected;
  };
  // The floats are compared exactly, so the expected values are quotients rounded to float. In the
  // second case raw 20 has parent 1, which is third among the corrected objects with energy 25,
  // giving 25 / 20 = 1.25; pairing by position would give 10 / 20 = 0.5.
  std::vector<Case> const cases = {
      {"same order, 10 percent up",
       {{10, 0}, {20, 1}, {40, 2}},
       {{11, 0}, {22, 1}, {44, 2}},
       false,
       {static_cast<float>(11.0 / 10), static_cast<float>(22.0 / 20), static_cast<float>(44.0 / 40)}},
      {"other order", {{10, 0}, {20, 1}, {40, 2}}, {{44, 2}, {10, 0}, {25, 1}}, false, {1.0f, 1.25f, 1.1f}},
      {"fewer corrected: no partner gives -1", {{10, 0}, {20, 1}, {40, 2}}, {{30, 1}}, false, {-1, 1.5f, -1}},
      {"two partners: the first wins", {{10, 0}}, {{15, 0}, {30, 0}}, false, {1.5f}},
      {"same key in another product is no partner", {{10, 0}, {20, 1}}, {{11, 0}, {22, 1}}, true, {-1, -1}},
      {"no raw objects", {}, {{11, 0}}, false, {}},
  };
  // Filled by the event functions in the order of the cases, so that the callback's index i picks
  // the matching case and raw collection. It must outlive the run, since the functions hold a
  // reference to it.
  std::vector<edm::ProductID> rawIds;
  for (auto const& c : cases)
    h.addEvent([&c, &rawIds](edm::Event& in) {
      auto const sc = putSuperClusters(in, "sc", {1, 2, 3});
      // Has the same three keys as `sc` but another product id, so only a comparison that includes
      // the product can tell them apart.
      auto const other = putSuperClusters(in, "other", {1, 2, 3});
      // All objects share supercluster 2 and differ only in the parent. Matching on the
      // supercluster instead would pair every raw object with the first corrected one, turning
      // 1.1, 1.1, 1.1 of the first case into 1.1, 0.55, 0.275.
      auto specs = [&](std::vector<std::pair<double, int>> const& objects, auto const& parents) {
        std::vector<ObjectSpec> result;
        for (auto [energy, parent] : objects)
          result.push_back({energy, reco::SuperClusterRef(sc, 2), reco::SuperClusterRef(parents, parent)});
        return result;
      };
      rawIds.push_back(putObjects<T>(in, "raw", specs(c.raw, sc)));
      putObjects<T>(in, "corr", specs(c.corrected, c.correctedParentsElsewhere ? other : sc));
    });
  h.run([&](std::size_t i, edm::Event const& out) {
    EXPECT_EQ(valuesFor(out.get(ratiosToken), rawIds.at(i)), cases[i].expected) << cases[i].name;
  });
}

// The corrected collection is neither declared nor put, while the raw one is complete, so the
// missing product is the only possible cause of the error.
TYPED_TEST(EGMEnergyVarProducerTest, MissingCollectionEndsTheEvent) {
  using T = TypeParam;
  ModuleHarness h(pluginPrefix<T>() + "EnergyVarProducer", energyVarConfig());
  declareSuperClusters(h, "sc");
  declareObjects<T>(h, "raw");
  h.addEvent([](edm::Event& in) {
    auto const sc = putSuperClusters(in, "sc", {1});
    putObjects<T>(in, "raw", {{10, reco::SuperClusterRef(sc, 0), reco::SuperClusterRef(sc, 0)}});
  });
  try {
    h.run([](std::size_t, edm::Event const&) {});
    FAIL() << "ran without the corrected collection";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
  }
}

// With no product id to compare, equal keys are not enough: the references must lead to the same
// object. Raw object 0 has no partner and gets -1. Raw object 1 must skip the 30 GeV electron,
// which has key 1 in `second`, and take the 20 GeV one: 20 / 10 = 2, not 3.
TEST(ElectronEnergyVarProducer, ReferencesWithoutProductMatchByTarget) {
  ModuleHarness h("ElectronEnergyVarProducer", energyVarConfig());
  declareObjects<pat::Electron>(h, "raw");
  declareObjects<pat::Electron>(h, "corr");
  auto const ratiosToken = h.reads<edm::ValueMap<float>>("eCorr");
  // Superclusters outside any event: the references carry no product id.
  reco::SuperClusterCollection const first(2), second(2);
  // The reference holds the bare address of the collection, so `first` and `second` must stay
  // alive until the run is over.
  auto ref = [](reco::SuperClusterCollection const& c, unsigned long key) {
    return reco::SuperClusterRef(edm::ProductID(), &c, key);
  };
  h.addEvent([&](edm::Event& in) {
    putObjects<pat::Electron>(in, "raw", {{10, ref(first, 0), ref(first, 0)}, {10, ref(first, 1), ref(first, 1)}});
    // Same key, another collection, then the very same supercluster.
    putObjects<pat::Electron>(in, "corr", {{30, ref(second, 1), ref(second, 1)}, {20, ref(first, 1), ref(first, 1)}});
  });
  h.run([&](std::size_t, edm::Event const& out) {
    EXPECT_EQ(out.get(ratiosToken).values(), (std::vector<float>{-1, 2}));
  });
}

// Default-made photons never get setPhotonCore, and a photon reaches its superclusters only
// through the core. The producer must report that as an invalid reference rather than as a photon
// without partner, which would give -1.
TEST(PhotonEnergyVarProducer, PhotonWithoutCoreIsAnInvalidReference) {
  ModuleHarness h("PhotonEnergyVarProducer", energyVarConfig());
  h.produces<std::vector<pat::Photon>>("raw");
  h.produces<std::vector<pat::Photon>>("corr");
  h.addEvent([](edm::Event& in) {
    in.put(std::make_unique<std::vector<pat::Photon>>(1), "raw");
    in.put(std::make_unique<std::vector<pat::Photon>>(1), "corr");
  });
  try {
    h.run([](std::size_t, edm::Event const&) {});
    FAIL() << "ran with a photon without core";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::InvalidReference) << e.what();
  }
}

// The enumerators are bit positions, not masks, hence the shift.
constexpr std::uint32_t kGain6 = 1u << EcalRecHit::kHasSwitchToGain6;
constexpr std::uint32_t kGain1 = 1u << EcalRecHit::kHasSwitchToGain1;

edm::ParameterSet seedGainConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in", "objects"));
  cfg.addParameter<edm::InputTag>("recHitsEB", edm::InputTag("in", "eb"));
  cfg.addParameter<edm::InputTag>("recHitsEE", edm::InputTag("in", "ee"));
  return cfg;
}

// Gathers events for one seed-gain producer and runs them. The event functions keep `this`, so an
// instance must not be copied or moved between add() and run().
template <class T>
struct SeedGainHarness {
  ModuleHarness h{pluginPrefix<T>() + "SeedGainProducer", seedGainConfig()};
  edm::EDGetTokenT<edm::ValueMap<int>> gains;
  // One id per event, appended as the event is made; run() looks them up by event index. An event
  // added without add() has to append its own.
  std::vector<edm::ProductID> objectIds;

  // Both hit collections are declared for every job, even where an event then leaves one out.
  SeedGainHarness() {
    declareSuperClusters(h, "sc");
    declareObjects<T>(h, "objects");
    h.produces<RecHits>("eb");
    h.produces<RecHits>("ee");
    gains = h.reads<edm::ValueMap<int>>("");
  }
  // Objects seeded by these crystals (barrel flag each); the hit collections
  // are put only when given.
  void add(std::vector<std::pair<std::uint32_t, bool>> objects, std::optional<std::vector<EcalRecHit>> eb,
           std::optional<std::vector<EcalRecHit>> ee) {
    // The arguments are captured by value because they are gone when add() returns, while the
    // function may run later.
    h.addEvent([this, objects, eb, ee](edm::Event& in) {
      std::vector<std::uint32_t> seeds;
      // One entry per object, so object i refers to supercluster i even when two objects share a
      // seed crystal.
      for (auto [seed, barrel] : objects) seeds.push_back(seed);
      auto const sc = putSuperClusters(in, "sc", seeds);
      std::vector<ObjectSpec> specs;
      for (std::size_t i = 0; i < objects.size(); ++i)
        specs.push_back({10, reco::SuperClusterRef(sc, i), reco::SuperClusterRef(sc, i), objects[i].second});
      objectIds.push_back(putObjects<T>(in, "objects", specs));
      // No value puts no product, while an empty vector puts an empty collection. The tests rely
      // on the difference: the first is an error once hits of that region are needed, the second
      // just means no hit is found.
      if (eb) in.put(std::make_unique<RecHits>(*eb), "eb");
      if (ee) in.put(std::make_unique<RecHits>(*ee), "ee");
    });
  }
  // Returns one list of gains per event, in object order, after checking that each map is keyed by
  // that event's collection.
  std::vector<std::vector<int>> run() {
    std::vector<std::vector<int>> result;
    h.run([&](std::size_t i, edm::Event const& out) { result.push_back(valuesFor(out.get(gains), objectIds.at(i))); });
    return result;
  }
};

// Gain 12 is the answer for a flag word without either bit and also for a crystal without a hit.
// The gain 1 bit wins when both are set, so crystal 103 gives 1 rather than 6.
TYPED_TEST(EGMSeedGainProducerTest, GainOfTheSeedCrystalInTheObjectsRegion) {
  SeedGainHarness<TypeParam> s;
  // Hits in id order or not: the collection sorts them. Neighbours carry other
  // flags so that a wrong hit shows.
  std::vector<EcalRecHit> const eb = {
      {DetId(105), 1, kGain1},          {DetId(100), 1, 0},     {DetId(101), 1, kGain6},        {DetId(102), 1, kGain1},
      {DetId(103), 1, kGain6 | kGain1}, {DetId(99), 1, kGain1}, {DetId(0xF0000000u), 1, kGain6}};
  // Crystal 200 has a hit only here, with the gain 6 bit. The same seed therefore gives 6 for the
  // endcap object and 12 for the barrel one, which shows that the object's flag chooses the
  // collection.
  std::vector<EcalRecHit> const ee = {{DetId(200), 1, kGain6}, {DetId(201), 1, 0}, {DetId(0xF0000001u), 1, kGain1}};
  s.add({{100, true},          // flag word 0
         {101, true},          // bit 16
         {102, true},          // bit 17
         {103, true},          // both
         {200, false},         // endcap
         {200, true},          // only in the endcap collection: not searched
         {104, true},          // no hit
         {0xF0000000u, true},  // ids compare as unsigned
         {0xF0000001u, false}},
        eb, ee);
  s.add({}, std::nullopt, std::nullopt);   // no objects: the hit collections are not read
  s.add({{101, true}}, eb, std::nullopt);  // only barrel objects: the endcap hits are not needed
  auto const gains = s.run();
  // Stops here on a wrong count, since the lines below index the three events.
  ASSERT_EQ(gains.size(), 3u);
  EXPECT_EQ(gains[0], (std::vector<int>{12, 6, 1, 1, 6, 12, 12, 6, 1}));
  EXPECT_TRUE(gains[1].empty());
  EXPECT_EQ(gains[2], (std::vector<int>{6}));
}

TYPED_TEST(EGMSeedGainProducerTest, BadInputsAreErrors) {
  {  // An endcap object needs the endcap hits.
    SeedGainHarness<TypeParam> s;
    // The barrel collection is present though empty, so the barrel object alone would be fine;
    // only the endcap object makes the absent collection an error.
    s.add({{101, true}, {200, false}}, std::vector<EcalRecHit>{}, std::nullopt);
    try {
      s.run();
      FAIL() << "ran without the endcap hits";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
    }
  }
  {  // An object without a supercluster.
    SeedGainHarness<TypeParam> s;
    // Bypasses add(), which always gives objects a supercluster. The id is still appended so that
    // run() could look it up if no error came.
    s.h.addEvent([&s](edm::Event& in) {
      s.objectIds.push_back(putObjects<TypeParam>(in, "objects", {{10, {}, {}}}));
      // Both hit collections are present, so the null supercluster reference is the only thing
      // left to fail on.
      in.put(std::make_unique<RecHits>(), "eb");
      in.put(std::make_unique<RecHits>(), "ee");
    });
    try {
      s.run();
      FAIL() << "ran with an object without supercluster";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::InvalidReference) << e.what();
    }
  }
}

}  // namespace
