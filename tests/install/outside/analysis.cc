// Fills a TH1EFT with one event whose weight is 2 (1 + c)^2 in a coefficient
// c, stores it in the file named by argv[1], reads it back and prints the
// bin's content at c = 1 (8).
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "TFile.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const QuadraticFitBuilder builder({"c"});
  {
    TFile file(argv[1], "RECREATE");
    auto* h = new TH1EFT("h", "outside;x;events", 1, 0., 1.);
    h->Fill(0.5, 2., builder.eventFit({2., 4., 2.}));  // sm*sm, sm*c, c*c
    file.Write();
    file.Close();
  }
  TFile file(argv[1], "READ");
  std::unique_ptr<TH1EFT> h(file.Get<TH1EFT>("h"));
  if (!h) return 1;
  h->SetDirectory(nullptr);
  std::printf("%g\n", h->GetBinContent(1, WCPoint({{"c", 1.}})));
  return 0;
}
