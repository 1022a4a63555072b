#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/interface/EDGetToken.h"
#include "framework/interface/View.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/Electron.h"
#include "physics/interface/Jet.h"
#include "physics/interface/Muon.h"
#include "physics/interface/Photon.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/Tau.h"

namespace edm {
class ConfigurationDescriptions;
class ParameterSet;
}  // namespace edm

// Base of cross-cleaning modules. Per event it reads jets, muons, electrons,
// taus and photons (each by its configured tag), sets one flag per object
// from that collection's selection expression (1 selected, 0 not), lets the
// derived class change the flags in objectSelection, and puts each flag list
// as a one-column extension table of the collection's table, under the
// instance label "jets", "muons", "electrons", "taus" or "photons".
class PellixBaseCrossCleaner : public edm::stream::EDProducer<> {
public:
  explicit PellixBaseCrossCleaner(edm::ParameterSet const& params);
  ~PellixBaseCrossCleaner() override;

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions);

  void beginStream(edm::StreamID) override {}
  void produce(edm::Event& event, edm::EventSetup const& setup) override;
  void endStream() override {}

  // Changes the initial flags; every vector is as long as its collection.
  virtual void objectSelection(edm::View<pat::Jet> const& jets, edm::View<pat::Muon> const& muons,
                               edm::View<pat::Electron> const& electrons, edm::View<pat::Tau> const& taus,
                               edm::View<pat::Photon> const& photons, std::vector<std::uint8_t>& jetFlags,
                               std::vector<std::uint8_t>& muonFlags, std::vector<std::uint8_t>& electronFlags,
                               std::vector<std::uint8_t>& tauFlags, std::vector<std::uint8_t>& photonFlags) = 0;

private:
  // One cleaned collection: where it comes from, what selects it initially
  // and which table the flags extend.
  template <class T>
  struct Collection {
    edm::EDGetTokenT<edm::View<T>> token;
    StringCutObjectSelector<T> selection;
    std::string tableName;
    std::string instance;
  };
  template <class T>
  Collection<T> collection(edm::ParameterSet const& params, std::string const& key, std::string const& instance);
  template <class T>
  std::vector<std::uint8_t> initialFlags(Collection<T> const& c, edm::View<T> const& view) const;
  void putFlags(edm::Event& event, std::string const& tableName, std::string const& instance,
                std::vector<std::uint8_t> const& flags) const;

  std::string columnName_;
  std::string columnDoc_;
  Collection<pat::Jet> jets_;
  Collection<pat::Muon> muons_;
  Collection<pat::Electron> electrons_;
  Collection<pat::Tau> taus_;
  Collection<pat::Photon> photons_;
};
