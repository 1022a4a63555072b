// One row per selected high-level trigger object: the id of the first
// configured selection that takes it, its kinematics, a word of quality bits
// from the selection's expression, and the transverse momenta of the Level-1
// objects and of the earlier-stage trigger object found around it. The same
// physical object taken twice under one id gives one row with both words.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/BXVector.h"
#include "physics/interface/DeltaR.h"
#include "physics/interface/L1Objects.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/StringObjectFunction.h"
#include "physics/interface/TriggerObjectStandAlone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TriggerObject = pat::TriggerObjectStandAlone;

// Where an object points, computed once per object and event.
struct Direction {
  // Kept in double so that the 1e-6 duplicate test in mergeDuplicates is not blurred by rounding
  // to float; lastMatch narrows only the finished squared distance.
  double eta;
  double phi;

  explicit Direction(reco::Candidate const& c) : eta(c.eta()), phi(c.phi()) {}
};

// Callers compare this squared value with squared limits, so no square root is taken anywhere.
double deltaR2(Direction const& a, Direction const& b) { return reco::deltaR2(a.eta, a.phi, b.eta, b.phi); }

// A Level-1 object of the list: its direction, pt, isolation word and
// charge, and the same object as a trigger object (collection label, type
// code and, for muons, charge) for the seed filters. The trigger object is
// made when a filter first asks for it, since most L1 objects lie outside
// every cone.
class L1Object {
public:
  // Direction and pt are read from the candidate up front because the cone test and the output row
  // need them. The collection label is kept as a bare pointer and has to outlive the object;
  // L1ObjectList passes string literals.
  L1Object(reco::Candidate const& l1, char const* collection, int type, int charge, int isolation)
      : p4_(l1.p4()),
        collection_(collection),
        type_(type),
        charge_(charge),
        iso_(isolation),
        direction_(l1),
        pt_(l1.pt()) {}

  Direction const& direction() const { return direction_; }
  double pt() const { return pt_; }
  int iso() const { return iso_; }
  int charge() const { return charge_; }

  // Builds the trigger object on the first call and returns the cached one afterwards. The cache
  // is filled through a const method, which relies on each produce call having its own list that
  // no other thread sees. The reference stays valid only as long as this L1Object does.
  TriggerObject const& asTriggerObject() const {
    if (!object_) {
      object_.emplace(charge_, p4_);
      object_->setCollection(collection_);
      object_->addTriggerObjectType(type_);
    }
    return *object_;
  }

private:
  reco::Candidate::LorentzVector p4_;
  char const* collection_;
  int type_;
  int charge_;
  int iso_;
  Direction direction_;
  double pt_;
  mutable std::optional<TriggerObject> object_;
};

// The Level-1 objects of bunch crossing 0: e/gamma, sums, jets, muons, taus.
class L1ObjectList {
public:
  // The order of the five loops decides matches: lastMatch returns the last accepted candidate in
  // the list, so a tau inside the cone wins over a muon that also passes the filter, and within
  // one kind the later object wins. Reordering the loops would change the l1pt, l1iso and l1charge
  // columns.
  L1ObjectList(l1t::EGammaBxCollection const& egammas, l1t::EtSumBxCollection const& sums,
               l1t::JetBxCollection const& jets, l1t::MuonBxCollection const& muons, l1t::TauBxCollection const& taus) {
    // An upper bound, since addSum may leave some sums out.
    objects_.reserve(egammas.size(0) + sums.size(0) + jets.size(0) + muons.size(0) + taus.size(0));
    for (auto it = egammas.begin(0); it != egammas.end(0); ++it) add(*it, "L1EG", -98);
    for (auto it = sums.begin(0); it != sums.end(0); ++it) addSum(*it);
    for (auto it = jets.begin(0); it != jets.end(0); ++it) add(*it, "L1Jet", -99);
    for (auto it = muons.begin(0); it != muons.end(0); ++it) add(*it, "L1Mu", -81, it->charge());
    for (auto it = taus.begin(0); it != taus.end(0); ++it) add(*it, "L1Tau", -100);
  }

  std::vector<L1Object> const& objects() const { return objects_; }

private:
  // The isolation word comes from hwIso for every kind, sums included. Only the muon loop passes a
  // charge; the others are written with 0.
  void add(l1t::L1Candidate const& l1, char const* collection, int type, int charge = 0) {
    objects_.emplace_back(l1, collection, type, charge, l1.hwIso());
  }

  // Sums of a kind no selection could ask for are left out.
  void addSum(l1t::EtSum const& sum) {
    // Several kinds share a type code and differ only in their label: kMissingEt and kMissingEtHF
    // both get -87, but are labelled L1ETM and L1ETMHF. A seed expression that tests the type
    // alone therefore accepts both. There is no default branch, so a kind not listed here is
    // dropped silently.
    switch (sum.getType()) {
      case l1t::EtSum::kTotalEt: return add(sum, "L1ETT", -88);
      case l1t::EtSum::kTotalHt: return add(sum, "L1HTT", -89);
      case l1t::EtSum::kMissingEt: return add(sum, "L1ETM", -87);
      case l1t::EtSum::kMissingHt: return add(sum, "L1HTM", -90);
      case l1t::EtSum::kMissingEtHF: return add(sum, "L1ETMHF", -87);
      case l1t::EtSum::kTotalEtEm: return add(sum, "L1ETEm", -88);
      case l1t::EtSum::kTotalHtHF: return add(sum, "L1HTTHF", -89);
      case l1t::EtSum::kMissingHtHF: return add(sum, "L1HTMHF", -90);
      case l1t::EtSum::kTotalEtx: return;
    }
  }

  std::vector<L1Object> objects_;
};

}  // namespace

// The constructor turns the configuration into the selections and the doc strings, which stay
// fixed afterwards. For each event, produce picks entries, merges duplicates, searches seeds for
// the surviving entries only, and then writes the columns.
class TriggerObjectTableProducer : public edm::stream::EDProducer<> {
public:
  // The host's default applies (nothing is checked or defaulted); this lists
  // what the module reads, for --describe.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription selection;
    selection.add<std::string>("name")->setComment("selection label");
    selection.add<int>("id")->setComment("id written for its rows");
    selection.add<std::string>("sel")->setComment("boolean expression on a trigger object");
    selection.add<bool>("skipObjectsNotPassingQualityBits")->setComment("require the bit word to be positive");
    selection.add<std::string>("qualityBits")->setComment("numeric expression on a trigger object giving the bit word");
    selection.add<std::string>("qualityBitsDoc")->setComment("documentation of the bits");
    selection.addOptional<std::string>("l1seed")->setComment("boolean expression on an L1 object; needs l1deltaR");
    selection.addOptional<double>("l1deltaR")->setComment("cone of the l1seed match");
    selection.addOptional<std::string>("l1seed_2")->setComment("a second L1 seed; needs l1deltaR_2");
    selection.addOptional<double>("l1deltaR_2")->setComment("cone of the l1seed_2 match");
    selection.addOptional<std::string>("l2seed")->setComment("boolean expression on a trigger object; needs l2deltaR");
    selection.addOptional<double>("l2deltaR")->setComment("cone of the l2seed match");
    edm::ParameterSetDescription desc;
    desc.setUnknown();
    desc.add<std::string>("name")->setComment("table name");
    desc.add<edm::InputTag>("src")->setComment("trigger objects, std::vector<pat::TriggerObjectStandAlone>");
    desc.add<edm::InputTag>("l1EG")->setComment("L1 e/gamma objects, BXVector<l1t::EGamma>");
    desc.add<edm::InputTag>("l1Sum")->setComment("L1 energy sums, BXVector<l1t::EtSum>");
    desc.add<edm::InputTag>("l1Jet")->setComment("L1 jets, BXVector<l1t::Jet>");
    desc.add<edm::InputTag>("l1Muon")->setComment("L1 muons, BXVector<l1t::Muon>");
    desc.add<edm::InputTag>("l1Tau")->setComment("L1 taus, BXVector<l1t::Tau>");
    desc.addVPSet("selections", selection)->setComment("one selection each, in priority order");
    descriptions.addDefault(desc);
  }

  explicit TriggerObjectTableProducer(edm::ParameterSet const& params);

  void produce(edm::Event& event, edm::EventSetup const& setup) override;

  // One configured selection: which objects it takes, their bit word, and
  // how their Level-1 and earlier-stage seeds are found.
  struct SelectedObject {
    using Selector = StringCutObjectSelector<TriggerObject>;

    std::string name;
    int id;
    Selector cut;
    Selector l1cut;
    Selector l1cut_2;
    Selector l2cut;
    // Squared cones. The value -1 marks a seed that was not configured; produce searches only
    // where the value is above 0, so the matching selector is not consulted otherwise.
    float l1DR2 = -1;
    float l1DR2_2 = -1;
    float l2DR2 = -1;
    bool skipObjectsNotPassingQualityBits;
    StringObjectFunction<TriggerObject> qualityBits;
    std::string qualityBitsDoc;

    explicit SelectedObject(edm::ParameterSet const& pset);

    // The bit word of an object, truncated toward zero.
    int bitWord(TriggerObject const& object) const;
  };

private:
  // A trigger object taken by a selection, with its bit word.
  struct Entry {
    // Index into the event's trigger objects and, equally, into the directions computed from them.
    std::size_t object;
    // Points into sels_, which is filled in the constructor and must not change while entries
    // exist.
    SelectedObject const* selection;
    int bits;
  };

  std::vector<Entry> selectEntries(std::vector<TriggerObject> const& objects) const;
  static void mergeDuplicates(std::vector<Entry>& entries, std::vector<TriggerObject> const& objects,
                              std::vector<Direction> const& directions);

  std::string name_;
  edm::EDGetTokenT<std::vector<TriggerObject>> src_;
  edm::EDGetTokenT<l1t::EGammaBxCollection> l1EG_;
  edm::EDGetTokenT<l1t::EtSumBxCollection> l1Sum_;
  edm::EDGetTokenT<l1t::JetBxCollection> l1Jet_;
  edm::EDGetTokenT<l1t::MuonBxCollection> l1Muon_;
  edm::EDGetTokenT<l1t::TauBxCollection> l1Tau_;
  std::vector<SelectedObject> sels_;
  std::string idDoc_;
  std::string filterBitsDoc_;  // ends with the bit docs of the selections
};

TriggerObjectTableProducer::SelectedObject::SelectedObject(edm::ParameterSet const& pset)
    : name(pset.getParameter<std::string>("name")),
      id(pset.getParameter<int>("id")),
      cut(pset.getParameter<std::string>("sel"), false),
      l1cut("", false),
      l1cut_2("", false),
      l2cut("", false),
      skipObjectsNotPassingQualityBits(pset.getParameter<bool>("skipObjectsNotPassingQualityBits")),
      qualityBits(pset.getParameter<std::string>("qualityBits"), false),
      qualityBitsDoc(pset.getParameter<std::string>("qualityBitsDoc")) {
  // Reads one optional seed. Without the expression the cone stays at -1 and the search is off;
  // with it, the cone parameter is read too. The cone is stored squared, so 0.5 becomes 0.25, and
  // a configured cone of 0 also leaves the search off because produce asks for a value above 0.
  auto seed = [&pset](char const* expression, char const* cone, Selector& filter, float& coneDR2) {
    if (!pset.existsAs<std::string>(expression)) return;
    filter = Selector(pset.getParameter<std::string>(expression), false);
    double const dR = pset.getParameter<double>(cone);
    coneDR2 = static_cast<float>(dR * dR);
  };
  seed("l1seed", "l1deltaR", l1cut, l1DR2);
  seed("l1seed_2", "l1deltaR_2", l1cut_2, l1DR2_2);
  seed("l2seed", "l2deltaR", l2cut, l2DR2);
}

int TriggerObjectTableProducer::SelectedObject::bitWord(TriggerObject const& object) const {
  double const word = std::trunc(qualityBits(object));
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected along
  // with values that are too large or too small. The check has to come before the cast, because
  // converting an out-of-range double to int is undefined. For example 5.9 is truncated to 5 and
  // passes, while 3e9 throws.
  if (!(word >= std::numeric_limits<std::int32_t>::min() && word <= std::numeric_limits<std::int32_t>::max()))
    throw vorn::Exception("LogicError") << "qualityBits of trigger-object selection '" << name << "' gave " << word
                                        << ", which is not a 32-bit integer word";
  return static_cast<int>(word);
}

TriggerObjectTableProducer::TriggerObjectTableProducer(edm::ParameterSet const& params)
    : name_(params.getParameter<std::string>("name")),
      src_(consumes<std::vector<TriggerObject>>(params.getParameter<edm::InputTag>("src"))),
      l1EG_(consumes<l1t::EGammaBxCollection>(params.getParameter<edm::InputTag>("l1EG"))),
      l1Sum_(consumes<l1t::EtSumBxCollection>(params.getParameter<edm::InputTag>("l1Sum"))),
      l1Jet_(consumes<l1t::JetBxCollection>(params.getParameter<edm::InputTag>("l1Jet"))),
      l1Muon_(consumes<l1t::MuonBxCollection>(params.getParameter<edm::InputTag>("l1Muon"))),
      l1Tau_(consumes<l1t::TauBxCollection>(params.getParameter<edm::InputTag>("l1Tau"))),
      idDoc_("ID of the object: "),
      filterBitsDoc_("extra bits of associated information: ") {
  std::vector<edm::ParameterSet> const& selections = params.getParameterSetVector("selections");
  sels_.reserve(selections.size());
  for (edm::ParameterSet const& pset : selections) {
    // Entries later store pointers to these elements, but only after this loop has ended, so
    // growth of the vector here cannot invalidate them.
    SelectedObject const& sel = sels_.emplace_back(pset);
    if (sels_.size() > 1) idDoc_ += ", ";
    // Two selections with id 1 named A and id 2 named B give "ID of the object: 1 = A, 2 = B".
    idDoc_ += std::to_string(sel.id) + " = " + sel.name;
    if (!sel.qualityBitsDoc.empty()) filterBitsDoc_ += sel.qualityBitsDoc + " for " + sel.name + "; ";
  }
  produces<pellix::FlatTable>();
}

// Gives at most one entry per object, in object order. mergeDuplicates depends on this order,
// since it keeps the earliest of equal entries.
std::vector<TriggerObjectTableProducer::Entry> TriggerObjectTableProducer::selectEntries(
    std::vector<TriggerObject> const& objects) const {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (SelectedObject const& sel : sels_) {
      if (!sel.cut(objects[i])) continue;
      // Computed for each object that passes the cut, even if the selection does not require
      // positive bits, so an expression result outside the integer range throws in both cases.
      int const bits = sel.bitWord(objects[i]);
      // The object is not lost here: the search goes on, and a later selection may still take it.
      if (sel.skipObjectsNotPassingQualityBits && bits <= 0) continue;
      entries.push_back(Entry{i, &sel, bits});
      // The first selection that accepts the object owns it, which is what makes the configured
      // order a priority order.
      break;
    }
  }
  return entries;
}

// An entry that repeats an earlier kept entry (same id, pt within 1e-6 and
// squared angular distance below 1e-6) gives its bits to the first such
// entry and is dropped. Candidates are looked up among the entries of the
// same id sorted by pt, so only entries of nearly equal pt are compared.
void TriggerObjectTableProducer::mergeDuplicates(std::vector<Entry>& entries, std::vector<TriggerObject> const& objects,
                                                 std::vector<Direction> const& directions) {
  constexpr double tolerance = 1e-6;
  std::size_t const n = entries.size();
  std::vector<double> pt(n);
  std::vector<std::size_t> byIdAndPt;
  byIdAndPt.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    pt[i] = objects[entries[i].object].pt();
    // NaN must also stay out of the sort, because it would break the strict ordering that
    // std::sort requires.
    if (!std::isnan(pt[i])) byIdAndPt.push_back(i);  // a NaN pt repeats nothing
  }
  // Grouping is by id and not by selection, so entries from two selections configured with the
  // same id can still be merged.
  std::sort(byIdAndPt.begin(), byIdAndPt.end(), [&](std::size_t a, std::size_t b) {
    int const idA = entries[a].selection->id, idB = entries[b].selection->id;
    return idA != idB ? idA < idB : pt[a] < pt[b];
  });
  // Inverse of byIdAndPt: the place of each entry in the sorted list. Entries with a NaN pt have
  // no place; their value stays 0 and is not read, as the loop below skips them.
  std::vector<std::size_t> rank(n);
  for (std::size_t r = 0; r < byIdAndPt.size(); ++r) rank[byIdAndPt[r]] = r;

  std::vector<bool> kept(n, true);
  // Entries are visited in their original order, so kept[j] is final for every j below i. Merging
  // is not transitive: with equal directions and pt values of 20, 20.0000008 and 20.0000016, the
  // second folds into the first, and the third stays because it is too far from the first and the
  // second is already dropped.
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(pt[i])) continue;
    int const id = entries[i].selection->id;
    std::optional<std::size_t> first;
    auto consider = [&](std::size_t j) {
      // The walks visit neighbours in pt order, not entry order, so the smallest index has to be
      // tracked to find the earliest match.
      if (j < i && kept[j] && (!first || j < *first) &&
          deltaR2(directions[entries[i].object], directions[entries[j].object]) < tolerance)
        first = j;
    };
    // Walks towards lower pt and stops at the first entry that has another id or is too far away;
    // the sort guarantees that nothing beyond it can qualify. The loop after it does the same
    // towards higher pt.
    for (std::size_t r = rank[i]; r-- > 0;) {
      std::size_t const j = byIdAndPt[r];
      if (entries[j].selection->id != id || !(pt[i] - pt[j] < tolerance)) break;
      consider(j);
    }
    for (std::size_t r = rank[i] + 1; r < byIdAndPt.size(); ++r) {
      std::size_t const j = byIdAndPt[r];
      if (entries[j].selection->id != id || !(pt[j] - pt[i] < tolerance)) break;
      consider(j);
    }
    if (first) {
      // Words are combined bit by bit: 5 and 2 give 7, while 5 and 4 give 5. The surviving row
      // keeps its own object, so its kinematics do not change.
      entries[*first].bits |= entries[i].bits;
      kept[i] = false;
    }
  }
  // Compacts in place. next never runs ahead of i, so no entry is overwritten before it has been
  // read, and the order is preserved.
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) entries[next++] = entries[i];
  entries.resize(next);
}

namespace {

// The last candidate inside the cone (strictly) that the filter accepts; the
// filter runs only on candidates inside the cone. Candidates are walked from
// the end, so the first one found is the last in list order.
template <class Candidates, class DirectionOf, class Filter>
auto const* lastMatch(Direction const& from, float coneDR2, Candidates const& candidates, DirectionOf directionOf,
                      Filter const& filter) {
  // The decrement inside the condition lets the unsigned index reach 0 without wrapping and skips
  // the loop for an empty list.
  for (std::size_t r = candidates.size(); r-- > 0;) {
    // The distance is narrowed to float so both sides have the precision of the stored cone. The
    // cone test must stay first: for Level-1 candidates the filter is what triggers building the
    // trigger object.
    if (coneDR2 > static_cast<float>(deltaR2(from, directionOf(r))) && filter(candidates[r])) return &candidates[r];
  }
  // The cast gives this return the same pointer type as the one in the loop, which return type
  // deduction requires; a plain nullptr would not compile.
  return static_cast<typename Candidates::value_type const*>(nullptr);
}

}  // namespace

void TriggerObjectTableProducer::produce(edm::Event& event, edm::EventSetup const&) {
  using Type = pellix::FlatTable::ColumnType;
  std::vector<TriggerObject> const& objects = event.get(src_);
  std::vector<Direction> directions;
  directions.reserve(objects.size());
  for (TriggerObject const& o : objects) directions.emplace_back(o);

  std::vector<Entry> entries = selectEntries(objects);
  // Done before the seed searches, so a dropped duplicate costs no search.
  mergeDuplicates(entries, objects, directions);

  L1ObjectList const l1(event.get(l1EG_), event.get(l1Sum_), event.get(l1Jet_), event.get(l1Muon_), event.get(l1Tau_));
  std::vector<L1Object> const& l1Objects = l1.objects();
  auto l1Direction = [&](std::size_t r) { return l1Objects[r].direction(); };
  // The returned filter holds a reference to the selection's cut, which lives in sels_ and
  // outlasts the call.
  auto l1Filter = [](SelectedObject::Selector const& cut) {
    return [&cut](L1Object const& c) { return cut(c.asTriggerObject()); };
  };

  std::size_t const rows = entries.size();
  // All columns start at 0, so a row whose seed is not configured or not found keeps 0 in the seed
  // columns.
  std::vector<std::int32_t> id(rows), l1iso(rows), l1charge(rows), filterBits(rows);
  std::vector<float> pt(rows), eta(rows), phi(rows), l1pt(rows), l1pt2(rows), l2pt(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    TriggerObject const& o = objects[entries[i].object];
    Direction const& direction = directions[entries[i].object];
    SelectedObject const& sel = *entries[i].selection;
    id[i] = sel.id;
    pt[i] = static_cast<float>(o.pt());
    eta[i] = static_cast<float>(o.eta());
    phi[i] = static_cast<float>(o.phi());
    filterBits[i] = entries[i].bits;
    if (sel.l1DR2 > 0) {
      if (auto const* m = lastMatch(direction, sel.l1DR2, l1Objects, l1Direction, l1Filter(sel.l1cut))) {
        l1pt[i] = static_cast<float>(m->pt());
        l1iso[i] = m->iso();
        l1charge[i] = m->charge();
      }
    }
    if (sel.l1DR2_2 > 0) {
      if (auto const* m = lastMatch(direction, sel.l1DR2_2, l1Objects, l1Direction, l1Filter(sel.l1cut_2)))
        l1pt2[i] = static_cast<float>(m->pt());
    }
    if (sel.l2DR2 > 0) {
      // Candidates are all trigger objects of the event, not just the selected ones. The object
      // itself is among them at distance 0, so only the l2cut expression can keep it from matching
      // itself.
      auto const objectDirection = [&](std::size_t r) { return directions[r]; };
      if (auto const* m = lastMatch(direction, sel.l2DR2, objects, objectDirection, sel.l2cut))
        l2pt[i] = static_cast<float>(m->pt());
    }
  }

  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(rows), name_, false, false);
  table->addColumn<std::int32_t>("id", id, idDoc_, Type::Int32);
  table->addColumn<float>("pt", pt, "pt", Type::Float32, 12);
  table->addColumn<float>("eta", eta, "eta", Type::Float32, 12);
  table->addColumn<float>("phi", phi, "phi", Type::Float32, 12);
  table->addColumn<float>("l1pt", l1pt, "pt of associated L1 seed", Type::Float32, 8);
  table->addColumn<std::int32_t>("l1iso", l1iso, "iso of associated L1 seed", Type::Int32);
  table->addColumn<std::int32_t>("l1charge", l1charge, "charge of associated L1 seed", Type::Int32);
  table->addColumn<float>("l1pt_2", l1pt2, "pt of associated secondary L1 seed", Type::Float32, 8);
  table->addColumn<float>("l2pt", l2pt, "pt of associated 'L2' seed (i.e. HLT before tracking/PF)", Type::Float32, 10);
  table->addColumn<std::int32_t>("filterBits", filterBits, filterBitsDoc_, Type::Int32);
  // Put for every event, with zero rows if nothing was selected.
  event.put(std::move(table));
}

DEFINE_FWK_MODULE(TriggerObjectTableProducer);
