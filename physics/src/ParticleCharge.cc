#include "physics/interface/ParticleCharge.h"

#include <array>
#include <cstdlib>

namespace pellix {
namespace {

// Three times the charge of codes 1..100: quarks (d u s c b t b' t'),
// leptons (e nu_e mu nu_mu tau nu_tau tau' nu_tau'), W+ (24), W'+ (34),
// H+ (37) and the leptoquark (42).
constexpr std::array<int, 100> kFundamental = {-1, 2, -1, 2, -1, 2, -1, 2, 0, 0,  //
                                               -3, 0, -3, 0, -3, 0, -3, 0, 0, 0,  //
                                               0,  0, 0,  3, 0,  0, 0,  0, 0, 0,  //
                                               0,  0, 0,  3, 0,  0, 3,  0, 0, 0,  //
                                               0,  -1};

int quarkCharge(int q) { return q >= 1 && q <= 8 ? kFundamental[static_cast<std::size_t>(q - 1)] : 0; }
bool isQuark(int q) { return q >= 1 && q <= 8; }

}  // namespace

int threeChargeOf(int pdgId) {
  long const id = std::labs(static_cast<long>(pdgId));
  int const sign = pdgId < 0 ? -1 : 1;
  if (id >= 1000000000) return sign * 3 * static_cast<int>(id / 10000 % 1000);  // nucleus 10LZZZAAAI
  int const q1 = static_cast<int>(id / 1000 % 10), q2 = static_cast<int>(id / 100 % 10),
            q3 = static_cast<int>(id / 10 % 10);
  if (q1 == 0 && q2 == 0) {
    // Fundamental particle, or its SUSY, excited or technicolour partner.
    int const base = static_cast<int>(id % 100);
    return base == 0 ? 0 : sign * kFundamental[static_cast<std::size_t>(base - 1)];
  }
  if (q1 == 0) {
    // Meson: quark q2 and antiquark q3, except that a down-type q2 is the
    // antiquark (K+ = 321 is u sbar, B+ = 521 is u bbar).
    if (!isQuark(q2) || !isQuark(q3)) return 0;
    int const charge = q2 % 2 == 1 ? quarkCharge(q3) - quarkCharge(q2) : quarkCharge(q2) - quarkCharge(q3);
    return sign * charge;
  }
  if (q3 == 0) {
    // Diquark q1 q2.
    if (!isQuark(q1) || !isQuark(q2)) return 0;
    return sign * (quarkCharge(q1) + quarkCharge(q2));
  }
  if (!isQuark(q1) || !isQuark(q2) || !isQuark(q3)) return 0;
  return sign * (quarkCharge(q1) + quarkCharge(q2) + quarkCharge(q3));
}

}  // namespace pellix
