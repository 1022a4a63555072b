// IsFromLostTrackMapProducer on hand-made isolated tracks: null, main and
// lost-track candidate references, no tracks, and missing inputs.
#include "framework/interface/ValueMap.h"
#include "physics/interface/PackedCandidate.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
using pat::IsolatedTrack;
using pat::PackedCandidateCollection;
using pat::PackedCandidateRef;

// The label "in" and the instance names "packed" and "lost" must match what the fixture declares
// with produces and what the tests put; the tracks use the empty instance name.
edm::ParameterSet config() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("srcIsoTracks", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("packedPFCandidates", edm::InputTag("in", "packed"));
  cfg.addParameter<edm::InputTag>("lostTracks", edm::InputTag("in", "lost"));
  return cfg;
}

// Massless candidates along x with pt 5, 6 and 7. The tests fill both collections from here, so
// their contents are equal and a flag can only come from which collection a reference points into,
// not from the candidate's values or index.
std::unique_ptr<PackedCandidateCollection> threeCandidates() {
  auto c = std::make_unique<PackedCandidateCollection>();
  for (double pt : {5.0, 6.0, 7.0}) c->emplace_back(1, math::XYZTLorentzVector(pt, 0, 0, pt));
  return c;
}

// Isolated tracks, each built from the given candidate (or none).
std::unique_ptr<std::vector<IsolatedTrack>> tracksFrom(std::vector<PackedCandidateRef> const& refs) {
  auto tracks = std::make_unique<std::vector<IsolatedTrack>>();
  for (auto const& ref : refs) {
    // A null reference in the list still makes a track, so track i always corresponds to refs[i].
    tracks->emplace_back();
    tracks->back().setPackedCandRef(ref);
  }
  return tracks;
}

class IsFromLostTrackMap : public ::testing::Test {
protected:
  IsFromLostTrackMap() : h("IsFromLostTrackMapProducer", config()) {
    h.produces<std::vector<IsolatedTrack>>();
    h.produces<PackedCandidateCollection>("packed");
    h.produces<PackedCandidateCollection>("lost");
    map = h.reads<edm::ValueMap<bool>>("isFromLostTrack");
  }
  // Declared before map because members are initialised in this order and the constructor obtains
  // the token from h.
  pellix::test::ModuleHarness h;
  edm::EDGetTokenT<edm::ValueMap<bool>> map;
};

TEST_F(IsFromLostTrackMap, FlagsTracksWhoseCandidateIsALostTrack) {
  edm::ProductID tracksID;
  h.addEvent([&](edm::Event& in) {
    auto const packed = in.put(threeCandidates(), "packed");
    auto const lost = in.put(threeCandidates(), "lost");
    // References to both collections are mixed with a null one, and index 0 occurs in both, so the
    // expected flags are false, false, true, true, false.
    tracksID = in.put(tracksFrom({PackedCandidateRef(packed, 2), PackedCandidateRef(), PackedCandidateRef(lost, 1),
                                  PackedCandidateRef(lost, 0), PackedCandidateRef(packed, 0)}))
                   .id();
  });
  bool ran = false;
  h.run([&](std::size_t, edm::Event const& event) {
    auto const& m = event.get(map);
    // Set before the assertion below, which on failure leaves only this lambda. Without the check
    // of ran after the run, a callback that was never called would let the test pass.
    ran = true;
    ASSERT_EQ(m.idSize(), 1u);
    EXPECT_EQ(m.ids()[0].first, tracksID);
    EXPECT_EQ(m.values(), (std::vector<bool>{false, false, true, true, false}));
    EXPECT_TRUE(m.get(tracksID, 3));
  });
  EXPECT_TRUE(ran);
}

TEST_F(IsFromLostTrackMap, NoTracksGiveAnEmptyMapOfTheCollection) {
  edm::ProductID tracksID;
  h.addEvent([&](edm::Event& in) {
    in.put(threeCandidates(), "packed");
    in.put(threeCandidates(), "lost");
    tracksID = in.put(tracksFrom({})).id();
  });
  bool ran = false;
  h.run([&](std::size_t, edm::Event const& event) {
    auto const& m = event.get(map);
    ran = true;
    EXPECT_TRUE(m.empty());
    // An empty map alone would not show that the track collection was registered, so its ID is
    // looked up too.
    EXPECT_TRUE(m.contains(tracksID));
  });
  EXPECT_TRUE(ran);
}

TEST_F(IsFromLostTrackMap, MissingCollections) {
  // No candidate collections at all: tracks without candidates still get
  // their flags; the packed candidates are never needed.
  h.addEvent([](edm::Event& in) { in.put(tracksFrom({PackedCandidateRef(), PackedCandidateRef()})); });
  // A track with a candidate needs the lost tracks to compare with.
  h.addEvent([](edm::Event& in) {
    auto const packed = in.put(threeCandidates(), "packed");
    in.put(tracksFrom({PackedCandidateRef(packed, 1)}));
  });
  std::vector<std::size_t> done;
  try {
    h.run([&](std::size_t i, edm::Event const& event) {
      EXPECT_EQ(event.get(map).values(), std::vector<bool>(2, false));
      done.push_back(i);
    });
    // Reached only when run returns without throwing.
    ADD_FAILURE() << "the missing lost tracks went unnoticed";
  } catch (vorn::Exception const& e) {
    EXPECT_EQ(e.category(), "ProductNotFound") << e.what();
  }
  // Only event 0 reached the callback: its output was checked before event 1 threw.
  EXPECT_EQ(done, std::vector<std::size_t>{0});
}

}  // namespace
