// The generator-truth tables of examples/hepmc_job.py (GenPart's mother rows
// and status bits, GenMET, GenDressedLepton, GenVisTau, GenJetAK8), read
// back with rootcheck: on records made by hand, with values worked out from
// their lines, and, for the real generator files, against what the test
// works out itself from the reader's vertex links, particle by particle.
#include "HepMCTruthCheck.h"
#include "physics/interface/DeltaR.h"
#include "physics/interface/GenRecordTruth.h"
#include "physics/interface/HepMCReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A failed job is reported with its error output through EXPECT, since ASSERT cannot be used in a
// function that returns a value; the output file is read in either case.
json runJob(fs::path const& dir, std::string const& input, std::string const& output) {
  auto const run = pellix::test::runPellixJob(dir, fs::path(PELLIX_SOURCE_DIR) / "examples/hepmc_job.py",
                                              "-- " + pellix::test::shellQuote(input) + " " + output);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return pellix::test::rootcheckKey(dir / output, "Events");
}

// The tolerance is relative for values above 1 in size and absolute below: at the default 2e-3, an
// expected 50 may be off by 0.1 and an expected 0 by 0.002.
void expectNear(json const& value, double expected, std::string const& what, double relative = 2e-3) {
  EXPECT_NEAR(value.get<double>(), expected, relative * std::max(1.0, std::abs(expected))) << what;
}

// Event 1: u dbar -> W+ -> e+ nu_e, the e+ radiating a photon (deltaR 0.05)
// that the muon at deltaR 0.067 does not get; a photon far from both.
// Event 2: e+ e- -> Z -> tau- tau+; the tau- decays to nu_tau pi- pi0
// (pi0 -> gamma gamma), the tau+ is copied once and decays to nu_tau e+ nu_e.
std::string const kTruthRecords =
    "HepMC::Version 3.02.01\n"
    "HepMC::Asciiv3-START_EVENT_LISTING\n"
    "E 1 3 9\n"
    "U GEV MM\n"
    "P 1 0 2 0 0 100 100 0 21\n"
    "P 2 0 -1 0 0 -100 100 0 21\n"
    "V -1 0 [1,2]\n"
    "P 3 -1 24 0 0 0 200 200 22\n"
    "P 4 3 -11 40 0 0 40 0 23\n"
    "P 5 3 12 -40 30 0 50 0 1\n"
    "P 6 4 -11 37 0 0 37 0 1\n"
    "P 7 4 22 3 0.15 0 3.0037476 0 1\n"
    "P 8 3 22 0 5 0 5 0 1\n"
    "P 9 3 13 36 -0.6 0 36.00515 0.1057 1\n"
    "E 2 6 14\n"
    "U GEV MM\n"
    "P 1 0 11 0 0 45 45 0 4\n"
    "P 2 0 -11 0 0 -45 45 0 4\n"
    "V -1 0 [1,2]\n"
    "P 3 -1 23 0 0 0 90 90 22\n"
    "P 4 3 15 20 10 5 22.9817 1.777 2\n"
    "P 5 3 -15 -20 -10 -5 22.9817 1.777 2\n"
    "P 6 5 -15 -20 -10 -5 22.9817 1.777 2\n"
    "P 7 4 16 5 2 1 5.4772256 0 1\n"
    "P 8 4 -211 10 5 3 11.576705 0.13957 1\n"
    "P 9 4 111 5 3 1 5.9313413 0.13498 2\n"
    "P 10 9 22 3 2 0.5 3.6400549 0 1\n"
    "P 11 9 22 2 1 0.5 2.2912878 0 1\n"
    "P 12 6 -16 -5 -5 -1 7.1414284 0 1\n"
    "P 13 6 -11 -10 -3 -2 10.630146 0 1\n"
    "P 14 6 12 -5 -2 -2 5.7445626 0 1\n"
    "HepMC::Asciiv3-END_EVENT_LISTING\n";

// The bits of GenPart_statusFlags as both tests in this file use them: no decayed hadron above, a
// tau above, itself in the hard process, itself or an ancestor in it, no mother of the same pdgId,
// no daughter of the same pdgId.
constexpr int kPrompt = 1, kTau = 2, kHard = 4, kFromHard = 8, kFirst = 16, kLast = 32;

TEST(HepMCTruthJob, HandMadeRecords) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::ofstream(dir / "truth.hepmc3") << kTruthRecords;
  json const events = runJob(dir.path(), (dir / "truth.hepmc3").string(), "truth.root");
  ASSERT_EQ(events["entries"], 2);
  json const& v = events["values"];

  // W -> e nu: mother rows, the copy e+ (23) -> e+ (1), the hard process.
  EXPECT_EQ(v["GenPart_genPartIdxMother"][0], json({-1, -1, 0, 2, 2, 3, 3, 2, 2}));
  // The incoming quarks (status 21) and the W (22) have the same bits. The e+ of row 3 has status
  // 23 but a copy below it, so it lacks kLast; the copy in row 5 has status 1 and a mother of its
  // own kind, so it lacks kHard and kFirst.
  int const hardIn = kPrompt | kHard | kFromHard | kFirst | kLast, fromW = kPrompt | kFromHard | kFirst | kLast;
  EXPECT_EQ(v["GenPart_statusFlags"][0], json({hardIn, hardIn, hardIn, kPrompt | kHard | kFromHard | kFirst, fromW,
                                               kPrompt | kFromHard | kLast, fromW, fromW, fromW}));
  // The neutrino alone is missing.
  expectNear(v["GenMET_pt"][0], 50, "W: MET pt", 1e-6);
  // The neutrino's px and py are -40 and 30, which gives pT 50 and an angle in the second
  // quadrant.
  expectNear(v["GenMET_phi"][0], std::atan2(30.0, -40.0), "W: MET phi", 1e-6);
  // The e+ with its photon, then the muon alone; the far photon dresses nothing.
  ASSERT_EQ(v["nGenDressedLepton"][0], 2);
  // Ordered by falling pT: the dressed e+ has 37 + 3 = 40, the muon 36.
  EXPECT_EQ(v["GenDressedLepton_pdgId"][0], json({-11, 13}));
  expectNear(v["GenDressedLepton_pt"][0][0], std::hypot(40.0, 0.15), "dressed e+ pt");
  expectNear(v["GenDressedLepton_phi"][0][0], std::atan2(0.15, 40.0), "dressed e+ phi", 1e-2);
  expectNear(v["GenDressedLepton_eta"][0][0], 0, "dressed e+ eta");
  // Electron and photon are nearly massless, but the angle between them gives the pair a mass:
  // 40.0037476² - 40² - 0.15² is about 0.277, so about 0.53.
  double const e = 37 + 3.0037476;
  expectNear(v["GenDressedLepton_mass"][0][0], std::sqrt(e * e - 40.0 * 40.0 - 0.15 * 0.15), "dressed e+ mass");
  // The photon is within 0.1 of both leptons, at 0.05 from the e+ and 0.067 from the muon. It goes
  // to the nearer one, so the muon keeps its own pT.
  expectNear(v["GenDressedLepton_pt"][0][1], std::hypot(36.0, 0.6), "bare muon pt");
  EXPECT_EQ(v["GenDressedLepton_hasTauAnc"][0], json({false, false}));
  EXPECT_EQ(v["nGenVisTau"][0], 0);

  // Z -> tau tau: the tau+ copy (row 4 -> row 5), decay products from taus,
  // the pi0's photons not prompt.
  EXPECT_EQ(v["GenPart_genPartIdxMother"][1], json({-1, -1, 0, 2, 2, 4, 3, 3, 3, 8, 8, 5, 5, 5}));
  // The beams have status 4, which is not a hard-process status, so they lack kHard and kFromHard.
  // The copied tau+ in row 5 does get kTau, because its ancestor in row 4 is a tau.
  int const beam = kPrompt | kFirst | kLast, fromTau = kPrompt | kTau | kFromHard | kFirst | kLast;
  EXPECT_EQ(v["GenPart_statusFlags"][1],
            json({beam, beam, kPrompt | kHard | kFromHard | kFirst | kLast, kPrompt | kFromHard | kFirst | kLast,
                  kPrompt | kFromHard | kFirst, kPrompt | kTau | kFromHard | kLast, fromTau, fromTau, fromTau,
                  kTau | kFromHard | kFirst | kLast, kTau | kFromHard | kFirst | kLast, fromTau, fromTau, fromTau}));
  // Three neutrinos add up: (5, 2) + (-5, -5) + (-5, -2) = (-5, -5).
  expectNear(v["GenMET_pt"][1], std::hypot(5.0, 5.0), "Z: MET pt", 1e-6);
  expectNear(v["GenMET_phi"][1], -0.75 * std::numbers::pi, "Z: MET phi", 1e-6);
  // The e+ of the leptonic decay, undressed: the photons are from the pi0.
  ASSERT_EQ(v["nGenDressedLepton"][1], 1);
  expectNear(v["GenDressedLepton_pt"][1][0], std::hypot(10.0, 3.0), "tau e+ pt");
  EXPECT_EQ(v["GenDressedLepton_hasTauAnc"][1], json({true}));
  // The hadronic decay only: pi- and the two photons.
  ASSERT_EQ(v["nGenVisTau"][1], 1);
  // The pi- (10, 5, 3) and the photons (3, 2, 0.5) and (2, 1, 0.5) sum to (15, 8, 4), with pT 17.
  // The pi0 itself must not be added, or its momentum would count twice.
  expectNear(v["GenVisTau_pt"][1][0], std::hypot(15.0, 8.0), "vis tau pt");
  expectNear(v["GenVisTau_phi"][1][0], std::atan2(8.0, 15.0), "vis tau phi");
  expectNear(v["GenVisTau_eta"][1][0], std::asinh(4.0 / 17.0), "vis tau eta");
  double const visE = 11.576705 + 3.6400549 + 2.2912878;
  expectNear(v["GenVisTau_mass"][1][0], std::sqrt(visE * visE - 225 - 64 - 16), "vis tau mass", 5e-3);
  EXPECT_EQ(v["GenVisTau_charge"][1], json({-1}));
  EXPECT_EQ(v["GenVisTau_prongs"][1], json({1}));
  // Row 3 is the tau-, which has no copy below it.
  EXPECT_EQ(v["GenVisTau_genPartIdxMother"][1], json({3}));
  EXPECT_EQ(v["nGenJetAK8"], json({0, 0}));
}

// What the tables should hold for one event, worked out here from the
// reader's particles and vertex links, particle by particle.
struct Expected {
  // One entry per particle, in record order: the row of its first mother, or -1 without one, and
  // its status bits.
  std::vector<int> mother, flags;
  double metX = 0, metY = 0;
  std::vector<double> dressedPt;
  std::size_t visTaus = 0;
};

// Marks everything reachable through mother references, starting from i. A particle is marked
// before it is pushed, so one reached by several paths is visited once and the walk ends even if
// the links form a loop. The references must have been linked beforehand.
std::vector<char> ancestorsOf(reco::GenParticleCollection const& particles, std::size_t i) {
  std::vector<char> seen(particles.size(), 0);
  std::vector<std::size_t> todo = {i};
  while (!todo.empty()) {
    std::size_t const p = todo.back();
    todo.pop_back();
    for (auto const& m : particles[p].motherRefVector())
      if (!seen[m.key()]) {
        seen[m.key()] = 1;
        todo.push_back(m.key());
      }
  }
  return seen;
}

bool isNeutrino(int id) { return std::abs(id) == 12 || std::abs(id) == 14 || std::abs(id) == 16; }

// Works in two passes: the first fills flags, mothers, missing momentum and tau counts, the second
// dresses leptons. They cannot be merged, because a photon may stand before its lepton in the
// record and the second pass needs the complete lists.
Expected expectedTruth(reco::GenParticleCollection const& particles) {
  Expected x;
  std::size_t const n = particles.size();
  auto const hard = [&](std::size_t i) {
    int const s = particles[i].status();
    return s == 3 || (s >= 21 && s <= 29);
  };
  std::vector<char> prompt(n);
  for (std::size_t i = 0; i < n; ++i) {
    reco::GenParticle const& p = particles[i];
    std::vector<char> const above = ancestorsOf(particles, i);
    bool decayedHadron = false, tau = false, fromHard = hard(i);
    for (std::size_t a = 0; a < n; ++a) {
      if (!above[a]) continue;
      reco::GenParticle const& q = particles[a];
      // Requiring a mother leaves out beam hadrons, which would otherwise make everything in a pp
      // event non-prompt. Status 2 is a decayed particle: the pi0 in the handmade record makes its
      // two photons non-prompt.
      decayedHadron = decayedHadron || (q.status() == 2 && q.numberOfMothers() > 0 && pellix::isHadron(q.pdgId()));
      tau = tau || std::abs(q.pdgId()) == 15;
      fromHard = fromHard || hard(a);
    }
    bool first = true, last = true;
    for (auto const& m : p.motherRefVector()) first = first && m->pdgId() != p.pdgId();
    for (auto const& d : p.daughterRefVector()) last = last && d->pdgId() != p.pdgId();
    prompt[i] = !decayedHadron;
    x.mother.push_back(p.numberOfMothers() ? static_cast<int>(p.motherRefVector()[0].key()) : -1);
    // Each bool multiplies its bit to give 0 or the bit, and the products are then or-ed. The
    // radiating e+'s copy gives 1 | 8 | 32 = 41.
    x.flags.push_back(!decayedHadron * kPrompt | tau * kTau | hard(i) * kHard | fromHard * kFromHard | first * kFirst |
                      last * kLast);
    // Final-state neutrinos count whether prompt or not, so those from hadron decays are included.
    if (p.status() == 1 && isNeutrino(p.pdgId())) x.metX += p.px(), x.metY += p.py();
    // Taking the last copy counts a tau once, however often the record repeats it. The walk below
    // it then looks for a hadron at any depth, and a leptonic decay without one adds nothing.
    if (std::abs(p.pdgId()) == 15 && last) {
      std::vector<char> below(n, 0);
      std::vector<std::size_t> todo = {i};
      bool hadron = false;
      while (!todo.empty()) {
        std::size_t const d = todo.back();
        todo.pop_back();
        for (auto const& ref : particles[d].daughterRefVector())
          if (!below[ref.key()]) {
            below[ref.key()] = 1;
            hadron = hadron || pellix::isHadron(ref->pdgId());
            todo.push_back(ref.key());
          }
      }
      x.visTaus += hadron;
    }
  }
  std::vector<std::size_t> leptons;
  // Runs parallel to `leptons`: dressed[l] starts as the bare momentum of particle leptons[l] and
  // grows by the photons given to it.
  std::vector<reco::Candidate::LorentzVector> dressed;
  for (std::size_t i = 0; i < n; ++i)
    if (particles[i].status() == 1 && prompt[i] &&
        (std::abs(particles[i].pdgId()) == 11 || std::abs(particles[i].pdgId()) == 13)) {
      leptons.push_back(i);
      dressed.push_back(particles[i].p4());
    }
  for (std::size_t g = 0; g < n; ++g) {
    reco::GenParticle const& photon = particles[g];
    // A photon without pT lies along the beam and has no finite eta, so no deltaR can be worked
    // out for it.
    if (photon.status() != 1 || !prompt[g] || photon.pdgId() != 22 || photon.pt() == 0) continue;
    // The size of the list stands for "no lepton near enough"; with no leptons at all the photon
    // is dropped the same way.
    std::size_t best = leptons.size();
    for (std::size_t l = 0; l < leptons.size(); ++l) {
      // Distances are taken to the bare leptons, not to the sums in `dressed`, so the result does
      // not depend on the order of the photons. At equal distance the earlier lepton keeps the
      // photon.
      double const d =
          reco::deltaR(particles[leptons[l]].eta(), particles[leptons[l]].phi(), photon.eta(), photon.phi());
      if (d < 0.1 &&
          (best == leptons.size() || d < reco::deltaR(particles[leptons[best]].eta(), particles[leptons[best]].phi(),
                                                      photon.eta(), photon.phi())))
        best = l;
    }
    if (best < leptons.size()) dressed[best] += photon.p4();
  }
  for (auto const& d : dressed) x.dressedPt.push_back(d.pt());
  // Sorting through reverse iterators puts the largest pT first, the order in which the table's
  // rows are compared.
  std::sort(x.dressedPt.rbegin(), x.dressedPt.rend());
  return x;
}

}  // namespace

void pellix::test::expectTruthTablesMatchTheRecord(json const& events, fs::path const& input) {
  json const& v = events["values"];
  hepmc::Reader reader(input.string());
  std::size_t entry = 0;
  // Reads the input again with the reader, in step with the table's rows: event k of the file is
  // compared with entry k.
  for (auto event = reader.next(); event; event = reader.next(), ++entry) {
    SCOPED_TRACE("event " + std::to_string(entry));
    // Stops before a row that does not exist is indexed, when the table has fewer entries than the
    // file has events.
    ASSERT_LT(entry, events["entries"].get<std::size_t>());
    // Must come before expectedTruth(), which follows the mother and daughter references. There is
    // no framework event here, so a default product ID stands in.
    event->relations.link(event->particles, edm::ProductID());
    Expected const x = expectedTruth(event->particles);
    EXPECT_EQ(v["GenPart_genPartIdxMother"][entry], json(x.mother));
    EXPECT_EQ(v["GenPart_statusFlags"][entry], json(x.flags));
    expectNear(v["GenMET_pt"][entry], std::hypot(x.metX, x.metY), "MET pt", 1e-5);
    // An assertion and not an expectation, because the loop below indexes the table's row by the
    // expected count.
    ASSERT_EQ(v["nGenDressedLepton"][entry], x.dressedPt.size());
    for (std::size_t l = 0; l < x.dressedPt.size(); ++l)
      expectNear(v["GenDressedLepton_pt"][entry][l], x.dressedPt[l], "dressed lepton pt");
    EXPECT_EQ(v["nGenVisTau"][entry], x.visTaus);
  }
  // Catches the opposite case, a table with more entries than the file has events.
  EXPECT_EQ(entry, events["entries"].get<std::size_t>());
}
