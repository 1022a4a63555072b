// Adds the tight, high-pT, soft and medium muon identification flags as
// columns of an existing muon table. Data of the 2016 runs hit by tracker
// inefficiency (272007 to 278808) get relaxed soft and medium tests.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/Muon.h"
#include "physics/interface/MuonSelectors.h"
#include "physics/interface/Vertex.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The three static tests hold the variants that the muon library calls in produce do not cover.
// They depend only on their arguments, so they can be called without a module instance.
class MuonIDTableProducer : public edm::global::EDProducer<> {
public:
  explicit MuonIDTableProducer(edm::ParameterSet const& params);

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions);

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override;

  // Medium ID with the valid-hit fraction requirement relaxed to > 0.49.
  static bool isMediumMuonHIP(pat::Muon const& muon);
  // Soft ID without the high-purity requirement on the inner track.
  static bool isSoftMuonHIP(pat::Muon const& muon, reco::Vertex const& vertex);
  // High-pT ID from the best track alone, for muons without a good global fit.
  static bool isTrackerHighPt(pat::Muon const& muon, reco::Vertex const& vertex);

private:
  // Both end runs are included. The run number alone decides; nothing here asks whether the event
  // is data or simulation.
  static bool inRelaxedRunRange(edm::RunNumber_t run) { return run >= 272007 && run <= 278808; }

  std::string name_;
  edm::EDGetTokenT<std::vector<pat::Muon>> muons_;
  edm::EDGetTokenT<std::vector<reco::Vertex>> vertices_;
  // Kept beside the token only so that the error message can name the collection.
  edm::InputTag verticesTag_;
};

MuonIDTableProducer::MuonIDTableProducer(edm::ParameterSet const& params)
    : name_(params.getParameter<std::string>("name")),
      muons_(consumes<std::vector<pat::Muon>>(params.getParameter<edm::InputTag>("muons"))),
      vertices_(consumes<std::vector<reco::Vertex>>(params.getParameter<edm::InputTag>("vertices"))),
      verticesTag_(params.getParameter<edm::InputTag>("vertices")) {
  produces<pellix::FlatTable>();
}

void MuonIDTableProducer::fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.add<edm::InputTag>("muons")->setComment("input muon collection");
  desc.add<edm::InputTag>("vertices", edm::InputTag("offlineSlimmedPrimaryVertices"))
      ->setComment("input vertex collection, for dxy/dz");
  // Has no default, so each configuration must name the table that is to receive the columns.
  desc.add<std::string>("name")->setComment("name of the muon pellix::FlatTable we are extending with IDs");
  descriptions.add("muonIDTable", desc);
}

bool MuonIDTableProducer::isMediumMuonHIP(pat::Muon const& muon) {
  // Does not reject a muon by itself; it only selects the threshold in the last line.
  bool const goodGlobal = muon::isGoodGlobalMuon(muon);
  if (!muon::isLooseMuon(muon)) return false;
  // The null test must come first, as the fraction is read through the reference. A fraction of
  // exactly 0.49 fails, and so does NaN.
  if (muon.innerTrack().isNull() || !(muon::validHitFraction(*muon.innerTrack()) > 0.49)) return false;
  double const compatibility = muon::segmentCompatibility(muon, reco::Muon::SegmentAndTrackArbitration);
  // A good global fit lowers the segment compatibility required: 0.4 passes with one and fails
  // without.
  return compatibility > (goodGlobal ? 0.303 : 0.451);
}

bool MuonIDTableProducer::isSoftMuonHIP(pat::Muon const& muon, reco::Vertex const& vertex) {
  // Differs from the standard call in produce only in the last argument.
  return muon::isSoftMuon(muon, vertex, true);
}

bool MuonIDTableProducer::isTrackerHighPt(pat::Muon const& muon, reco::Vertex const& vertex) {
  // More than one means segments matched in at least two muon stations.
  if (!(muon.numberOfMatchedStations(reco::Muon::SegmentAndTrackArbitration) > 1)) return false;
  if (muon.muonBestTrack().isNull()) return false;
  reco::Track const& best = *muon.muonBestTrack();
  // A track of charge 0 gets a huge error so that the next test turns it down: at a pt of 50 the
  // ratio is 20000.
  double const ptError = best.charge() != 0 ? best.ptError() : 1e6;
  // The limit is strict: an error of 30 on a pt of 100 fails. The negated form also rejects NaN,
  // here and in the two distance tests.
  if (!(ptError / best.pt() < 0.3)) return false;
  if (!(std::fabs(best.dxy(vertex.position())) < 0.2)) return false;
  if (!(std::fabs(best.dz(vertex.position())) < 0.5)) return false;
  if (muon.innerTrack().isNull()) return false;
  auto const& hits = muon.innerTrack()->hitPattern();
  // The hits are counted on the inner track, while momentum and distances come from the best
  // track, so both references need their own null test. At least one pixel hit and six tracker
  // layers are required.
  return hits.numberOfValidPixelHits() > 0 && hits.trackerLayersWithMeasurement() > 5;
}

void MuonIDTableProducer::produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const {
  auto const& muons = event.get(muons_);
  std::size_t const n = muons.size();
  std::vector<std::uint8_t> tight(n), highPt(n), soft(n), medium(n);
  // Vertices are fetched only when there are muons to test. An event without muons needs no vertex
  // and still gets a table, with zero rows.
  if (n > 0) {
    auto const& vertices = event.get(vertices_);
    if (vertices.empty())
      throw vorn::Exception("LogicError")
          << "MuonIDTableProducer: " << n << " muons in event " << event.id() << " but no vertex in "
          << verticesTag_.encode() << " to compute their identification against";
    // The first vertex is the reference for every muon of the event.
    reco::Vertex const& pv = vertices.front();
    bool const relaxed = inRelaxedRunRange(event.run());
    for (std::size_t i = 0; i < n; ++i) {
      pat::Muon const& mu = muons[i];
      tight[i] = muon::isTightMuon(mu, pv);
      // The global test comes first, so a muon that passes both gets 2, and a value above 0 means
      // that at least one passed.
      highPt[i] = muon::isHighPtMuon(mu, pv) ? 2 : (isTrackerHighPt(mu, pv) ? 1 : 0);
      soft[i] = relaxed ? isSoftMuonHIP(mu, pv) : muon::isSoftMuon(mu, pv, false);
      medium[i] = relaxed ? isMediumMuonHIP(mu) : muon::isMediumMuon(mu, false);
    }
  }

  using Type = pellix::FlatTable::ColumnType;
  // Row i belongs to muon i of the input, so the columns line up only with a table built from the
  // same muons in the same order.
  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(n), name_, false, true);
  table->addColumn<std::uint8_t>("tightId", tight, "POG Tight muon ID", Type::Bool);
  table->addColumn<std::uint8_t>(
      "highPtId", highPt,
      "POG highPt muon ID (1 = tracker high pT, 2 = global high pT, which includes tracker high pT)", Type::UInt8);
  table->addColumn<std::uint8_t>(
      "softId", soft,
      "POG Soft muon ID (using the relaxed cuts in the data Run 2016 B-F periods, and standard cuts elsewhere)",
      Type::Bool);
  table->addColumn<std::uint8_t>(
      "mediumId", medium,
      "POG Medium muon ID (using the relaxed cuts in the data Run 2016 B-F periods, and standard cuts elsewhere)",
      Type::Bool);
  event.put(std::move(table));
}

DEFINE_FWK_MODULE(MuonIDTableProducer);
