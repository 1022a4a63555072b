// A flat table of a candidate collection: kinematics (unless the table
// extends another one of the same name) and one column per value map keyed
// by the collection, so that products the modules put as value maps reach
// the file.
//
//   process.muonTable = px.EDProducer("CandidateTableProducer",
//       src=px.InputTag("slimmedMuons"), name=px.string("Muon"), doc=px.string("muons"),
//       extension=px.bool(False),
//       valueMaps=px.PSet(
//           isLoose=px.PSet(src=px.InputTag("muonIds", "loose"), type=px.string("bool"), doc=px.string("..."))))
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/Candidate.h"
#include "physics/interface/KinematicColumns.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using pellix::FlatTable;

// One column filled from a value map, looked up per candidate.
class MapColumn {
public:
  MapColumn(std::string name, std::string doc) : name_(std::move(name)), doc_(std::move(doc)) {}
  // Virtual because the producer owns the columns through pointers to this base class.
  virtual ~MapColumn() = default;
  virtual void fill(edm::Event const& event, edm::View<reco::Candidate> const& objects, FlatTable& table) const = 0;

protected:
  std::string name_, doc_;
};

// V is the element type of the value map and Stored the one FlatTable keeps. They differ for bool,
// which the table stores as std::uint8_t.
template <class V, class Stored>
class MapColumnT : public MapColumn {
public:
  MapColumnT(std::string name, std::string doc, edm::EDGetTokenT<edm::ValueMap<V>> token, FlatTable::ColumnType type)
      : MapColumn(std::move(name), std::move(doc)), token_(token), type_(type) {}

  // Looks the candidates up in collection order, so values[i] belongs to row i. The table must
  // have been sized from the same objects, or addColumn throws for a mismatched size.
  void fill(edm::Event const& event, edm::View<reco::Candidate> const& objects, FlatTable& table) const override {
    auto const& map = event.get(token_);
    std::vector<Stored> values;
    values.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) values.push_back(static_cast<Stored>(map[objects.ptrAt(i)]));
    // The type is passed explicitly because the default for std::uint8_t is UInt8, which would
    // lose the Bool marking.
    table.addColumn<Stored>(name_, values, doc_, type_);
  }

private:
  edm::EDGetTokenT<edm::ValueMap<V>> token_;
  FlatTable::ColumnType type_;
};

}  // namespace

// Writes one table per event with one row per candidate. The constructor turns the configuration
// into a list of MapColumn objects and registers the value maps they read; produce creates the
// table and lets each of them append its column.
class CandidateTableProducer : public edm::stream::EDProducer<> {
public:
  explicit CandidateTableProducer(edm::ParameterSet const& p)
      : src_(consumes<edm::View<reco::Candidate>>(p.getParameter<edm::InputTag>("src"))),
        name_(p.getParameter<std::string>("name")),
        doc_(p.getParameter<std::string>("doc")),
        extension_(p.getParameter<bool>("extension")) {
    auto const& maps = p.getParameter<edm::ParameterSet>("valueMaps");
    // The name of each nested set becomes the column name. It must differ from the other columns
    // of the table, including the kinematic ones, because addColumn refuses duplicates.
    for (std::string const& column : maps.getParameterNamesForType<edm::ParameterSet>()) {
      auto const& c = maps.getParameter<edm::ParameterSet>(column);
      auto const tag = c.getParameter<edm::InputTag>("src");
      auto const type = c.getParameter<std::string>("type");
      auto const doc = c.getParameter<std::string>("doc");
      // The type string selects three things that have to agree: the value map type to consume,
      // the stored element type and the column type. A pair that typeFits rejects would throw only
      // when the first event is filled, whereas an unknown string already fails here.
      if (type == "bool")
        columns_.push_back(std::make_unique<MapColumnT<bool, std::uint8_t>>(
            column, doc, consumes<edm::ValueMap<bool>>(tag), FlatTable::ColumnType::Bool));
      else if (type == "int")
        columns_.push_back(std::make_unique<MapColumnT<int, std::int32_t>>(
            column, doc, consumes<edm::ValueMap<int>>(tag), FlatTable::ColumnType::Int32));
      else if (type == "float")
        columns_.push_back(std::make_unique<MapColumnT<float, float>>(column, doc, consumes<edm::ValueMap<float>>(tag),
                                                                      FlatTable::ColumnType::Float32));
      else
        throw edm::Exception(edm::errors::Configuration)
            << "value map column '" << column << "' has type \"" << type << "\"; expected bool, int or float";
    }
    // Registered without an instance label, as event.put in produce passes none either.
    produces<FlatTable>();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription d;
    d.add<edm::InputTag>("src")->setComment("the candidate collection, one row per candidate");
    d.add<std::string>("name")->setComment("table name");
    d.add<std::string>("doc", "")->setComment("table documentation");
    d.add<bool>("extension", false)->setComment("add columns to the table of the same name instead of kinematics");
    // Empty by default, which gives a table of kinematics alone. The column names are free, so the
    // inner sets are read and their types checked in the constructor.
    d.add<edm::ParameterSet>("valueMaps", edm::ParameterSet())
        ->setComment("one set per column: src (value map keyed by the collection), type (bool, int, float), doc");
    descriptions.addDefault(d);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const objects = event.getHandle(src_);
    // The row count is fixed here, and the columns added below must match it. The false makes this
    // a table of rows, not a singleton, even when there is just one candidate.
    auto table = std::make_unique<FlatTable>(objects->size(), name_, false, extension_);
    // An extension shares its name with a main table, which carries the documentation and the
    // kinematics, so both are left out here.
    if (!extension_) {
      table->setTableDoc(doc_);
      pellix::addKinematicColumns(*objects, *table);
    }
    for (auto const& column : columns_) column->fill(event, *objects, *table);
    // Hands over ownership, so the columns have to be complete before this.
    event.put(std::move(table));
  }

private:
  edm::EDGetTokenT<edm::View<reco::Candidate>> src_;
  std::string name_, doc_;
  bool extension_;
  std::vector<std::unique_ptr<MapColumn>> columns_;
};

DEFINE_FWK_MODULE(CandidateTableProducer);
