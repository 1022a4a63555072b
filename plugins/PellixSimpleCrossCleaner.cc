// The cross cleaner of the package: a jet loses its flag when it overlaps a
// selected muon or a selected electron. Reading the collections, the initial
// flags and writing them out are the base class's job.
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "plugins/PellixBaseCrossCleaner.h"

#include <cstdint>
#include <string>
#include <vector>

class PellixSimpleCrossCleaner : public PellixBaseCrossCleaner {
public:
  explicit PellixSimpleCrossCleaner(edm::ParameterSet const& params) : PellixBaseCrossCleaner(params) {}

  void objectSelection(edm::View<pat::Jet> const& jets, edm::View<pat::Muon> const& muons,
                       edm::View<pat::Electron> const& electrons, edm::View<pat::Tau> const& taus,
                       edm::View<pat::Photon> const& photons, std::vector<std::uint8_t>& jetFlags,
                       std::vector<std::uint8_t>& muonFlags, std::vector<std::uint8_t>& electronFlags,
                       std::vector<std::uint8_t>& tauFlags, std::vector<std::uint8_t>& photonFlags) override;

private:
  // Whether the jet's overlap list `label` holds an object whose flag is set.
  static bool overlapsSelected(pat::Jet const& jet, std::size_t jetIndex, std::string const& label,
                               std::vector<std::uint8_t> const& flags);
};

bool PellixSimpleCrossCleaner::overlapsSelected(pat::Jet const& jet, std::size_t jetIndex, std::string const& label,
                                                std::vector<std::uint8_t> const& flags) {
  for (auto const& overlap : jet.overlaps(label)) {
    // The key indexes the flags without a check of the collection behind it.
    if (overlap.key() >= flags.size())
      throw vorn::Exception("LogicError")
          << "PellixSimpleCrossCleaner: jet " << jetIndex << " overlaps " << label << " entry " << overlap.key()
          << " but there are only " << flags.size() << " " << label << " flags";
    if (flags[overlap.key()] != 0) return true;
  }
  return false;
}

void PellixSimpleCrossCleaner::objectSelection(edm::View<pat::Jet> const& jets, edm::View<pat::Muon> const&,
                                               edm::View<pat::Electron> const&, edm::View<pat::Tau> const&,
                                               edm::View<pat::Photon> const&, std::vector<std::uint8_t>& jetFlags,
                                               std::vector<std::uint8_t>& muonFlags,
                                               std::vector<std::uint8_t>& electronFlags, std::vector<std::uint8_t>&,
                                               std::vector<std::uint8_t>&) {
  static std::string const muonsLabel = "muons", electronsLabel = "electrons";
  for (std::size_t i = 0; i < jets.size(); ++i) {
    if (overlapsSelected(jets[i], i, muonsLabel, muonFlags)) jetFlags[i] = 0;
    if (overlapsSelected(jets[i], i, electronsLabel, electronFlags)) jetFlags[i] = 0;
  }
}

DEFINE_FWK_MODULE(PellixSimpleCrossCleaner);
