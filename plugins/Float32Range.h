#pragma once
#include <string>

namespace pellix {

// Whether a double keeps its value, to float precision, in a Float32
// column: 0, or a finite magnitude between the smallest normal float
// (1.2e-38) and the largest (3.4e38). Beyond, a weight would be written as
// inf or 0 without a word.
bool fitsFloat32(double value);

// "beyond the range of the Float32 column COLUMN (0, or magnitudes 1.2e-38 to 3.4e+38)"
std::string float32RangeText(std::string const& column);

}  // namespace pellix
