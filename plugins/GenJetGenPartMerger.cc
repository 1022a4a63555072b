// Puts generator jets and generator particles into one jet collection: the
// jets first, then every particle as a one-particle jet, and carries the
// jets' tau flags over to it (particle entries are never flagged).
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/Ref.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"

#include <memory>
#include <vector>

class GenJetGenPartMerger : public edm::stream::EDProducer<> {
public:
  // The host's default applies (nothing is checked or defaulted); this lists
  // what the module reads, for --describe.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.setUnknown();
    desc.add<edm::InputTag>("srcJet")->setComment("generator jets to copy");
    desc.add<edm::InputTag>("srcPart")->setComment("generator particles to turn into jets");
    desc.add<edm::InputTag>("hasTauAnc")->setComment("boolean value map keyed by srcJet");
    descriptions.addDefault(desc);
  }

  explicit GenJetGenPartMerger(edm::ParameterSet const& config)
      : jetToken_(consumes<reco::GenJetCollection>(config.getParameter<edm::InputTag>("srcJet"))),
        particleToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("srcPart"))),
        tauAncestorToken_(consumes<edm::ValueMap<bool>>(config.getParameter<edm::InputTag>("hasTauAnc"))) {
    produces<reco::GenJetCollection>("merged");
    produces<edm::ValueMap<bool>>("hasTauAnc");
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    edm::Handle<reco::GenJetCollection> jets;
    edm::Handle<reco::GenParticleCollection> particles;
    edm::Handle<edm::ValueMap<bool>> tauAncestor;
    event.getByToken(jetToken_, jets);
    event.getByToken(particleToken_, particles);
    event.getByToken(tauAncestorToken_, tauAncestor);

    auto merged = std::make_unique<reco::GenJetCollection>();
    merged->reserve(jets->size() + particles->size());
    std::vector<bool> hasTauAncestor;
    hasTauAncestor.reserve(jets->size() + particles->size());
    for (std::size_t i = 0; i < jets->size(); ++i) {
      merged->push_back((*jets)[i]);
      hasTauAncestor.push_back((*tauAncestor)[edm::Ref<reco::GenJetCollection>(jets, i)]);
    }
    for (auto const& particle : *particles) {
      merged->push_back(oneParticleJet(particle));
      hasTauAncestor.push_back(false);
    }

    auto const mergedHandle = event.put(std::move(merged), "merged");
    auto map = std::make_unique<edm::ValueMap<bool>>();
    edm::ValueMap<bool>::Filler filler(*map);
    filler.insert(mergedHandle, hasTauAncestor.begin(), hasTauAncestor.end());
    filler.fill();
    event.put(std::move(map), "hasTauAnc");
  }

private:
  // A jet standing for one particle: its four-momentum, integer charge
  // (fractional charges truncate to 0) and PDG id; no constituents, vertex at
  // the origin, status 0.
  static reco::GenJet oneParticleJet(reco::GenParticle const& particle) {
    reco::GenJet jet;
    jet.setP4(reco::Candidate::LorentzVector(particle.px(), particle.py(), particle.pz(), particle.energy()));
    jet.setCharge(particle.charge());
    jet.setPdgId(particle.pdgId());
    return jet;
  }

  edm::EDGetTokenT<reco::GenJetCollection> jetToken_;
  edm::EDGetTokenT<reco::GenParticleCollection> particleToken_;
  edm::EDGetTokenT<edm::ValueMap<bool>> tauAncestorToken_;
};

DEFINE_FWK_MODULE(GenJetGenPartMerger);
