// Fills a TH1EFT and a TH2EFT with synthetic events whose weights depend on
// three Wilson coefficients, writes them into eft_example.root, reads them
// back and prints every regular bin at the SM point and at one other point.
//
// Each event's weight at a point c is w0 * (1 + sum_i a_i c_i + sum_ij b_ij c_i c_j),
// the quadratic dependence EFT studies expect; its fit carries the products
// of w0 with those numbers.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

namespace {

const std::vector<std::string> kCoefficients{"ctW", "ctZ", "ctG"};

// One event: where it falls and how its weight depends on the coefficients.
struct Event {
  double pt;     // for the 1-D histogram, [0, 200)
  int category;  // 0 .. 3: x of the 2-D histogram
  int jets;      // 0 .. 2: y of the 2-D histogram
  double smWeight;
  std::vector<double> terms;  // sm*sm, sm*ctW, sm*ctZ, sm*ctG, ctW*ctW, ...
};

class EventGenerator {
public:
  explicit EventGenerator(std::size_t termCount) : termCount_(termCount) {}

  Event next() {
    Event e;
    e.pt = std::min(199.9, ptSpectrum_(rng_));
    e.category = static_cast<int>(uniform_(rng_) * 4);
    e.jets = static_cast<int>(uniform_(rng_) * 3);
    e.smWeight = 0.5 + uniform_(rng_);
    // Harder events react more strongly to the operators.
    double const growth = 1. + e.pt / 100.;
    e.terms.assign(termCount_, 0.);
    e.terms[0] = e.smWeight;
    for (std::size_t k = 1; k < termCount_; ++k) {
      bool const linear = k <= kCoefficients.size();
      double const size = linear ? 0.2 * growth : 0.05 * growth * growth;
      e.terms[k] = e.smWeight * size * (linear ? (uniform_(rng_) - 0.3) : uniform_(rng_));
    }
    return e;
  }

private:
  std::size_t termCount_;
  std::mt19937 rng_{12345};
  std::uniform_real_distribution<double> uniform_{0., 1.};
  std::exponential_distribution<double> ptSpectrum_{1. / 40.};
};

void printBins(TH1EFT& h, WCPoint const& sm, WCPoint const& point) {
  for (int bin = 1; bin <= h.GetNbinsX(); ++bin)
    std::printf("%s bin %2d: sm %10.4f  ctW=1,ctZ=-0.5,ctG=0.2 %10.4f\n", h.GetName(), bin, h.GetBinContent(bin, sm),
                h.GetBinContent(bin, point));
}

void printBins(TH2EFT& h, WCPoint const& sm, WCPoint const& point) {
  for (int y = 1; y <= h.GetNbinsY(); ++y)
    for (int x = 1; x <= h.GetNbinsX(); ++x) {
      int const bin = h.GetBin(x, y);
      std::printf("%s bin (%d,%d): sm %10.4f  ctW=1,ctZ=-0.5,ctG=0.2 %10.4f\n", h.GetName(), x, y,
                  h.GetBinContent(bin, sm), h.GetBinContent(bin, point));
    }
}

}  // namespace

int main() {
  char const* fileName = "eft_example.root";
  try {
    const QuadraticFitBuilder builder(kCoefficients);
    EventGenerator generator(builder.termCount());
    {
      TFile file(fileName, "RECREATE");
      auto* h = new TH1EFT("h_eft", "p_{T} with EFT fits;p_{T} [GeV];events", 20, 0., 200.);
      auto* h2 = new TH2EFT("h2_eft", "categories with EFT fits;category;jets", 4, 0., 4., 3, 0., 3.);
      for (int i = 0; i < 4000; ++i) {
        const Event e = generator.next();
        const WCFit fit = builder.eventFit(e.terms);
        h->Fill(e.pt, e.smWeight, fit);
        h2->Fill(e.category, e.jets, e.smWeight, fit);
      }
      file.Write();  // the histograms attached themselves to the file
      file.Close();
    }

    TFile file(fileName, "READ");
    std::unique_ptr<TH1EFT> h(file.Get<TH1EFT>("h_eft"));
    std::unique_ptr<TH2EFT> h2(file.Get<TH2EFT>("h2_eft"));
    if (!h || !h2) {
      std::cerr << "eft_example: " << fileName << " lacks h_eft or h2_eft" << std::endl;
      return 1;
    }
    h->SetDirectory(nullptr);
    h2->SetDirectory(nullptr);
    const WCPoint sm;
    const WCPoint point({{"ctW", 1.}, {"ctZ", -0.5}, {"ctG", 0.2}});
    printBins(*h, sm, point);
    printBins(*h2, sm, point);
  } catch (std::exception const& e) {
    std::cerr << "eft_example: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
