#pragma once
#include <array>
#include <utility>
#include <vector>

namespace lhef {

// The event block of the Les Houches Accord (HEPEUP), field names as in the
// standard. Per particle i: IDUP (PDG code), ISTUP (-1 incoming, +1 outgoing,
// else intermediate), MOTHUP (1-based mother positions, 0 for none), ICOLUP
// (colour lines), PUP (px, py, pz, E, m in GeV), VTIMUP (lifetime, mm) and
// SPINUP (cosine of the spin angle; 9 for unknown).
struct HEPEUP {
  using FiveVector = std::array<double, 5>;

  int NUP = 0;
  int IDPRUP = 0;
  double XWGTUP = 0;
  double SCALUP = 0;
  double AQEDUP = 0;
  double AQCDUP = 0;
  std::vector<int> IDUP;
  std::vector<int> ISTUP;
  std::vector<std::pair<int, int>> MOTHUP;
  std::vector<std::pair<int, int>> ICOLUP;
  std::vector<FiveVector> PUP;
  std::vector<double> VTIMUP;
  std::vector<double> SPINUP;
};

}  // namespace lhef

// One parton-level generator event: the Les Houches event block and the
// numbers of partons at leading and next-to-leading order (-1 when the
// generator did not say).
class LHEEventProduct {
public:
  LHEEventProduct() = default;
  LHEEventProduct(lhef::HEPEUP hepeup, int npLO = -1, int npNLO = -1)
      : hepeup_(std::move(hepeup)), npLO_(npLO), npNLO_(npNLO) {}

  lhef::HEPEUP const& hepeup() const { return hepeup_; }
  int npLO() const { return npLO_; }
  int npNLO() const { return npNLO_; }

private:
  lhef::HEPEUP hepeup_;
  int npLO_ = -1;
  int npNLO_ = -1;
};
