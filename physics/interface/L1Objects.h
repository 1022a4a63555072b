/*
 * Gives each kind of trigger object its own type over a shared base, so that their per-crossing
 * collections are distinct types too. EtSum alone adds data: a tag for the kind of sum, which lets
 * one collection hold several kinds.
 */
#pragma once
#include "physics/interface/BXVector.h"
#include "physics/interface/Candidate.h"

// Level-1 trigger objects: four-momentum, charge and hardware isolation word.
namespace l1t {

class L1Candidate : public reco::Candidate {
public:
  L1Candidate() = default;
  // Isolation comes before charge here, though the base takes charge first: L1Candidate(p4, 1) has
  // hwIso 1 and charge 0.
  L1Candidate(LorentzVector const& p4, int hwIso = 0, int charge = 0) : reco::Candidate(charge, p4), hwIso_(hwIso) {}
  int hwIso() const { return hwIso_; }

private:
  int hwIso_ = 0;
};

class EGamma : public L1Candidate {
public:
  using L1Candidate::L1Candidate;
};

class Jet : public L1Candidate {
public:
  using L1Candidate::L1Candidate;
};

class Tau : public L1Candidate {
public:
  using L1Candidate::L1Candidate;
};

class Muon : public L1Candidate {
public:
  using L1Candidate::L1Candidate;
};

class EtSum : public L1Candidate {
public:
  // The kinds of sum the trigger computes (values as stored in the record).
  enum EtSumType {
    kTotalEt = 0,
    kTotalHt = 1,
    kMissingEt = 2,
    kMissingHt = 3,
    kTotalEtx = 4,
    kMissingEtHF = 8,
    kTotalEtEm = 16,
    kTotalHtHF = 17,
    kMissingHtHF = 20,
  };

  EtSum() = default;
  // No charge is passed on, so it stays 0.
  EtSum(LorentzVector const& p4, EtSumType type, int hwIso = 0) : L1Candidate(p4, hwIso), type_(type) {}
  EtSumType getType() const { return type_; }

private:
  // A default-constructed sum reads as kTotalEt, not as unset.
  EtSumType type_ = kTotalEt;
};

using EGammaBxCollection = BXVector<EGamma>;
using JetBxCollection = BXVector<Jet>;
using TauBxCollection = BXVector<Tau>;
using MuonBxCollection = BXVector<Muon>;
using EtSumBxCollection = BXVector<EtSum>;

}  // namespace l1t
