#pragma once
#include "physics/interface/LHEHeader.h"
#include "physics/src/LHEText.h"

// The <init> block and the run card's normalisation. The <init> reader
// throws LineProblem on damage; the run card is read leniently, as it is
// free text the generator only writes for people.
namespace lhef {

// The beam line (IDWTUP, NPRUP) and the NPRUP process lines of an <init>
// block (its text from the opening to the closing tag).
void readInitBlock(TextBlock const& init, Header& header);

// The value of "VALUE = event_norm" in the run card's text, or empty.
std::string eventNormOf(std::string_view runCard);

}  // namespace lhef
