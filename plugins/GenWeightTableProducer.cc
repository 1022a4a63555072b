// The event weights of a GenEventInfo as a singleton table, one column per
// weight in the generator's order. A column is named after its weight when
// the name is an identifier not taken by an earlier weight, else after its
// position ("0", "1", ...: the branch is then GenWeight_0); the column doc
// holds the weight's full name. One output file holds one set of columns,
// so every event must carry the weights of the first.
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
#include "physics/interface/GenEventInfo.h"
#include "plugins/MessageText.h"
#include "plugins/WeightColumnNames.h"

namespace {

struct WeightColumn {
  std::string name, doc;
  bool operator==(WeightColumn const&) const = default;
};

std::vector<WeightColumn> columnsFor(std::size_t weights, GenEventInfo::Names const& names) {
  std::vector<WeightColumn> columns;
  if (names.empty()) {
    for (std::size_t i = 0; i < weights; ++i) columns.push_back({std::to_string(i), "weight " + std::to_string(i)});
    return columns;
  }
  std::vector<std::string_view> const named(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(weights));
  auto columnNames = pellix::weightColumnNames(named);
  for (std::size_t i = 0; i < weights; ++i)
    columns.push_back({std::move(columnNames[i]), "weight " + std::to_string(i) + ": " + names[i]});
  return columns;
}

}  // namespace

class GenWeightTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenWeightTableProducer(edm::ParameterSet const& config)
      : infoToken_(consumes<GenEventInfo>(config.getParameter<edm::InputTag>("src"))),
        name_(config.getParameter<std::string>("name")),
        doc_(config.getParameter<std::string>("doc")),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("the generator event record (GenEventInfo)");
    desc.add<std::string>("name", "GenWeight")->setComment("table name");
    desc.add<std::string>("doc", "generator event weights")->setComment("table documentation");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    GenEventInfo const& info = event.get(infoToken_);
    updateColumns(info, event.id());
    auto table = std::make_unique<pellix::FlatTable>(1, name_, true);
    table->setTableDoc(doc_);
    for (std::size_t i = 0; i < columns_.size(); ++i)
      table->addColumnValue<float>(columns_[i].name, info.weights()[i], columns_[i].doc);
    event.put(tableToken_, std::move(table));
  }

private:
  // The columns of the first event; later events must name theirs alike.
  void updateColumns(GenEventInfo const& info, edm::EventID const& id) {
    if (haveColumns_ && info.sharedWeightNames() == names_ && info.weights().size() == columns_.size()) return;
    auto columns = columnsFor(info.weights().size(), info.weightNames());
    if (haveColumns_ && columns != columns_)
      throw edm::Exception(edm::errors::LogicError)
          << "GenWeightTableProducer: event " << id << " has " << columns.size() << " weights ("
          << (columns.empty() ? std::string("none") : pellix::excerpt(columns.front().doc) + ", ...")
          << ") where the first event had " << columns_.size() << " ("
          << (columns_.empty() ? std::string("none") : pellix::excerpt(columns_.front().doc) + ", ...")
          << "); an output file holds one set of weight columns";
    columns_ = std::move(columns);
    names_ = info.sharedWeightNames();
    haveColumns_ = true;
  }

  edm::EDGetTokenT<GenEventInfo> infoToken_;
  std::string name_, doc_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
  std::vector<WeightColumn> columns_;
  std::shared_ptr<GenEventInfo::Names const> names_;
  bool haveColumns_ = false;
};

DEFINE_FWK_MODULE(GenWeightTableProducer);
