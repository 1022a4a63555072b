// Turns the Les Houches event record of each event into the singleton table
// "LHE" (parton multiplicities, HT, the vector boson's pT, parton counts and
// alphaS) and, on request, the particle table "LHEPart" with one row per
// incoming or outgoing particle and the row of its mother.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/TVector3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The columns of LHEPart, filled row by row.
struct LHEParticleColumns {
  // All eight vectors keep the same length: each add method appends exactly one entry to every one
  // of them, and a new column must be filled in both.
  std::vector<float> pt, eta, phi, mass, incomingpz;
  std::vector<std::int32_t> pdgId, status, spin;

  // Only pz is kept from an incoming particle's momentum. Its pt, eta, phi and mass are stored as
  // 0 whatever the record holds.
  void addIncoming(int id, int istup, int spinValue, double pz) {
    pt.push_back(0);
    eta.push_back(0);
    phi.push_back(0);
    mass.push_back(0);
    incomingpz.push_back(static_cast<float>(pz));
    addIds(id, istup, spinValue);
  }

  void addOutgoing(int id, int istup, int spinValue, lhef::HEPEUP::FiveVector const& p) {
    TVector3 const momentum(p[0], p[1], p[2]);
    // Mass squared from energy (p[3]) and momentum; the record's own mass entry is not used. With
    // p = (0, 0, 3) and energy 5 this is 25 - 9 = 16, so the mass is 4.
    double const m2 = p[3] * p[3] - (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    pt.push_back(static_cast<float>(momentum.Perp()));
    eta.push_back(static_cast<float>(momentum.PseudoRapidity()));
    phi.push_back(static_cast<float>(momentum.Phi()));
    // Rounding can push the square of a massless particle slightly below zero. The sign is carried
    // over to the root instead of yielding NaN: -4 is stored as -2.
    mass.push_back(static_cast<float>(m2 >= 0 ? std::sqrt(m2) : -std::sqrt(-m2)));
    incomingpz.push_back(0);
    addIds(id, istup, spinValue);
  }

  std::uint32_t rows() const { return static_cast<std::uint32_t>(pdgId.size()); }

private:
  void addIds(int id, int istup, int spinValue) {
    pdgId.push_back(id);
    status.push_back(istup);
    spin.push_back(spinValue);
  }
};

// SPINUP truncated toward zero; a value no int holds (or NaN) is refused
// rather than converted with an undefined result.
int truncatedSpin(double spinup, std::size_t particle) {
  // Written as a negated conjunction because comparisons with NaN are false, so NaN is refused
  // too. The bounds are exclusive and lie one beyond the int range: 2147483647.5 truncates to the
  // largest int and passes, 2147483648 is refused.
  if (!(spinup > static_cast<double>(std::numeric_limits<int>::min()) - 1 &&
        spinup < static_cast<double>(std::numeric_limits<int>::max()) + 1))
    throw vorn::Exception("LogicError") << "LHE particle " << particle << " has SPINUP " << spinup
                                        << ", which is not a spin value";
  return static_cast<int>(spinup);
}

// The record must hold every per-particle field for each PUP entry and name
// mothers inside the record; anything else would be read out of bounds.
void checkRecordShape(lhef::HEPEUP const& h) {
  // The number of momenta defines the record's length; longer companion fields are accepted and
  // their surplus is ignored.
  std::size_t const n = h.PUP.size();
  if (h.IDUP.size() < n || h.ISTUP.size() < n || h.MOTHUP.size() < n || h.SPINUP.size() < n)
    throw vorn::Exception("LogicError") << "LHE record with " << n << " momenta has only " << h.IDUP.size() << " IDUP, "
                                        << h.ISTUP.size() << " ISTUP, " << h.MOTHUP.size() << " MOTHUP and "
                                        << h.SPINUP.size() << " SPINUP entries";
  // Mother positions count from 1, so n itself is valid: with 5 particles, 5 passes and 6 throws.
  // Zero and negative positions are let through, since firstMother reads them as no mother and
  // incomingMother clamps them.
  auto const last = static_cast<long long>(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto const [first, second] = h.MOTHUP[i];
    if (first > last || second > last)
      throw vorn::Exception("LogicError") << "LHE particle " << i << " has mother positions " << first << " " << second
                                          << " beyond the " << n << " particles of the record";
  }
}

// The position (from 0) of the particle's first mother, MOTHUP's first
// non-zero entry; -1 for none.
int firstMother(lhef::HEPEUP const& h, std::size_t i) {
  auto const [first, second] = h.MOTHUP[i];
  // The pair (3, 4) gives 2, (0, 4) gives 3 and (0, 0) gives -1. A negative first entry is skipped
  // just like a zero.
  int const mother = first > 0 ? first : second;
  return mother > 0 ? mother - 1 : -1;
}

// For each particle of the record, its LHEPart row (-1 for none), then the
// row of each row's mother: the first mother's, or, for a mother without a
// row (an intermediate resonance), that of the nearest such ancestor up the
// first mothers; -1 for none. A loop of mothers ends the search.
std::vector<std::int32_t> motherRows(lhef::HEPEUP const& h, std::vector<std::int32_t> const& rowOf) {
  std::vector<std::int32_t> rows;
  for (std::size_t i = 0; i < rowOf.size(); ++i) {
    // Skipped particles add no entry, so the result has one element per LHEPart row, in row order.
    if (rowOf[i] < 0) continue;
    int mother = firstMother(h, i);
    // Take two incoming particles, a resonance with mothers (1, 2) and its two outgoing daughters
    // with mothers (3, 3): rowOf is 0, 1, -1, 2, 3. A daughter starts at the resonance, which has
    // no row, moves on to particle 0 and gets row 0, so the result is -1, -1, 0, 0. The step limit
    // is enough for any chain that does not repeat a particle.
    for (std::size_t steps = 0; mother >= 0 && rowOf[static_cast<std::size_t>(mother)] < 0 && steps < rowOf.size();
         ++steps)
      mother = firstMother(h, static_cast<std::size_t>(mother));
    // When the step limit ended a loop, the mother reached still has no row, so its rowOf value
    // gives the -1.
    rows.push_back(mother >= 0 ? rowOf[static_cast<std::size_t>(mother)] : -1);
  }
  return rows;
}

// These three tests expect the absolute PDG id: 1 to 6 are the quarks and 21 is the gluon.
bool isParton(int absId) { return (absId >= 1 && absId <= 6) || absId == 21; }
bool isChargedLepton(int absId) { return absId == 11 || absId == 13 || absId == 15; }
bool isNeutrino(int absId) { return absId == 12 || absId == 14 || absId == 16; }

}  // namespace

// For each event produce picks a record and fillLHEObjectTable turns it into both tables in a
// single pass over the particles. The members are set in the constructor and only read afterwards,
// which the concurrent const calls of a global module rely on.
class LHETablesProducer : public edm::global::EDProducer<> {
public:
  explicit LHETablesProducer(edm::ParameterSet const& pset)
      : precision_(pset.getParameter<int>("precision")),
        storeLHEParticles_(pset.getParameter<bool>("storeLHEParticles")) {
    // Checked at construction, so a bad setting stops the job before any event is read. Only the
    // upper limit is tested.
    if (precision_ > pellix::MiniFloatConverter::ReduceMantissaToNbitsRounding::kMaxBits)
      throw edm::Exception(edm::errors::Configuration)
          << "precision " << precision_ << " is above the 23 mantissa bits of a float (-1 keeps them all)";
    // The order of the tags is the order of preference in produce.
    for (edm::InputTag const& tag : pset.getParameter<std::vector<edm::InputTag>>("lheInfo"))
      lheTokens_.push_back(consumes<LHEEventProduct>(tag));
    produces<pellix::FlatTable>("LHE");
    // Declared under the same flag that guards both puts of LHEPart in produce; the conditions
    // must stay in step.
    if (storeLHEParticles_) produces<pellix::FlatTable>("LHEPart");
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<std::vector<edm::InputTag>>("lheInfo", {edm::InputTag("externalLHEProducer"), edm::InputTag("source")})
        ->setComment("tag(s) for the LHE information (LHEEventProduct)");
    desc.add<int>("precision", -1)->setComment("precision on the 4-momenta of the LHE particles");
    desc.add<bool>("storeLHEParticles", false)
        ->setComment("Whether we want to store the 4-momenta of the status 1 particles at LHE level");
    descriptions.add("lheInfoTable", desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    auto lheTable = std::make_unique<pellix::FlatTable>(1, "LHE", true);
    edm::Handle<LHEEventProduct> record;
    for (auto const& token : lheTokens_) {
      event.getByToken(token, record);
      // The first tag with a valid record wins and later ones are not looked at. If none is valid,
      // the handle stays invalid for the test below.
      if (record.isValid()) break;
    }
    if (record.isValid()) {
      // Fills lheTable in place and returns the particle table, which is built in any case and
      // dropped here unless it was requested.
      auto particles = fillLHEObjectTable(*record, *lheTable);
      if (storeLHEParticles_) event.put(std::move(particles), "LHEPart");
    } else if (storeLHEParticles_) {
      // Without a record the declared products are still put, as tables without columns.
      event.put(std::make_unique<pellix::FlatTable>(1, "LHEPart", true), "LHEPart");
    }
    event.put(std::move(lheTable), "LHE");
  }

  std::unique_ptr<pellix::FlatTable> fillLHEObjectTable(LHEEventProduct const& product,
                                                        pellix::FlatTable& lheTable) const {
    lhef::HEPEUP const& h = product.hepeup();
    // Must come before any indexing: the loop below and motherRows use PUP's length for all the
    // fields without further bounds checks.
    checkRecordShape(h);
    std::size_t const n = h.PUP.size();

    LHEParticleColumns part;
    // Maps a position in the record to its LHEPart row; particles that are neither incoming nor
    // outgoing keep -1.
    std::vector<std::int32_t> rowOf(n, -1);
    std::uint32_t nJets = 0, nB = 0, nC = 0, nUds = 0, nGlu = 0;
    double ht = 0, htIncoming = 0;
    int leptonPos = -1, leptonNeg = -1, neutrinoPos = -1, neutrinoNeg = -1;

    // Whether the mother at 1-based position `mother` is incoming (0 and
    // negative positions look at the first particle).
    auto incomingMother = [&](int mother) { return h.ISTUP[static_cast<std::size_t>(std::max(mother - 1, 0))] < 0; };

    for (std::size_t i = 0; i < n; ++i) {
      int const id = h.IDUP[i];
      int const istup = h.ISTUP[i];
      int const a = std::abs(id);
      auto const& p = h.PUP[i];
      // Has to precede the add calls, because the current row count is the index the new row will
      // get.
      if (istup == -1 || istup == 1) rowOf[i] = static_cast<std::int32_t>(part.rows());
      // The spin is converted only for particles that get a row, so an odd SPINUP on an
      // intermediate particle does not stop the job.
      if (istup == -1) part.addIncoming(id, istup, truncatedSpin(h.SPINUP[i], i), p[2]);
      if (istup == 1) part.addOutgoing(id, istup, truncatedSpin(h.SPINUP[i], i), p);

      if (istup == 1 && isParton(a)) {
        ++nJets;
        if (a == 5) ++nB;
        if (a == 4) ++nC;
        // A top quark (6) raises Njets but none of the flavour counters, so these can add up to
        // less than Njets.
        if (a >= 1 && a <= 3) ++nUds;
        if (a == 21) ++nGlu;
        double const partonPt = std::hypot(p[0], p[1]);
        ht += partonPt;
        // One incoming mother is enough. Partons from a resonance decay, whose mothers are both
        // intermediate, count in HT but not here.
        if (incomingMother(h.MOTHUP[i].first) || incomingMother(h.MOTHUP[i].second)) htIncoming += partonPt;
        continue;
      }
      // Pos and Neg refer to the sign of the PDG id, not to the charge: an electron (11) goes to
      // leptonPos, a positron (-11) to leptonNeg. There is no status test, and a later match
      // replaces an earlier one.
      if (isChargedLepton(a)) (id > 0 ? leptonPos : leptonNeg) = static_cast<int>(i);
      if (isNeutrino(a)) (id > 0 ? neutrinoPos : neutrinoNeg) = static_cast<int>(i);
    }

    lheTable.addColumnValue<std::uint8_t>("Njets", static_cast<std::uint8_t>(nJets),
                                          "Number of jets (partons) at LHE step");
    lheTable.addColumnValue<std::uint8_t>("Nb", static_cast<std::uint8_t>(nB), "Number of b partons at LHE step");
    lheTable.addColumnValue<std::uint8_t>("Nc", static_cast<std::uint8_t>(nC), "Number of c partons at LHE step");
    lheTable.addColumnValue<std::uint8_t>("Nuds", static_cast<std::uint8_t>(nUds),
                                          "Number of u,d,s partons at LHE step");
    lheTable.addColumnValue<std::uint8_t>("Nglu", static_cast<std::uint8_t>(nGlu),
                                          "Number of gluon partons at LHE step");
    lheTable.addColumnValue<float>("HT", ht, "HT, scalar sum of parton pTs at LHE step");
    lheTable.addColumnValue<float>("HTIncoming", htIncoming,
                                   "HT, scalar sum of parton pTs at LHE step, restricted to partons");
    lheTable.addColumnValue<float>("Vpt", bosonPt(h, leptonPos, leptonNeg, neutrinoPos, neutrinoNeg),
                                   "pT of the W or Z boson at LHE step");
    lheTable.addColumnValue<std::uint8_t>("NpNLO", static_cast<std::uint8_t>(product.npNLO()),
                                          "number of partons at NLO");
    lheTable.addColumnValue<std::uint8_t>("NpLO", static_cast<std::uint8_t>(product.npLO()), "number of partons at LO");
    lheTable.addColumnValue<float>("AlphaS", static_cast<float>(h.AQCDUP), "Per-event alphaS");

    using Type = pellix::FlatTable::ColumnType;
    // The row count must equal the length of every column added below, which holds because each
    // row appended to all of them.
    auto table = std::make_unique<pellix::FlatTable>(part.rows(), "LHEPart", false);
    // The configured precision applies to the five float columns; the integer columns are stored
    // without it.
    table->addColumn<float>("pt", part.pt, "Pt of LHE particles", Type::Float32, precision_);
    table->addColumn<float>("eta", part.eta, "Pseodorapidity of LHE particles", Type::Float32, precision_);
    table->addColumn<float>("phi", part.phi, "Phi of LHE particles", Type::Float32, precision_);
    table->addColumn<float>("mass", part.mass, "Mass of LHE particles", Type::Float32, precision_);
    table->addColumn<float>("incomingpz", part.incomingpz, "Pz of incoming LHE particles", Type::Float32, precision_);
    table->addColumn<std::int32_t>("pdgId", part.pdgId, "PDG ID of LHE particles");
    table->addColumn<std::int32_t>("status", part.status, "LHE particle status; -1:incoming, 1:outgoing");
    table->addColumn<std::int32_t>("spin", part.spin, "Spin of LHE particles");
    table->addColumn<std::int32_t>("genPartIdxMother", motherRows(h, rowOf),
                                   "row of the first mother (MOTHUP); for an intermediate mother, which has no row, "
                                   "that of its nearest ancestor with one up the first mothers; -1 for none");
    return table;
  }

private:
  // pT of the first lepton pair found (charged-charged, charged-neutrino,
  // neutrino-charged, neutrino-neutrino); without one, the pair (0, 0). A
  // record without particles has no boson: 0.
  static double bosonPt(lhef::HEPEUP const& h, int leptonPos, int leptonNeg, int neutrinoPos, int neutrinoNeg) {
    // Needed because the default pair (0, 0) would otherwise index an empty list.
    if (h.PUP.empty()) return 0;
    int p = 0, q = 0;
    // Charged pairs take precedence over pairs with a neutrino. An electron (11) with an
    // antineutrino (-12) sets leptonPos and neutrinoNeg and so reaches the second case. Flavours
    // are not compared.
    if (leptonPos != -1 && leptonNeg != -1) {
      p = leptonPos, q = leptonNeg;
    } else if (leptonPos != -1 && neutrinoNeg != -1) {
      p = leptonPos, q = neutrinoNeg;
    } else if (neutrinoPos != -1 && leptonNeg != -1) {
      p = neutrinoPos, q = leptonNeg;
    } else if (neutrinoPos != -1 && neutrinoNeg != -1) {
      p = neutrinoPos, q = neutrinoNeg;
    }
    auto const& a = h.PUP[static_cast<std::size_t>(p)];
    auto const& b = h.PUP[static_cast<std::size_t>(q)];
    // The momenta are added as vectors before the magnitude is taken: (30, 0) and (-10, 0) give
    // 20, not 40.
    return std::hypot(a[0] + b[0], a[1] + b[1]);
  }

  std::vector<edm::EDGetTokenT<LHEEventProduct>> lheTokens_;
  // Mantissa bits kept in the float columns of LHEPart; -1 keeps them all.
  int precision_;
  bool storeLHEParticles_;
};

DEFINE_FWK_MODULE(LHETablesProducer);
