#pragma once
#include <vector>

#include "physics/interface/LHEWeightDeclarations.h"
#include "physics/src/LHEText.h"

namespace lhef {

// The weights of one event, matched to the header's declarations. They come
// by id from <rwgt><wgt id="...">value</wgt>...</rwgt>, or, in an event
// without <rwgt>, by position from the LHEF 3 form <weights>v1 v2 ...</weights>
// (beside <rwgt> that block holds values the header does not declare).
// Damage throws LineProblem naming the weight.
class EventWeights {
public:
  explicit EventWeights(WeightDeclarations const& declarations);

  void readRwgt(TextBlock const& block);
  void readWeights(TextBlock const& block);
  // One value per declaration, in header order; `line` is where the event ends.
  std::vector<double> take(std::uint64_t line);

private:
  WeightDeclarations const& declarations_;
  std::vector<double> values_;
  std::vector<bool> seen_;
  std::size_t found_ = 0;
  bool haveRwgt_ = false;
  std::optional<TextBlock> positional_;  // a <weights> block, read once the event says how
};

}  // namespace lhef
