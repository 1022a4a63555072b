// Forward-proton content for the flat output: a table of the local tracks
// used by the protons, each row linking its track to the protons built from
// it, and value maps giving each multiRP proton its arm and each singleRP
// proton the decimal id of its RP.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/QuorpDetId.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// 100 * arm + 10 * station + rp of the RP with this raw id.
int decimalRPId(std::uint32_t raw) {
  // Each field is shifted down to bit 0 and masked to its own width. Arm 1, station 2 and rp 3
  // give 100 + 20 + 3 = 123. The digits can be read back only while station and rp both stay below
  // 10.
  std::uint32_t const arm = (raw >> QuorpDetId::startArmBit) & QuorpDetId::maskArm;
  std::uint32_t const station = (raw >> QuorpDetId::startStationBit) & QuorpDetId::maskStation;
  std::uint32_t const rp = (raw >> QuorpDetId::startRPBit) & QuorpDetId::maskRP;
  return static_cast<int>(100 * arm + 10 * station + rp);
}

// Sub-detector bits of a raw id (3 strip, 4 pixel, 5 diamond, 6 timing);
// detectors 8 to 10 carry no sub-detector there and give 0.
int rpTypeOf(std::uint32_t raw) {
  // The detector number is the top four bits and the sub-detector the three bits just below them.
  // For 0x78000000 the detector is 7 and bits 25 to 27 hold 4, so the result is 4; 0x98000000 has
  // detector 9 and gives 0.
  std::uint32_t const detector = raw >> 28;
  if (detector >= 8 && detector <= 10) return 0;
  return static_cast<int>((raw >> 25) & 0x7);
}

// Only a negative pz gives arm 1; a pz of exactly zero counts as arm 0.
int armOf(reco::ForwardProton const& proton) { return proton.pz() < 0 ? 1 : 0; }

// The rows of the QuorpLocalTrack table, kept column by column.
class TrackRows {
public:
  // Every call pushes one value onto each vector, so all columns keep the same length. A new
  // column needs its push here as well as its addColumn in table().
  void append(QuorpLocalTrackLite const& track, int multiRPProtonIdx, int singleRPProtonIdx) {
    multiRPProtonIdx_.push_back(multiRPProtonIdx);
    singleRPProtonIdx_.push_back(singleRPProtonIdx);
    x_.push_back(track.x());
    y_.push_back(track.y());
    time_.push_back(track.time());
    timeUnc_.push_back(track.timeUnc());
    decRPId_.push_back(decimalRPId(track.rpId()));
    rpType_.push_back(rpTypeOf(track.rpId()));
  }

  std::unique_ptr<pellix::FlatTable> table(bool withSingleRPProtons) const {
    using ColumnType = pellix::FlatTable::ColumnType;
    // The row count is taken from x_ alone and stands for all columns, which relies on append()
    // having kept them equally long. With no rows the table is still made, with zero entries.
    auto table =
        std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(x_.size()), "QuorpLocalTrack", false, false);
    table->addColumn<int>("multiRPProtonIdx", multiRPProtonIdx_, "local track - proton correspondence",
                          ColumnType::Int32, -1);
    // Without singleRP protons each stored index is -1, so the column is left out rather than
    // written as a constant.
    if (withSingleRPProtons)
      table->addColumn<int>("singleRPProtonIdx", singleRPProtonIdx_, "local track - proton correspondence",
                            ColumnType::Int32, -1);
    table->addColumn<float>("x", x_, "local track x", ColumnType::Float32, 16);
    table->addColumn<float>("y", y_, "local track y", ColumnType::Float32, 13);
    table->addColumn<float>("time", time_, "local track time", ColumnType::Float32, 16);
    table->addColumn<float>("timeUnc", timeUnc_, "local track time uncertainty", ColumnType::Float32, 13);
    table->addColumn<int>("decRPId", decRPId_, "local track detector dec id", ColumnType::Int32, -1);
    table->addColumn<int>("rpType", rpType_, "strip=3, pixel=4, diamond=5, timing=6", ColumnType::Int32, -1);
    table->setTableDoc("quorpLocalTrack variables");
    return table;
  }

private:
  std::vector<int> multiRPProtonIdx_, singleRPProtonIdx_;
  std::vector<float> x_, y_, time_, timeUnc_;
  std::vector<int> decRPId_, rpType_;
};

template <class H>
std::unique_ptr<edm::ValueMap<int>> valueMapOver(H const& handle, std::vector<int> const& values) {
  // The values must hold one int per element of the collection behind the handle, in the same
  // order. Both callers ensure this by building them in a loop over that same collection.
  auto map = std::make_unique<edm::ValueMap<int>>();
  edm::ValueMap<int>::Filler filler(*map);
  filler.insert(handle, values.begin(), values.end());
  filler.fill();
  return map;
}

// Position of the last proton that uses the track at position `key`, or -1.
int lastProtonUsing(reco::ForwardProtonCollection const& protons, std::size_t key) {
  // There is no early exit, so a later match overwrites an earlier one: if protons 0 and 2 both
  // use track 5, the result is 2. Only keys are compared, so the protons' references must point
  // into the collection that the key indexes.
  int found = -1;
  for (std::size_t j = 0; j < protons.size(); ++j)
    for (auto const& track : protons[j].contributingLocalTracks())
      if (track.key() == key) found = static_cast<int>(j);
  return found;
}

}  // namespace

// Produces the track table and the value maps from three input collections. The producer is global
// and produce() is const, so whatever belongs to one event lives in local variables, and the
// members stay as the constructor set them.
class ProtonProducer : public edm::global::EDProducer<> {
public:
  explicit ProtonProducer(edm::ParameterSet const& config)
      : multiRPToken_(
            consumes<reco::ForwardProtonCollection>(config.getParameter<edm::InputTag>("tagRecoProtonsMulti"))),
        singleRPToken_(
            consumes<reco::ForwardProtonCollection>(config.getParameter<edm::InputTag>("tagRecoProtonsSingle"))),
        tracksToken_(consumes<QuorpLocalTrackLiteCollection>(config.getParameter<edm::InputTag>("tagTrackLite"))),
        storeSingleRPProtons_(config.getParameter<bool>("storeSingleRPProtons")) {
    // These labels must match the ones given to event.put in produce(), and protonRPId is declared
    // under the same flag that guards its put.
    produces<edm::ValueMap<int>>("arm");
    produces<pellix::FlatTable>("quorpTrackTable");
    if (storeSingleRPProtons_) produces<edm::ValueMap<int>>("protonRPId");
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    // No parameter is given a default here, so a configuration has to name all three collections
    // and the flag.
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("tagRecoProtonsMulti")->setComment("multiRP proton collection");
    desc.add<edm::InputTag>("tagRecoProtonsSingle")->setComment("singleRP proton collection");
    desc.add<edm::InputTag>("tagTrackLite")->setComment("quorp local tracks lite collection");
    desc.add<bool>("storeSingleRPProtons")->setComment("flag to store singleRP protons and associated tracks");
    descriptions.add("ProtonProducer", desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    edm::Handle<reco::ForwardProtonCollection> multiRP, singleRP;
    edm::Handle<QuorpLocalTrackLiteCollection> tracks;
    // The singleRP handle is requested in both modes but dereferenced only when
    // storeSingleRPProtons_ is set.
    event.getByToken(multiRPToken_, multiRP);
    event.getByToken(singleRPToken_, singleRP);
    event.getByToken(tracksToken_, tracks);

    std::vector<int> singleRPIds;
    // This can throw for a proton without tracks, and it runs before any put.
    if (storeSingleRPProtons_) singleRPIds = firstTrackRPIds(*singleRP);
    std::vector<int> arms;
    arms.reserve(multiRP->size());
    for (auto const& proton : *multiRP) arms.push_back(armOf(proton));

    TrackRows rows;
    // The two modes lay out rows differently. With singleRP protons there is at most one row per
    // track, in track order; otherwise there is one row per pair of proton and track, in proton
    // order. A track shared by multiRP protons 0 and 1 gives one row with index 1 in the first
    // mode, and two rows with indices 0 and 1 in the second.
    if (storeSingleRPProtons_) {
      for (std::size_t k = 0; k < tracks->size(); ++k) {
        int const singleIdx = lastProtonUsing(*singleRP, k);
        int const multiIdx = lastProtonUsing(*multiRP, k);
        // One match is enough to keep a track, and the other index may then be -1. Tracks that no
        // proton uses are dropped.
        if (singleIdx >= 0 || multiIdx >= 0) rows.append((*tracks)[k], multiIdx, singleIdx);
      }
    } else {
      // The track is read through the proton's own reference, so the tracks handle is not needed
      // in this mode.
      for (std::size_t i = 0; i < multiRP->size(); ++i)
        for (auto const& track : (*multiRP)[i].contributingLocalTracks()) rows.append(*track, static_cast<int>(i), -1);
    }

    auto armMap = valueMapOver(multiRP, arms);
    std::unique_ptr<edm::ValueMap<int>> rpIdMap;
    if (storeSingleRPProtons_) rpIdMap = valueMapOver(singleRP, singleRPIds);
    auto table = rows.table(storeSingleRPProtons_);

    event.put(std::move(armMap), "arm");
    event.put(std::move(table), "quorpTrackTable");
    if (storeSingleRPProtons_) event.put(std::move(rpIdMap), "protonRPId");
  }

private:
  // decRPId of each singleRP proton's first contributing track.
  std::vector<int> firstTrackRPIds(reco::ForwardProtonCollection const& protons) const {
    std::vector<int> ids;
    ids.reserve(protons.size());
    for (std::size_t j = 0; j < protons.size(); ++j) {
      // The check must come before front(), which is undefined on an empty list. Skipping such a
      // proton instead would shift the later ids against their protons in the value map.
      auto const& used = protons[j].contributingLocalTracks();
      if (used.empty())
        throw vorn::Exception("LogicError") << "ProtonProducer '" << moduleLabel() << "': singleRP proton " << j
                                            << " has no contributing local track, so it has no RP id";
      ids.push_back(decimalRPId(used.front()->rpId()));
    }
    return ids;
  }

  edm::EDGetTokenT<reco::ForwardProtonCollection> multiRPToken_, singleRPToken_;
  edm::EDGetTokenT<QuorpLocalTrackLiteCollection> tracksToken_;
  // Fixed at construction; it decides the declared products, the table's columns and the way rows
  // are chosen.
  bool storeSingleRPProtons_;
};

DEFINE_FWK_MODULE(ProtonProducer);
