// EnergyRingsTableProducer on hand-made jets: ring edges, constituent
// classes, the pt count, azimuth wrapping, and empty jets and events.
#include "dataformats/interface/FlatTable.h"
#include "physics/interface/Jet.h"
#include "physics/interface/PackedCandidate.h"
#include "plugins/TableCells.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
using math::XYZTLorentzVector;
using pellix::FlatTable;
using pellix::test::cellOf;

struct Daughter {
  int pdgId;
  int charge;
  XYZTLorentzVector p4;
};

edm::ParameterSet config() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  cfg.addParameter("name", "Jet");
  return cfg;
}

// Puts the daughters of every jet into one candidate collection, then the
// jets referring to them.
void putJets(edm::Event& in, std::vector<std::pair<XYZTLorentzVector, std::vector<Daughter>>> const& jets) {
  auto daughters = std::make_unique<pat::PackedCandidateCollection>();
  for (auto const& jet : jets)
    for (auto const& d : jet.second) daughters->emplace_back(d.charge, d.p4, reco::Candidate::Point(), d.pdgId);
  auto const handle = in.put(std::move(daughters));
  auto out = std::make_unique<pat::JetCollection>();
  std::size_t key = 0;
  for (auto const& jet : jets) {
    out->emplace_back(0, jet.first);
    for (std::size_t i = 0; i < jet.second.size(); ++i) out->back().addDaughter(reco::CandidatePtr(handle, key++));
  }
  in.put(std::move(out));
}

// Runs the module on one event made by `make` and checks the table with `check`.
void runOneEvent(std::function<void(edm::Event&)> const& make, std::function<void(FlatTable const&)> const& check) {
  pellix::test::ModuleHarness h("EnergyRingsTableProducer", config());
  h.produces<pat::PackedCandidateCollection>();
  h.produces<pat::JetCollection>();
  auto const out = h.reads<FlatTable>("");
  h.addEvent(make);
  bool ran = false;
  h.run([&](std::size_t, edm::Event const& event) {
    ran = true;
    check(event.get(out));
  });
  EXPECT_TRUE(ran);
}

XYZTLorentzVector at(double pt, double eta, double phi) { return XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, 0); }

TEST(EnergyRingsTableProducer, NoJetsGiveAllColumnsWithoutRows) {
  runOneEvent([](edm::Event& in) { putJets(in, {}); },
              [](FlatTable const& t) {
                EXPECT_EQ(t.tableName(), "Jet");
                EXPECT_TRUE(t.isExtension());
                EXPECT_FALSE(t.isSingleton());
                EXPECT_EQ(t.rowCount(), 0u);
                ASSERT_EQ(t.columnCount(), 25u);
                EXPECT_EQ(t.column(0).name, "numDaughtersPt03");
                EXPECT_EQ(t.column(0).type, FlatTable::ColumnType::Int32);
                EXPECT_EQ(t.column(0).doc, "number of jet daughters with pT>0.3 GeV");
                char const* classes[] = {"Em", "Ch", "Mu", "Ne"};
                char const* ranges[] = {"0-0.05", "0.05-0.1", "0.1-0.2", "0.2-0.3", "0.3-0.4", "0.4 overflow"};
                std::uint32_t i = 1;
                for (std::string const c : classes)
                  for (int r = 0; r < 6; ++r, ++i) {
                    EXPECT_EQ(t.column(i).name, c + "FractionEnergyRing" + std::to_string(r));
                    EXPECT_EQ(t.column(i).type, FlatTable::ColumnType::Float32);
                    EXPECT_EQ(t.column(i).doc, c + " energy fraction in ring in dR " + ranges[r]);
                  }
              });
}

TEST(EnergyRingsTableProducer, RingEdgesAndClasses) {
  // Jet 0 along x at eta 0: daughters at growing distance in eta.
  XYZTLorentzVector const axis = at(100, 0, 0);
  std::vector<Daughter> const jet0 = {
      {22, 0, at(10, 0.05, 0)},                                // at the first edge (as float): ring 0
      {22, 0, at(11, 0.0501, 0)},                              // just beyond it: ring 1
      {-11, 1, at(12, 0.0502, 0)},                             // an electron adds to the same Em ring
      {13, -1, at(13, 0.15, 0)},                               // muons are Mu whatever their charge
      {-13, 1, at(14, 0.25, 0)},   {211, 1, at(15, 0.35, 0)},  // charged hadron
      {130, 0, at(16, 0.45, 0)},                               // neutral hadron, overflow ring
      {130, 0, {0.3, 0, 0, 0.5}},                              // pt exactly 0.3: not counted
  };
  // Jet 1 near phi = pi: a daughter across the wrap is close to it.
  XYZTLorentzVector const wrapped = at(50, 0, 3.1);
  std::vector<Daughter> const jet1 = {{22, 0, at(20, 0, -3.1)}};
  // Jet 2: one 100 GeV photon on its axis, so the ring holds 100, not 1.
  XYZTLorentzVector const photon(0, 100, 0, 100);
  std::vector<Daughter> const jet2 = {{22, 0, photon}};

  runOneEvent(
      [&](edm::Event& in) {
        putJets(in, {{axis, jet0}, {wrapped, jet1}, {photon, jet2}, {axis, {}}});
      },
      [&](FlatTable const& t) {
        ASSERT_EQ(t.rowCount(), 4u);
        ASSERT_EQ(jet0.back().p4.pt(), 0.3);
        auto const energy = [](Daughter const& d) { return static_cast<float>(d.p4.energy()); };
        EXPECT_EQ(cellOf<float>(t, "EmFractionEnergyRing0", 0), energy(jet0[0]));
        EXPECT_EQ(cellOf<float>(t, "EmFractionEnergyRing1", 0), energy(jet0[1]) + energy(jet0[2]));
        EXPECT_EQ(cellOf<float>(t, "MuFractionEnergyRing2", 0), energy(jet0[3]));
        EXPECT_EQ(cellOf<float>(t, "MuFractionEnergyRing3", 0), energy(jet0[4]));
        EXPECT_EQ(cellOf<float>(t, "ChFractionEnergyRing4", 0), energy(jet0[5]));
        EXPECT_EQ(cellOf<float>(t, "NeFractionEnergyRing5", 0), energy(jet0[6]));
        EXPECT_EQ(cellOf<float>(t, "NeFractionEnergyRing0", 0), energy(jet0[7]));
        auto const counts = t.columnValues<std::int32_t>(0);
        EXPECT_EQ(counts[0], 7);
        // Every other ring of jet 0 is empty.
        float total = 0;
        for (std::uint32_t i = 1; i < t.columnCount(); ++i) total += t.columnValues<float>(i)[0];
        float expected = 0;
        for (auto const& d : jet0) expected += energy(d);
        EXPECT_FLOAT_EQ(total, expected);

        EXPECT_EQ(cellOf<float>(t, "EmFractionEnergyRing1", 1), energy(jet1[0]));  // dphi 2pi - 6.2
        EXPECT_EQ(counts[1], 1);
        EXPECT_EQ(cellOf<float>(t, "EmFractionEnergyRing0", 2), 100.f);
        for (std::uint32_t i = 0; i < t.columnCount(); ++i) {
          if (i == 0)
            EXPECT_EQ(counts[3], 0);
          else
            EXPECT_EQ(t.columnValues<float>(i)[3], 0.f) << t.column(i).name;
        }
      });
}

TEST(EnergyRingsTableProducer, MissingJetsStopTheEvent) {
  pellix::test::ModuleHarness h("EnergyRingsTableProducer", config());
  h.produces<pat::JetCollection>();
  h.addEvent([](edm::Event&) {});
  EXPECT_THROW(h.run([](std::size_t, edm::Event const&) { ADD_FAILURE() << "a table was put"; }), vorn::Exception);
}

TEST(EnergyRingsTableProducer, ConfigurationNeedsSourceAndName) {
  for (char const* missing : {"src", "name"}) {
    edm::ParameterSet cfg = config();
    cfg.eraseParameter(missing);
    try {
      pellix::test::ModuleHarness h("EnergyRingsTableProducer", cfg);
      h.run([](std::size_t, edm::Event const&) {});
      ADD_FAILURE() << "accepted without " << missing;
    } catch (vorn::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

}  // namespace
