// The forward-proton producer on hand-made events, in both modes.
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/MiniFloatConverter.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/ForwardProton.h"
#include "physics/interface/QuorpDetId.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using pellix::FlatTable;
using pellix::test::ModuleHarness;

// The decRPId values the tests expect follow from these arguments as 100 * arm + 10 * station +
// rp: arm 1, station 2, rp 3 gives 123, and arm 0, station 2, rp 5 gives 25.
std::uint32_t rpId(QuorpDetId::SubDetector type, std::uint32_t arm, std::uint32_t station, std::uint32_t rp) {
  return QuorpDetId(type, arm, station, rp).rawId();
}

// Track k gets distinct values derived from k, so that rows show which track they came from.
QuorpLocalTrackLite track(std::uint32_t raw, int k) {
  // For k = 1 the four values are 2.2345678, -3.7182818, 0.6283186 and 0.0246914. The second is
  // negative for every k from 0 up, so the mantissa rounding is also tried on negative numbers.
  return {raw, 1.2345678f + static_cast<float>(k), -2.7182818f - static_cast<float>(k),
          0.3141593f * static_cast<float>(k + 1), 0.0123457f * static_cast<float>(k + 1)};
}

// A proton with pz and the positions of its tracks in `tracks`.
struct ProtonSpec {
  // The arm expectations rest on its sign: a negative value should give arm 1, zero or a positive
  // value arm 0.
  float pz;
  // Indices into ProtonEvent::tracks, in the order the proton will list them. The order matters,
  // because the first one decides the proton's RP id in singleRP mode. Several protons may share
  // an index, and an empty list makes a proton without tracks.
  std::vector<std::size_t> tracks;
};

// One event's input as plain values, which put() turns into products. It holds no refs itself, so
// it can be copied and kept until the harness fills the event.
struct ProtonEvent {
  std::vector<QuorpLocalTrackLite> tracks;
  std::vector<ProtonSpec> multi, single;

  // Returns the product ids of the multiRP and singleRP collections.
  std::pair<edm::ProductID, edm::ProductID> put(edm::Event& in) const {
    // The tracks go in first because the refs of both proton collections are built from the handle
    // this returns.
    auto const trackHandle = in.put(std::make_unique<QuorpLocalTrackLiteCollection>(tracks));
    auto protons = [&](std::vector<ProtonSpec> const& specs) {
      auto result = std::make_unique<reco::ForwardProtonCollection>();
      for (auto const& s : specs) {
        std::vector<QuorpLocalTrackLiteRef> refs;
        // Nothing here checks that k lies inside the track collection, so a spec must use valid
        // positions.
        for (std::size_t k : s.tracks) refs.emplace_back(trackHandle, k);
        result->emplace_back(reco::ForwardProton::Vector(0, 0, s.pz), refs);
      }
      return result;
    };
    // The instance names have to match the tags in protonConfig() and the products that
    // ProtonHarness declares.
    auto const multiId = in.put(protons(multi), "multi").id();
    return {multiId, in.put(protons(single), "single").id()};
  }
};

// storeSingle picks the mode: false is mode A (multiRP only), true is mode B (singleRP as well).
// Passing "absent" as an instance gives a tag that matches no declared product, which shows
// whether a mode depends on that input.
edm::ParameterSet protonConfig(bool storeSingle, std::string const& singleInstance = "single",
                               std::string const& trackInstance = "") {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("tagRecoProtonsMulti", edm::InputTag("in", "multi"));
  cfg.addParameter<edm::InputTag>("tagRecoProtonsSingle", edm::InputTag("in", singleInstance));
  cfg.addParameter<edm::InputTag>("tagTrackLite", edm::InputTag("in", trackInstance));
  cfg.addParameter<bool>("storeSingleRPProtons", storeSingle);
  return cfg;
}

// What one event's products hold, read back column by column.
struct ProtonOutput {
  std::string tableName, tableDoc;
  // Both start as true, the opposite of what the tests expect, so the checks fail if run() does
  // not read them from the table.
  bool singleton = true, extension = true;
  std::vector<std::string> columns, docs;
  // A column with no rows still gets an entry in its map, so at() throws for a missing column and
  // returns an empty vector for an empty one.
  std::map<std::string, std::vector<int>> ints;
  std::map<std::string, std::vector<float>> floats;
  std::vector<int> arms, rpIds;
  bool hasRPIdMap = false;
  // Each is true when the map holds exactly one product id and that id belongs to the named
  // collection of the same event.
  bool armKeyedByMulti = false, rpIdKeyedBySingle = false;
};

// Runs ProtonProducer on queued ProtonEvents: construct it with a configuration, call add() once
// per event, then run() once to get one ProtonOutput per event in the same order.
struct ProtonHarness {
  ModuleHarness h;
  edm::EDGetTokenT<FlatTable> table;
  edm::EDGetTokenT<edm::ValueMap<int>> arm, rpId;
  // Filled while the events are being made, one entry per event, so run() can look up the ids of
  // event i at position i.
  std::vector<edm::ProductID> multiIds, singleIds;

  // Declares the same three products that ProtonEvent::put() puts, whichever mode is configured,
  // and takes tokens for what the producer should put.
  explicit ProtonHarness(edm::ParameterSet const& cfg) : h("ProtonProducer", cfg) {
    h.produces<QuorpLocalTrackLiteCollection>();
    h.produces<reco::ForwardProtonCollection>("multi");
    h.produces<reco::ForwardProtonCollection>("single");
    table = h.reads<FlatTable>("quorpTrackTable");
    arm = h.reads<edm::ValueMap<int>>("arm");
    rpId = h.reads<edm::ValueMap<int>>("protonRPId");
  }
  void add(ProtonEvent const& e) {
    // The event is captured by copy because the callback runs later, inside run(), when the
    // caller's temporary is gone. It also captures this, so the harness must stay where it is
    // until then.
    h.addEvent([this, e](edm::Event& in) {
      auto const [multiId, singleId] = e.put(in);
      multiIds.push_back(multiId);
      singleIds.push_back(singleId);
    });
  }
  std::vector<ProtonOutput> run() {
    std::vector<ProtonOutput> result;
    h.run([&](std::size_t i, edm::Event const& out) {
      ProtonOutput o;
      auto const& t = out.get(table);
      o.tableName = t.tableName();
      o.tableDoc = t.tableDoc();
      o.singleton = t.isSingleton();
      o.extension = t.isExtension();
      for (std::uint32_t c = 0; c < t.columnCount(); ++c) {
        auto const& col = t.column(c);
        o.columns.push_back(col.name);
        o.docs.push_back(col.doc);
        // Columns of any type other than Int32 are read as float, so a new integer type in the
        // table would need its own branch here.
        if (col.type == FlatTable::ColumnType::Int32) {
          auto v = t.columnValues<std::int32_t>(c);
          o.ints[col.name].assign(v.begin(), v.end());
        } else {
          auto v = t.columnValues<float>(c);
          o.floats[col.name].assign(v.begin(), v.end());
        }
      }
      auto const& arms = out.get(arm);
      o.arms = arms.values();
      o.armKeyedByMulti = arms.idSize() == 1 && arms.ids()[0].first == multiIds.at(i);
      // Fetched through a handle, unlike the arm map, because in mode A the product is expected to
      // be missing and that must be recorded rather than end the job.
      auto const rpIds = out.getHandle(rpId);
      o.hasRPIdMap = rpIds.isValid();
      if (o.hasRPIdMap) {
        o.rpIds = rpIds->values();
        o.rpIdKeyedBySingle = rpIds->idSize() == 1 && rpIds->ids()[0].first == singleIds.at(i);
      }
      result.push_back(std::move(o));
    });
    return result;
  }
};

// Uses the converter's own rounding, so the tests check which precision a column gets and not the
// rounding itself.
float reduced(float value, int bits) { return pellix::MiniFloatConverter::ReduceMantissaToNbitsRounding(bits)(value); }

// The float columns hold the reduced values of these tracks, in order.
void expectTrackValues(ProtonOutput const& o, std::vector<QuorpLocalTrackLite> const& tracks) {
  // The tracks must be given in row order, repeated where a track has several rows. x and time
  // keep 16 mantissa bits, y and timeUnc 13, and the comparison is exact.
  std::vector<float> x, y, time, timeUnc;
  for (auto const& t : tracks) {
    x.push_back(reduced(t.x(), 16));
    y.push_back(reduced(t.y(), 13));
    time.push_back(reduced(t.time(), 16));
    timeUnc.push_back(reduced(t.timeUnc(), 13));
  }
  EXPECT_EQ(o.floats.at("x"), x);
  EXPECT_EQ(o.floats.at("y"), y);
  EXPECT_EQ(o.floats.at("time"), time);
  EXPECT_EQ(o.floats.at("timeUnc"), timeUnc);
}

TEST(ProtonProducer, MultiRPModeHasOneRowPerProtonAndTrack) {
  // Mode A does not read the singleRP protons nor the track collection: their tags name nothing.
  ProtonHarness p(protonConfig(false, "absent", "absent"));
  // The last track overwrites the top four bits of a valid pixel id with 8 and keeps the low 28.
  // Arm 1, station 1 and rp 0 survive, so its decRPId is still 110 while its rpType becomes 0.
  std::vector<QuorpLocalTrackLite> const tracks = {
      track(rpId(QuorpDetId::Pixel, 1, 2, 3), 0),                               // decRPId 123, pixel
      track(rpId(QuorpDetId::Strip, 0, 0, 1), 1),                               // decRPId 1, strip
      track(rpId(QuorpDetId::Diamond, 0, 3, 6), 2),                             // never used
      track((8u << 28) | (rpId(QuorpDetId::Pixel, 1, 1, 0) & 0x0FFFFFFFu), 3),  // detector 8: type 0
  };
  // pz -3: arm 1; +3 and 0: arm 0. Track 1 is used twice, track 2 never.
  p.add({tracks, {{-3, {0, 1}}, {3, {1}}, {0, {}}, {-0.5f, {3}}}, {}});
  // An event with nothing in it must still give a table with its columns and an arm map, both
  // without entries.
  p.add({{}, {}, {}});
  auto const out = p.run();
  ASSERT_EQ(out.size(), 2u);

  auto const& o = out[0];
  EXPECT_EQ(o.tableName, "QuorpLocalTrack");
  EXPECT_EQ(o.tableDoc, "quorpLocalTrack variables");
  EXPECT_FALSE(o.singleton);
  EXPECT_FALSE(o.extension);
  EXPECT_EQ(o.columns,
            (std::vector<std::string>{"multiRPProtonIdx", "x", "y", "time", "timeUnc", "decRPId", "rpType"}));
  EXPECT_EQ(o.docs, (std::vector<std::string>{"local track - proton correspondence", "local track x", "local track y",
                                              "local track time", "local track time uncertainty",
                                              "local track detector dec id", "strip=3, pixel=4, diamond=5, timing=6"}));
  // Proton 0 gives two rows (tracks 0 and 1), proton 1 one row (track 1 again), proton 2 none, and
  // proton 3 one row (track 3).
  EXPECT_EQ(o.ints.at("multiRPProtonIdx"), (std::vector<int>{0, 0, 1, 3}));
  EXPECT_EQ(o.ints.at("decRPId"), (std::vector<int>{123, 1, 1, 110}));
  EXPECT_EQ(o.ints.at("rpType"), (std::vector<int>{4, 3, 3, 0}));
  expectTrackValues(o, {tracks[0], tracks[1], tracks[1], tracks[3]});
  // One entry per multiRP proton, including proton 2, which has no tracks and so no row in the
  // table.
  EXPECT_EQ(o.arms, (std::vector<int>{1, 0, 0, 1}));
  EXPECT_TRUE(o.armKeyedByMulti);
  EXPECT_FALSE(o.hasRPIdMap);

  EXPECT_TRUE(out[1].ints.at("decRPId").empty());
  EXPECT_TRUE(out[1].arms.empty());
}

TEST(ProtonProducer, SingleRPModeHasOneRowPerUsedTrack) {
  ProtonHarness p(protonConfig(true));
  std::vector<QuorpLocalTrackLite> const tracks = {
      track(rpId(QuorpDetId::Pixel, 0, 0, 3), 0), track(rpId(QuorpDetId::Strip, 1, 2, 3), 1),
      track(rpId(QuorpDetId::Strip, 1, 0, 2), 2), track(rpId(QuorpDetId::Timing, 0, 2, 5), 3),
      track(rpId(QuorpDetId::Diamond, 1, 1, 4), 4)};
  // Track 0: single 0 and multi 0. Track 1: single 2, multi 0 and 1 (the last
  // proton wins). Track 2: nobody. Track 3: single 1 only. Track 4: multi 1 only.
  std::vector<ProtonSpec> const single = {{5, {0}}, {5, {3, 1}}, {-5, {1}}};
  std::vector<ProtonSpec> const multi = {{-7, {1, 0}}, {7, {4, 1}}};
  p.add({tracks, multi, single});
  p.add({{tracks[0]}, {}, {}});  // no protons: no rows, empty maps
  auto const out = p.run();
  ASSERT_EQ(out.size(), 2u);

  auto const& o = out[0];
  EXPECT_EQ(o.columns, (std::vector<std::string>{"multiRPProtonIdx", "singleRPProtonIdx", "x", "y", "time", "timeUnc",
                                                 "decRPId", "rpType"}));
  EXPECT_EQ(o.docs.at(1), "local track - proton correspondence");
  // The rows are tracks 0, 1, 3 and 4. Track 1 is listed by multi 0 and then multi 1, so it shows
  // 1; track 3 has no multiRP proton and shows -1.
  EXPECT_EQ(o.ints.at("multiRPProtonIdx"), (std::vector<int>{0, 1, -1, 1}));
  // Track 1 is listed by single 1 and again by single 2, so it shows 2. Track 4 belongs to no
  // singleRP proton and shows -1.
  EXPECT_EQ(o.ints.at("singleRPProtonIdx"), (std::vector<int>{0, 2, 1, -1}));
  EXPECT_EQ(o.ints.at("decRPId"), (std::vector<int>{3, 123, 25, 114}));
  EXPECT_EQ(o.ints.at("rpType"), (std::vector<int>{4, 3, 6, 5}));
  expectTrackValues(o, {tracks[0], tracks[1], tracks[3], tracks[4]});
  EXPECT_EQ(o.arms, (std::vector<int>{1, 0}));
  EXPECT_TRUE(o.armKeyedByMulti);
  ASSERT_TRUE(o.hasRPIdMap);
  // Single 1 lists tracks 3 and 1 in that order, so its id is 25 from track 3 and not 123 from
  // track 1.
  EXPECT_EQ(o.rpIds, (std::vector<int>{3, 25, 123}));  // each singleRP proton's first track
  EXPECT_TRUE(o.rpIdKeyedBySingle);

  EXPECT_TRUE(out[1].ints.at("singleRPProtonIdx").empty());
  EXPECT_TRUE(out[1].arms.empty());
  EXPECT_TRUE(out[1].hasRPIdMap);
  EXPECT_TRUE(out[1].rpIds.empty());
}

TEST(ProtonProducer, BadInputsAreClearErrors) {
  {  // Mode B needs the track collection.
    ProtonHarness p(protonConfig(true, "single", "absent"));
    p.add({{}, {}, {}});
    try {
      p.run();
      FAIL() << "ran without its tracks";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
    }
  }
  {  // A singleRP proton without tracks has no RP id.
    ProtonHarness p(protonConfig(true));
    // Proton 0 has a track and proton 1 has none, so the index 1 in the message shows that the
    // faulty proton is named.
    p.add({{track(rpId(QuorpDetId::Pixel, 0, 0, 3), 0)}, {}, {{3, {0}}, {3, {}}}});
    try {
      p.run();
      FAIL() << "ran with a trackless singleRP proton";
    } catch (vorn::Exception const& e) {
      EXPECT_EQ(e.category(), "LogicError") << e.what();
      EXPECT_NE(e.message().find("singleRP proton 1 has no contributing local track"), std::string::npos) << e.what();
    }
  }
  {  // Every parameter is required.
    edm::ParameterSet cfg = protonConfig(true);
    edm::ParameterSet missing;
    // Copies three of the four parameters, leaving storeSingleRPProtons as the one the error has
    // to name.
    for (auto const& name : {"tagRecoProtonsMulti", "tagRecoProtonsSingle", "tagTrackLite"})
      missing.addParameter<edm::InputTag>(name, cfg.getParameter<edm::InputTag>(name));
    // The harness is constructed outside the try block, so the configuration error is expected
    // from run() and not from here.
    ModuleHarness h("ProtonProducer", missing);
    h.addEvent([](edm::Event&) {});
    try {
      h.run([](std::size_t, edm::Event const&) {});
      FAIL() << "built without storeSingleRPProtons";
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::Configuration) << e.what();
      EXPECT_NE(std::string(e.what()).find("storeSingleRPProtons"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
