// The names selection expressions may use on each record.
#include <cmath>

#include "physics/interface/CompositePtrCandidate.h"
#include "physics/interface/Electron.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"
#include "physics/interface/Muon.h"
#include "physics/interface/PackedCandidate.h"
#include "physics/interface/Photon.h"
#include "physics/interface/Tau.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "physics/interface/Vertex.h"
#include "physics/interface/WildcardPattern.h"
#include "physics/interface/expr/AccessorTable.h"

namespace pellix::expr {
namespace {

// The base set that the other candidate-like records inherit. It must not call
// accessorsFor<reco::Candidate>() itself, because it runs while that very table is being
// initialised.
void fill(AccessorTable<reco::Candidate>& t) {
  using C = reco::Candidate;
  t.add("pt", [](C const& c) { return c.pt(); });
  t.add("eta", [](C const& c) { return c.eta(); });
  t.add("phi", [](C const& c) { return c.phi(); });
  t.add("mass", [](C const& c) { return c.mass(); });
  t.add("energy", [](C const& c) { return c.energy(); });
  t.add("et", [](C const& c) { return c.et(); });
  t.add("p", [](C const& c) { return c.p(); });
  t.add("px", [](C const& c) { return c.px(); });
  t.add("py", [](C const& c) { return c.py(); });
  t.add("pz", [](C const& c) { return c.pz(); });
  t.add("theta", [](C const& c) { return c.theta(); });
  t.add("rapidity", [](C const& c) { return c.rapidity(); });
  t.add("charge", [](C const& c) { return c.charge(); });
  t.add("threeCharge", [](C const& c) { return c.threeCharge(); });
  t.add("pdgId", [](C const& c) { return c.pdgId(); });
  t.add("status", [](C const& c) { return c.status(); });
  t.add("vx", [](C const& c) { return c.vx(); });
  t.add("vy", [](C const& c) { return c.vy(); });
  t.add("vz", [](C const& c) { return c.vz(); });
  t.add("numberOfDaughters", [](C const& c) { return c.numberOfDaughters(); });
  t.add("vertexChi2", [](C const& c) { return c.vertexChi2(); });
  t.add("vertexNdof", [](C const& c) { return c.vertexNdof(); });
  t.add("vertexNormalizedChi2", [](C const& c) { return c.vertexNormalizedChi2(); });
}

// Vertices do not inherit the candidate names, so "pt" is not registered by this function.
void fill(AccessorTable<reco::Vertex>& t) {
  using V = reco::Vertex;
  t.add("x", [](V const& v) { return v.x(); });
  t.add("y", [](V const& v) { return v.y(); });
  t.add("z", [](V const& v) { return v.z(); });
  t.add("xError", [](V const& v) { return v.xError(); });
  t.add("yError", [](V const& v) { return v.yError(); });
  t.add("zError", [](V const& v) { return v.zError(); });
  // The parser joins chained calls with dots and drops empty parentheses, so "position().Rho()" is
  // looked up under this single key.
  t.add("position.Rho", [](V const& v) { return v.position().Rho(); });
  t.add("ndof", [](V const& v) { return v.ndof(); });
  t.add("chi2", [](V const& v) { return v.chi2(); });
  t.add("normalizedChi2", [](V const& v) { return v.normalizedChi2(); });
  t.add("isFake", [](V const& v) { return v.isFake(); });
}

void fill(AccessorTable<pat::TriggerObjectStandAlone>& t) {
  using O = pat::TriggerObjectStandAlone;
  t.inherit(accessorsFor<reco::Candidate>());
  // Accessors with an argument are registered as factories: the outer lambda receives the argument
  // and returns the function that is applied to records.
  t.addWithNumber("type", [](double code) {
    // Numbers in expressions are doubles; the cast truncates, so type(83.9) tests for 83.
    return [type = static_cast<int>(code)](O const& o) { return o.hasTriggerObjectType(type); };
  });
  auto byCollection = [](std::string const& pattern) {
    // The pattern is split when the factory runs and kept in the returned lambda. Calling
    // o.hasCollection(pattern) instead would split it again for each object.
    return [glob = WildcardPattern(pattern)](O const& o) { return glob.matches(o.collection()); };
  };
  // Both spellings share one factory and behave identically.
  t.addWithString("collection", byCollection);
  t.addWithString("coll", byCollection);
  // Takes a ready-made glob for the same reason; a record without labels gives false.
  auto anyLabel = [](std::vector<std::string> const& labels, WildcardPattern const& glob) {
    for (auto const& l : labels)
      if (glob.matches(l)) return true;
    return false;
  };
  // anyLabel is captured by value because the returned lambda outlives this function's locals.
  t.addWithString("filter", [anyLabel](std::string const& pattern) {
    return [glob = WildcardPattern(pattern), anyLabel](O const& o) { return anyLabel(o.filterLabels(), glob); };
  });
  t.addWithString("path", [anyLabel](std::string const& pattern) {
    return [glob = WildcardPattern(pattern), anyLabel](O const& o) { return anyLabel(o.pathNames(), glob); };
  });
}

void fill(AccessorTable<pat::Muon>& t) {
  using M = pat::Muon;
  t.inherit(accessorsFor<reco::Candidate>());
  t.add("isGlobalMuon", [](M const& m) { return m.isGlobalMuon(); });
  t.add("isTrackerMuon", [](M const& m) { return m.isTrackerMuon(); });
  t.add("isStandAloneMuon", [](M const& m) { return m.isStandAloneMuon(); });
  t.add("isPFMuon", [](M const& m) { return m.isPFMuon(); });
  t.add("numberOfMatchedStations", [](M const& m) { return m.numberOfMatchedStations(); });
}

// Shared by electrons and photons; it compiles for a record type that offers isEB().
template <class EGamma>
void fillEGamma(AccessorTable<EGamma>& t) {
  t.inherit(accessorsFor<reco::Candidate>());
  t.add("isEB", [](EGamma const& e) { return e.isEB(); });
}
// These overloads are needed to reach fillEGamma: without them the generic fill below would be
// chosen and "isEB" would be missing.
void fill(AccessorTable<pat::Electron>& t) { fillEGamma(t); }
void fill(AccessorTable<pat::Photon>& t) { fillEGamma(t); }

// Records whose expressions see the candidate accessors only.
template <class T>
void fill(AccessorTable<T>& t) {
  // Overload resolution prefers the non-template fill functions, so this one serves only records
  // without their own. A new overload must be declared above accessorsFor; otherwise the call
  // there silently settles for this version.
  t.inherit(accessorsFor<reco::Candidate>());
}

}  // namespace

template <class T>
AccessorTable<T> const& accessorsFor() {
  // Built on the first call for each T, with initialisation that is thread-safe by the language
  // rules, then shared as const. Building a derived table first triggers the reco::Candidate table
  // through inherit, which ends there because that table inherits nothing.
  static AccessorTable<T> const table = [] {
    AccessorTable<T> t;
    fill(t);
    return t;
  }();
  return table;
}

// The template body is visible only in this source file, so a record type needs a line here before
// other sources can link against its table.
template AccessorTable<reco::Candidate> const& accessorsFor();
template AccessorTable<reco::Vertex> const& accessorsFor();
template AccessorTable<pat::TriggerObjectStandAlone> const& accessorsFor();
template AccessorTable<reco::GenParticle> const& accessorsFor();
template AccessorTable<reco::GenJet> const& accessorsFor();
template AccessorTable<reco::VertexCompositePtrCandidate> const& accessorsFor();
template AccessorTable<pat::Jet> const& accessorsFor();
template AccessorTable<pat::Muon> const& accessorsFor();
template AccessorTable<pat::Electron> const& accessorsFor();
template AccessorTable<pat::Photon> const& accessorsFor();
template AccessorTable<pat::Tau> const& accessorsFor();
template AccessorTable<pat::PackedCandidate> const& accessorsFor();
template AccessorTable<pat::IsolatedTrack> const& accessorsFor();

}  // namespace pellix::expr
