// Turns the reweighting weights of each Les Houches event into the quadratic
// fit of its weight in the Wilson coefficients: put as a WCFit (for modules
// that histogram it) and as the table "EFTFit", one row per term with the
// column "coefficient". The column's doc ends with "terms:" and the term
// names, so any reader recovers them from the branch title.
//
// The points come from the header of the event's file, which its events
// share: the fit is set up (and the design matrix factored) once per header.
// Points that do not determine every term stop the job at the first event,
// before anything is written. Files whose points give other terms than the
// first file's stop the job too: the table's title names one set of terms.
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/ReweightingFit.h"
#include "physics/interface/ReweightingPoints.h"
#include "plugins/Float32Range.h"
#include "plugins/MessageText.h"

namespace {

std::map<std::string, std::string> renamesFrom(edm::ParameterSet const& names) {
  std::map<std::string, std::string> renames;
  for (std::string const& from : names.getParameterNames()) renames[from] = names.getParameter<std::string>(from);
  return renames;
}

// The fit of one header's weight group, with where its weights sit among
// each event's weights and the table doc that lists its terms.
struct HeaderFit {
  std::shared_ptr<lhef::Header const> header;
  std::vector<std::size_t> positions;
  std::optional<pellix::eft::ReweightingFit> fit;
  std::string columnDoc;
  std::string context;  // the module, the group, its file and line, for messages
};

// A fit must give back the weights it was fitted to: the weights carry
// about seven significant digits, so a miss beyond this fraction of the
// largest of them is the fit's, not the file's.
constexpr double kMostMiss = 1e-6;

}  // namespace

class EFTFitProducer : public edm::stream::EDProducer<> {
public:
  explicit EFTFitProducer(edm::ParameterSet const& config)
      : lheToken_(consumes<LHEEventProduct>(config.getParameter<edm::InputTag>("src"))),
        group_(config.getParameter<std::string>("weightGroup")),
        renames_(renamesFrom(config.getParameter<edm::ParameterSet>("coefficientNames"))),
        name_(config.getParameter<std::string>("name")),
        doc_(config.getParameter<std::string>("doc")),
        fitToken_(produces<WCFit>()),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src", edm::InputTag("source"))->setComment("the Les Houches event record");
    desc.add<std::string>("weightGroup", "mg_reweighting")
        ->setComment("the <weightgroup> whose weights are the reweighting points");
    edm::ParameterSetDescription names;
    names.setAllowAnything();
    desc.add<edm::ParameterSetDescription>("coefficientNames", names)
        ->setComment("renames coefficients: card name = new name (strings), e.g. chw = \"cHW\"");
    desc.add<std::string>("name", "EFTFit")->setComment("table name");
    desc.add<std::string>("doc", "quadratic fit of the event weight in the Wilson coefficients, one row per term")
        ->setComment("table documentation");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    LHEEventProduct const& lhe = event.get(lheToken_);
    if (!current_ || lhe.sharedHeader() != current_->header) {
      auto next = setUp(lhe.sharedHeader());
      // The table's title names the terms once per output file.
      if (current_ && next->columnDoc != current_->columnDoc)
        throw edm::Exception(edm::errors::Configuration)
            << "EFTFitProducer: event " << event.id() << " comes from "
            << (lhe.header().file.empty() ? std::string("a file") : "LHE file " + lhe.header().file + ",")
            << " whose reweighting points give the terms ("
            << pellix::excerpt(next->columnDoc.substr(next->columnDoc.find(':') + 2)) << ") where the files before "
            << "gave (" << pellix::excerpt(current_->columnDoc.substr(current_->columnDoc.find(':') + 2))
            << "); an output file holds one set of terms";
      current_ = std::move(next);
    }

    weights_.clear();
    for (std::size_t p : current_->positions) weights_.push_back(lhe.weights().at(p));
    auto fit = std::make_unique<WCFit>(current_->fit->fit(weights_, lhe.originalXWGTUP()));
    check(*fit, lhe, event.id());

    auto table = std::make_unique<pellix::FlatTable>(fit->size(), name_, false);
    table->setTableDoc(doc_);
    table->addColumn<float>("coefficient", fit->coefficients(), current_->columnDoc);
    event.put(tableToken_, std::move(table));
    event.put(fitToken_, std::move(fit));
  }

private:
  // Every event's fit reproduces its points, and every coefficient fits the
  // table's Float32 column.
  void check(WCFit const& fit, LHEEventProduct const& lhe, edm::EventID const& id) const {
    auto const where = [&] {
      std::ostringstream text;
      text << current_->context << ", event " << id;
      if (lhe.line() != 0) text << " (line " << lhe.line() << ")";
      return text.str();
    };
    auto const miss = current_->fit->worstMiss(weights_, lhe.originalXWGTUP(), fit.coefficients());
    if (!(miss.relative <= kMostMiss)) {
      std::ostringstream point;
      if (miss.point < current_->positions.size()) {
        auto const& declared = lhe.header().weights.weights()[current_->positions[miss.point]];
        point << "reweighting point '" << declared.id.substr(0, 60) << "'";
        if (declared.line != 0) point << " (line " << declared.line << ")";
      } else {
        point << "the card's own point (the event's weight XWGTUP)";
      }
      throw edm::Exception(edm::errors::Configuration)
          << where() << ": the fit misses " << point.str() << " by " << miss.relative << " of the largest weight (fit "
          << miss.fitted << ", weight " << miss.weight << "); the points do not fix the quadratic fit to " << kMostMiss
          << " of the weights";
    }
    for (std::size_t k = 0; k < fit.coefficients().size(); ++k)
      if (!pellix::fitsFloat32(fit.coefficients()[k]))
        throw edm::Exception(edm::errors::Configuration)
            << where() << ": the coefficient of " << current_->fit->termNames()[k] << " = " << fit.coefficients()[k]
            << " is " << pellix::float32RangeText(name_ + "_coefficient");
  }

  std::unique_ptr<HeaderFit> setUp(std::shared_ptr<lhef::Header const> const& header) const {
    std::string context = "EFTFitProducer, weight group '" + group_ + "'";
    if (header && !header->file.empty()) context += " of LHE file " + header->file;
    lhef::WeightGroup const* group = header ? header->weights.group(group_) : nullptr;
    if (!group) {
      std::string known;
      if (header)
        for (auto const& g : header->weights.groups()) {
          if (!known.empty()) known += ", ";
          known += pellix::excerpt(g.name(), 60);
        }
      throw edm::Exception(edm::errors::Configuration)
          << context << ": the LHE file declares no such group of weights (it declares "
          << (known.empty() ? std::string("none") : known) << "); set weightGroup";
    }
    if (group->line != 0) context += " (line " + std::to_string(group->line) + ")";
    auto built = std::make_unique<HeaderFit>();
    built->header = header;
    built->positions = group->weights;
    std::vector<lhef::WeightDeclaration> points;
    for (std::size_t p : group->weights) points.push_back(header->weights.weights()[p]);
    built->fit.emplace(pellix::eft::ReweightingPoints(header->parameterCard, points, renames_, context), context);
    built->context = context;
    built->columnDoc = "coefficient of the term; terms:";
    for (auto const& term : built->fit->termNames()) built->columnDoc += " " + term;
    return built;
  }

  edm::EDGetTokenT<LHEEventProduct> lheToken_;
  std::string group_;
  std::map<std::string, std::string> renames_;
  std::string name_, doc_;
  edm::EDPutTokenT<WCFit> fitToken_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
  std::unique_ptr<HeaderFit> current_;
  std::vector<double> weights_;  // reused from event to event
};

DEFINE_FWK_MODULE(EFTFitProducer);
