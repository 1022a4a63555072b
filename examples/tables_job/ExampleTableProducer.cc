// The tables of examples/tables_job.py: a collection table of "jets" whose
// count and values follow the event number, an extension adding a column to
// it, an event-level singleton, and the generator-model string of the block.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"

#include <memory>
#include <string>
#include <vector>

// Builds three tables and a string per event from the event id and two parameters, with no random
// input or state kept between events. The constructor declares the products under the same
// instance names that produce later puts them with. Column values are gathered in local vectors
// first, because a table takes a column whole and checks its length against the row count.
class ExampleTableProducer : public edm::stream::EDProducer<> {
public:
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<int>("maxJets")->setComment("most jets written per event");
    desc.add<std::vector<std::string>>("models")->setComment("names of the generator models the job flags");
    descriptions.addDefault(desc);
  }

  explicit ExampleTableProducer(edm::ParameterSet const& pset)
      : maxJets_(pset.getParameter<int>("maxJets")), models_(pset.getParameter<std::vector<std::string>>("models")) {
    produces<pellix::FlatTable>("jets");
    produces<pellix::FlatTable>("jetExtras");
    produces<pellix::FlatTable>("event");
    produces<std::string>("genModel");
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const n = event.id().event();
    // The count cycles through 0 to maxJets: with maxJets 4, event 7 gets 7 % 5 = 2 jets and event
    // 5 none.
    auto const nJets = static_cast<std::uint32_t>(n % static_cast<unsigned long long>(maxJets_ + 1));

    std::vector<float> pt;
    std::vector<std::int32_t> flavour;
    std::vector<std::uint8_t> isGood;
    std::vector<float> area;
    for (std::uint32_t i = 0; i < nJets; ++i) {
      pt.push_back(10.f * static_cast<float>(i + 1) + 0.1f * static_cast<float>(n));
      // The cast to signed comes before the subtraction, so the values cycle -2, 0, 2 rather than
      // wrapping below zero.
      flavour.push_back(static_cast<std::int32_t>(i % 3) * 2 - 2);
      isGood.push_back(static_cast<std::uint8_t>((i + n) % 2 == 0));
      area.push_back(0.5f + 0.01f * static_cast<float>(i));
    }
    auto jets = std::make_unique<pellix::FlatTable>(nJets, "Jet", false, false);
    jets->setTableDoc("example jets");
    jets->addColumn<float>("pt", pt, "transverse momentum", pellix::FlatTable::ColumnType::Float32, 10);
    jets->addColumn<std::int32_t>("flavour", flavour, "parton flavour");
    // Bool is named explicitly because uint8_t columns default to UInt8.
    jets->addColumn<std::uint8_t>("isGood", isGood, "passes the example id", pellix::FlatTable::ColumnType::Bool);

    // Shares the name and row count of the main table, so row i of both describes the same jet.
    auto extras = std::make_unique<pellix::FlatTable>(nJets, "Jet", false, true);
    extras->addColumn<float>("area", area, "jet catchment area");

    auto single = std::make_unique<pellix::FlatTable>(1, "Example", true, false);
    single->setTableDoc("event-level example values");
    single->addColumnValue<std::int32_t>("nJetSeen", static_cast<int>(nJets), "jets in the event");
    // The double is converted to float, then rounded to 8 mantissa bits: event 7 keeps 1.75
    // exactly, while event 1025 turns 256.25 into 256.
    single->addColumnValue<float>("rho", 0.25 * static_cast<double>(n), "energy density",
                                  pellix::FlatTable::ColumnType::Float32, 8);

    event.put(std::move(jets), "jets");
    event.put(std::move(extras), "jetExtras");
    event.put(std::move(single), "event");
    const std::size_t block = event.id().luminosityBlock();
    // The model stays the same throughout a luminosity block: with three models, block 4 picks
    // index 1. An empty list yields an empty string and avoids a remainder by zero.
    event.put(std::make_unique<std::string>(models_.empty() ? std::string() : models_[block % models_.size()]),
              "genModel");
  }

private:
  int maxJets_;
  std::vector<std::string> models_;
};

DEFINE_FWK_MODULE(ExampleTableProducer);
