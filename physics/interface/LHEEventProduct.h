#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "physics/interface/LHEHeader.h"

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

// One parton-level generator event: the Les Houches event block, the
// numbers of partons at leading and next-to-leading order (-1 when the
// generator did not say), and its weights: one per weight its file's header
// declares, in header order. The header is shared by the events of a file.
class LHEEventProduct {
public:
  LHEEventProduct() = default;
  LHEEventProduct(lhef::HEPEUP hepeup, int npLO = -1, int npNLO = -1)
      : hepeup_(std::move(hepeup)), npLO_(npLO), npNLO_(npNLO) {}
  LHEEventProduct(lhef::HEPEUP hepeup, int npLO, int npNLO, std::vector<double> weights,
                  std::shared_ptr<lhef::Header const> header, std::uint64_t line = 0)
      : hepeup_(std::move(hepeup)),
        npLO_(npLO),
        npNLO_(npNLO),
        weights_(std::move(weights)),
        header_(std::move(header)),
        line_(line) {}

  lhef::HEPEUP const& hepeup() const { return hepeup_; }
  int npLO() const { return npLO_; }
  int npNLO() const { return npNLO_; }
  // The event's own weight, XWGTUP.
  double originalXWGTUP() const { return hepeup_.XWGTUP; }
  // weights()[i] is the weight header().weights.weights()[i] declares.
  std::vector<double> const& weights() const { return weights_; }
  lhef::Header const& header() const { return header_ ? *header_ : noHeader(); }
  // The shared header itself (null for an event made without a file), to
  // see cheaply whether two events come from one header.
  std::shared_ptr<lhef::Header const> const& sharedHeader() const { return header_; }
  // The line of its <event> tag in header().file (0 for an event made without a file).
  std::uint64_t line() const { return line_; }
  // "LHE file F, line L" for messages; empty for an event made without a file.
  std::string origin() const {
    if (!header_ || header_->file.empty()) return {};
    return "LHE file " + header_->file + ", line " + std::to_string(line_);
  }

private:
  static lhef::Header const& noHeader() {
    static lhef::Header const none;
    return none;
  }

  lhef::HEPEUP hepeup_;
  int npLO_ = -1;
  int npNLO_ = -1;
  std::vector<double> weights_;
  std::shared_ptr<lhef::Header const> header_;
  std::uint64_t line_ = 0;
};
