#pragma once
// What ROOT gives for the write_hist example's fills, worked out by hand.
//
// h1: 10 bins on [0, 10), Sumw2, x = 0.5k - 1 with weight 1 + k % 4 for
// k = 0 … 23. Consecutive k pairs share a bin and weigh alternately 3 + 4
// (sumw2 9 + 16) and 1 + 2 (sumw2 1 + 4); x = -1, -0.5 go to the underflow,
// x = 10 (the upper edge) and 10.5 to the overflow. The sums skip both.
//
// h2: x edges {0, 1, 3, 6}, y 2 bins on [0, 2), weight 0.5 at (0.7i, 0.9j),
// i = 0 … 9, j = 0 … 2: x bins 1,1,2,2,2,3,3,3,3,overflow and y bins 1,1,2,
// so cell (bx, by) holds 0.5 × (x count) × (y count). The 27 fills with
// i < 9 enter the sums: sumw 13.5, sumw2 6.75, sumwx 1.5 × 0.7 × 36,
// sumwx2 1.5 × 0.49 × 204, sumwy 4.5 × 2.7, sumwy2 4.5 × 4.05,
// sumwxy 0.5 × 25.2 × 2.7.

#include <vector>

namespace write_hist_expected {

inline const std::vector<double> h1Contents{3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3, 7};
inline const std::vector<double> h1Sumw2{5, 25, 5, 25, 5, 25, 5, 25, 5, 25, 5, 25};
inline constexpr double h1Entries = 24;
inline const std::vector<double> h1Stats{50, 150, 230, 1472.5};

inline std::vector<double> h2Contents() {
  std::vector<double> cells(20, 0.0);
  double const row1[] = {2, 3, 4, 1}, row2[] = {1, 1.5, 2, 0.5};
  for (int bx = 1; bx <= 4; ++bx) {
    cells[bx + 5] = row1[bx - 1];
    cells[bx + 10] = row2[bx - 1];
  }
  return cells;
}
// Every fill weighs 0.5, so each cell's sumw2 is half its content.
inline std::vector<double> h2Sumw2() {
  std::vector<double> cells = h2Contents();
  for (double& c : cells) c *= 0.5;
  return cells;
}
inline constexpr double h2Entries = 30;
inline const std::vector<double> h2Stats{13.5, 6.75, 37.8, 149.94, 12.15, 18.225, 34.02};

}  // namespace write_hist_expected
