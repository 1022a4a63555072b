// The generator counters of each run of Les Houches events, as the run
// table the output module writes into the Runs tree: the event count, the
// sums of the events' weight XWGTUP and of its square, the sum of every
// weight the header declares (each reweighting point's cross section
// follows), the <init> cross sections and errors of the processes, and how
// many events the run card declares normalised to the average or the sum.
// Each column is a plain sum over events, so the fragments of a run (jobs
// on parts of one file, merged later) add up to the counters of the whole:
// the <init> values are summed once per event, and divided by
// genEventCount give the file's values.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataformats/interface/MergeableCounterTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/Run.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/LHEEventProduct.h"
#include "plugins/RunWeightSums.h"
#include "plugins/WeightColumnNames.h"

namespace {

// The event_norm values counted, each as LHEEventNorm + its capitalised name.
constexpr char const* kNorms[] = {"average", "sum", "bias"};

struct LHESums {
  pellix::RunWeightSums weights;
  pellix::VectorSum columns, crossSections, crossSectionErrors;
  std::vector<long long> norms = std::vector<long long>(std::size(kNorms), 0);
  std::string columnNames;  // the LHEWeight column names, for the doc
};

std::string joinedColumnNames(lhef::WeightDeclarations const& declarations) {
  std::vector<std::string_view> ids;
  for (auto const& w : declarations.weights()) ids.push_back(w.id);
  std::string joined;
  for (auto const& name : pellix::weightColumnNames(ids, {pellix::kOriginalWeightColumn}))
    joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

}  // namespace

class LHERunCounterProducer : public edm::global::EDProducer<edm::EndRunProducer> {
public:
  explicit LHERunCounterProducer(edm::ParameterSet const& config)
      : lheToken_(consumes<LHEEventProduct>(config.getParameter<edm::InputTag>("src"))),
        tableToken_(produces<pellix::MergeableCounterTable, edm::Transition::EndRun>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("the Les Houches event record (LHEEventProduct)");
    descriptions.addDefault(desc);
  }

  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    LHEEventProduct const& record = event.get(lheToken_);
    lhef::Header const& header = record.header();
    std::vector<double> xsec, xerr;
    for (auto const& p : header.processes) {
      xsec.push_back(p.crossSection);
      xerr.push_back(p.crossSectionError);
    }
    std::lock_guard lock(mutex_);
    if (sums_.weights.count == 0) sums_.columnNames = joinedColumnNames(header.weights);
    if (!sums_.columns.add(record.weights()))
      fail(event, std::to_string(record.weights().size()) + " weights", sums_.columns.length());
    if (!sums_.crossSections.add(xsec) || !sums_.crossSectionErrors.add(xerr))
      fail(event, std::to_string(xsec.size()) + " processes in its <init> block", sums_.crossSections.length());
    sums_.weights.add(record.originalXWGTUP());
    for (std::size_t i = 0; i < std::size(kNorms); ++i)
      if (header.eventNorm == kNorms[i]) ++sums_.norms[i];
  }

  void globalEndRunProduce(edm::Run& run, edm::EventSetup const&) const override {
    LHESums sums;
    {
      std::lock_guard lock(mutex_);
      std::swap(sums, sums_);
    }
    auto table = std::make_unique<pellix::MergeableCounterTable>();
    sums.weights.addTo(*table, "XWGTUP");
    table->addVectorFloat("LHEWeightSumw",
                          "sum of each LHEWeight column over the events, in column order: " + sums.columnNames,
                          sums.columns.values());
    table->addVectorFloat("LHEInitXSECUPSum",
                          "sum over the events of the <init> cross section XSECUP (pb) of each process of the "
                          "event's file; divided by genEventCount: XSECUP",
                          sums.crossSections.values());
    table->addVectorFloat("LHEInitXERRUPSum",
                          "sum over the events of the <init> cross-section error XERRUP (pb) of each process of the "
                          "event's file; divided by genEventCount: XERRUP",
                          sums.crossSectionErrors.values());
    for (std::size_t i = 0; i < std::size(kNorms); ++i) {
      std::string name = kNorms[i];
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      table->addSingleInt("LHEEventNorm" + name,
                          std::string("events whose file's run card says event_norm = ") + kNorms[i], sums.norms[i]);
    }
    run.put(tableToken_, std::move(table));
  }

private:
  [[noreturn]] static void fail(edm::Event const& event, std::string const& found, std::size_t first) {
    throw edm::Exception(edm::errors::LogicError)
        << "LHERunCounterProducer: event " << event.id() << " has " << found << " where the run's first event had "
        << first << "; the counters of one run need events of one kind of file";
  }

  edm::EDGetTokenT<LHEEventProduct> lheToken_;
  edm::EDPutTokenT<pellix::MergeableCounterTable> tableToken_;
  mutable std::mutex mutex_;
  mutable LHESums sums_;
};

DEFINE_FWK_MODULE(LHERunCounterProducer);
