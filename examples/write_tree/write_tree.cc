// Writes write_tree.root into the current directory: a tree "Events" of 1000
// entries with a jet collection (counter and two arrays) and event-level
// scalars, and a TObjString "tag".

#include "rootio/interface/TFile.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TTree.h"

#include <array>
#include <cstdint>
#include <exception>
#include <iostream>

int main() {
  try {
    TFile file("write_tree.root", "RECREATE", "", 101);
    auto* events = new TTree("Events", "Events");  // owned by the file

    // Four slots are enough because nJet is event % 5, which never exceeds 4; raising that modulus
    // means raising this too.
    constexpr unsigned kMaxJets = 4;
    UInt_t nJet = 0;
    std::array<Float_t, kMaxJets> jetPt{};
    std::array<Bool_t, kMaxJets> jetId{};
    UInt_t run = 1;
    ULong64_t event = 0;
    Float_t metPt = 0;
    Bool_t hltA = false;

    // Each branch is given the address of a local, so these variables must stay in place until the
    // last Fill. The counter is booked before the arrays whose leaf lists use it as their length.
    events->Branch("nJet", &nJet, "nJet/i");
    events->Branch("Jet_pt", jetPt.data(), "Jet_pt[nJet]/F");
    events->Branch("Jet_id", jetId.data(), "Jet_id[nJet]/O");
    events->Branch("run", &run, "run/i");
    events->Branch("event", &event, "event/l");
    events->Branch("MET_pt", &metPt, "MET_pt/F");
    events->Branch("HLT_A", &hltA, "HLT_A/O");

    // The loop counter is itself the buffer of the "event" branch.
    for (event = 0; event < 1000; ++event) {
      nJet = static_cast<UInt_t>(event % 5);
      for (UInt_t i = 0; i < nJet; ++i) {
        // Event 7 has nJet = 2, with pt 17 and 27 and id false, then true.
        jetPt[i] = static_cast<Float_t>(10.0 * (i + 1) + static_cast<double>(event));
        jetId[i] = (i + event) % 2 == 0;
      }
      metPt = static_cast<Float_t>(0.5 * static_cast<double>(event));
      hltA = event % 2 == 1;
      // Runs after every buffer is set, so the entry holds this event's values.
      events->Fill();
    }

    TObjString tag("pellix");
    file.WriteTObject(&tag, "tag");
    file.Write();
    file.Close();
  } catch (std::exception const& e) {
    std::cerr << "write_tree: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
