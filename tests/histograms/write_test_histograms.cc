// Writes the file the pellix.histograms and pellix-plot tests read, and what
// pellix's own C++ calls say about it:
//   write_test_histograms FILE.root EXPECTED.json
// The file holds a TH1D and a TH2D at the top, a TObjString (not a
// histogram), and in the directory eft/ a TH1EFT, a TH2EFT and a TH1EFT one
// of whose bins has a fit of other terms. The JSON gives, per histogram, its
// binning, titles, contents and errors, and for the EFT ones the fits and
// GetBinContent(bin, point) and evalPointError(point) of every regular bin at
// each of a few points (regular bins in order; 2-D: x bin outer, y inner).
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"
#include "fixtures/EftEventFits.h"

#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"
#include "rootio/interface/TObjString.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <vector>

namespace {

using nlohmann::json;

// The EFT histograms' coefficients; the points never set cHWB, so it is
// absent from them (0).
const std::vector<std::string> kCoefficients{"cHW", "cHB", "cHWB"};

std::vector<WCPoint> testPoints() {
  return {WCPoint(), WCPoint({{"cHW", 1.}}), WCPoint({{"cHW", 0.3}, {"cHB", -1.2}}), WCPoint({{"cHB", 2.5}})};
}

std::vector<double> axisEdges(TAxis const& axis) {
  std::vector<double> edges;
  for (int i = 1; i <= axis.GetNbins(); ++i) edges.push_back(axis.GetBinLowEdge(i));
  edges.push_back(axis.GetBinUpEdge(axis.GetNbins()));
  return edges;
}

// The regular bins' global numbers: 1-D in order, 2-D x bin outer.
std::vector<int> regularBins(TH1& h) {
  std::vector<int> bins;
  for (int i = 1; i <= h.GetNbinsX(); ++i) {
    if (h.GetDimension() == 1) {
      bins.push_back(i);
      continue;
    }
    for (int j = 1; j <= h.GetNbinsY(); ++j) bins.push_back(h.GetBin(i, j));
  }
  return bins;
}

json describe(TH1& h) {
  json d;
  d["kind"] = h.IsA()->GetName();
  d["title"] = h.GetTitle();
  d["xtitle"] = h.GetXaxis()->GetTitle();
  d["ytitle"] = h.GetYaxis()->GetTitle();
  d["entries"] = h.GetEntries();
  d["xedges"] = axisEdges(*h.GetXaxis());
  if (h.GetDimension() == 2) d["yedges"] = axisEdges(*h.GetYaxis());
  for (int bin : regularBins(h)) {
    d["values"].push_back(h.GetBinContent(bin));
    d["errors"].push_back(h.GetBinError(bin));
  }
  d["underflow"] = h.GetBinContent(0);
  d["overflow"] = h.GetBinContent(h.GetNbinsX() + 1);
  return d;
}

// Fits and evaluations through the one-bin calls the module must agree with.
template <class Hist>
json describeEft(Hist& h) {
  json d = describe(h);
  d["fits"] = json::array();
  for (int bin : regularBins(h)) d["fits"].push_back(h.GetBinFit(bin).coefficients());
  for (WCPoint const& point : testPoints()) {
    json values = json::array(), errors = json::array();
    for (int bin : regularBins(h)) {
      values.push_back(h.GetBinContent(bin, point));
      errors.push_back(h.GetBinFit(bin).evalPointError(&point));
    }
    d["at_points"].push_back({{"values", values}, {"errors", errors}});
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_test_histograms FILE.root EXPECTED.json" << std::endl;
    return 2;
  }
  try {
    TH1::AddDirectory(false);
    pellix::fixtures::RandomEventFits fits(kCoefficients);

    TH1D plain("plain", "a plain histogram;m [GeV];events", 5, 0., 5.);
    for (int i = 0; i < 23; ++i) plain.Fill(-0.7 + 0.3 * i, 0.5 + (i % 3));

    TH2D plain2d("plain2d", "a plain map;x;y", 3, 0., 3., 2, -1., 1.);
    for (int i = 0; i < 17; ++i) plain2d.Fill(0.2 * i, -1. + 0.12 * i, 1. + (i % 2));

    TH1EFT higgsPt("higgsPt", "Higgs p_{T};p_{T}(H) [GeV];events", 8, 0., 400.);
    for (int i = 0; i < 60; ++i) higgsPt.Fill(7. * i, 0.5 + 0.1 * (i % 4), fits.next());
    higgsPt.Fill(260., 3.);        // content only: bin 6 keeps its fits
    higgsPt.SetBinContent(2, 0.);  // a fit but no content: 0 everywhere
    higgsPt.binFits[3] = WCFit();  // content but no fit: the content everywhere

    TH2EFT map("higgsPtVsHT", "p_{T}(H) vs H_{T};p_{T}(H) [GeV];H_{T} [GeV]", 3, 0., 300., 4, 0., 800.);
    for (int i = 0; i < 50; ++i) map.Fill(6. * i, 16. * i + 40. * (i % 3), 1., fits.next());
    map.SetBinContent(map.GetBin(2, 3), 0.);

    TH1EFT mixed("mixed", "one bin of other terms;x;y", 3, 0., 3.);
    for (int i = 0; i < 6; ++i) mixed.Fill(0.5 * i, 1., fits.next());
    mixed.binFits[1] = QuadraticFitBuilder({"cHW"}).eventFit({1., 2., 3.});

    {
      TFile file(argv[1], "RECREATE");
      file.WriteTObject(&plain);
      file.WriteTObject(&plain2d);
      TObjString notes("not a histogram");
      file.WriteObject(&notes, "notes");
      TDirectory* eft = file.mkdir("eft");
      eft->WriteTObject(&higgsPt);
      eft->WriteTObject(&map);
      eft->WriteTObject(&mixed);
      file.Close();
    }

    json expected;
    expected["coefficients"] = kCoefficients;
    for (WCPoint const& point : testPoints()) expected["points"].push_back(point.strengths());
    expected["histograms"]["plain"] = describe(plain);
    expected["histograms"]["plain2d"] = describe(plain2d);
    expected["histograms"]["eft/higgsPt"] = describeEft(higgsPt);
    expected["histograms"]["eft/higgsPtVsHT"] = describeEft(map);
    expected["histograms"]["eft/mixed"] = describeEft(mixed);
    std::ofstream(argv[2]) << expected.dump(1) << std::endl;
  } catch (std::exception const& e) {
    std::cerr << "write_test_histograms: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
