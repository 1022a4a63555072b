// The generator counters of each run of generator events (GenEventInfo),
// as the run table the output module writes into the Runs tree: the event
// count, the sums of the nominal (first) weight and of its square, and the
// sum of every weight, in the order of the GenWeight table's columns. Plain
// sums over events, so fragments of a run merge into the whole run's.
#include <memory>
#include <mutex>

#include "dataformats/interface/MergeableCounterTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/Run.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/GenEventInfo.h"
#include "plugins/RunWeightSums.h"

namespace {

struct GenSums {
  pellix::RunWeightSums weights;
  pellix::VectorSum columns;
};

}  // namespace

class GenRunCounterProducer : public edm::global::EDProducer<edm::EndRunProducer> {
public:
  explicit GenRunCounterProducer(edm::ParameterSet const& config)
      : infoToken_(consumes<GenEventInfo>(config.getParameter<edm::InputTag>("src"))),
        tableToken_(produces<pellix::MergeableCounterTable, edm::Transition::EndRun>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("the generator event record (GenEventInfo)");
    descriptions.addDefault(desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    GenEventInfo const& info = event.get(infoToken_);
    std::lock_guard lock(mutex_);
    if (!sums_.columns.add(info.weights()))
      throw edm::Exception(edm::errors::LogicError)
          << "GenRunCounterProducer: event " << event.id() << " has " << info.weights().size()
          << " weights where the run's first event had " << sums_.columns.length();
    // An event without weights counts with weight 1.
    sums_.weights.add(info.weights().empty() ? 1.0 : info.weights().front());
  }

  void globalEndRunProduce(edm::Run& run, edm::EventSetup const&) const override {
    GenSums sums;
    {
      std::lock_guard lock(mutex_);
      std::swap(sums, sums_);
    }
    auto table = std::make_unique<pellix::MergeableCounterTable>();
    sums.weights.addTo(*table, "the first weight");
    table->addVectorFloat("GenWeightSumw", "sum of each GenWeight column over the events, in column order",
                          sums.columns.values());
    run.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<GenEventInfo> infoToken_;
  edm::EDPutTokenT<pellix::MergeableCounterTable> tableToken_;
  mutable std::mutex mutex_;
  mutable GenSums sums_;
};

DEFINE_FWK_MODULE(GenRunCounterProducer);
