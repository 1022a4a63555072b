#pragma once

namespace pellix {

// Three times the electric charge of a particle, from its PDG code: quarks,
// leptons and bosons from a table, hadrons and diquarks from their quark
// digits, nuclei from their proton number, SUSY partners like their
// Standard Model partner. Codes the numbering scheme gives no charge to
// (generator-specific ones, 81-100, and malformed ones) give 0.
int threeChargeOf(int pdgId);

}  // namespace pellix
