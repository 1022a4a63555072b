/*
 * Builds five collection records from the configuration at construction, then for each event
 * computes starting flags, passes them through the derived class's objectSelection and stores one
 * flag table per collection. The key constants below feed both fillDescriptions and the
 * constructor, so declared and read parameter names agree. The flag vectors are locals of produce,
 * so no flags carry over from one event to the next.
 */
#include "plugins/PellixBaseCrossCleaner.h"

#include <memory>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"

namespace {
// Configuration key prefix, instance label and default table, per collection.
struct CollectionKeys {
  // Prefix of two parameter names: "jet" gives "jetSel" and "jetName".
  char const* key;
  // Used twice, as the name of the input tag parameter and as the label of the output table, so
  // changing it changes both the configuration and the product.
  char const* instance;
  char const* defaultTag;
  char const* defaultTable;
};
constexpr CollectionKeys kJets{"jet", "jets", "slimmedJets", "Jet"};
constexpr CollectionKeys kMuons{"muon", "muons", "slimmedMuons", "Muon"};
constexpr CollectionKeys kElectrons{"electron", "electrons", "slimmedElectrons", "Electron"};
constexpr CollectionKeys kTaus{"tau", "taus", "slimmedTaus", "Tau"};
constexpr CollectionKeys kPhotons{"photon", "photons", "slimmedPhotons", "Photon"};
// Walked by fillDescriptions alone. The constructor and produce name the collections one by one,
// so a further collection has to be added there and to objectSelection as well.
constexpr CollectionKeys kAll[] = {kJets, kMuons, kElectrons, kTaus, kPhotons};
}  // namespace

// Registers the input and the output table of one collection and returns the record that produce
// works from. It belongs in construction, since that is when a module declares what it consumes
// and produces.
template <class T>
PellixBaseCrossCleaner::Collection<T> PellixBaseCrossCleaner::collection(edm::ParameterSet const& params,
                                                                         std::string const& key,
                                                                         std::string const& instance) {
  Collection<T> c{consumes<edm::View<T>>(params.getParameter<edm::InputTag>(instance)),
                  StringCutObjectSelector<T>(params.getParameter<std::string>(key + "Sel")),
                  params.getParameter<std::string>(key + "Name"), instance};
  produces<pellix::FlatTable>(instance);
  return c;
}

PellixBaseCrossCleaner::PellixBaseCrossCleaner(edm::ParameterSet const& params)
    : columnName_(params.getParameter<std::string>("name")),
      columnDoc_(params.getParameter<std::string>("doc")),
      jets_(collection<pat::Jet>(params, kJets.key, kJets.instance)),
      muons_(collection<pat::Muon>(params, kMuons.key, kMuons.instance)),
      electrons_(collection<pat::Electron>(params, kElectrons.key, kElectrons.instance)),
      taus_(collection<pat::Tau>(params, kTaus.key, kTaus.instance)),
      photons_(collection<pat::Photon>(params, kPhotons.key, kPhotons.instance)) {}

PellixBaseCrossCleaner::~PellixBaseCrossCleaner() = default;

// The constructor reads these parameters with getParameter and gives no fallback, so the defaults
// here are what a configuration that omits them gets.
void PellixBaseCrossCleaner::fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.add<std::string>("name", "cleanmask")->setComment("name of the flag column added to each table");
  desc.add<std::string>("doc", "simple cleaning mask with priority to leptons")->setComment("doc of the flag column");
  for (auto const& c : kAll) {
    std::string const key = c.key;
    desc.add<edm::InputTag>(c.instance, edm::InputTag(c.defaultTag))->setComment("input " + key + " collection");
    desc.add<std::string>(key + "Sel", "")->setComment("initial selection of the " + key + "s (empty: all)");
    desc.add<std::string>(key + "Name", c.defaultTable)->setComment("name of the " + key + " table the flags extend");
  }
  descriptions.addDefault(desc);
}

// Flags are pushed in view order, so flag i belongs to object i. An empty collection gives an
// empty vector and later a table with no rows.
template <class T>
std::vector<std::uint8_t> PellixBaseCrossCleaner::initialFlags(Collection<T> const& c, edm::View<T> const& view) const {
  std::vector<std::uint8_t> flags;
  flags.reserve(view.size());
  for (auto const& object : view) flags.push_back(c.selection(object) ? 1 : 0);
  return flags;
}

void PellixBaseCrossCleaner::putFlags(edm::Event& event, std::string const& tableName, std::string const& instance,
                                      std::vector<std::uint8_t> const& flags) const {
  // The row count comes from the flags, so an objectSelection that resized a vector would change
  // the length of the table; it may change values only.
  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(flags.size()), tableName, false, true);
  table->addColumn<std::uint8_t>(columnName_, flags, columnDoc_);
  event.put(std::move(table), instance);
}

void PellixBaseCrossCleaner::produce(edm::Event& event, edm::EventSetup const&) {
  auto const jets = event.getHandle(jets_.token);
  auto const muons = event.getHandle(muons_.token);
  auto const electrons = event.getHandle(electrons_.token);
  auto const taus = event.getHandle(taus_.token);
  auto const photons = event.getHandle(photons_.token);

  // All five lists are ready before objectSelection runs, because a derived class may clear a flag
  // in one collection on account of objects in another.
  auto jetFlags = initialFlags(jets_, *jets);
  auto muonFlags = initialFlags(muons_, *muons);
  auto electronFlags = initialFlags(electrons_, *electrons);
  auto tauFlags = initialFlags(taus_, *taus);
  auto photonFlags = initialFlags(photons_, *photons);

  // The five flag vectors have the same type, so the compiler would not notice two of them
  // swapped; their order must follow the declaration in the header.
  objectSelection(*jets, *muons, *electrons, *taus, *photons, jetFlags, muonFlags, electronFlags, tauFlags,
                  photonFlags);

  putFlags(event, jets_.tableName, jets_.instance, jetFlags);
  putFlags(event, muons_.tableName, muons_.instance, muonFlags);
  putFlags(event, electrons_.tableName, electrons_.instance, electronFlags);
  putFlags(event, taus_.tableName, taus_.instance, tauFlags);
  putFlags(event, photons_.tableName, photons_.instance, photonFlags);
}
