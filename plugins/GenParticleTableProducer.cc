// The table of a generator-particle collection: one row per particle, in
// collection order, with its kinematics, PDG id, status, first mother's row
// and status bits (GenStatusBit).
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
#include "physics/interface/GenRecordTruth.h"
#include "physics/interface/KinematicColumns.h"

// Row i of the table is particle i of the collection, and the mother column relies on this.
// Filtering or reordering rows would mean translating those indices as well.
class GenParticleTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenParticleTableProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        name_(config.getParameter<std::string>("name")),
        doc_(config.getParameter<std::string>("doc")),
        hardProcessStatuses_(config.getParameter<std::vector<int>>("hardProcessStatuses")),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    desc.add<std::string>("name", "GenPart")->setComment("table name");
    desc.add<std::string>("doc", "generator particles, in record order")->setComment("table documentation");
    desc.add<std::vector<int>>("hardProcessStatuses", pellix::defaultHardProcessStatuses())
        ->setComment("generator statuses of the hard process (3: older generators; 21-29: Pythia 8 style)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const& particles = event.get(particlesToken_);
    // The row count is fixed here, so each column added below must hold exactly one value per
    // particle. The false marks an ordinary table rather than a singleton.
    auto table = std::make_unique<pellix::FlatTable>(particles.size(), name_, false);
    table->setTableDoc(doc_);
    pellix::addKinematicColumns(particles, *table);
    // Must come before the firstMother and flags calls below, which answer from what this call
    // worked out for the current particles. Without it they would still describe an earlier event.
    truth_.update(particles, hardProcessStatuses_);
    std::size_t const n = particles.size();
    // Sized up front and filled by index. For an empty collection they are empty too, and the
    // table is still put with all its columns and no rows.
    std::vector<std::int32_t> pdgId(n), status(n), mother(n), flags(n);
    for (std::size_t i = 0; i < n; ++i) {
      pdgId[i] = particles[i].pdgId();
      status[i] = particles[i].status();
      // The result is an index into the same collection, so it serves directly as a row number of
      // this table.
      mother[i] = truth_.firstMother(i);
      flags[i] = static_cast<std::int32_t>(truth_.flags(i));
    }
    table->addColumn<std::int32_t>("pdgId", pdgId, "PDG id");
    table->addColumn<std::int32_t>("status", status, "generator status");
    table->addColumn<std::int32_t>("genPartIdxMother", mother,
                                   "row of the first mother (first incoming particle of the production vertex), "
                                   "-1 for none");
    // Each flag is one bit, tested with a mask. A value of 20 is 4 + 16, so bits 2 and 4 are set:
    // a hard-process particle none of whose mothers has its id.
    table->addColumn<std::int32_t>(
        "statusFlags", flags,
        "bits: 0 prompt (no decayed hadron, status 2 with a mother, among the ancestors), 1 fromTauDecay (a tau "
        "among the ancestors), 2 hardProcess (a hard-process status), 3 fromHardProcess (it or an ancestor is of "
        "the hard process), 4 firstCopy (no mother has its id), 5 lastCopy (no daughter has its id)");
    event.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  std::string name_, doc_;
  // Decides which particles count as hard process, and through them which descendants get the
  // fromHardProcess bit.
  std::vector<int> hardProcessStatuses_;
  // A member that update refreshes for each event. It carries no result from one event to the
  // next, so read it only after update has run on the current particles.
  pellix::GenRecordTruth truth_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
};

DEFINE_FWK_MODULE(GenParticleTableProducer);
