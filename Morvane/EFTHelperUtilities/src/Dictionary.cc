// The dictionary module "MorvaneEFTHelperUtilities_xr": registers WCPoint,
// WCFit, TH1EFT and TH2EFT with rootio when the library is loaded, so their
// objects can be written, read, listed and merged like ROOT's own.
//
// WCPoint and WCFit have no ClassDef (foreign classes, no class version of
// their own); the histograms have version 1 and the merge and directory
// auto-add hooks of any ROOT histogram.

#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include "rootio/interface/ClassDictionary.h"

ClassImp(TH1EFT)
ClassImp(TH2EFT)

template <>
struct rootio::Dictionary<WCPoint> {
  static void describe(ClassBuilder<WCPoint>& b) {
    using Map = WCPoint::StrengthMap;
    b.member<Map>(
         "strengths", [](WCPoint const& p) -> Map const& { return p.strengths(); },
         [](WCPoint& p, Map&& m) { p = WCPoint(std::move(m), p.scalar(), p.label()); })
        .member<double>(
            "scalar", [](WCPoint const& p) { return p.scalar(); }, [](WCPoint& p, double v) { p.setScalar(v); })
        .member<std::string>(
            "label", [](WCPoint const& p) -> std::string const& { return p.label(); },
            [](WCPoint& p, std::string&& v) { p.setLabel(std::move(v)); });
  }
};

template <>
struct rootio::Dictionary<WCFit> {
  using Names = std::vector<std::string>;
  using Pairs = std::vector<WCFit::IndexPair>;

  static void describe(ClassBuilder<WCFit>& b) {
    // A file gives the lists one by one; the term layout is rebuilt around
    // each, and the values go into the fit's own coefficient arrays.
    b.member<Names>(
         "names", [](WCFit const& f) -> Names const& { return f.names(); },
         [](WCFit& f, Names&& v) { f.replaceLayout(std::move(v), f.pairs(), f.errorPairs()); })
        .member<Pairs>(
            "pairs", [](WCFit const& f) -> Pairs const& { return f.pairs(); },
            [](WCFit& f, Pairs&& v) { f.replaceLayout(f.names(), std::move(v), f.errorPairs()); })
        .member<std::vector<double>>(
            "coefficients", [](WCFit const& f) -> std::vector<double> const& { return f.coefficients(); },
            [](WCFit& f, std::vector<double>&& v) { f.ownValues().coefficients = std::move(v); })
        .member<Pairs>(
            "errorPairs", [](WCFit const& f) -> Pairs const& { return f.errorPairs(); },
            [](WCFit& f, Pairs&& v) { f.replaceLayout(f.names(), f.pairs(), std::move(v)); })
        .member<std::vector<float>>(
            "errorCoefficients", [](WCFit const& f) -> std::vector<float> const& { return f.errorCoefficients(); },
            [](WCFit& f, std::vector<float>&& v) { f.ownValues().errorCoefficients = std::move(v); })
        .member<std::string>(
            "tag", [](WCFit const& f) -> std::string const& { return f.tag(); },
            [](WCFit& f, std::string&& v) { f.setTag(std::move(v)); })
        .member<int>(
            "columnWidth", [](WCFit const& f) { return f.columnWidth(); }, [](WCFit& f, int v) { f.setColumnWidth(v); })
        .member<std::string>(
            "smName", [](WCFit const& f) -> std::string const& { return f.smName(); },
            [](WCFit& f, std::string&& v) { f.setSmName(std::move(v)); });
  }
};

namespace {

// The three fit fields every EFT histogram adds to its base, and the hooks
// that make it behave like any ROOT histogram.
template <class Hist, class Base>
void describeHistogram(rootio::ClassBuilder<Hist>& b) {
  b.template base<Base>()
      .member("binFits", &Hist::binFits)
      .member("overflowFit", &Hist::overflowFit)
      .member("underflowFit", &Hist::underflowFit)
      .merge([](Hist& h, TCollection* list) { return h.Merge(list); })
      .directoryAutoAdd([](Hist& h, TDirectory* dir) { h.Base::DirectoryAutoAdd(dir); });
}

}  // namespace

template <>
struct rootio::Dictionary<TH1EFT> {
  static void describe(ClassBuilder<TH1EFT>& b) { describeHistogram<TH1EFT, TH1D>(b); }
};

template <>
struct rootio::Dictionary<TH2EFT> {
  static void describe(ClassBuilder<TH2EFT>& b) { describeHistogram<TH2EFT, TH2D>(b); }
};

namespace {
const rootio::ClassRegistrar<WCPoint> registerWCPoint("WCPoint");
const rootio::ClassRegistrar<WCFit> registerWCFit("WCFit");
const rootio::ClassRegistrar<TH1EFT> registerTH1EFT("TH1EFT", "ROOT needs this here");
const rootio::ClassRegistrar<TH2EFT> registerTH2EFT("TH2EFT", "ROOT needs this here");
}  // namespace
