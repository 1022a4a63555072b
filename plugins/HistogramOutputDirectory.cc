/*
 * Turns one module's per-event fill lists into ROOT histograms held in memory until write() stores
 * them. The first event that carries the product books them, and its bookings pointer becomes the
 * reference for later fills. Each fill names its histogram by index, so histograms_ runs parallel
 * to the bookings list. The eft flag and the booked dimension choose the concrete type at booking
 * and again, by cast, at filling.
 */
#include "plugins/HistogramOutputDirectory.h"

#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"
#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"

#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"

namespace {

std::unique_ptr<TH1> makeHistogram(pellix::HistogramBooking const& b, bool eft) {
  char const* name = b.name.c_str();
  char const* title = b.title.c_str();
  std::unique_ptr<TH1> h;
  if (b.twoDimensional()) {
    // These four choices must match the static_casts in fill(), which nothing checks at run time.
    if (eft)
      h = std::make_unique<TH2EFT>(name, title, b.bins, b.min, b.max, b.yBins, b.yMin, b.yMax);
    else
      h = std::make_unique<TH2D>(name, title, b.bins, b.min, b.max, b.yBins, b.yMin, b.yMax);
  } else {
    if (eft)
      h = std::make_unique<TH1EFT>(name, title, b.bins, b.min, b.max);
    else
      h = std::make_unique<TH1D>(name, title, b.bins, b.min, b.max);
  }
  // Owned here, written into the module's directory at closing.
  h->SetDirectory(nullptr);
  // Errors are the square roots of the summed squared weights in every
  // file, whichever weights its events happened to have.
  h->Sumw2();
  return h;
}

}  // namespace

HistogramOutputDirectory::HistogramOutputDirectory(edm::BranchDescription const& desc, edm::EDGetToken const& token)
    : label_(desc.moduleLabel()), token_(token) {}

// Defaulted here because the header only forward-declares TH1, and unique_ptr needs the complete
// type to delete it.
HistogramOutputDirectory::~HistogramOutputDirectory() = default;
HistogramOutputDirectory::HistogramOutputDirectory(HistogramOutputDirectory&&) noexcept = default;
HistogramOutputDirectory& HistogramOutputDirectory::operator=(HistogramOutputDirectory&&) noexcept = default;

void HistogramOutputDirectory::book(std::shared_ptr<pellix::HistogramBookings const> bookings) {
  bookings_ = std::move(bookings);
  // Booking order fixes the indices: fill number 2 goes to the third histogram.
  for (pellix::HistogramBooking const& b : bookings_->histograms)
    histograms_.push_back(makeHistogram(b, bookings_->eft));
}

void HistogramOutputDirectory::fill(edm::EventForOutput const& event) {
  edm::Handle<pellix::HistogramFills> handle;
  // An event without the product adds nothing and does not trigger booking.
  if (!event.getByToken(token_, handle)) return;
  pellix::HistogramFills const& fills = *handle;
  if (!bookings_) book(fills.bookings());
  // Compares pointers, not contents: an equal list in another object also throws.
  if (fills.bookings() != bookings_)
    throw vorn::Exception("LogicError") << "the histograms of module '" << label_ << "' changed within the job";
  WCFit const* fit = fills.fit();  // set whenever the bookings are EFT histograms
  for (pellix::HistogramFills::Fill const& f : fills.fills()) {
    // at() throws on an index beyond the booked histograms, before the unchecked lookup in the
    // next line.
    TH1& h = *histograms_.at(f.histogram);
    bool const twoD = bookings_->histograms[f.histogram].twoDimensional();
    if (bookings_->eft && twoD)
      static_cast<TH2EFT&>(h).Fill(f.x, f.y, f.weight, *fit);
    else if (bookings_->eft)
      static_cast<TH1EFT&>(h).Fill(f.x, f.weight, *fit);
    else if (twoD)
      static_cast<TH2D&>(h).Fill(f.x, f.y, f.weight);
    else
      h.Fill(f.x, f.weight);
  }
}

void HistogramOutputDirectory::write(TDirectory& file) const {
  if (histograms_.empty()) return;
  TDirectory* dir = file.mkdir(label_.c_str());
  for (auto const& h : histograms_) dir->WriteTObject(h.get());
}
