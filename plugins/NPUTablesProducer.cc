// Summarises the simulated pileup of each event in the singleton table
// "Pileup": true and in-time interaction counts, early and late out-of-time
// counts, the pileup vertex densities around the primary vertex and,
// optionally, the largest pT-hat of the in-time interactions.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/PileupSummaryInfo.h"
#include "physics/interface/Vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bins in |z| (cm) given by ascending edges: a value belongs to the first
// edge, among all but the last, that is not below it, and to the last edge
// when all those are below it. Bin k > 0 spans (edge k-1, edge k]; bin 0
// spans [0, edge 0], and folds into bin 1 when edge 0 is 0.
class AbsZBins {
public:
  // The size check comes first, so front() is read only when an edge exists. Together the three
  // checks leave edges_ non-negative and strictly ascending, which binOf needs for its binary
  // search and width for a positive result. An empty list, the default of "zbins", is refused
  // here, while the module is being constructed.
  explicit AbsZBins(std::vector<double> edges) : edges_(std::move(edges)) {
    if (edges_.size() < 2)
      throw edm::Exception(edm::errors::Configuration)
          << "zbins needs at least two |z| edges for the generator-level pileup density, got " << edges_.size();
    if (edges_.front() < 0)
      throw edm::Exception(edm::errors::Configuration)
          << "zbins are |z| edges and start at 0 or above, not at " << edges_.front();
    // Written as a negated "greater than" so that a NaN edge fails too. Equal neighbours such as
    // 1, 1 also fail, since they would make a bin of width 0.
    for (std::size_t i = 1; i < edges_.size(); ++i)
      if (!(edges_[i] > edges_[i - 1]))
        throw edm::Exception(edm::errors::Configuration)
            << "zbins must be strictly ascending: edge " << i << " (" << edges_[i] << ") follows " << edges_[i - 1];
  }

  // The search leaves out the last edge, so "not found" yields the last index and every value gets
  // a valid bin. With edges 0, 1, 2 the values 0.5 and 1 give bin 1, and 7 gives bin 2.
  std::size_t binOf(double absZ) const {
    auto const bin =
        static_cast<std::size_t>(std::lower_bound(edges_.begin(), edges_.end() - 1, absZ) - edges_.begin());
    // With a first edge of 0, bin 0 would hold just the value 0 and have width 0; sending it to
    // bin 1 keeps fillNPUObjectTable from dividing by 0.
    return (bin == 0 && edges_.front() == 0) ? 1 : bin;
  }

  double width(std::size_t bin) const { return bin == 0 ? edges_.front() : edges_[bin] - edges_[bin - 1]; }

private:
  std::vector<double> edges_;
};

}  // namespace

// A global module may run produce for several events at once, and produce is const: the members
// are set in the constructor and only read afterwards, while per-event values live in locals.
class NPUTablesProducer : public edm::global::EDProducer<> {
public:
  explicit NPUTablesProducer(edm::ParameterSet const& pset)
      : npuToken_(consumes<std::vector<PileupSummaryInfo>>(pset.getParameter<edm::InputTag>("src"))),
        pvTag_(pset.getParameter<edm::InputTag>("pvsrc")),
        pvToken_(consumes<std::vector<reco::Vertex>>(pvTag_)),
        zbins_(pset.getParameter<std::vector<double>>("zbins")),
        savePtHatMax_(pset.getParameter<bool>("savePtHatMax")) {
    produces<pellix::FlatTable>();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src", edm::InputTag("slimmedAddPileupInfo"))
        ->setComment("tag for the PU information (vector<PileupSummaryInfo>)");
    desc.add<edm::InputTag>("pvsrc", edm::InputTag("offlineSlimmedPrimaryVertices"))->setComment("tag for the PVs");
    desc.add<std::vector<double>>("zbins", {})
        ->setComment("Z bins to compute the generator-level number of PU vertices per mm");
    desc.add<bool>("savePtHatMax", false)->setComment("Store maximum pt-hat of PU");
    descriptions.add("puTable", desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    auto table = std::make_unique<pellix::FlatTable>(1, "Pileup", true);
    std::vector<reco::Vertex> const& vertices = event.get(pvToken_);
    // Tested before the pileup is fetched, so an event without vertices throws whether or not it
    // has pileup information.
    if (vertices.empty())
      throw vorn::Exception("LogicError")
          << "vertex collection " << pvTag_ << " is empty: no reference vertex for the pileup densities";
    double const refZ = vertices.front().z();
    edm::Handle<std::vector<PileupSummaryInfo>> pileup;
    event.getByToken(npuToken_, pileup);
    // When the pileup collection is missing, the table is still put, with its one row and no
    // columns.
    if (pileup.isValid()) fillNPUObjectTable(*pileup, *table, refZ);
    event.put(std::move(table));
  }

  void fillNPUObjectTable(std::vector<PileupSummaryInfo> const& pileup, pellix::FlatTable& table, double refZ) const {
    std::size_t const zbin = zbins_.binOf(std::abs(refZ));
    // With edges 0, 1, 2 and refZ = -1.5 the bin is 2, which is 1 cm wide; counting both signs of
    // z makes 2 cm, so 20 mm.
    double const binWidthMm = 20 * zbins_.width(zbin);  // both signs of z, cm -> mm

    std::uint32_t nTrueInt = 0;
    int nPU = 0;
    double pudensity = 0, gpudensity = 0;
    float pthatmax = 0;
    std::size_t inTime = 0;
    for (std::size_t i = 0; i < pileup.size(); ++i) {
      PileupSummaryInfo const& bx = pileup[i];
      if (bx.getBunchCrossing() != 0) continue;
      nTrueInt = truncatedTrueMean(bx.getTrueNumInteractions());
      nPU = bx.getPU_NumInteractions();
      for (float const z : bx.getPU_zpositions()) {
        if (std::abs(static_cast<double>(z) - refZ) < 0.1) pudensity += 1;
        // Bins are compared on |z|, so with the reference at -1.5 a vertex at +1.5 counts as well,
        // which is why the width is doubled above.
        if (zbins_.binOf(std::abs(static_cast<double>(z))) == zbin) gpudensity += 1;
      }
      // The division waits until all positions are counted: 8 vertices in a bin of 20 mm give 0.4.
      gpudensity /= binWidthMm;
      auto const& ptHats = bx.getPU_pT_hats();
      // max_element returns the end iterator for an empty list, which must not be dereferenced;
      // pthatmax then stays 0.
      if (savePtHatMax_ && !ptHats.empty()) pthatmax = *std::max_element(ptHats.begin(), ptHats.end());
      inTime = i;
    }
    std::int64_t sumEOOT = 0, sumLOOT = 0;
    // Early and late are told apart by position, not by crossing number, so the entries must be
    // ordered by bunch crossing. For crossings -1, 0, 1 inTime is 1, entry 0 is early and entry 2
    // is late.
    for (std::size_t i = 0; i < pileup.size(); ++i) {
      if (i < inTime) sumEOOT += pileup[i].getPU_NumInteractions();
      if (i > inTime) sumLOOT += pileup[i].getPU_NumInteractions();
    }

    table.addColumnValue<float>(
        "nTrueInt", nTrueInt,
        "the true mean number of the poisson distribution for this event from which the number of interactions each "
        "bunch crossing has been sampled");
    table.addColumnValue<std::int32_t>(
        "nPU", nPU,
        "the number of pileup interactions that have been added to the event in the current bunch crossing");
    table.addColumnValue<std::int32_t>("sumEOOT", static_cast<std::int32_t>(sumEOOT),
                                       "number of early out of time pileup");
    table.addColumnValue<std::int32_t>("sumLOOT", static_cast<std::int32_t>(sumLOOT),
                                       "number of late out of time pileup");
    table.addColumnValue<float>("pudensity", pudensity, "PU vertices / mm");
    table.addColumnValue<float>("gpudensity", gpudensity, "Generator-level PU vertices / mm");
    // Whether this column exists depends on the option, not on whether any pT-hat was found.
    if (savePtHatMax_) table.addColumnValue<float>("pthatmax", pthatmax, "Maximum pt-hat");
  }

private:
  // The true mean truncated to a whole number; a value no unsigned 32-bit
  // count holds is refused rather than converted with an undefined result.
  static std::uint32_t truncatedTrueMean(float trueMean) {
    // NaN fails the first comparison and is refused. Values between -1 and 0 truncate to 0, 23.7
    // becomes 23, and 4294967296 (2^32) is the first value too large for the result type.
    if (!(trueMean > -1.0f && static_cast<double>(trueMean) < 4294967296.0))
      throw vorn::Exception("LogicError")
          << "true mean number of pileup interactions " << trueMean << " is not a count";
    return static_cast<std::uint32_t>(trueMean);
  }

  edm::EDGetTokenT<std::vector<PileupSummaryInfo>> npuToken_;
  // Must stay declared before pvToken_, whose initializer reads it: members are initialized in
  // declaration order.
  edm::InputTag pvTag_;
  edm::EDGetTokenT<std::vector<reco::Vertex>> pvToken_;
  AbsZBins zbins_;
  bool savePtHatMax_;
};

DEFINE_FWK_MODULE(NPUTablesProducer);
