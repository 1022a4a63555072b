#pragma once
#include <cstddef>

#include "physics/interface/LorentzVector.h"

namespace reco {

// A reconstructed or generated particle: four-momentum (GeV), charge, PDG
// code, status and production vertex (cm). Records with daughters or a fitted
// vertex override the virtual accessors.
class Candidate {
public:
  using LorentzVector = math::XYZTLorentzVector;
  using Point = math::XYZPoint;
  using CovarianceMatrix = math::SymMatrix33;

  Candidate() = default;
  Candidate(int charge, LorentzVector const& p4, Point const& vertex = Point(), int pdgId = 0, int status = 0)
      : p4_(p4), vertex_(vertex), threeCharge_(3 * charge), pdgId_(pdgId), status_(status) {}
  virtual ~Candidate() = default;

  LorentzVector const& p4() const { return p4_; }
  double px() const { return p4_.px(); }
  double py() const { return p4_.py(); }
  double pz() const { return p4_.pz(); }
  double energy() const { return p4_.energy(); }
  double pt() const { return p4_.pt(); }
  double p() const { return p4_.p(); }
  double eta() const { return p4_.eta(); }
  double phi() const { return p4_.phi(); }
  double theta() const { return p4_.theta(); }
  double mass() const { return p4_.mass(); }
  double et() const { return p4_.et(); }
  double rapidity() const { return p4_.rapidity(); }

  // Charge in units of e, truncated toward zero (quarks give 0); three times
  // the charge is kept so that fractional charges survive.
  int charge() const { return threeCharge_ / 3; }
  int threeCharge() const { return threeCharge_; }
  int pdgId() const { return pdgId_; }
  int status() const { return status_; }

  Point const& vertex() const { return vertex_; }
  double vx() const { return vertex_.x(); }
  double vy() const { return vertex_.y(); }
  double vz() const { return vertex_.z(); }

  virtual std::size_t numberOfDaughters() const { return 0; }
  // Null beyond the last daughter.
  virtual Candidate const* daughter(std::size_t) const { return nullptr; }

  // Fit quality and covariance of the vertex the candidate comes from; zero
  // for candidates without a fitted vertex.
  virtual double vertexChi2() const { return 0; }
  virtual double vertexNdof() const { return 0; }
  double vertexNormalizedChi2() const { return vertexNdof() != 0 ? vertexChi2() / vertexNdof() : 0.0; }
  virtual CovarianceMatrix vertexCovariance() const { return CovarianceMatrix(); }

  void setP4(LorentzVector const& p4) { p4_ = p4; }
  void setCharge(int charge) { threeCharge_ = 3 * charge; }
  void setThreeCharge(int threeCharge) { threeCharge_ = threeCharge; }
  void setPdgId(int pdgId) { pdgId_ = pdgId; }
  void setStatus(int status) { status_ = status; }
  void setVertex(Point const& vertex) { vertex_ = vertex; }

private:
  LorentzVector p4_;
  Point vertex_;
  int threeCharge_ = 0;
  int pdgId_ = 0;
  int status_ = 0;
};

}  // namespace reco
