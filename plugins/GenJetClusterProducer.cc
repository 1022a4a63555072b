// Generator jets clustered with FastJet from the selected generator
// particles: by default anti-kt with R = 0.4 over the final-state particles
// but neutrinos, keeping jets above 10 GeV. The jets come in decreasing pT;
// each holds its constituents, in particle order, as references into the
// particle collection, and their summed charge.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fastjet/ClusterSequence.hh>

#include <fastjet/JetDefinition.hh>
#include <fastjet/PseudoJet.hh>
#include <iostream>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"
#include "physics/interface/StringCutObjectSelector.h"

namespace {

fastjet::JetDefinition jetDefinition(std::string const& algorithm, double r) {
  if (!(r > 0) || !std::isfinite(r))
    throw edm::Exception(edm::errors::Configuration) << "GenJetClusterProducer: rParam must be positive, not " << r;
  if (algorithm == "antikt") return fastjet::JetDefinition(fastjet::antikt_algorithm, r);
  if (algorithm == "kt") return fastjet::JetDefinition(fastjet::kt_algorithm, r);
  if (algorithm == "cambridge") return fastjet::JetDefinition(fastjet::cambridge_algorithm, r);
  throw edm::Exception(edm::errors::Configuration)
      << "GenJetClusterProducer: algorithm is \"" << algorithm << "\"; expected \"antikt\", \"kt\" or \"cambridge\"";
}

double nonNegative(double value, char const* name) {
  if (!(value >= 0) || !std::isfinite(value))
    throw edm::Exception(edm::errors::Configuration)
        << "GenJetClusterProducer: " << name << " must be a non-negative number, not " << value;
  return value;
}

}  // namespace

class GenJetClusterProducer : public edm::stream::EDProducer<> {
public:
  explicit GenJetClusterProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        selection_(config.getParameter<std::string>("particleSelection")),
        definition_(
            jetDefinition(config.getParameter<std::string>("algorithm"), config.getParameter<double>("rParam"))),
        ptMin_(nonNegative(config.getParameter<double>("jetPtMin"), "jetPtMin")),
        jetsToken_(produces<reco::GenJetCollection>()) {
    // The library asks to be cited once per program; print it before the
    // first event, and on standard error: standard output carries the
    // machine-readable answers (--source-layout's JSON) and the summary.
    fastjet::ClusterSequence::set_fastjet_banner_stream(&std::cerr);
    fastjet::ClusterSequence::print_banner();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    desc.add<std::string>("particleSelection",
                          "status == 1 && abs(pdgId) != 12 && abs(pdgId) != 14 && abs(pdgId) != 16")
        ->setComment("the particles to cluster (expression on a generator particle)");
    desc.add<std::string>("algorithm", "antikt")->setComment("clustering algorithm: antikt, kt or cambridge");
    desc.add<double>("rParam", 0.4)->setComment("jet radius R");
    desc.add<double>("jetPtMin", 10.0)->setComment("minimum jet pT (GeV)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const particles = event.getHandle(particlesToken_);
    std::vector<fastjet::PseudoJet> inputs;
    for (std::size_t i = 0; i < particles->size(); ++i) {
      reco::GenParticle const& p = (*particles)[i];
      if (!selection_(p)) continue;
      inputs.emplace_back(p.px(), p.py(), p.pz(), p.energy());
      inputs.back().set_user_index(static_cast<int>(i));
    }
    fastjet::ClusterSequence const sequence(inputs, definition_);
    auto jets = std::make_unique<reco::GenJetCollection>();
    for (fastjet::PseudoJet const& j : fastjet::sorted_by_pt(sequence.inclusive_jets(ptMin_)))
      jets->push_back(toGenJet(j, particles));
    event.put(jetsToken_, std::move(jets));
  }

private:
  static reco::GenJet toGenJet(fastjet::PseudoJet const& j, edm::Handle<reco::GenParticleCollection> const& particles) {
    reco::GenJet jet(0, reco::Candidate::LorentzVector(j.px(), j.py(), j.pz(), j.e()));
    std::vector<std::size_t> keys;
    for (fastjet::PseudoJet const& c : j.constituents()) keys.push_back(static_cast<std::size_t>(c.user_index()));
    std::sort(keys.begin(), keys.end());
    int threeCharge = 0;
    for (std::size_t key : keys) {
      jet.addDaughter(reco::CandidatePtr(particles, key));
      threeCharge += (*particles)[key].threeCharge();
    }
    jet.setThreeCharge(threeCharge);
    return jet;
  }

  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  StringCutObjectSelector<reco::GenParticle> selection_;
  fastjet::JetDefinition definition_;
  double ptMin_;
  edm::EDPutTokenT<reco::GenJetCollection> jetsToken_;
};

DEFINE_FWK_MODULE(GenJetClusterProducer);
