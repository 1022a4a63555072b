// NPUTablesProducer on hand-made pileup summaries and vertices: in-time and
// out-of-time counts, the two densities and their |z| bins, pT-hat, absent
// inputs, and configurations it refuses.
#include "TableCells.h"
#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/Exception.h"
#include "physics/interface/PileupSummaryInfo.h"
#include "physics/interface/Vertex.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using pellix::FlatTable;
using pellix::test::cellOf;
using pellix::test::columnNames;
using Pileup = std::vector<PileupSummaryInfo>;

// Three bins, each 0.5 cm wide. The expected generator densities below are worked out from this
// width, so changing an edge changes them too.
const std::vector<double> kBins = {0, 0.5, 1.0, 1.5};

// Filled by position in the tests: {kBins, true} also asks for pthatmax, while {c.zbins} leaves it
// off.
struct Config {
  std::vector<double> zbins = kBins;
  bool savePtHatMax = false;
};

// An unset pileup means that no collection is put at all, which is a different case from an empty
// one. Tests that give only the pileup get a reference vertex at z = 0.
struct Input {
  std::optional<Pileup> pileup;
  std::optional<double> refZ = 0;  // z of the single vertex; nullopt: no vertex collection
};

// An entry for bunch crossing 0. The count n is independent of the length of z: nPU comes from n,
// the densities from the positions, so a test of one can leave the other arbitrary.
PileupSummaryInfo inTime(int n, std::vector<float> z = {}, std::vector<float> ptHats = {}, float trueMean = 20) {
  return PileupSummaryInfo(0, n, trueMean, std::move(z), std::move(ptHats));
}

// Builds a new module for each call and runs it on one event. Exceptions from construction or from
// the run are not caught here, because the refusal tests expect them to reach throwsVorn.
FlatTable produceTable(Input const& input, Config const& c = {}) {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("pvsrc", edm::InputTag("in"));
  cfg.addParameter<std::vector<double>>("zbins", c.zbins);
  cfg.addParameter<bool>("savePtHatMax", c.savePtHatMax);
  pellix::test::ModuleHarness h("NPUTablesProducer", cfg);
  h.produces<Pileup>();
  h.produces<std::vector<reco::Vertex>>();
  auto table = h.reads<FlatTable>("");
  h.addEvent([&](edm::Event& in) {
    // Both products are declared above whether or not they are put, so an unset input reaches the
    // module as a declared product that this event lacks.
    if (input.pileup) in.put(std::make_unique<Pileup>(*input.pileup));
    if (input.refZ)
      in.put(std::make_unique<std::vector<reco::Vertex>>(
          1, reco::Vertex(reco::Vertex::Point(0.01, 0.02, *input.refZ), reco::Vertex::Error(), 10, 12)));
  });
  // The table is copied so that it can be used after the harness is gone. If the callback never
  // ran, the optional is still empty, and the throw below prevents dereferencing it.
  std::optional<FlatTable> out;
  h.run([&](std::size_t, edm::Event const& ev) { out = ev.get(table); });
  if (!out) throw std::logic_error("the producer ran on no event");
  return *out;
}

TEST(NPUTablesProducer, TableHasTheDocumentedColumns) {
  const FlatTable t = produceTable({Pileup{inTime(3)}}, {kBins, true});
  EXPECT_EQ(t.tableName(), "Pileup");
  EXPECT_TRUE(t.isSingleton());
  EXPECT_FALSE(t.isExtension());
  using Type = FlatTable::ColumnType;
  const std::vector<std::pair<Type, std::string>> expected = {
      {Type::Float32,
       "the true mean number of the poisson distribution for this event from which the number of interactions each "
       "bunch crossing has been sampled"},
      {Type::Int32,
       "the number of pileup interactions that have been added to the event in the current bunch crossing"},
      {Type::Int32, "number of early out of time pileup"},
      {Type::Int32, "number of late out of time pileup"},
      {Type::Float32, "PU vertices / mm"},
      {Type::Float32, "Generator-level PU vertices / mm"},
      {Type::Float32, "Maximum pt-hat"}};
  // This must be an ASSERT: the loop below reads seven columns by index, and a shorter table would
  // be read past its end.
  ASSERT_EQ(columnNames(t),
            (std::vector<std::string>{"nTrueInt", "nPU", "sumEOOT", "sumLOOT", "pudensity", "gpudensity", "pthatmax"}));
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.column(i).type, expected[i].first) << i;
    EXPECT_EQ(t.column(i).doc, expected[i].second) << i;
  }
  EXPECT_EQ(columnNames(produceTable({Pileup{inTime(3)}})).size(), 6u);  // no pthatmax unless asked for
}

TEST(NPUTablesProducer, SplitsInteractionsIntoInTimeEarlyAndLate) {
  // Early is the sum before the in-time entry, 3 + 4 = 7, and late the sum after it, 6. The mean
  // 35.7 is cut to 35, not rounded to 36.
  const FlatTable t =
      produceTable({Pileup{PileupSummaryInfo(-2, 3, 35.7f, {}, {}), PileupSummaryInfo(-1, 4, 35.7f, {}, {}),
                           PileupSummaryInfo(0, 5, 35.7f, {}, {}), PileupSummaryInfo(1, 6, 35.7f, {}, {})}});
  EXPECT_EQ(cellOf<std::int32_t>(t, "nPU"), 5);
  EXPECT_EQ(cellOf<std::int32_t>(t, "sumEOOT"), 7);
  EXPECT_EQ(cellOf<std::int32_t>(t, "sumLOOT"), 6);
  EXPECT_EQ(cellOf<float>(t, "nTrueInt"), 35.f);
}

// Without an in-time entry the in-time position stays 0: the first entry
// counts as neither early nor late.
TEST(NPUTablesProducer, WithoutInTimeEntryEverythingButTheLateSumIsZero) {
  // The first entry has a mean, a position at the reference vertex and a pT-hat, so reading any of
  // them would give a nonzero column. The late sum takes the entries after position 0: 4 + 5 = 9.
  const FlatTable t = produceTable({Pileup{PileupSummaryInfo(-1, 3, 20, {0.f}, {5}),
                                           PileupSummaryInfo(1, 4, 20, {}, {}), PileupSummaryInfo(2, 5, 20, {}, {})}},
                                   {kBins, true});
  EXPECT_EQ(cellOf<std::int32_t>(t, "sumEOOT"), 0);
  EXPECT_EQ(cellOf<std::int32_t>(t, "sumLOOT"), 9);
  for (char const* column : {"nTrueInt", "pudensity", "gpudensity", "pthatmax"})
    EXPECT_EQ(cellOf<float>(t, column), 0.f) << column;
  EXPECT_EQ(cellOf<std::int32_t>(t, "nPU"), 0);
}

TEST(NPUTablesProducer, EmptyCollectionGivesZeros) {
  // An empty collection still gives all seven columns, whereas an absent one gives none.
  const FlatTable t = produceTable({Pileup{}}, {kBins, true});
  ASSERT_EQ(t.columnCount(), 7u);
  for (char const* column : {"nTrueInt", "pudensity", "gpudensity", "pthatmax"})
    EXPECT_EQ(cellOf<float>(t, column), 0.f) << column;
  for (char const* column : {"nPU", "sumEOOT", "sumLOOT"}) EXPECT_EQ(cellOf<std::int32_t>(t, column), 0) << column;
}

// pudensity counts in-time vertices strictly closer than 1 mm to the
// reference vertex.
TEST(NPUTablesProducer, PileupDensityCountsVerticesWithinOneMillimetre) {
  const FlatTable t = produceTable({Pileup{inTime(5, {0.f, 0.19f, -0.001f, 0.000001f, 0.1f})}, 0.1});
  // 0 lies exactly 0.1 away and -0.001 just beyond; 0.19, 0.000001 and 0.1
  // (as floats) are closer.
  EXPECT_EQ(cellOf<float>(t, "pudensity"), 3.f);
}

// Bins 0, 0.5, 1.0, 1.5 cm: refZ 0.7 lies in the bin ending at 1.0, 0.5 cm
// wide, so the count is divided by 20 * 0.5.
TEST(NPUTablesProducer, GeneratorDensityCountsTheReferenceBin) {
  struct Case {
    char const* what;
    double refZ;
    std::vector<float> z;
    float gpudensity;
  };
  // In the first case |z| of 0.8, 0.6 and 1.0 fall in the bin from 0.5 to 1.0, which includes its
  // upper edge: 3 / (20 * 0.5) = 0.3. In the third the last bin has no upper limit, so 1.2, 2.0
  // and 50 count and 0.9 does not, but the divisor still uses the width 1.5 - 1.0. In the fourth
  // 0.5 lies in the first bin, with 0.25 but without 0.6.
  const std::vector<Case> cases = {
      {"same |z| bin on either side", 0.7, {-0.8f, 0.6f, 1.2f, 0.3f, -1.0f}, 3 / 10.f},
      {"no vertex in the bin still divides", 0.7, {}, 0},
      {"beyond the last-but-one edge is the last bin", -1.3, {1.2f, 2.0f, -50.f, 0.9f}, 3 / 10.f},
      {"exactly on an edge belongs to the bin it ends", 0.5, {0.5f, 0.25f, 0.6f}, 2 / 10.f},
  };
  for (Case const& c : cases) {
    const FlatTable t = produceTable({Pileup{inTime(static_cast<int>(c.z.size()), c.z)}, c.refZ});
    EXPECT_FLOAT_EQ(cellOf<float>(t, "gpudensity"), c.gpudensity) << c.what;
  }
}

// |z| at or below the first edge: the bin from 0 to it, or, when the edges
// start at 0, the first bin.
TEST(NPUTablesProducer, ReferenceBelowTheFirstEdge) {
  const FlatTable fromZero = produceTable({Pileup{inTime(3, {0.f, 0.3f, 0.6f})}, 0.0});
  EXPECT_FLOAT_EQ(cellOf<float>(fromZero, "gpudensity"), 2 / 10.f);
  // The reference 0.1 is below the first edge 0.25, so the bin runs from 0 to 0.25. |z| of 0.1 and
  // 0.2 count and 0.3 does not: 2 / (20 * 0.25) = 0.4.
  const FlatTable raised = produceTable({Pileup{inTime(3, {0.1f, -0.2f, 0.3f})}, 0.1}, {{0.25, 1.0, 2.0}});
  EXPECT_FLOAT_EQ(cellOf<float>(raised, "gpudensity"), 2 / 5.f);
}

TEST(NPUTablesProducer, PtHatMaxOfTheInTimeEntry) {
  // The early entry has the larger values 90 and 95, so 40.25 shows that only the in-time entry is
  // searched. An in-time entry without pT-hats gives 0.
  const Pileup pileup{PileupSummaryInfo(-1, 2, 20, {}, {90, 95}), inTime(3, {}, {12.5f, 40.25f, 7})};
  EXPECT_EQ(cellOf<float>(produceTable({pileup}, {kBins, true}), "pthatmax"), 40.25f);
  EXPECT_EQ(cellOf<float>(produceTable({Pileup{inTime(3, {}, {})}}, {kBins, true}), "pthatmax"), 0.f);
}

TEST(NPUTablesProducer, AbsentPileupGivesATableWithoutColumns) {
  // Absent pileup is no error, unlike an absent vertex collection: the table keeps its name and
  // its single row.
  const FlatTable t = produceTable({std::nullopt});
  EXPECT_EQ(t.tableName(), "Pileup");
  EXPECT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.columnCount(), 0u);
}

TEST(NPUTablesProducer, NeedsAReferenceVertex) {
  EXPECT_TRUE(pellix::test::throwsVorn([] { produceTable({Pileup{inTime(1)}, std::nullopt}); }, "ProductNotFound"));

  // Input can leave the vertex collection out but cannot make it empty, so this case sets up its
  // own harness. The pileup is empty as well, which shows that the vertex is required even when
  // there is nothing to count.
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("pvsrc", edm::InputTag("in"));
  cfg.addParameter<std::vector<double>>("zbins", kBins);
  pellix::test::ModuleHarness h("NPUTablesProducer", cfg);
  h.produces<Pileup>();
  h.produces<std::vector<reco::Vertex>>();
  h.addEvent([](edm::Event& in) {
    in.put(std::make_unique<Pileup>());
    in.put(std::make_unique<std::vector<reco::Vertex>>());
  });
  EXPECT_TRUE(pellix::test::throwsVorn([&] { h.run([](std::size_t, const edm::Event&) {}); }, "LogicError",
                                       "vertex collection in is empty: no reference vertex for the pileup densities"));
}

TEST(NPUTablesProducer, RefusesUnusableZBins) {
  struct Case {
    std::vector<double> zbins;
    char const* message;
  };
  // Edges are numbered from 0 in the message, so edge 2 of {0, 1, 1, 2} is the second 1. A
  // repeated edge would make a bin of width 0, and the generator density divides by the width.
  const std::vector<Case> cases = {
      {{}, "zbins needs at least two |z| edges for the generator-level pileup density, got 0"},
      {{1.0}, "zbins needs at least two |z| edges for the generator-level pileup density, got 1"},
      {{-1, 0, 1}, "zbins are |z| edges and start at 0 or above, not at -1"},
      {{0, 1, 1, 2}, "zbins must be strictly ascending: edge 2 (1) follows 1"},
  };
  for (Case const& c : cases)
    EXPECT_TRUE(pellix::test::throwsVorn([&] { produceTable({Pileup{}}, {c.zbins}); }, "Configuration", c.message));
}

TEST(NPUTablesProducer, RefusesATrueMeanThatIsNoCount) {
  // Only the mean is negative here; the interaction count stays 1, so the refusal comes from the
  // mean alone.
  EXPECT_TRUE(pellix::test::throwsVorn([] { produceTable({Pileup{inTime(1, {}, {}, -3.f)}}); }, "LogicError",
                                       "true mean number of pileup interactions -3 is not a count"));
}

}  // namespace
