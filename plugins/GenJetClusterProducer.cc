// Generator jets clustered with FastJet from the selected generator
// particles: by default anti-kt with R = 0.4 over the final-state particles
// but neutrinos, keeping jets above 10 GeV. The jets come in decreasing pT;
// each holds its constituents, in particle order, as references into the
// particle collection, and their summed charge. The clustering time grows
// faster than the particle count (minutes for 10^6 particles), so an event
// with more than maxParticles to cluster stops the job with an error rather
// than holding it past the time a batch system gives a stopping job.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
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

struct Momentum {
  double px, py, pz, e;
  bool operator==(Momentum const&) const = default;
};
struct MomentumHash {
  std::size_t operator()(Momentum const& m) const {
    std::size_t h = 0;
    for (double v : {m.px, m.py, m.pz, m.e}) h = h * 1000003 ^ std::hash<double>{}(v);
    return h;
  }
};

std::size_t positiveCount(int value, char const* name) {
  if (value <= 0)
    throw edm::Exception(edm::errors::Configuration)
        << "GenJetClusterProducer: " << name << " must be a positive number, not " << value;
  return static_cast<std::size_t>(value);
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
        maxParticles_(positiveCount(config.getParameter<int>("maxParticles"), "maxParticles")),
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
    desc.add<int>("maxParticles", 100000)
        ->setComment(
            "most particles an event may have to cluster; more stop the job (clustering time grows faster "
            "than the count)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const particles = event.getHandle(particlesToken_);
    // Particles of exactly one momentum are at distance 0 and merge first
    // whatever the algorithm, so they go in as their sum: ties of many such
    // particles would otherwise make the clustering cubic. groups[g] are the
    // particles of input g.
    std::vector<fastjet::PseudoJet> inputs;
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<Momentum, std::size_t, MomentumHash> byMomentum;
    std::size_t selected = 0;
    for (std::size_t i = 0; i < particles->size(); ++i) {
      reco::GenParticle const& p = (*particles)[i];
      if (!selection_(p)) continue;
      ++selected;
      Momentum const m{p.px(), p.py(), p.pz(), p.energy()};
      // Without pT a particle's distances are not numbers: never grouped.
      auto const [at, added] =
          p.pt() > 0 ? byMomentum.try_emplace(m, inputs.size()) : std::pair{byMomentum.end(), true};
      if (added) {
        inputs.emplace_back(m.px, m.py, m.pz, m.e);
        inputs.back().set_user_index(static_cast<int>(groups.size()));
        groups.push_back({i});
      } else {
        std::size_t const g = at->second;
        inputs[g] += fastjet::PseudoJet(m.px, m.py, m.pz, m.e);
        inputs[g].set_user_index(static_cast<int>(g));
        groups[g].push_back(i);
      }
      if (selected > maxParticles_)
        throw edm::Exception(edm::errors::EventCorruption)
            << "GenJetClusterProducer: event " << event.id() << " has more than maxParticles = " << maxParticles_
            << " particles to cluster (of its " << particles->size()
            << "); the clustering time grows faster than the count. Raise maxParticles to cluster such events";
    }
    fastjet::ClusterSequence const sequence(inputs, definition_);
    auto jets = std::make_unique<reco::GenJetCollection>();
    for (fastjet::PseudoJet const& j : fastjet::sorted_by_pt(sequence.inclusive_jets(ptMin_)))
      jets->push_back(toGenJet(j, groups, particles));
    event.put(jetsToken_, std::move(jets));
  }

private:
  static reco::GenJet toGenJet(fastjet::PseudoJet const& j, std::vector<std::vector<std::size_t>> const& groups,
                               edm::Handle<reco::GenParticleCollection> const& particles) {
    reco::GenJet jet(0, reco::Candidate::LorentzVector(j.px(), j.py(), j.pz(), j.e()));
    std::vector<std::size_t> keys;
    for (fastjet::PseudoJet const& c : j.constituents())
      for (std::size_t key : groups[static_cast<std::size_t>(c.user_index())]) keys.push_back(key);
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
  std::size_t maxParticles_;
  edm::EDPutTokenT<reco::GenJetCollection> jetsToken_;
};

DEFINE_FWK_MODULE(GenJetClusterProducer);
