#pragma once
#include "dataformats/interface/HistogramFills.h"
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"

#include <memory>
#include <string>
#include <vector>

class TDirectory;
class TH1;

// The histograms of one histogramming module: booked from the first event's
// fills, filled with every written event's fills in the order the events
// are written, and stored at closing in a directory named after the module's
// label ("eft/higgsPt").
class HistogramOutputDirectory {
public:
  HistogramOutputDirectory(edm::BranchDescription const& desc, edm::EDGetToken const& token);
  ~HistogramOutputDirectory();
  HistogramOutputDirectory(HistogramOutputDirectory&&) noexcept;
  HistogramOutputDirectory& operator=(HistogramOutputDirectory&&) noexcept;

  void fill(edm::EventForOutput const& event);
  // Writes the histograms into the directory `label` of `file` (nothing
  // when no event was written).
  void write(TDirectory& file) const;

private:
  void book(std::shared_ptr<pellix::HistogramBookings const> bookings);

  std::string label_;
  edm::EDGetToken token_;
  std::shared_ptr<pellix::HistogramBookings const> bookings_;
  std::vector<std::unique_ptr<TH1>> histograms_;
};
