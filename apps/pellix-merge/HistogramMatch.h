#pragma once
// Whether two histograms of one name can be summed bin by bin: the same
// class, the same binning (number of bins, limits and edges of every axis)
// and, for the EFT histograms, fits in the same factors with the same term
// layout. Anything else would sum what does not belong together (the counts
// of different bins, or the coefficient of one factor into that of
// another), so the merge refuses it instead of guessing.

#include <string>

class TH1;

// The difference that keeps `other` from being summed into `first`, in a
// few words ("x axis: 20 bins in [0, 100] against 40 bins in [0, 100]");
// empty when they match.
std::string histogramMismatch(TH1 const& first, TH1 const& other);
