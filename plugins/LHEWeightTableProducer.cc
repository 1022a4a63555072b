// The weights of each Les Houches event as the singleton table "LHEWeight":
// one column per weight its file's header declares, in header order, named
// after the weight's id when that is an identifier not taken by an earlier
// weight (else after its position, LHEWeight_3), each column's doc giving
// the weight's group and text; and originalXWGTUP, the event's own weight.
// One output file holds one set of columns, so every file read must declare
// the weights of the first.
#include <memory>
#include <string>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/LHEEventProduct.h"
#include "plugins/Float32Range.h"
#include "plugins/MessageText.h"
#include "plugins/WeightColumnNames.h"

namespace {

struct WeightColumn {
  std::string name, doc;
  bool operator==(WeightColumn const&) const = default;
};

// "weight 'ID' of group 'NAME': TEXT", the text's lines joined by "; ".
std::string docFor(lhef::WeightDeclarations const& declarations, lhef::WeightDeclaration const& weight) {
  std::string doc = "weight '" + weight.id + "'";
  doc += weight.group ? " of group '" + std::string(declarations.groups()[*weight.group].name()) + "'" : " of no group";
  if (weight.text.empty()) return doc;
  doc += ": ";
  for (char c : weight.text) {
    if (c == '\r') continue;
    if (c == '\n')
      doc += "; ";
    else
      doc += c;
  }
  return doc;
}

std::vector<WeightColumn> columnsFor(lhef::WeightDeclarations const& declarations) {
  std::vector<std::string_view> ids;
  for (auto const& w : declarations.weights()) ids.push_back(w.id);
  auto names = pellix::weightColumnNames(ids, {pellix::kOriginalWeightColumn});
  std::vector<WeightColumn> columns;
  for (std::size_t i = 0; i < names.size(); ++i)
    columns.push_back({std::move(names[i]), docFor(declarations, declarations.weights()[i])});
  return columns;
}

}  // namespace

class LHEWeightTableProducer : public edm::stream::EDProducer<> {
public:
  explicit LHEWeightTableProducer(edm::ParameterSet const& config)
      : lheToken_(consumes<LHEEventProduct>(config.getParameter<edm::InputTag>("src"))),
        name_(config.getParameter<std::string>("name")),
        doc_(config.getParameter<std::string>("doc")),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("the Les Houches event record (LHEEventProduct)");
    desc.add<std::string>("name", "LHEWeight")->setComment("table name");
    desc.add<std::string>("doc", "Les Houches event weights, as the file's header declares them")
        ->setComment("table documentation");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    LHEEventProduct const& record = event.get(lheToken_);
    updateColumns(record, event.id());
    if (record.weights().size() != columns_.size())
      throw edm::Exception(edm::errors::LogicError)
          << "LHEWeightTableProducer: event " << event.id() << " has " << record.weights().size()
          << " weights where its header declares " << columns_.size();
    auto table = std::make_unique<pellix::FlatTable>(1, name_, true);
    table->setTableDoc(doc_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      checkRange(record, event.id(), record.weights()[i], "weight '" + record.header().weights.weights()[i].id + "'",
                 columns_[i].name);
      table->addColumnValue<float>(columns_[i].name, record.weights()[i], columns_[i].doc);
    }
    checkRange(record, event.id(), record.originalXWGTUP(), "the event's own weight XWGTUP",
               pellix::kOriginalWeightColumn);
    table->addColumnValue<float>(pellix::kOriginalWeightColumn, record.originalXWGTUP(),
                                 "the event's own weight, XWGTUP");
    event.put(tableToken_, std::move(table));
  }

private:
  // A weight the column cannot hold stops the job: written, it would read
  // as inf or 0.
  void checkRange(LHEEventProduct const& record, edm::EventID const& id, double value, std::string const& what,
                  std::string const& column) const {
    if (pellix::fitsFloat32(value)) return;
    std::string const origin = record.origin();
    throw edm::Exception(edm::errors::FileReadError)
        << "LHEWeightTableProducer: " << (origin.empty() ? std::string() : origin + ", ") << "event " << id << ": "
        << what << " = " << value << " is " << pellix::float32RangeText(name_ + "_" + column);
  }

  // The columns of the first event's header; later headers must declare alike.
  void updateColumns(LHEEventProduct const& record, edm::EventID const& id) {
    if (haveColumns_ && record.sharedHeader() == header_) return;
    auto columns = columnsFor(record.header().weights);
    if (haveColumns_ && columns != columns_)
      throw edm::Exception(edm::errors::LogicError)
          << "LHEWeightTableProducer: event " << id << " comes with " << columns.size() << " declared weights ("
          << (columns.empty() ? std::string("none") : pellix::excerpt(columns.front().doc) + ", ...")
          << ") where the first event had " << columns_.size() << " ("
          << (columns_.empty() ? std::string("none") : pellix::excerpt(columns_.front().doc) + ", ...")
          << "); an output file holds one set of weight columns";
    columns_ = std::move(columns);
    header_ = record.sharedHeader();
    haveColumns_ = true;
  }

  edm::EDGetTokenT<LHEEventProduct> lheToken_;
  std::string name_, doc_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
  std::vector<WeightColumn> columns_;
  std::shared_ptr<lhef::Header const> header_;
  bool haveColumns_ = false;
};

DEFINE_FWK_MODULE(LHEWeightTableProducer);
