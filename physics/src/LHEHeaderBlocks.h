#pragma once
#include "physics/interface/LHEParameterCard.h"
#include "physics/interface/LHEWeightDeclarations.h"
#include "physics/src/LHEText.h"

// The header blocks the reader keeps. Both throw LineProblem on damage.
namespace lhef {

// The <weightgroup>s and <weight id="...">text</weight>s of an <initrwgt>
// block (its text from the opening to the closing tag), added in order.
void readWeightDeclarations(TextBlock const& initrwgt, WeightDeclarations& declarations);

// The blocks and decay widths of a parameter card (the text between the
// <slha> or <MGParamCard> tags), added to `card`.
void readParameterCard(TextBlock const& text, ParameterCard& card);

}  // namespace lhef
