#pragma once
#include <vector>

// Simulated pileup of one bunch crossing: the number of interactions added,
// the true mean of the Poisson distribution they were drawn from, and per
// interaction its vertex z (cm) and hard-scatter pT-hat (GeV).
class PileupSummaryInfo {
public:
  PileupSummaryInfo() = default;
  PileupSummaryInfo(int bunchCrossing, int numInteractions, float trueNumInteractions, std::vector<float> zPositions,
                    std::vector<float> ptHats)
      : bunchCrossing_(bunchCrossing),
        numInteractions_(numInteractions),
        trueNumInteractions_(trueNumInteractions),
        zPositions_(std::move(zPositions)),
        ptHats_(std::move(ptHats)) {}

  int getBunchCrossing() const { return bunchCrossing_; }
  int getPU_NumInteractions() const { return numInteractions_; }
  float getTrueNumInteractions() const { return trueNumInteractions_; }
  std::vector<float> const& getPU_zpositions() const { return zPositions_; }
  std::vector<float> const& getPU_pT_hats() const { return ptHats_; }

private:
  int bunchCrossing_ = 0;
  int numInteractions_ = 0;
  float trueNumInteractions_ = 0;
  std::vector<float> zPositions_;
  std::vector<float> ptHats_;
};
