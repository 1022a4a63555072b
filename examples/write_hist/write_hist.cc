// Writes write_hist.root in the current directory: a weighted 1-D histogram
// with stored squared weights, and a 2-D histogram with variable x bins.
// Both attach to the file when created and are written by TFile::Write.

#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"

#include <exception>
#include <iostream>

int main() {
  try {
    TFile file("write_hist.root", "RECREATE");

    TH1D h1("h1", "one dimension;x;entries", 10, 0, 10);
    h1.Sumw2();
    for (int k = 0; k < 24; ++k) h1.Fill(0.5 * k - 1.0, 1 + k % 4);

    double const xedges[] = {0, 1, 3, 6};
    TH2D h2("h2", "two dimensions", 3, xedges, 2, 0, 2);
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 3; ++j) h2.Fill(0.7 * i, 0.9 * j, 0.5);

    file.Write();
    file.Close();
    std::cout << "wrote write_hist.root: h1 (" << h1.GetEntries() << " entries), h2 (" << h2.GetEntries()
              << " entries)\n";
  } catch (std::exception const& e) {
    std::cerr << "write_hist: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
