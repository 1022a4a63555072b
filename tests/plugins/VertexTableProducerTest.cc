// VertexTableProducer on hand-made events: the main-vertex, other-vertex and
// secondary-vertex tables, the reference list, and the errors.
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/MiniFloatConverter.h"
#include "framework/interface/Exception.h"
#include "framework/interface/PtrVector.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/CompositePtrCandidate.h"
#include "physics/interface/Vertex.h"
#include "testutil/ModuleHarness.h"

#include "dataformats/ExpectVornException.h"
#include "plugins/TableCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {
using pellix::test::columnOf;
using pellix::test::messageOf;

using pellix::FlatTable;
using Type = FlatTable::ColumnType;

// Expected values go through the same float conversion and mantissa rounding as the stored ones,
// so the tests can compare for exact equality. The number of bits has to match the precision of
// the column under test: 8, 10 or 16 here.
float reduced(double value, int bits) {
  return pellix::MiniFloatConverter::ReduceMantissaToNbitsRounding(bits)(static_cast<float>(value));
}

// The baseline that the tests modify; adding a parameter again under the same name replaces its
// value. Both input tags can be "in" because the vertices and the secondary vertices are products
// of different types.
edm::ParameterSet vertexConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("pvSrc", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("svSrc", edm::InputTag("in"));
  cfg.addParameter<std::string>("svCut", "pt > 1");
  cfg.addParameter<std::string>("goodPvCut", "!isFake && ndof > 4");
  cfg.addParameter<std::string>("pvName", "PV");
  cfg.addParameter<std::string>("svName", "SV");
  cfg.addParameter<std::string>("svDoc", "secondary vertices");
  cfg.addParameter<double>("dlenMin", 1.0);
  cfg.addParameter<double>("dlenSigMin", 3.0);
  cfg.addParameter<bool>("storeCharge", true);
  return cfg;
}

// A compact description from which runVertexTables builds a candidate. The momentum is given
// directly and isn't the sum of the daughters, which contribute just their charges.
struct SecondaryVertex {
  math::XYZPoint position;
  math::XYZTLorentzVector p4;
  double variance;  // of each coordinate
  std::vector<int> daughterCharges;
};

// The scores must be as many as the vertices, in the same order. With scoresForAnotherProduct set
// they are ignored, and the value map is filled for the daughters instead, so looking up a vertex
// in it fails.
struct EventInput {
  std::vector<reco::Vertex> vertices;
  std::vector<float> scores;  // one per vertex
  std::vector<SecondaryVertex> svs;
  bool scoresForAnotherProduct = false;
};

// Copies of the products of one event, kept for checks after the job has ended.
// keysReferToTheInput starts out true and stays so when there are no references; one reference
// into another collection clears it for good.
struct EventOutput {
  FlatTable pv, other, sv;
  std::vector<unsigned long> svKeys;
  bool keysReferToTheInput = true;
};

// The covariance matrix is zero, so a vertex made here adds nothing to a distance uncertainty. The
// default ndof of 8 passes the "ndof > 4" of the baseline configuration.
reco::Vertex vertex(double x, double y, double z, float chi2 = 12, float ndof = 8) {
  return reco::Vertex({x, y, z}, math::SymMatrix33(), chi2, ndof);
}

// The producer labelled "tested" run on one event per input; its products
// per event, in order.
std::vector<EventOutput> runVertexTables(edm::ParameterSet const& cfg, std::vector<EventInput> const& inputs) {
  // Inputs and outputs are declared first, then one builder per event is queued, and run() drives
  // the producer. An exception from any of these steps passes through to the caller, which the
  // error tests depend on.
  pellix::test::ModuleHarness h("VertexTableProducer", cfg);
  h.produces<std::vector<reco::Vertex>>();
  h.produces<edm::ValueMap<float>>();
  h.produces<reco::VertexCompositePtrCandidateCollection>();
  h.produces<std::vector<reco::Candidate>>("daughters");
  auto pv = h.reads<FlatTable>("pv");
  auto other = h.reads<FlatTable>("otherPVs");
  auto sv = h.reads<FlatTable>("svs");
  auto refs = h.reads<edm::PtrVector<reco::Candidate>>("");
  // Holds the product id of the secondary vertices per event. Builders append to it, and the
  // output callback looks it up by event index, so an event's input must have been built before
  // its output is examined.
  std::vector<edm::ProductID> svProducts;
  for (EventInput const& input : inputs) {
    // The builder captures by reference, so both the caller's inputs and svProducts have to
    // outlive h.run().
    h.addEvent([&input, &svProducts](edm::Event& in) {
      // The daughters of all secondary vertices go into one flat collection, in order. It is put
      // into the event first because the candidates below need its handle to point at their
      // daughters.
      auto daughters = std::make_unique<std::vector<reco::Candidate>>();
      for (auto const& s : input.svs)
        for (int q : s.daughterCharges) daughters->emplace_back(q, math::XYZTLorentzVector(1, 0, 0, 1));
      auto daughterHandle = in.put(std::move(daughters), "daughters");
      auto vertexHandle = in.put(std::make_unique<std::vector<reco::Vertex>>(input.vertices));
      auto scores = std::make_unique<edm::ValueMap<float>>();
      edm::ValueMap<float>::Filler filler(*scores);
      // The map is still filled properly, with one score per daughter, but for the wrong product.
      // The producer then meets a valid map that has no entry for its vertices.
      if (input.scoresForAnotherProduct) {
        std::vector<float> const perDaughter(daughterHandle->size(), 1.f);
        filler.insert(daughterHandle, perDaughter.begin(), perDaughter.end());
      } else {
        filler.insert(vertexHandle, input.scores.begin(), input.scores.end());
      }
      // The filler writes into the map it was made with, so it has to finish before the map is
      // moved into the event.
      filler.fill();
      in.put(std::move(scores));
      auto svs = std::make_unique<reco::VertexCompositePtrCandidateCollection>();
      // Runs on across the secondary vertices, in the order the daughters were stored. Charges {1,
      // -1}, {1}, {1, 1, -1} give keys 0 and 1, then 2, then 3 to 5.
      std::size_t key = 0;
      for (auto const& s : input.svs) {
        // The candidate's own charge is fixed at 0, so a nonzero value in the charge column can
        // come only from the daughters.
        reco::VertexCompositePtrCandidate c(0, s.p4, s.position);
        // Equal variances on the diagonal make the position uncertainty the same in every
        // direction, namely the square root of the variance.
        c.setVertexFit(1, 1, math::SymMatrix33::diagonal(s.variance, s.variance, s.variance));
        for (std::size_t k = 0; k < s.daughterCharges.size(); ++k)
          c.addDaughter(reco::CandidatePtr(daughterHandle, key++));
        svs->push_back(c);
      }
      svProducts.push_back(in.put(std::move(svs)).id());
    });
  }
  std::vector<EventOutput> outputs;
  // The tables are copied out of the event here, since the tests look at them after the harness is
  // gone.
  h.run([&](std::size_t eventIndex, edm::Event const& out) {
    EventOutput o{out.get(pv), out.get(other), out.get(sv), {}, true};
    for (auto const& ref : out.get(refs)) {
      o.svKeys.push_back(ref.key());
      o.keysReferToTheInput = o.keysReferToTheInput && ref.id() == svProducts.at(eventIndex);
    }
    outputs.push_back(std::move(o));
  });
  return outputs;
}

struct ColumnSpec {
  std::string name;
  Type type;
  std::string doc;
};

// Compares by position, so the column order counts too. The size assertion guards the indexing,
// but when it fails it leaves this helper alone and the calling test goes on.
void expectColumns(FlatTable const& t, std::vector<ColumnSpec> const& expected) {
  ASSERT_EQ(t.columnCount(), expected.size()) << t.tableName();
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.column(i).name, expected[i].name) << t.tableName() << " column " << i;
    EXPECT_EQ(t.column(i).type, expected[i].type) << expected[i].name;
    EXPECT_EQ(t.column(i).doc, expected[i].doc) << expected[i].name;
  }
}

TEST(VertexTableProducer, MainVertexTableHoldsTheFirstVertexAndTheCounts) {
  EventInput in;
  in.vertices = {vertex(0.0107, 0.0417, 1.234567, 12.34f, 8.f), vertex(0, 0, 3, 0, 0) /* fake */,
                 vertex(0, 0, -2, 30, 10), vertex(0, 0, 5, 3, 4) /* too few degrees of freedom */};
  // Distinct scores show whether the table takes the score of the first vertex or that of another
  // one.
  in.scores = {2345.678f, 1, 2, 3};
  auto const out = runVertexTables(vertexConfig(), {in});
  ASSERT_EQ(out.size(), 1u);
  FlatTable const& pv = out[0].pv;
  EXPECT_EQ(pv.tableName(), "PV");
  EXPECT_TRUE(pv.isSingleton());
  EXPECT_FALSE(pv.isExtension());
  EXPECT_EQ(pv.rowCount(), 1u);
  EXPECT_EQ(pv.tableDoc(), "");
  expectColumns(
      pv, {{"ndof", Type::Float32, "main primary vertex number of degree of freedom"},
           {"x", Type::Float32, "main primary vertex position x coordinate"},
           {"y", Type::Float32, "main primary vertex position y coordinate"},
           {"z", Type::Float32, "main primary vertex position z coordinate"},
           {"chi2", Type::Float32, "main primary vertex reduced chi2"},
           {"npvs", Type::Int32, "total number of reconstructed primary vertices"},
           {"npvsGood", Type::Int32, "number of good reconstructed primary vertices. selection:!isFake && ndof > 4"},
           {"score", Type::Float32, "main primary vertex score, i.e. sum pt2 of clustered objects"}});
  EXPECT_EQ(columnOf<float>(pv, "ndof"), std::vector<float>{reduced(8, 8)});
  EXPECT_EQ(columnOf<float>(pv, "x"), std::vector<float>{reduced(0.0107, 10)});
  EXPECT_EQ(columnOf<float>(pv, "y"), std::vector<float>{reduced(0.0417, 10)});
  EXPECT_EQ(columnOf<float>(pv, "z"), std::vector<float>{reduced(1.234567, 16)});
  // Chi2 is divided by ndof before rounding: 12.34 / 8 = 1.5425.
  EXPECT_EQ(columnOf<float>(pv, "chi2"), std::vector<float>{reduced(12.34f / 8.f, 8)});
  EXPECT_EQ(columnOf<std::int32_t>(pv, "npvs"), std::vector<std::int32_t>{4});
  // Vertices 0 and 2 count as good, with ndof 8 and 10. Vertex 1 is fake, and vertex 3 has ndof 4,
  // which is not above 4.
  EXPECT_EQ(columnOf<std::int32_t>(pv, "npvsGood"), std::vector<std::int32_t>{2});
  EXPECT_EQ(columnOf<float>(pv, "score"), std::vector<float>{reduced(2345.678f, 8)});
}

// An ndof of zero must not lead to a division by zero. The expected value is chi2 times a million,
// so 2.5 becomes 2.5e6. The vertex counts in npvs but isn't good, because 0 > 4 is false.
TEST(VertexTableProducer, ReducedChi2OfAVertexWithoutDegreesOfFreedom) {
  EventInput in;
  in.vertices = {vertex(0, 0, 0, 2.5f, 0.f)};
  in.scores = {1};
  auto const out = runVertexTables(vertexConfig(), {in});
  EXPECT_EQ(columnOf<float>(out.at(0).pv, "chi2"), std::vector<float>{reduced(2.5e6f, 8)});
  EXPECT_EQ(columnOf<std::int32_t>(out.at(0).pv, "npvsGood"), std::vector<std::int32_t>{0});
}

// The row count is the smaller of the number of vertices minus one and three. The cases lie on
// both sides of that limit, and they run as successive events of one job, so rows carried over
// from an earlier event would show up.
TEST(VertexTableProducer, OtherVerticesAreAtMostTheThreeAfterTheMainOne) {
  struct Case {
    int vertices;
    std::size_t rows;
  };
  std::vector<Case> const cases = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {7, 3}};
  std::vector<EventInput> inputs;
  for (Case const& c : cases) {
    EventInput in;
    for (int k = 0; k < c.vertices; ++k) {
      // Every vertex gets its own z, so a table that starts at the wrong vertex or changes the
      // order fails.
      in.vertices.push_back(vertex(0, 0, 1.1 * k + 0.01));
      in.scores.push_back(1);
    }
    inputs.push_back(in);
  }
  auto const out = runVertexTables(vertexConfig(), inputs);
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t e = 0; e < cases.size(); ++e) {
    FlatTable const& other = out[e].other;
    EXPECT_EQ(other.tableName(), "OtherPV");
    EXPECT_FALSE(other.isSingleton());
    EXPECT_FALSE(other.isExtension());
    ASSERT_EQ(other.rowCount(), cases[e].rows) << cases[e].vertices << " vertices";
    expectColumns(other, {{"z", Type::Float32, "Z position of other primary vertices, excluding the main PV"}});
    std::vector<float> expected;
    // Starts at 1 to skip the main vertex. Five vertices have z of 0.01, 1.11, 2.21, 3.31 and
    // 4.41, of which the middle three are expected.
    for (std::size_t k = 1; k <= cases[e].rows; ++k) expected.push_back(reduced(1.1 * k + 0.01, 8));
    EXPECT_EQ(columnOf<float>(other, "z"), expected);
    EXPECT_EQ(columnOf<std::int32_t>(out[e].pv, "npvs"), std::vector<std::int32_t>{cases[e].vertices});

    // No secondary vertex: an empty table that still has every column.
    EXPECT_EQ(out[e].sv.rowCount(), 0u);
    // Six columns, because the baseline configuration has storeCharge on.
    EXPECT_EQ(out[e].sv.columnCount(), 6u);
    EXPECT_TRUE(out[e].svKeys.empty());
  }
}

// Main vertex at the origin without uncertainty, so that the distances and
// their uncertainties come from the secondary vertex alone.
EventInput secondaryVertexEvent() {
  EventInput in;
  in.vertices = {vertex(0, 0, 0)};
  in.scores = {1};
  math::XYZPoint const far(3, 4, 12);  // 13 cm from the main vertex, 5 cm across
  // A candidate's index here is the key expected in the references. Each rejected one fails a
  // single requirement, so a missing check lets exactly that one through. Number 3, for instance,
  // has pt 5 and significance 1 / 0.01 = 100, and is dropped for its decay length alone.
  in.svs = {
      // 0: kept; momentum across the flight line.
      {far, {4, -3, 0, 6}, 1, {1, -1}},
      // 1: fails svCut (pt 0.5).
      {far, {0.3, 0.4, 0, 1}, 1, {1}},
      // 2: kept; flies away from the main vertex.
      {far, {3, 4, 12, 14}, 4, {1, 1, -1}},
      // 3: decay length exactly dlenMin (1 cm), well measured.
      {{0, 0, 1}, {3, 4, 0, 6}, 1e-4, {1}},
      // 4: no uncertainty, so no significance.
      {far, {3, 4, 0, 6}, 0, {1}},
      // 5: significance 13 / 5 below dlenSigMin.
      {far, {3, 4, 0, 6}, 25, {1}},
  };
  return in;
}

// Candidates 0 and 2 survive. For 0 the momentum (4, -3, 0) and the flight line (3, 4, 12) have
// the scalar product 12 - 12 + 0 = 0, so the pointing angle is pi / 2.
TEST(VertexTableProducer, SecondaryVerticesKeptByCutDecayLengthAndSignificance) {
  auto const out = runVertexTables(vertexConfig(), {secondaryVertexEvent()});
  FlatTable const& sv = out.at(0).sv;
  EXPECT_EQ(sv.tableName(), "SV");
  EXPECT_FALSE(sv.isSingleton());
  EXPECT_FALSE(sv.isExtension());
  EXPECT_EQ(sv.tableDoc(), "");
  ASSERT_EQ(sv.rowCount(), 2u);
  expectColumns(sv, {{"dlen", Type::Float32, "decay length in cm"},
                     {"dlenSig", Type::Float32, "decay length significance"},
                     {"dxy", Type::Float32, "2D decay length in cm"},
                     {"dxySig", Type::Float32, "2D decay length significance"},
                     {"pAngle", Type::Float32, "pointing angle, i.e. acos(p_SV * (SV - PV)) "},
                     {"charge", Type::Int32, "sum of the charge of the SV tracks"}});
  // No rounding is applied to the expected values here: 13, 6.5, 5 and 2.5 need so few mantissa
  // bits that reduction leaves them unchanged.
  EXPECT_EQ(columnOf<float>(sv, "dlen"), (std::vector<float>{13, 13}));
  // Length over uncertainty: 13 / 1 for variance 1, and 13 / 2 for variance 4.
  EXPECT_EQ(columnOf<float>(sv, "dlenSig"), (std::vector<float>{13, 6.5}));
  EXPECT_EQ(columnOf<float>(sv, "dxy"), (std::vector<float>{5, 5}));
  EXPECT_EQ(columnOf<float>(sv, "dxySig"), (std::vector<float>{5, 2.5}));
  // The angle is taken against the line from the secondary vertex back to
  // the main one, so a vertex flying away from it gets pi.
  EXPECT_EQ(columnOf<float>(sv, "pAngle"),
            (std::vector<float>{reduced(std::numbers::pi / 2, 10), reduced(std::numbers::pi, 10)}));
  // Sums of the daughter charges: 1 - 1 = 0 and 1 + 1 - 1 = 1.
  EXPECT_EQ(columnOf<std::int32_t>(sv, "charge"), (std::vector<std::int32_t>{0, 1}));
  // References point at the kept candidates' own positions in the input.
  EXPECT_EQ(out[0].svKeys, (std::vector<unsigned long>{0, 2}));
  // The keys alone would also match references into some other collection, so the product id is
  // checked as well.
  EXPECT_TRUE(out[0].keysReferToTheInput);
}

// With a significance bound of 0, candidate 4 shows that the comparison is strict, as 0 is not
// greater than 0. Candidate 1 still fails svCut, which hasn't changed.
TEST(VertexTableProducer, BoundsAreStrictAndChargeIsOptional) {
  edm::ParameterSet cfg = vertexConfig();
  cfg.addParameter<double>("dlenSigMin", 0.0);
  cfg.addParameter<bool>("storeCharge", false);
  auto const out = runVertexTables(cfg, {secondaryVertexEvent()});
  FlatTable const& sv = out.at(0).sv;
  // Now 5 passes; 3 (exactly dlenMin) and 4 (significance 0) still do not.
  EXPECT_EQ(out[0].svKeys, (std::vector<unsigned long>{0, 2, 5}));
  ASSERT_EQ(sv.columnCount(), 5u);
  // An absent column has index -1. Leaving out the charge doesn't move the other columns, since it
  // would come last.
  EXPECT_EQ(sv.columnIndex("charge"), -1);
  EXPECT_EQ(sv.column(4).name, "pAngle");
  // Unlike 13 and 6.5, the value 2.6 has no exact binary form, so it needs the rounding to 10
  // bits.
  EXPECT_EQ(columnOf<float>(sv, "dlenSig"), (std::vector<float>{13, 6.5, reduced(13.0 / 5.0, 10)}));
}

// The arc cosine of a value below -1 is NaN, which compares unequal to everything. The test
// therefore passes only if the cosine is brought back into range before the angle is taken.
TEST(VertexTableProducer, AVertexFlyingStraightAwayPointsAtPi) {
  // Momentum and flight line exactly parallel; in double precision their
  // cosine comes out as -1.0000000000000002 here.
  math::XYZTLorentzVector const p4(1.138, 0.255, 3.805, 5);
  double const p = p4.p();
  EventInput in;
  in.vertices = {vertex(0, 0, 0)};
  in.scores = {1};
  // Dividing the momentum by its own length puts the vertex on the flight line at a distance of
  // about 1 cm.
  in.svs = {{{p4.px() / p, p4.py() / p, p4.pz() / p}, p4, 1e-4, {1}}};
  edm::ParameterSet cfg = vertexConfig();
  // The baseline bound of 1 cm would leave it to rounding whether this vertex is kept, so the
  // bound is lowered to 0.5.
  cfg.addParameter<double>("dlenMin", 0.5);
  auto const out = runVertexTables(cfg, {in});
  EXPECT_EQ(columnOf<float>(out.at(0).sv, "pAngle"), std::vector<float>{reduced(std::numbers::pi, 10)});
}

// The event itself is valid, so the configuration is the only source of an error. An unknown
// accessor in a well-formed expression gives the same message as a syntax error.
TEST(VertexTableProducer, ConfigurationErrorsStopConstruction) {
  struct Case {
    std::string parameter, value, expected;
  };
  std::vector<Case> const cases = {
      {"svCut", "pt >", "Configuration: failed to parse \"pt >\""},
      {"goodPvCut", "ndof > 4 &&", "Configuration: failed to parse \"ndof > 4 &&\""},
      {"goodPvCut", "noSuchAccessor > 1", "Configuration: failed to parse \"noSuchAccessor > 1\""},
  };
  EventInput in;
  in.vertices = {vertex(0, 0, 0)};
  in.scores = {1};
  for (Case const& c : cases) {
    edm::ParameterSet cfg = vertexConfig();
    cfg.addParameter<std::string>(c.parameter, c.value);
    EXPECT_EQ(messageOf([&] { runVertexTables(cfg, {in}); }), c.expected) << c.parameter;
  }
  edm::ParameterSet missing = vertexConfig();
  missing.eraseParameter("storeCharge");
  // Looks just for the parameter's name, so the rest of the message may change freely.
  EXPECT_NE(messageOf([&] { runVertexTables(missing, {in}); }).find("storeCharge"), std::string::npos);
}

TEST(VertexTableProducer, BadInputEndsTheEvent) {
  EventInput wrongScores;
  wrongScores.vertices = {vertex(0, 0, 0)};
  // The secondary vertex is needed for its daughter: it gives the misdirected score map one entry.
  wrongScores.svs = {{{1, 1, 1}, {1, 1, 0, 2}, 1, {1}}};
  wrongScores.scoresForAnotherProduct = true;
  EXPECT_EQ(messageOf([&] { runVertexTables(vertexConfig(), {wrongScores}); }),
            "InvalidReference: ValueMap: no associated value for given product and index\n");

  EventInput noVertex;
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(messageOf([&] { runVertexTables(vertexConfig(), {noVertex}); }).rfind("LogicError: ", 0), 0u);
}

}  // namespace
