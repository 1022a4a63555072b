// Generator jets clustered with FastJet from the selected generator
// particles: by default anti-kt with R = 0.4 over the final-state particles
// but neutrinos, keeping jets above 10 GeV. The jets come in decreasing pT;
// each holds its constituents, in particle order, as references into the
// particle collection, and their summed charge. The clustering time grows
// faster than the particle count, fastest where the particles crowd
// together: an event with more than maxParticles to cluster, or (anti-kt
// and kt) crowded beyond maxNeighbourPairs, stops the job with an error
// rather than holding it past the time a batch system gives a stopping job.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Runs from the constructor's initialiser list, so a bad radius or an unknown algorithm name stops
// the job at set-up, before any event is read. The name must match exactly, case included:
// "AntiKt" falls through to the final throw.
fastjet::JetDefinition jetDefinition(std::string const& algorithm, double r) {
  // The test is negated so that NaN fails too: NaN > 0 is false, hence !(r > 0) is true. Infinity
  // passes the first test and is caught by isfinite.
  if (!(r > 0) || !std::isfinite(r))
    throw edm::Exception(edm::errors::Configuration) << "GenJetClusterProducer: rParam must be positive, not " << r;
  if (algorithm == "antikt") return fastjet::JetDefinition(fastjet::antikt_algorithm, r);
  if (algorithm == "kt") return fastjet::JetDefinition(fastjet::kt_algorithm, r);
  if (algorithm == "cambridge") return fastjet::JetDefinition(fastjet::cambridge_algorithm, r);
  throw edm::Exception(edm::errors::Configuration)
      << "GenJetClusterProducer: algorithm is \"" << algorithm << "\"; expected \"antikt\", \"kt\" or \"cambridge\"";
}

// Passes a valid value through unchanged, so it can wrap a parameter inside the initialiser list;
// name only serves the error message. Zero is accepted, unlike for the radius.
double nonNegative(double value, char const* name) {
  if (!(value >= 0) || !std::isfinite(value))
    throw edm::Exception(edm::errors::Configuration)
        << "GenJetClusterProducer: " << name << " must be a non-negative number, not " << value;
  return value;
}

// A direction as the clustering measures distances: rapidity and azimuth.
struct Direction {
  double rap, phi;
  bool operator==(Direction const&) const = default;
};
struct DirectionHash {
  std::size_t operator()(Direction const& d) const {
    return std::hash<double>{}(d.rap) * 1000003 ^ std::hash<double>{}(d.phi);
  }
};

// The clustering compares each input with those of nearby cells of side R
// in rapidity and azimuth; where they crowd, the comparisons grow as the
// square of the crowd. The count of pairs within neighbouring cells
// (3 x 3 around each) follows the clustering time where nothing else does:
// measured, a crowd of 20000 within 0.1 (4e8 pairs) takes 2-3 s, 10^5
// spread over |y| < 5 (2.3e8 pairs) 0.4 s.
double neighbourPairs(std::vector<fastjet::PseudoJet> const& inputs, double r) {
  using Cell = std::pair<std::int64_t, std::int64_t>;
  struct CellHash {
    std::size_t operator()(Cell const& c) const {
      return std::hash<std::int64_t>{}(c.first) * 1000003 ^ std::hash<std::int64_t>{}(c.second);
    }
  };
  auto const phiCells = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(2 * M_PI / r)));
  // Rapidities along the beam are huge, and a broken momentum has none:
  // clamp before casting.
  auto const index = [](double x) {
    return static_cast<std::int64_t>(std::isfinite(x) ? std::clamp(std::floor(x), -1e15, 1e15) : 0);
  };
  std::unordered_map<Cell, double, CellHash> counts;
  for (fastjet::PseudoJet const& j : inputs)
    counts[{index(j.rap() / r), index(j.phi() / (2 * M_PI) * static_cast<double>(phiCells)) % phiCells}] += 1;
  double pairs = 0;
  std::vector<Cell> near;
  for (auto const& [cell, n] : counts) {
    near.clear();
    for (std::int64_t dy = -1; dy <= 1; ++dy)
      for (std::int64_t dp = -1; dp <= 1; ++dp)
        near.emplace_back(cell.first + dy, ((cell.second + dp) % phiCells + phiCells) % phiCells);
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());  // fewer than 3 azimuth cells wrap
    for (Cell const& c : near)
      if (auto const at = counts.find(c); at != counts.end()) pairs += n * at->second;
  }
  return pairs;
}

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
        maxNeighbourPairs_(config.getParameter<std::uint64_t>("maxNeighbourPairs")),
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
    desc.add<std::uint64_t>("maxNeighbourPairs", 250000000)
        ->setComment(
            "anti-kt and kt: most pairs of particles in neighbouring R x R cells of rapidity and azimuth an event "
            "may have; more stop the job (crowded particles cost the square of the crowd; cambridge clusters "
            "them in N ln N instead)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const particles = event.getHandle(particlesToken_);
    // Particles of one direction (rapidity and azimuth) are at distance 0,
    // the smallest there is in anti-kt, kt and Cambridge alike, so they
    // merge first, and their E-scheme sum keeps that direction: they go in
    // as their sum. Ties of many such particles would otherwise make the
    // clustering cubic. groups[g] are the particles of input g.
    std::vector<fastjet::PseudoJet> inputs;
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<Direction, std::size_t, DirectionHash> byDirection;
    std::size_t selected = 0;
    for (std::size_t i = 0; i < particles->size(); ++i) {
      reco::GenParticle const& p = (*particles)[i];
      if (!selection_(p)) continue;
      if (++selected > maxParticles_)
        throw edm::Exception(edm::errors::EventCorruption)
            << "GenJetClusterProducer: event " << event.id() << " has more than maxParticles = " << maxParticles_
            << " particles to cluster (of its " << particles->size()
            << "); the clustering time grows faster than the count. Raise maxParticles to cluster such events";
      fastjet::PseudoJet const m(p.px(), p.py(), p.pz(), p.energy());
      // The jet library crashes on a momentum that is not a number.
      if (!std::isfinite(m.px() + m.py() + m.pz() + m.e()))
        throw edm::Exception(edm::errors::EventCorruption)
            << "GenJetClusterProducer: event " << event.id() << " has particle " << i << " (pdgId " << p.pdgId()
            << ") with a momentum that is not finite (" << m.px() << ", " << m.py() << ", " << m.pz() << ", " << m.e()
            << ")";
      // Without pT and mass a particle's rapidity is infinite, and the
      // library's stand-in (beyond 10^5, growing with the momentum) is
      // further than any R from every particle with pT: it can only join
      // jets without pT, so above a jetPtMin it is left out; ties of many
      // such particles would make the clustering cubic.
      if (p.pt() == 0 && !(m.e() > std::abs(m.pz())) && ptMin_ > 0) continue;
      // Without pT its stand-in rapidity moves when summed: never grouped.
      auto const [at, added] = p.pt() > 0 ? byDirection.try_emplace(Direction{m.rap(), m.phi()}, inputs.size())
                                          : std::pair{byDirection.end(), true};
      if (added) {
        inputs.push_back(m);
        inputs.back().set_user_index(static_cast<int>(groups.size()));
        groups.push_back({i});
      } else {
        std::size_t const g = at->second;
        inputs[g] += m;
        inputs[g].set_user_index(static_cast<int>(g));
        groups[g].push_back(i);
      }
    }
    fastjet::JetDefinition definition = definition_;
    if (double const pairs = neighbourPairs(inputs, definition.R()); pairs > static_cast<double>(maxNeighbourPairs_)) {
      // Cambridge/Aachen has an N ln N method, slower on spread-out events
      // but indifferent to crowding (10^5 particles in 1 s).
      if (definition.jet_algorithm() == fastjet::cambridge_algorithm)
        definition = fastjet::JetDefinition(definition.jet_algorithm(), definition.R(),
                                            definition.recombination_scheme(), fastjet::NlnNCam);
      else
        throw edm::Exception(edm::errors::EventCorruption)
            << "GenJetClusterProducer: event " << event.id() << " has its " << inputs.size()
            << " particle directions to cluster crowded into " << static_cast<std::uint64_t>(pairs)
            << " pairs in neighbouring cells of R, more than maxNeighbourPairs = " << maxNeighbourPairs_
            << "; clustering them would take minutes. Raise maxNeighbourPairs to cluster such events";
    }
    fastjet::ClusterSequence const sequence(inputs, definition);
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
  std::uint64_t maxNeighbourPairs_;
  edm::EDPutTokenT<reco::GenJetCollection> jetsToken_;
};

DEFINE_FWK_MODULE(GenJetClusterProducer);
