/*
 * Tests doubles against the normal float range and words the error text, both from the same
 * numeric_limits so they agree.
 */
#include "plugins/Float32Range.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace pellix {

bool fitsFloat32(double value) {
  double const size = std::abs(value);
  // NaN and infinity fail these comparisons, as do subnormals; zero lies below min() too, so it
  // needs its own test.
  return value == 0 || (size >= std::numeric_limits<float>::min() && size <= std::numeric_limits<float>::max());
}

std::string float32RangeText(std::string const& column) {
  std::ostringstream text;
  text.precision(2);
  text << "beyond the range of the Float32 column " << column << " (0, or magnitudes "
       << std::numeric_limits<float>::min() << " to " << std::numeric_limits<float>::max() << ")";
  return text.str();
}

}  // namespace pellix
