// Summarises the primary and secondary vertices of an event: a one-row table
// for the main (first) primary vertex with the vertex counts, the z of up to
// three further primary vertices, and one row per selected secondary vertex
// with its decay lengths, their significances and the pointing angle. The
// selected secondary vertices are also put as a reference list, so that later
// modules can refer to the same objects.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/PtrVector.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/CompositePtrCandidate.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/Vertex.h"
#include "physics/interface/VertexDistance.h"
#include "physics/interface/VertexState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// produce requires at least one primary vertex and treats the first as the main one throughout: it
// fills the one-row table and is the reference point for all decay lengths and angles.
class VertexTableProducer : public edm::stream::EDProducer<> {
public:
  explicit VertexTableProducer(edm::ParameterSet const& params);

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.setUnknown();
    // Listed for --describe only: nothing is checked or defaulted.
    desc.add<edm::InputTag>("pvSrc")->setComment("the vertex collection and, under the same tag, the score map");
    desc.add<edm::InputTag>("svSrc")->setComment("the secondary-vertex candidates");
    desc.add<std::string>("svCut")->setComment(
        "selection expression evaluated on each secondary vertex as a reco::Candidate");
    desc.add<std::string>("goodPvCut")
        ->setComment(
            "selection expression evaluated on each reco::Vertex; its text also ends the doc string of npvsGood");
    desc.add<std::string>("pvName")->setComment(
        "name of the main-vertex table; the other-vertex table is named \"Other\" + pvName");
    desc.add<std::string>("svName")->setComment("name of the secondary-vertex table");
    desc.add<std::string>("svDoc")->setComment("read and kept; no product carries it");
    desc.add<double>("dlenMin")->setComment("lower bound on the 3D decay length, exclusive");
    desc.add<double>("dlenSigMin")->setComment("lower bound on the 3D decay-length significance, exclusive");
    desc.add<bool>("storeCharge")->setComment("whether the charge column is added");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const& setup) override;

private:
  using Candidate = reco::VertexCompositePtrCandidate;

  std::unique_ptr<pellix::FlatTable> mainVertexTable(reco::VertexCollection const& vertices,
                                                     edm::Handle<reco::VertexCollection> const& handle,
                                                     edm::ValueMap<float> const& scores) const;
  std::unique_ptr<pellix::FlatTable> otherVertexTable(reco::VertexCollection const& vertices) const;

  edm::EDGetTokenT<reco::VertexCollection> pvs_;
  // Read under the same input tag as pvs_; the two products are told apart by their type.
  edm::EDGetTokenT<edm::ValueMap<float>> pvScores_;
  edm::EDGetTokenT<edm::View<Candidate>> svs_;
  // Evaluated through the reco::Candidate base, so its expression can use only what that type
  // offers, whereas goodPvCut_ works on reco::Vertex.
  StringCutObjectSelector<reco::Candidate> svCut_;
  StringCutObjectSelector<reco::Vertex> goodPvCut_;
  std::string npvsGoodDoc_;  // ends with the text of goodPvCut
  std::string pvName_;
  std::string svName_;
  // Read with the rest of the configuration; no product carries it.
  [[maybe_unused]] std::string svDoc_;
  // Both limits are compared in double and are exclusive: with dlenMin at 0, a vertex at distance
  // exactly 0 is dropped.
  double dlenMin_;
  double dlenSigMin_;
  bool storeCharge_;
};

VertexTableProducer::VertexTableProducer(edm::ParameterSet const& params)
    : pvs_(consumes<reco::VertexCollection>(params.getParameter<edm::InputTag>("pvSrc"))),
      pvScores_(consumes<edm::ValueMap<float>>(params.getParameter<edm::InputTag>("pvSrc"))),
      svs_(consumes<edm::View<Candidate>>(params.getParameter<edm::InputTag>("svSrc"))),
      svCut_(params.getParameter<std::string>("svCut"), true),
      goodPvCut_(params.getParameter<std::string>("goodPvCut"), true),
      npvsGoodDoc_("number of good reconstructed primary vertices. selection:" +
                   params.getParameter<std::string>("goodPvCut")),
      pvName_(params.getParameter<std::string>("pvName")),
      svName_(params.getParameter<std::string>("svName")),
      svDoc_(params.getParameter<std::string>("svDoc")),
      dlenMin_(params.getParameter<double>("dlenMin")),
      dlenSigMin_(params.getParameter<double>("dlenSigMin")),
      storeCharge_(params.getParameter<bool>("storeCharge")) {
  // The labels here have to agree with those used in the put calls at the end of produce; the
  // reference list has none.
  produces<pellix::FlatTable>("pv");
  produces<pellix::FlatTable>("otherPVs");
  produces<pellix::FlatTable>("svs");
  produces<edm::PtrVector<reco::Candidate>>();
}

// Needs a non-empty collection, which produce checks before calling. The handle is passed along
// with the vertices because its product id is the key to the scores.
std::unique_ptr<pellix::FlatTable> VertexTableProducer::mainVertexTable(
    reco::VertexCollection const& vertices, edm::Handle<reco::VertexCollection> const& handle,
    edm::ValueMap<float> const& scores) const {
  using Type = pellix::FlatTable::ColumnType;
  reco::Vertex const& pv = vertices.front();
  auto table = std::make_unique<pellix::FlatTable>(1, pvName_, true, false);
  table->addColumnValue<float>("ndof", pv.ndof(), "main primary vertex number of degree of freedom", Type::Float32, 8);
  table->addColumnValue<float>("x", pv.x(), "main primary vertex position x coordinate", Type::Float32, 10);
  table->addColumnValue<float>("y", pv.y(), "main primary vertex position y coordinate", Type::Float32, 10);
  table->addColumnValue<float>("z", pv.z(), "main primary vertex position z coordinate", Type::Float32, 16);
  table->addColumnValue<float>("chi2", pv.normalizedChi2(), "main primary vertex reduced chi2", Type::Float32, 8);
  // Counts over the whole collection, so the main vertex is included if it passes the cut, and
  // npvsGood cannot exceed npvs.
  auto const good =
      std::count_if(vertices.begin(), vertices.end(), [&](reco::Vertex const& v) { return goodPvCut_(v); });
  table->addColumnValue<std::int32_t>("npvs", static_cast<std::int32_t>(vertices.size()),
                                      "total number of reconstructed primary vertices", Type::Int32);
  table->addColumnValue<std::int32_t>("npvsGood", static_cast<std::int32_t>(good), npvsGoodDoc_, Type::Int32);
  // Index 0 is the position of the main vertex in the collection, matching front() above; the two
  // have to change together.
  table->addColumnValue<float>("score", scores.get(handle.id(), 0),
                               "main primary vertex score, i.e. sum pt2 of clustered objects", Type::Float32, 8);
  return table;
}

// Relies on the emptiness check in produce: for size 0 the unsigned size - 1 would wrap to a huge
// row count. One vertex gives 0 rows, three give 2, and four or more give 3.
std::unique_ptr<pellix::FlatTable> VertexTableProducer::otherVertexTable(reco::VertexCollection const& vertices) const {
  // At most the three vertices that follow the main one.
  std::size_t const rows = vertices.size() > 4 ? 3 : vertices.size() - 1;
  std::vector<float> z;
  z.reserve(rows);
  // Starts at 1 to skip the main vertex and includes rows itself, so three rows read the vertices
  // 1, 2 and 3.
  for (std::size_t k = 1; k <= rows; ++k) z.push_back(static_cast<float>(vertices[k].z()));
  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(rows), "Other" + pvName_, false, false);
  table->addColumn<float>("z", z, "Z position of other primary vertices, excluding the main PV",
                          pellix::FlatTable::ColumnType::Float32, 8);
  return table;
}

namespace {

// The secondary vertex as a vertex fit: its position in single precision,
// its covariance and weight 1.
BasicSingleVertexState vertexStateOf(reco::Candidate const& sv) {
  // Both decay lengths are therefore measured from the rounded position, while pointingAngle reads
  // the unrounded coordinates.
  return BasicSingleVertexState(
      VertexState::Point(static_cast<float>(sv.vx()), static_cast<float>(sv.vy()), static_cast<float>(sv.vz())),
      sv.vertexCovariance(), 1.0);
}

// Angle between the momentum and the line from the secondary vertex back to
// the main vertex. Rounding can push the cosine of a vertex flying straight
// along its momentum just past -1 or 1; it is held to the valid range so such
// a vertex gets pi or 0 rather than NaN.
double pointingAngle(reco::Vertex const& pv, reco::Candidate const& sv) {
  // The vector runs from the secondary to the main vertex, which fixes the meaning of the angle.
  // With the main vertex at the origin, the secondary vertex at z = 2 and momentum (0, 0, 10), d
  // is (0, 0, -2), the cosine is -20 / 10 / 2 = -1 and the angle is pi. Swapping the operands
  // would turn every angle into pi minus its value.
  math::XYZVector const d(pv.x() - sv.vx(), pv.y() - sv.vy(), pv.z() - sv.vz());
  math::XYZVector const p(sv.px(), sv.py(), sv.pz());
  return std::acos(std::clamp(p.Dot(d) / p.R() / d.R(), -1.0, 1.0));
}

// Adds the charges of the direct daughters, so +1, +1 and -1 give 1, and a vertex without
// daughters gives 0. A null daughter throws instead of being skipped, because skipping it would
// yield a plausible but incomplete sum. The module label is passed in only for that message.
int daughterChargeSum(reco::Candidate const& sv, std::string const& moduleLabel) {
  int sum = 0;
  for (std::size_t i = 0; i < sv.numberOfDaughters(); ++i) {
    reco::Candidate const* daughter = sv.daughter(i);
    if (!daughter)
      throw vorn::Exception("LogicError") << "VertexTableProducer '" << moduleLabel << "': daughter " << i
                                          << " of a secondary vertex is a null reference";
    sum += daughter->charge();
  }
  return sum;
}

}  // namespace

void VertexTableProducer::produce(edm::Event& event, edm::EventSetup const&) {
  using Type = pellix::FlatTable::ColumnType;
  edm::Handle<reco::VertexCollection> pvHandle;
  event.getByToken(pvs_, pvHandle);
  edm::Handle<edm::ValueMap<float>> scoreHandle;
  event.getByToken(pvScores_, scoreHandle);
  reco::VertexCollection const& vertices = *pvHandle;
  // Checked before any table is built, as both table helpers and every later distance depend on
  // the first vertex.
  if (vertices.empty())
    throw vorn::Exception("LogicError") << "VertexTableProducer '" << moduleLabel()
                                        << "': the vertex collection is empty in event " << event.id()
                                        << "; the main primary vertex is required";
  reco::Vertex const& pv = vertices.front();

  auto pvTable = mainVertexTable(vertices, pvHandle, *scoreHandle);
  auto otherPvTable = otherVertexTable(vertices);

  edm::Handle<edm::View<Candidate>> svHandle;
  event.getByToken(svs_, svHandle);
  edm::View<Candidate> const& svs = *svHandle;
  VertexDistance3D const distance3D;
  VertexDistanceXY const distanceXY;
  // Parallel columns: each accepted vertex appends one value to each of them, and one reference to
  // selected, so row k of the table and element k of the list describe the same vertex. A new skip
  // condition has to come before the first push_back, or the lengths drift apart.
  std::vector<float> dlen, dlenSig, dxy, dxySig, pAngle;
  std::vector<std::int32_t> charge;
  auto selected = std::make_unique<edm::PtrVector<reco::Candidate>>();
  for (std::size_t i = 0; i < svs.size(); ++i) {
    Candidate const& sv = svs[i];
    // The configured expression runs before the distance fit, so rejected vertices cost no fit.
    if (!svCut_(sv)) continue;
    Measurement1D const flight = distance3D.distance(pv, vertexStateOf(sv));
    double const significance = flight.significance();
    // The negated form also drops a vertex whose length or significance is NaN, since a comparison
    // with NaN is false. A rewrite as value <= limit would let it through.
    if (!(flight.value() > dlenMin_ && significance > dlenSigMin_)) continue;
    dlen.push_back(static_cast<float>(flight.value()));
    dlenSig.push_back(static_cast<float>(significance));
    // The pointer comes from the view, so it refers to the vertex in the input collection and not
    // to a copy.
    selected->push_back(svs.ptrAt(i));
    pAngle.push_back(static_cast<float>(pointingAngle(pv, sv)));
    Measurement1D const transverse = distanceXY.distance(pv, vertexStateOf(sv));
    dxy.push_back(static_cast<float>(transverse.value()));
    dxySig.push_back(static_cast<float>(transverse.significance()));
    // Daughters are visited only when the column is wanted, so the null-daughter exception cannot
    // occur with storeCharge off.
    if (storeCharge_) charge.push_back(daughterChargeSum(sv, moduleLabel()));
  }

  // The row count is taken from dlen, which stands for all columns. With no accepted vertex the
  // table has zero rows and is still put, together with an empty reference list.
  auto svTable = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(dlen.size()), svName_, false, false);
  svTable->addColumn<float>("dlen", dlen, "decay length in cm", Type::Float32, 10);
  svTable->addColumn<float>("dlenSig", dlenSig, "decay length significance", Type::Float32, 10);
  svTable->addColumn<float>("dxy", dxy, "2D decay length in cm", Type::Float32, 10);
  svTable->addColumn<float>("dxySig", dxySig, "2D decay length significance", Type::Float32, 10);
  svTable->addColumn<float>("pAngle", pAngle, "pointing angle, i.e. acos(p_SV * (SV - PV)) ", Type::Float32, 10);
  // Without the option the charge vector is empty and would not match the row count, so the column
  // is left out entirely.
  if (storeCharge_)
    svTable->addColumn<std::int32_t>("charge", charge, "sum of the charge of the SV tracks", Type::Int32);

  // All four products are handed over after the last step that can reject the event here, so an
  // exception from the checks above leaves none of them put.
  event.put(std::move(pvTable), "pv");
  event.put(std::move(otherPvTable), "otherPVs");
  event.put(std::move(svTable), "svs");
  event.put(std::move(selected));
}

DEFINE_FWK_MODULE(VertexTableProducer);
