// Flags each isolated track whose packed candidate is one of the lost tracks
// (kept apart from the main packed-candidate collection), as a value map
// keyed by the isolated tracks for a later table producer to read.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/PackedCandidate.h"

#include <memory>
#include <vector>

class IsFromLostTrackMapProducer : public edm::global::EDProducer<> {
public:
  explicit IsFromLostTrackMapProducer(edm::ParameterSet const& params);

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions);

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override;

private:
  edm::EDGetTokenT<edm::View<pat::IsolatedTrack>> isoTracks_;
  edm::EDGetTokenT<pat::PackedCandidateCollection> packedCandidates_;
  edm::EDGetTokenT<pat::PackedCandidateCollection> lostTracks_;
};

IsFromLostTrackMapProducer::IsFromLostTrackMapProducer(edm::ParameterSet const& params)
    : isoTracks_(consumes<edm::View<pat::IsolatedTrack>>(params.getParameter<edm::InputTag>("srcIsoTracks"))),
      packedCandidates_(
          consumes<pat::PackedCandidateCollection>(params.getParameter<edm::InputTag>("packedPFCandidates"))),
      lostTracks_(consumes<pat::PackedCandidateCollection>(params.getParameter<edm::InputTag>("lostTracks"))) {
  produces<edm::ValueMap<bool>>("isFromLostTrack");
}

void IsFromLostTrackMapProducer::fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.add<edm::InputTag>("srcIsoTracks")->setComment("isolated track input collection");
  desc.add<edm::InputTag>("packedPFCandidates")->setComment("packed PF Candidates collection ");
  desc.add<edm::InputTag>("lostTracks")->setComment("lost tracks collection");
  descriptions.addWithDefaultLabel(desc);
}

void IsFromLostTrackMapProducer::produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const {
  auto const isoTracks = event.getHandle(isoTracks_);
  auto const packedCandidates = event.getHandle(packedCandidates_);  // requested; its content does not matter
  auto const lostTracks = event.getHandle(lostTracks_);

  std::vector<bool> flags;
  flags.reserve(isoTracks->size());
  // The lost-track handle is only used (and a missing collection only
  // reported) once a track has a candidate to compare.
  for (pat::IsolatedTrack const& track : *isoTracks) {
    pat::PackedCandidateRef const& candidate = track.packedCandRef();
    flags.push_back(candidate.isNonnull() && candidate.id() == lostTracks.id());
  }

  auto map = std::make_unique<edm::ValueMap<bool>>();
  edm::ValueMap<bool>::Filler filler(*map);
  filler.insert(isoTracks, flags.begin(), flags.end());
  filler.fill();
  event.put(std::move(map), "isFromLostTrack");
}

DEFINE_FWK_MODULE(IsFromLostTrackMapProducer);
