#pragma once
// What one histogramming module fills in one event: the bookings of its
// histograms (shared by every event), the fills in the order it made them
// and, when its histograms carry EFT fits, the event's fit. The output
// module applies the fills in source order, so the histograms it writes do
// not depend on which thread ran the module for which event.

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellix {

struct HistogramBooking {
  std::string name;
  std::string title;
  int bins = 1;
  double min = 0;
  double max = 1;
  int yBins = 0;  // 0: one-dimensional
  double yMin = 0;
  double yMax = 0;

  bool twoDimensional() const { return yBins > 0; }
};

struct HistogramBookings {
  std::vector<HistogramBooking> histograms;
  bool eft = false;  // TH1EFT / TH2EFT filled with the event's fit
};

class HistogramFills {
public:
  struct Fill {
    std::uint32_t histogram;  // position in the bookings
    double x;
    double y;  // unused by one-dimensional histograms
    double weight;
  };

  HistogramFills(std::shared_ptr<HistogramBookings const> bookings, std::optional<WCFit> fit)
      : bookings_(std::move(bookings)), fit_(std::move(fit)) {}

  void add(std::uint32_t histogram, double x, double y, double weight) { fills_.push_back({histogram, x, y, weight}); }

  std::shared_ptr<HistogramBookings const> const& bookings() const { return bookings_; }
  std::vector<Fill> const& fills() const { return fills_; }
  // Null unless the histograms carry fits.
  WCFit const* fit() const { return fit_ ? &*fit_ : nullptr; }

private:
  std::shared_ptr<HistogramBookings const> bookings_;
  std::vector<Fill> fills_;
  std::optional<WCFit> fit_;
};

}  // namespace pellix
