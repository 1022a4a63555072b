// "GenDressedLepton": the prompt final-state electrons and muons with the
// momenta of the prompt final-state photons around them added. A photon
// within deltaR (eta-phi) of one or more such leptons goes to the nearest
// (the first in record order on a tie), and only to it. Rows come in
// decreasing dressed pT, those below ptMin left out. The leptons are binned
// in eta-phi cells of at least deltaR, so a photon looks only at the leptons
// of its own and the eight neighbouring cells: the work grows with the
// particles, not with leptons times photons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/DeltaR.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/GenRecordTruth.h"
#include "physics/interface/KinematicColumns.h"

namespace {

// The finiteness test is needed for NaN, which would pass both comparisons. Zero is refused for
// deltaR but accepted for ptMin, where it means no cut.
double checked(double value, bool zeroAllowed, char const* name) {
  if (!std::isfinite(value) || value < 0 || (!zeroAllowed && value == 0))
    throw edm::Exception(edm::errors::Configuration)
        << "GenDressedLeptonTableProducer: " << name << " must be a " << (zeroAllowed ? "non-negative" : "positive")
        << " number, not " << value;
  return value;
}

std::string tableDoc(double deltaR) {
  std::ostringstream doc;
  doc << "prompt final-state electrons and muons with the prompt final-state photons within deltaR " << deltaR
      << " added (each photon to its nearest lepton), in decreasing pT";
  return doc.str();
}

// The index points into the event's particle collection and survives cutting and sorting, so id,
// ancestry and undressed direction can still be looked up while p4 becomes the dressed momentum.
struct DressedLepton {
  std::size_t particle;
  reco::Candidate::LorentzVector p4;
  double pt() const { return p4.pt(); }
  double eta() const { return p4.eta(); }
  double phi() const { return p4.phi(); }
  double mass() const { return p4.mass(); }
};

// Leptons binned in eta-phi cells at least `deltaR` wide, phi wrapping round.
class LeptonCells {
public:
  LeptonCells(double deltaR, std::vector<DressedLepton> const& leptons)
      : etaWidth_(deltaR),
        phiCells_(static_cast<std::int64_t>(std::clamp(std::floor(2 * std::numbers::pi / deltaR), 1.0, 1e9))) {
    for (std::size_t l = 0; l < leptons.size(); ++l)
      if (std::isfinite(leptons[l].eta()) && std::isfinite(leptons[l].phi()))
        cells_[key(etaCell(leptons[l].eta()), phiCell(leptons[l].phi()))].push_back(l);
  }

  // Calls f(l) for every lepton that may lie within deltaR of (eta, phi),
  // each once, in increasing l within a cell.
  template <class F>
  void forNeighbours(double eta, double phi, F const& f) const {
    if (!std::isfinite(eta) || !std::isfinite(phi)) return;
    std::int64_t const e = etaCell(eta), p = phiCell(phi);
    std::int64_t const phiSteps = std::min<std::int64_t>(phiCells_, 3);  // fewer than 3 cells: each once
    for (std::int64_t de = -1; de <= 1; ++de)
      for (std::int64_t dp = 0; dp < phiSteps; ++dp) {
        std::int64_t const q = ((p + dp - (phiSteps == 3 ? 1 : 0)) % phiCells_ + phiCells_) % phiCells_;
        auto const found = cells_.find(key(e + de, q));
        if (found == cells_.end()) continue;
        for (std::size_t l : found->second) f(l);
      }
  }

private:
  // Clamped so that any finite eta has a cell; far-out leptons may share
  // one, which costs only comparisons.
  std::int64_t etaCell(double eta) const {
    return static_cast<std::int64_t>(std::floor(std::clamp(eta / etaWidth_, -1e9, 1e9)));
  }
  std::int64_t phiCell(double phi) const {
    double const turn = (phi + std::numbers::pi) / (2 * std::numbers::pi);  // [0, 1] for phi in [-pi, pi]
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(turn * static_cast<double>(phiCells_))), 0,
                                    phiCells_ - 1);
  }
  std::int64_t key(std::int64_t eta, std::int64_t phi) const { return eta * phiCells_ + phi; }

  double etaWidth_;
  std::int64_t phiCells_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

}  // namespace

class GenDressedLeptonTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenDressedLeptonTableProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        deltaR_(checked(config.getParameter<double>("deltaR"), false, "deltaR")),
        ptMin_(checked(config.getParameter<double>("ptMin"), true, "ptMin")),
        doc_(tableDoc(deltaR_)),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    desc.add<double>("deltaR", 0.1)->setComment("cone (eta-phi) of the photons added to a lepton");
    desc.add<double>("ptMin", 0.0)->setComment("minimum pT of a dressed lepton (GeV)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const& particles = event.get(particlesToken_);
    // Only the prompt and tau bits are read: no hard-process status needed.
    // Without a final-state electron or muon there is nothing to dress.
    bool const anyLepton = std::ranges::any_of(particles, [](auto const& p) {
      return p.status() == 1 && (std::abs(p.pdgId()) == 11 || std::abs(p.pdgId()) == 13);
    });
    if (anyLepton) truth_.update(particles, {});
    std::vector<DressedLepton> leptons;
    std::vector<std::size_t> photons;
    for (std::size_t i = 0; anyLepton && i < particles.size(); ++i) {
      reco::GenParticle const& p = particles[i];
      if (p.status() != 1 || !truth_.has(i, pellix::kPrompt)) continue;
      int const a = std::abs(p.pdgId());
      if (a == 11 || a == 13) leptons.push_back(DressedLepton{i, p.p4()});
      // A photon without pT has no direction in eta.
      if (a == 22 && p.pt() > 0) photons.push_back(i);
    }
    double const cone2 = deltaR_ * deltaR_;
    std::vector<reco::Candidate::LorentzVector> added(leptons.size());
    LeptonCells const cells(deltaR_, leptons);
    for (std::size_t const g : photons) {
      reco::GenParticle const& photon = particles[g];
      std::size_t nearest = leptons.size();
      double best = cone2;
      cells.forNeighbours(photon.eta(), photon.phi(), [&](std::size_t l) {
        double const d2 = reco::deltaR2(leptons[l].eta(), leptons[l].phi(), photon.eta(), photon.phi());
        if (d2 < best || (d2 == best && d2 < cone2 && l < nearest)) {
          best = d2;
          nearest = l;
        }
      });
      if (nearest < leptons.size()) added[nearest] += photon.p4();
    }
    for (std::size_t l = 0; l < leptons.size(); ++l) leptons[l].p4 += added[l];
    std::erase_if(leptons, [&](DressedLepton const& l) { return l.pt() < ptMin_; });
    std::stable_sort(leptons.begin(), leptons.end(),
                     [](DressedLepton const& a, DressedLepton const& b) { return a.pt() > b.pt(); });

    auto table = std::make_unique<pellix::FlatTable>(leptons.size(), "GenDressedLepton", false);
    table->setTableDoc(doc_);
    pellix::addKinematicColumns(leptons, *table);
    std::vector<std::int32_t> pdgId;
    std::vector<std::uint8_t> hasTauAnc;
    for (DressedLepton const& l : leptons) {
      pdgId.push_back(particles[l.particle].pdgId());
      hasTauAnc.push_back(truth_.has(l.particle, pellix::kFromTauDecay));
    }
    table->addColumn<std::int32_t>("pdgId", pdgId, "PDG id");
    table->addColumn<std::uint8_t>("hasTauAnc", hasTauAnc, "a tau is among the lepton's ancestors",
                                   pellix::FlatTable::ColumnType::Bool);
    event.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  // Must stay declared before doc_: members are initialised in declaration order, and the doc text
  // is built from deltaR_.
  double deltaR_, ptMin_;
  std::string doc_;
  pellix::GenRecordTruth truth_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
};

DEFINE_FWK_MODULE(GenDressedLeptonTableProducer);
