// LHETablesProducer on hand-made Les Houches records: parton counts, HT
// sums, the boson pT's lepton pairing, the particle rows, tag fallback, a
// missing record, and records it must refuse.
#include "TableCells.h"
#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/MiniFloatConverter.h"
#include "framework/interface/Exception.h"
#include "physics/interface/LHEEventProduct.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using pellix::FlatTable;
using pellix::test::cellOf;
using pellix::test::columnNames;
using pellix::test::columnOf;

struct Particle {
  int id;
  int status;
  std::pair<int, int> mothers;
  double px, py, pz, e;
  double spin = 9;
};

LHEEventProduct record(std::vector<Particle> const& particles, double alphaS = 0.118, int npLO = 1, int npNLO = 2) {
  lhef::HEPEUP h;
  h.NUP = static_cast<int>(particles.size());
  h.AQCDUP = alphaS;
  for (Particle const& p : particles) {
    h.IDUP.push_back(p.id);
    h.ISTUP.push_back(p.status);
    h.MOTHUP.push_back(p.mothers);
    h.ICOLUP.push_back({0, 0});
    h.PUP.push_back({p.px, p.py, p.pz, p.e, 0});
    h.VTIMUP.push_back(0);
    h.SPINUP.push_back(p.spin);
  }
  return LHEEventProduct(std::move(h), npLO, npNLO);
}

// A particle of the given mass and momentum.
Particle massive(int id, int status, std::pair<int, int> mothers, double px, double py, double pz, double mass) {
  return {id, status, mothers, px, py, pz, std::sqrt(px * px + py * py + pz * pz + mass * mass)};
}
Particle beam(int id, double pz) { return {id, -1, {0, 0}, 0, 0, pz, std::abs(pz)}; }

struct Config {
  std::vector<edm::InputTag> lheInfo = {edm::InputTag("in")};
  int precision = -1;
  bool storeLHEParticles = true;
};

edm::ParameterSet parameters(Config const& c) {
  edm::ParameterSet cfg;
  cfg.addParameter<std::vector<edm::InputTag>>("lheInfo", c.lheInfo);
  cfg.addParameter<int>("precision", c.precision);
  cfg.addParameter<bool>("storeLHEParticles", c.storeLHEParticles);
  return cfg;
}

struct Tables {
  FlatTable lhe;
  std::optional<FlatTable> part;  // absent when not put
};

// Runs the producer on one event per entry (no record put for nullopt).
std::vector<Tables> produceTables(std::vector<std::optional<LHEEventProduct>> const& events, Config const& c = {}) {
  pellix::test::ModuleHarness h("LHETablesProducer", parameters(c));
  h.produces<LHEEventProduct>();
  auto lhe = h.reads<FlatTable>("LHE");
  auto part = h.reads<FlatTable>("LHEPart");
  for (auto const& e : events)
    h.addEvent([&](edm::Event& in) {
      if (e) in.put(std::make_unique<LHEEventProduct>(*e));
    });
  std::vector<Tables> out;
  h.run([&](std::size_t, edm::Event const& ev) {
    auto particles = ev.getHandle(part);
    out.push_back({ev.get(lhe), particles.isValid() ? std::optional<FlatTable>(*particles) : std::nullopt});
  });
  return out;
}

Tables produceOne(LHEEventProduct const& r, Config const& c = {}) { return produceTables({r}, c).at(0); }

TEST(LHETablesProducer, TablesHaveTheDocumentedColumns) {
  const Tables t = produceOne(record({beam(2, 100), beam(-2, -50), massive(11, 1, {1, 2}, 10, 0, 5, 0)}));
  using Type = FlatTable::ColumnType;
  struct Expected {
    char const* name;
    Type type;
    char const* doc;
  };
  auto check = [](FlatTable const& table, std::vector<Expected> const& columns) {
    ASSERT_EQ(table.columnCount(), columns.size()) << table.tableName();
    for (std::uint32_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(table.column(i).name, columns[i].name);
      EXPECT_EQ(table.column(i).type, columns[i].type) << columns[i].name;
      EXPECT_EQ(table.column(i).doc, columns[i].doc);
    }
  };
  EXPECT_EQ(t.lhe.tableName(), "LHE");
  EXPECT_TRUE(t.lhe.isSingleton());
  EXPECT_FALSE(t.lhe.isExtension());
  EXPECT_EQ(t.lhe.rowCount(), 1u);
  check(t.lhe, {{"Njets", Type::UInt8, "Number of jets (partons) at LHE step"},
                {"Nb", Type::UInt8, "Number of b partons at LHE step"},
                {"Nc", Type::UInt8, "Number of c partons at LHE step"},
                {"Nuds", Type::UInt8, "Number of u,d,s partons at LHE step"},
                {"Nglu", Type::UInt8, "Number of gluon partons at LHE step"},
                {"HT", Type::Float32, "HT, scalar sum of parton pTs at LHE step"},
                {"HTIncoming", Type::Float32, "HT, scalar sum of parton pTs at LHE step, restricted to partons"},
                {"Vpt", Type::Float32, "pT of the W or Z boson at LHE step"},
                {"NpNLO", Type::UInt8, "number of partons at NLO"},
                {"NpLO", Type::UInt8, "number of partons at LO"},
                {"AlphaS", Type::Float32, "Per-event alphaS"}});
  ASSERT_TRUE(t.part);
  EXPECT_EQ(t.part->tableName(), "LHEPart");
  EXPECT_FALSE(t.part->isSingleton());
  EXPECT_FALSE(t.part->isExtension());
  check(*t.part, {{"pt", Type::Float32, "Pt of LHE particles"},
                  {"eta", Type::Float32, "Pseodorapidity of LHE particles"},
                  {"phi", Type::Float32, "Phi of LHE particles"},
                  {"mass", Type::Float32, "Mass of LHE particles"},
                  {"incomingpz", Type::Float32, "Pz of incoming LHE particles"},
                  {"pdgId", Type::Int32, "PDG ID of LHE particles"},
                  {"status", Type::Int32, "LHE particle status; -1:incoming, 1:outgoing"},
                  {"spin", Type::Int32, "Spin of LHE particles"},
                  {"genPartIdxMother", Type::Int32,
                   "row of the first mother (MOTHUP); for an intermediate mother, which has no row, that of its "
                   "nearest ancestor with one up the first mothers; -1 for none"}});
}

// q qbar -> Z -> e- e+: no partons, the boson pT from the lepton pair, and
// particle rows for the beams and the leptons but not the resonance.
TEST(LHETablesProducer, ResonanceDecayingToElectrons) {
  const Tables t =
      produceOne(record({beam(2, 100), beam(-2, -80), massive(23, 2, {1, 2}, 20, 25, 20, 91),
                         massive(11, 1, {3, 3}, 30, 10, 20, 0.5), massive(-11, 1, {3, 3}, -10, 15, 0, 0.5)},
                        0.1185, -1, 3));
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Njets"), 0);
  EXPECT_EQ(cellOf<float>(t.lhe, "HT"), 0.f);
  EXPECT_EQ(cellOf<float>(t.lhe, "HTIncoming"), 0.f);
  EXPECT_FLOAT_EQ(cellOf<float>(t.lhe, "Vpt"), static_cast<float>(std::hypot(20., 25.)));
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "NpLO"), 255);  // -1: not given by the generator
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "NpNLO"), 3);
  EXPECT_EQ(cellOf<float>(t.lhe, "AlphaS"), 0.1185f);

  ASSERT_TRUE(t.part);
  FlatTable const& p = *t.part;
  ASSERT_EQ(p.rowCount(), 4u);
  EXPECT_EQ(columnOf<std::int32_t>(p, "pdgId"), (std::vector<std::int32_t>{2, -2, 11, -11}));
  EXPECT_EQ(columnOf<std::int32_t>(p, "status"), (std::vector<std::int32_t>{-1, -1, 1, 1}));
  EXPECT_EQ(columnOf<float>(p, "incomingpz"), (std::vector<float>{100, -80, 0, 0}));
  for (char const* kinematic : {"pt", "eta", "phi", "mass"})
    for (std::size_t row : {0u, 1u}) EXPECT_EQ(cellOf<float>(p, kinematic, row), 0.f) << kinematic << row;
  EXPECT_FLOAT_EQ(cellOf<float>(p, "pt", 2), static_cast<float>(std::hypot(30., 10.)));
  EXPECT_FLOAT_EQ(cellOf<float>(p, "eta", 2), static_cast<float>(std::asinh(20 / std::hypot(30., 10.))));
  EXPECT_FLOAT_EQ(cellOf<float>(p, "phi", 2), static_cast<float>(std::atan2(10., 30.)));
  EXPECT_NEAR(cellOf<float>(p, "mass", 2), 0.5, 1e-4);
  EXPECT_FLOAT_EQ(cellOf<float>(p, "phi", 3), static_cast<float>(std::atan2(15., -10.)));
  EXPECT_EQ(cellOf<float>(p, "eta", 3), 0.f);
  // The leptons' mother, the Z, has no row: the first incoming quark's.
  EXPECT_EQ(columnOf<std::int32_t>(p, "genPartIdxMother"), (std::vector<std::int32_t>{-1, -1, 0, 0}));
}

// Mother rows from MOTHUP: the first mother's row, through intermediate
// mothers up to one with a row, -1 for none or a loop of intermediates.
TEST(LHETablesProducer, MotherRowsFollowTheFirstMothers) {
  const Tables t = produceOne(record({
      beam(21, 100),                         // 1: row 0
      beam(2, -80),                          // 2: row 1
      massive(6, 2, {2, 1}, 10, 0, 5, 173),  // 3: the top, without a row
      massive(24, 2, {3, 0}, 10, 0, 5, 80),  // 4: a W from the top, without a row
      massive(5, 1, {3, 0}, 1, 0, 5, 4.7),   // 5: a b from the top: the top's mother, row 1
      massive(-11, 1, {4, 4}, 1, 1, 1, 0),   // 6: an e+ from the W: up to row 1 too
      massive(2, 1, {0, 1}, 3, 0, 0, 0),     // 7: the first mother in the second entry: row 0
      massive(23, 2, {9, 0}, 0, 0, 0, 91),   // 8 and 9: intermediates, each the other's mother
      massive(23, 2, {8, 0}, 0, 0, 0, 91), massive(13, 1, {8, 0}, 2, 0, 0, 0.1),  // 10: from the loop: none
      massive(21, 1, {0, 0}, 0, 3, 0, 0),                                         // 11: no mother
  }));
  ASSERT_TRUE(t.part);
  EXPECT_EQ(columnOf<std::int32_t>(*t.part, "genPartIdxMother"), (std::vector<std::int32_t>{-1, -1, 1, 1, 0, -1, -1}));
}

TEST(LHETablesProducer, CountsOutgoingPartonsByFlavourAndSumsTheirPt) {
  const Tables t = produceOne(record({
      beam(21, 500),                        // 1
      beam(21, -400),                       // 2
      {6, 1, {1, 2}, 50, 0, 10, 200},       // top: a jet, no flavour count; pT 50
      {21, 1, {1, 2}, 0, 30, 0, 30},        // gluon from the beams; pT 30
      massive(24, 2, {1, 2}, 0, 0, 0, 80),  // 5: W resonance
      {5, 1, {5, 5}, 3, 4, 0, 10},          // b from the W; pT 5, HT only
      {3, 1, {0, 0}, 6, 8, 0, 10},          // mother 0 reads position 0, a beam; pT 10
      {4, 1, {5, 5}, 0, 7, 0, 7},           // c; pT 7, HT only
      {-1, 1, {5, 5}, 1, 0, 0, 1},          // d bar; pT 1, HT only
      {21, 1, {5, 5}, 0, -2, 0, 2},         // gluon from the resonance; pT 2, HT only
      {2, 2, {1, 2}, 100, 0, 0, 100},       // intermediate quark: not a jet
  }));
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Njets"), 7);
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Nb"), 1);
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Nc"), 1);
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Nuds"), 2);
  EXPECT_EQ(cellOf<std::uint8_t>(t.lhe, "Nglu"), 2);
  EXPECT_FLOAT_EQ(cellOf<float>(t.lhe, "HT"), 105);
  EXPECT_FLOAT_EQ(cellOf<float>(t.lhe, "HTIncoming"), 90);
  ASSERT_TRUE(t.part);
  EXPECT_EQ(columnOf<std::int32_t>(t.part.value(), "pdgId"),
            (std::vector<std::int32_t>{21, 21, 6, 21, 5, 3, 4, -1, 21}));
}

// The boson pT takes the last charged lepton and neutrino of each sign of
// PDG code, pairs them in a fixed order of preference, and without a pair
// falls back to twice the pT of the record's first particle.
TEST(LHETablesProducer, BosonPtPairsTheLeptons) {
  const Particle ePlus{-11, 1, {1, 2}, 1, 2, 0, 3};
  const Particle eMinus{11, 1, {1, 2}, 10, 20, 0, 30};
  const Particle laterMuMinus{13, 1, {1, 2}, 100, 200, 0, 300};
  const Particle nu{12, 1, {1, 2}, 1000, 2000, 0, 3000};
  const Particle nuBar{-12, 1, {1, 2}, 10000, 20000, 0, 30000};
  const Particle incomingElectron{11, -1, {0, 0}, 0, 0, 50, 50};
  struct Case {
    char const* what;
    std::vector<Particle> particles;
    double vpt;
  };
  const std::vector<Case> cases = {
      {"charged pair before neutrinos", {beam(2, 10), eMinus, ePlus, nu, nuBar}, std::hypot(11, 22)},
      {"later lepton of the same sign wins", {beam(2, 10), eMinus, ePlus, laterMuMinus}, std::hypot(101, 202)},
      {"positive charged lepton with negative neutrino", {beam(2, 10), nu, eMinus, nuBar}, std::hypot(10010, 20020)},
      {"positive neutrino with negative charged lepton", {beam(2, 10), nu, ePlus}, std::hypot(1001, 2002)},
      {"two neutrinos", {beam(2, 10), nu, nuBar}, std::hypot(11000, 22000)},
      {"incoming leptons count too", {incomingElectron, ePlus}, std::hypot(1, 2)},
      {"no pair, beam first", {beam(2, 10), eMinus}, 0},
      {"no pair, outgoing first", {eMinus, nu}, 2 * std::hypot(10, 20)},
  };
  for (Case const& c : cases) {
    const Tables t = produceOne(record(c.particles));
    EXPECT_FLOAT_EQ(cellOf<float>(t.lhe, "Vpt"), static_cast<float>(c.vpt)) << c.what;
  }
}

TEST(LHETablesProducer, SpinIsTruncatedAndSpaceLikeMassIsNegative) {
  const Tables t = produceOne(record({
      {2, -1, {0, 0}, 0, 0, 10, 10, -0.9},
      {21, -1, {0, 0}, 0, 0, -10, 10, 1.7},
      {21, 1, {1, 2}, 3, 4, 0, 4.9, -1.5},  // E < |p|: mass -sqrt(25 - 24.01)
      {21, 1, {1, 2}, 0, 0, 12, 13, 9},     // along the beam axis
  }));
  ASSERT_TRUE(t.part);
  EXPECT_EQ(columnOf<std::int32_t>(*t.part, "spin"), (std::vector<std::int32_t>{0, 1, -1, 9}));
  EXPECT_FLOAT_EQ(cellOf<float>(*t.part, "mass", 2), static_cast<float>(-std::sqrt(25 - 4.9 * 4.9)));
  EXPECT_FLOAT_EQ(cellOf<float>(*t.part, "mass", 3), 5);
  EXPECT_EQ(cellOf<float>(*t.part, "pt", 3), 0.f);
  EXPECT_GT(cellOf<float>(*t.part, "eta", 3), 1e10f);
}

TEST(LHETablesProducer, PrecisionRoundsTheParticleFloatsOnly) {
  const LHEEventProduct r = record({beam(2, 123.456789), {21, 1, {1, 2}, 12.3456789, 0.987654321, 45.678901, 60}});
  const Tables full = produceOne(r);
  Config coarse;
  coarse.precision = 8;
  const Tables rounded = produceOne(r, coarse);
  const pellix::MiniFloatConverter::ReduceMantissaToNbitsRounding reduce(8);
  ASSERT_TRUE(full.part && rounded.part);
  for (char const* column : {"pt", "eta", "phi", "mass", "incomingpz"})
    for (std::size_t row : {0u, 1u}) {
      float const value = cellOf<float>(*full.part, column, row);
      EXPECT_EQ(cellOf<float>(*rounded.part, column, row), reduce(value)) << column << row;
    }
  EXPECT_NE(cellOf<float>(*rounded.part, "pt", 1), cellOf<float>(*full.part, "pt", 1));
  // The event table keeps full precision.
  EXPECT_EQ(cellOf<float>(rounded.lhe, "HT"), cellOf<float>(full.lhe, "HT"));
  EXPECT_EQ(cellOf<float>(rounded.lhe, "HT"), static_cast<float>(std::hypot(12.3456789, 0.987654321)));
}

TEST(LHETablesProducer, WithoutParticleTableOnlyTheEventTableIsPut) {
  Config c;
  c.storeLHEParticles = false;
  auto const events = produceTables({record({beam(2, 10), {21, 1, {1, 2}, 3, 4, 0, 5}}), std::nullopt}, c);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].part);
  EXPECT_EQ(cellOf<std::uint8_t>(events[0].lhe, "Nglu"), 1);
  EXPECT_FALSE(events[1].part);
  EXPECT_EQ(events[1].lhe.columnCount(), 0u);
}

// Without a record the event table has no columns and the particle table is
// a one-row singleton without columns; a record without particles gives
// zero counts and rows.
TEST(LHETablesProducer, MissingAndEmptyRecords) {
  auto const events = produceTables({std::nullopt, record({}, 0.12, 0, 0)});
  ASSERT_EQ(events.size(), 2u);
  Tables const& missing = events[0];
  EXPECT_EQ(missing.lhe.tableName(), "LHE");
  EXPECT_EQ(missing.lhe.columnCount(), 0u);
  ASSERT_TRUE(missing.part);
  EXPECT_EQ(missing.part->tableName(), "LHEPart");
  EXPECT_TRUE(missing.part->isSingleton());
  EXPECT_EQ(missing.part->rowCount(), 1u);
  EXPECT_EQ(missing.part->columnCount(), 0u);

  Tables const& empty = events[1];
  EXPECT_EQ(empty.lhe.columnCount(), 11u);
  EXPECT_EQ(cellOf<std::uint8_t>(empty.lhe, "Njets"), 0);
  EXPECT_EQ(cellOf<float>(empty.lhe, "Vpt"), 0.f);
  EXPECT_FLOAT_EQ(cellOf<float>(empty.lhe, "AlphaS"), 0.12f);
  ASSERT_TRUE(empty.part);
  EXPECT_EQ(empty.part->rowCount(), 0u);
  EXPECT_EQ(empty.part->columnCount(), 9u);
}

// Tags are tried in order; the first present product is used.
TEST(LHETablesProducer, UsesTheFirstConfiguredRecordPresent) {
  Config c;
  c.lheInfo = {edm::InputTag("externalLHEProducer"), edm::InputTag("in", "second"), edm::InputTag("in", "third")};
  pellix::test::ModuleHarness h("LHETablesProducer", parameters(c));
  h.produces<LHEEventProduct>("second");
  h.produces<LHEEventProduct>("third");
  auto lhe = h.reads<FlatTable>("LHE");
  h.addEvent([](edm::Event& in) {
    in.put(std::make_unique<LHEEventProduct>(record({beam(2, 1)}, 0.2)), "second");
    in.put(std::make_unique<LHEEventProduct>(record({beam(2, 1)}, 0.3)), "third");
  });
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<LHEEventProduct>(record({beam(2, 1)}, 0.3)), "third"); });
  std::vector<float> alphaS;
  h.run([&](std::size_t, edm::Event const& ev) { alphaS.push_back(cellOf<float>(ev.get(lhe), "AlphaS")); });
  EXPECT_EQ(alphaS, (std::vector<float>{0.2f, 0.3f}));
}

TEST(LHETablesProducer, RefusesRecordsItCannotRead) {
  lhef::HEPEUP shortArrays = record({beam(2, 1), beam(-2, -1)}).hepeup();
  shortArrays.SPINUP.pop_back();
  struct Case {
    char const* what;
    LHEEventProduct product;
    char const* message;
  };
  const std::vector<Case> cases = {
      {"mother beyond the record", record({beam(2, 1), {21, 1, {1, 3}, 1, 0, 0, 1}}),
       "LHE particle 1 has mother positions 1 3 beyond the 2 particles of the record"},
      {"per-particle arrays shorter than PUP", LHEEventProduct(shortArrays),
       "LHE record with 2 momenta has only 2 IDUP, 2 ISTUP, 2 MOTHUP and 1 SPINUP entries"},
      {"spin no int holds", record({{21, 1, {0, 0}, 1, 0, 0, 1, std::numeric_limits<double>::quiet_NaN()}}),
       "LHE particle 0 has SPINUP nan, which is not a spin value"},
  };
  for (Case const& c : cases)
    EXPECT_TRUE(pellix::test::throwsVorn([&] { produceOne(c.product); }, "LogicError", c.message)) << c.what;
}

TEST(LHETablesProducer, RefusesMoreMantissaBitsThanAFloatHas) {
  Config c;
  c.precision = 24;
  EXPECT_TRUE(pellix::test::throwsVorn([&] { produceOne(record({beam(2, 1)}), c); }, "Configuration",
                                       "precision 24 is above the 23 mantissa bits of a float (-1 keeps them all)"));
}

}  // namespace
