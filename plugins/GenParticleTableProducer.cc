// The table of a generator-particle collection: one row per particle, in
// collection order, with its kinematics, PDG id and status.
#include <memory>
#include <string>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/KinematicColumns.h"

class GenParticleTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenParticleTableProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        name_(config.getParameter<std::string>("name")),
        doc_(config.getParameter<std::string>("doc")),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    desc.add<std::string>("name", "GenPart")->setComment("table name");
    desc.add<std::string>("doc", "generator particles, in record order")->setComment("table documentation");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const& particles = event.get(particlesToken_);
    auto table = std::make_unique<pellix::FlatTable>(particles.size(), name_, false);
    table->setTableDoc(doc_);
    pellix::addKinematicColumns(particles, *table);
    std::vector<std::int32_t> pdgId, status;
    pdgId.reserve(particles.size());
    status.reserve(particles.size());
    for (auto const& p : particles) {
      pdgId.push_back(p.pdgId());
      status.push_back(p.status());
    }
    table->addColumn<std::int32_t>("pdgId", pdgId, "PDG id");
    table->addColumn<std::int32_t>("status", status, "generator status");
    event.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  std::string name_, doc_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
};

DEFINE_FWK_MODULE(GenParticleTableProducer);
