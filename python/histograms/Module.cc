// pellix.histograms: histograms (TH1D, TH2D, TH1EFT, TH2EFT, and those other
// programs write: TH1F/I/S/C, TH2F/I, TProfile) read from ROOT files into
// numpy arrays, and EFT histograms evaluated at many
// points of Wilson-coefficient space at once.
#include "HistogramFile.h"

#include "Morvane/EFTHelperUtilities/interface/FitBatch.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"
#include "Morvane/EFTHelperUtilities/interface/WCPointSet.h"

#include "rootio/interface/TClass.h"
#include "rootio/interface/TH1.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace pellix::histograms {
namespace {

using Array = py::array_t<double>;

// The label of each regular bin of an axis ("" for a bin without one); an
// empty list for an axis without labels.
std::vector<std::string> labelsOf(TAxis const& axis) {
  std::vector<std::string> labels;
  if (!axis.HasBinLabels()) return labels;
  for (int bin = 1; bin <= axis.GetNbins(); ++bin) labels.push_back(axis.GetBinLabel(bin));
  return labels;
}

// Regular-bin edges of an axis: nbins + 1 values.
Array edgesOf(TAxis const& axis) {
  Array edges(axis.GetNbins() + 1);
  auto e = edges.mutable_unchecked<1>();
  // Three bins fill e(0) to e(2) with their lower edges; the upper edge of the last bin then goes
  // to e(3).
  for (int i = 1; i <= axis.GetNbins(); ++i) e(i - 1) = axis.GetBinLowEdge(i);
  e(axis.GetNbins()) = axis.GetBinUpEdge(axis.GetNbins());
  return edges;
}

// One histogram read from a file; the file and key name it in errors.
class Histogram {
public:
  // Takes sole ownership of h, which must not be null: the accessors use it unchecked.
  Histogram(std::string file, std::string key, std::unique_ptr<TH1> h)
      : file_(std::move(file)), key_(std::move(key)), h_(std::move(h)) {}

  std::string kind() const { return h_->IsA()->GetName(); }
  std::string name() const { return h_->GetName(); }
  std::string title() const { return h_->GetTitle(); }
  std::string xtitle() const { return h_->GetXaxis()->GetTitle(); }
  std::string ytitle() const { return h_->GetYaxis()->GetTitle(); }
  double entries() const { return h_->GetEntries(); }
  int dimension() const { return h_->GetDimension(); }
  bool isEft() const { return eft1_ != nullptr || eft2_ != nullptr; }

  Array edges() const {
    requireDimension(1, "edges", "xedges and yedges");
    return edgesOf(*h_->GetXaxis());
  }
  Array xedges() const { return edgesOf(*h_->GetXaxis()); }
  Array yedges() const {
    requireDimension(2, "yedges", "edges");
    return edgesOf(*h_->GetYaxis());
  }
  std::vector<std::string> labels() const { return labelsOf(*h_->GetXaxis()); }
  std::vector<std::string> ylabels() const {
    requireDimension(2, "ylabels", "labels");
    return labelsOf(*h_->GetYaxis());
  }
  Array values() const {
    return cells([&](int bin) { return h_->GetBinContent(bin); });
  }
  Array errors() const {
    return cells([&](int bin) { return h_->GetBinError(bin); });
  }
  double underflow() const {
    requireDimension(1, "underflow", "values");
    return h_->GetBinContent(0);
  }
  double overflow() const {
    requireDimension(1, "overflow", "values");
    // Regular bins run from 1 to nbins, so with 10 bins the overflow is bin 11 and the underflow
    // bin 0.
    return h_->GetBinContent(h_->GetNbinsX() + 1);
  }

  std::vector<std::string> coefficients() const { return batch().coefficientNames(); }

  std::vector<std::string> terms() const {
    std::vector<std::string> names;
    // A null sharedTerms gives an empty list. Each pair holds two indices into names(): with names
    // "sm" and "ctG", the pair (0, 1) becomes "sm*ctG".
    if (WCFit const* shared = batch().sharedTerms())
      for (auto const& [a, b] : shared->pairs())
        names.push_back(shared->names().at(static_cast<std::size_t>(a)) + "*" +
                        shared->names().at(static_cast<std::size_t>(b)));
    return names;
  }

  Array fits() const {
    FitBatch const& fitBatch = batch();
    auto const other = fitBatch.binsWithOtherTerms();
    // A table has one column per term, so a bin whose fit has other terms has no place in it. The
    // first such bin is named in the error.
    if (!other.empty())
      throw py::value_error(context() + ": the fit of regular bin " + std::to_string(other.front()) +
                            " (counted from 0) has other terms than the first fit, so the fits make no table");
    std::size_t const termCount = fitBatch.sharedTerms() ? fitBatch.sharedTerms()->size() : 0;
    std::vector<py::ssize_t> shape = binShape();
    shape.push_back(static_cast<py::ssize_t>(termCount));
    Array table(shape);
    auto const coefficients = fitBatch.termCoefficients();
    // Copies without a bounds check: termCoefficients must hold one value per bin and term, with
    // the terms innermost and the bins in the order of cells. Four bins of 6 terms make 24 values.
    std::copy(coefficients.begin(), coefficients.end(), table.mutable_data());
    return table;
  }

  // The error parametrization's pairs of term indices, those of the first
  // fit with terms (the fits of a table share them).
  std::vector<std::pair<int, int>> errorPairs() const {
    fits();  // refuses histograms whose fits make no table
    std::vector<std::pair<int, int>> pairs;
    forEachBinFit([&](WCFit const& fit) {
      // Bins with an empty fit are passed over, and the first non-empty pair list is kept, which
      // later bins do not replace.
      if (pairs.empty() && fit.size() > 0) pairs = fit.errorPairs();
    });
    return pairs;
  }

  // Each regular bin's error coefficients (stored in single precision),
  // shaped like `fits`; zeros for a bin without a fit.
  Array errorTerms() const {
    std::size_t const count = errorPairs().size();
    std::vector<py::ssize_t> shape = binShape();
    shape.push_back(static_cast<py::ssize_t>(count));
    Array table(shape);
    double* out = table.mutable_data();
    forEachBinFit([&](WCFit const& fit) {
      auto const& e = fit.errorCoefficients();
      // Checked before the loop below reads e up to count, which would otherwise run past a
      // shorter list.
      if (fit.size() > 0 && e.size() != count)
        throw py::value_error(context() + ": a bin's fit has " + std::to_string(e.size()) + " error terms, another " +
                              std::to_string(count));
      // Writes count values for each bin, zeros included, so that out stays at the start of the
      // next bin's row. With count 3, the second bin starts at index 3.
      for (std::size_t m = 0; m < count; ++m) *out++ = fit.size() > 0 ? static_cast<double>(e[m]) : 0.;
    });
    return table;
  }

  // The fits of the underflow and overflow bins (1-D), (2, terms).
  Array flowFits() const {
    requireDimension(1, "flow_fits", "fits");
    // fits is called for its checks and its width; in 1-D its shape is (nbins, terms), so index 1
    // is the term count.
    std::size_t const termCount = static_cast<std::size_t>(fits().shape(1));
    Array table(std::vector<py::ssize_t>{2, static_cast<py::ssize_t>(termCount)});
    double* out = table.mutable_data();
    for (int bin : {0, h_->GetNbinsX() + 1}) {
      WCFit const fit = dynamic_cast<TH1EFT&>(*h_).GetBinFit(bin);
      // Coefficients are read only from a fit as wide as the table, which keeps k in range;
      // otherwise the row is zeros.
      for (std::size_t k = 0; k < termCount; ++k) *out++ = fit.size() == termCount ? fit.getCoefficient(k) : 0.;
    }
    return table;
  }

  py::tuple evaluate(py::object const& pointsObject) const {
    WCPointSet const points = pointSet(py::dict(pointsObject));
    std::vector<py::ssize_t> shape = binShape();
    // Points come first: 100 points on 5 by 4 bins give (100, 5, 4), so count is 2000 for each
    // array.
    shape.insert(shape.begin(), static_cast<py::ssize_t>(points.size()));
    Array values(shape), errors(shape);
    std::size_t const count = static_cast<std::size_t>(values.size());
    // Raw spans are taken before the GIL is released, because reaching into the arrays is Python
    // work; the arrays outlive them.
    std::span<double> valueSpan(values.mutable_data(), count), errorSpan(errors.mutable_data(), count);
    try {
      // Lets other Python threads run during the evaluation. No Python object may be touched in
      // this scope; on a throw, unwinding takes the GIL back before the catch below runs.
      py::gil_scoped_release released;
      if (eft1_)
        eft1_->EvalPoints(points, valueSpan, errorSpan);
      else
        eft2_->EvalPoints(points, valueSpan, errorSpan);
    } catch (std::exception const& e) {
      throw py::value_error(context() + ": cannot evaluate: " + e.what());
    }
    return py::make_tuple(values, errors);
  }

  // Must pass before anything that uses batch or evaluate, since both take eft2_ when eft1_ is
  // null and would dereference a null pointer on a plain histogram.
  void requireEft(char const* attribute) const {
    if (!isEft())
      throw py::attribute_error(context() + " is a " + kind() + ", which has no " + attribute +
                                " (only TH1EFT and TH2EFT have fits)");
  }

  std::string repr() const { return "<pellix.histograms.Histogram " + kind() + " '" + key_ + "' of " + file_ + ">"; }

private:
  std::string context() const { return file_ + ": key '" + key_ + "'"; }

  // Reports a wrong dimension as AttributeError, so hasattr is false for a property that does not
  // fit; instead names what to use.
  void requireDimension(int dimension, char const* attribute, char const* instead) const {
    if (h_->GetDimension() != dimension)
      throw py::attribute_error(context() + " is " + std::to_string(h_->GetDimension()) + "-D: it has no " + attribute +
                                " (use " + instead + ")");
  }

  // Calls f with the fit of every regular bin, in the order of `cells`
  // (GetBinFit is not const: it maps a bin without a fit to an empty one).
  template <class F>
  void forEachBinFit(F&& f) const {
    int const ny = h_->GetDimension() == 1 ? 0 : h_->GetNbinsY();
    for (int i = 1; i <= h_->GetNbinsX(); ++i) {
      if (ny == 0) {
        // Goes through h_ because eft1_ points to a const object and GetBinFit is not const.
        f(dynamic_cast<TH1EFT&>(*h_).GetBinFit(i));
        continue;
      }
      // In ROOT's numbering x runs fastest and flow bins count, so y-inner order needs GetBin:
      // with 3 x bins, (1, 2) is bin 1 + 5 * 2 = 11.
      for (int j = 1; j <= ny; ++j) f(dynamic_cast<TH2EFT&>(*h_).GetBinFit(h_->GetBin(i, j)));
    }
  }

  // (nbins) or (nx, ny).
  std::vector<py::ssize_t> binShape() const {
    if (h_->GetDimension() == 1) return {h_->GetNbinsX()};
    return {h_->GetNbinsX(), h_->GetNbinsY()};
  }

  // A value per regular bin, shaped like the bins (x outer, y inner).
  template <class ValueOf>
  Array cells(ValueOf valueOf) const {
    Array out(binShape());
    // The array is in C order, so one running pointer fills it: for 2 by 3 bins, (1, 1) to (1, 3)
    // take indices 0 to 2 and (2, 1) takes index 3.
    double* data = out.mutable_data();
    int const ny = h_->GetDimension() == 1 ? 0 : h_->GetNbinsY();
    for (int i = 1; i <= h_->GetNbinsX(); ++i) {
      if (ny == 0) {
        *data++ = valueOf(i);
        continue;
      }
      for (int j = 1; j <= ny; ++j) *data++ = valueOf(h_->GetBin(i, j));
    }
    return out;
  }

  FitBatch const& batch() const {
    // Built on first use, then shared by coefficients, terms, fits and evaluate. It is not
    // rebuilt, so code that changes h_ would have to reset it. batch_ is mutable because these
    // accessors are const.
    if (!batch_) batch_.emplace(eft1_ ? eft1_->GetFitBatch() : eft2_->GetFitBatch());
    return *batch_;
  }

  // The points of a mapping of coefficient names to 1-D arrays of one
  // length; names the histogram's fits do not use are refused.
  WCPointSet pointSet(py::dict const& points) const {
    // The first array sets the number of points, so an empty mapping has none, and set would still
    // be empty at the final dereference.
    if (points.empty()) throw py::value_error(context() + ": evaluate needs at least one coefficient with its values");
    auto const known = coefficients();
    std::optional<WCPointSet> set;
    for (auto const& [nameObject, valuesObject] : points) {
      if (!py::isinstance<py::str>(nameObject))
        throw py::type_error(context() + ": point coefficients are named by strings, not " +
                             std::string(py::str(py::type::of(nameObject))));
      auto const name = nameObject.cast<std::string>();
      if (std::find(known.begin(), known.end(), name) == known.end())
        throw py::key_error(context() + ": no fit uses the coefficient '" + name +
                            "' (coefficients: " + std::string(py::str(py::cast(known))) + ")");
      // forcecast turns lists and integers into float64, and c_style makes the data contiguous, as
      // the pointer range below needs. ensure returns an empty handle instead of throwing when the
      // conversion fails.
      auto const values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(valuesObject);
      if (!values || values.ndim() != 1)
        throw py::value_error(context() + ": the values of '" + name + "' must be a 1-D array of numbers");
      auto const count = static_cast<std::size_t>(values.size());
      // The first coefficient fixes the length: 3 values for it and 2 for the next end in the
      // error below.
      if (!set) set.emplace(count);
      if (count != set->size())
        throw py::value_error(context() + ": '" + name + "' has " + std::to_string(count) + " values, another " +
                              "coefficient " + std::to_string(set->size()) + ": all must have one per point");
      // Copied into a vector because values lasts only for this pass of the loop.
      set->setStrengths(name, std::vector<double>(values.data(), values.data() + count));
    }
    return std::move(*set);
  }

  std::string file_;
  std::string key_;
  std::unique_ptr<TH1> h_;
  // Declared after h_, since members are initialised in declaration order and these casts read it.
  // They do not own the object; a move of Histogram keeps it at the same address. Both are null
  // for a histogram without fits.
  TH1EFT const* eft1_ = dynamic_cast<TH1EFT const*>(h_.get());
  TH2EFT const* eft2_ = dynamic_cast<TH2EFT const*>(h_.get());
  mutable std::optional<FitBatch> batch_;
};

// The Python exception for each of this module's errors.
void translateErrors() {
  // pybind11 hands a type not caught here on to the other translators, because the rethrown
  // exception leaves the lambda. The four error classes are siblings under std::runtime_error, so
  // a handler for that base would have to come after them.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (MissingFileError const& e) {
      PyErr_SetString(PyExc_FileNotFoundError, e.what());
    } catch (MissingKeyError const& e) {
      PyErr_SetString(PyExc_KeyError, e.what());
    } catch (NotAHistogramError const& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (UnreadableError const& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (std::invalid_argument const& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
}

}  // namespace
}  // namespace pellix::histograms

// Each module function opens its file anew and closes it before returning, so Python holds no open
// file between calls, only Histogram objects and arrays. This module's C++ errors reach Python
// through the translator registered first.
PYBIND11_MODULE(histograms, m) {
  using namespace pellix::histograms;
  m.doc() =
      "Histograms (TH1D, TH2D, TH1EFT, TH2EFT; TH1F, TH1I, TH1S, TH1C, TH2F, TH2I and TProfile as other programs "
      "write them) from ROOT files as numpy arrays of float64";
  translateErrors();

  m.def(
      "keys", [](std::string const& path) { return HistogramFile(path).keys(); }, py::arg("path"),
      "Paths of every histogram in the file, those in directories included (\"eft/higgsPt\").");
  m.def(
      "read",
      [](std::string const& path, std::string const& key) {
        // key goes to the constructor as well, so that a failure to open the file names what was
        // to be read.
        HistogramFile file(path, key);
        // file is closed on return; the histogram lives on because read detached it from the file.
        return Histogram(path, key, file.read(key));
      },
      py::arg("path"), py::arg("key"), "The histogram of `key` (a path such as \"eft/higgsPt\") in the file.");

  m.def(
      "tree",
      [](std::string const& path, std::string const& name) {
        py::dict columns;
        // readTree returns its columns by value, so the loop does not need the temporary
        // HistogramFile to stay open.
        for (TreeColumn& c : HistogramFile(path, name).readTree(name)) {
          py::list entries;
          // One array per entry rather than one table, since entries may differ in length. values
          // is moved from, as the columns are not used again.
          for (auto& values : c.entries) entries.append(py::array_t<double>(py::cast(std::move(values))));
          columns[py::str(c.name)] = py::dict(py::arg("title") = c.title, py::arg("entries") = entries);
        }
        return columns;
      },
      py::arg("path"), py::arg("name"),
      "The numeric branches of the tree `name` (such as \"Runs\"): a dict of branch name to "
      "{\"title\": branch title, \"entries\": one float64 array per entry}.");
  m.def(
      "write_th1d",
      [](std::string const& path, py::list const& histograms) {
        std::vector<PlainHistogram> out;
        // All dicts are converted before writeHistograms opens the file, so a missing key or a
        // value that is no number raises while an existing file is still untouched.
        for (py::handle h : histograms) {
          py::dict d = py::reinterpret_borrow<py::dict>(h);
          // Only title may be absent and is then empty; a missing name, edges, values or errors
          // raises KeyError.
          out.push_back({d["name"].cast<std::string>(), d.contains("title") ? d["title"].cast<std::string>() : "",
                         d["edges"].cast<std::vector<double>>(), d["values"].cast<std::vector<double>>(),
                         d["errors"].cast<std::vector<double>>()});
        }
        writeHistograms(path, out);
      },
      py::arg("path"), py::arg("histograms"),
      "Writes a new ROOT file holding one TH1D per dict {name, title, edges, values, errors} "
      "(regular bins only).");

  // The EFT attributes raise AttributeError on TH1D and TH2D, so hasattr works.
  auto eftOnly = [](char const* attribute, auto get) {
    // Captured by value: the wrapper outlives this scope, so attribute must point to a string that
    // does too, as a literal does.
    return [attribute, get](Histogram const& h) {
      h.requireEft(attribute);
      return get(h);
    };
  };
  py::class_<Histogram>(m, "Histogram", "A histogram read from a file; arrays cover the regular bins.")
      .def_property_readonly("kind", &Histogram::kind,
                             "The class name: TH1D, TH2D, TH1EFT, TH2EFT, TH1F, ..., TProfile.")
      .def_property_readonly("name", &Histogram::name)
      .def_property_readonly("title", &Histogram::title)
      .def_property_readonly("xtitle", &Histogram::xtitle, "The x axis title.")
      .def_property_readonly("ytitle", &Histogram::ytitle, "The y axis title.")
      .def_property_readonly("entries", &Histogram::entries, "The number of entries (fills).")
      .def_property_readonly("dimension", &Histogram::dimension, "1 or 2.")
      .def_property_readonly("is_eft", &Histogram::isEft, "Whether the bins carry fits (TH1EFT, TH2EFT).")
      .def_property_readonly("edges", &Histogram::edges, "Bin edges, nbins + 1 values (1-D).")
      .def_property_readonly("xedges", &Histogram::xedges, "x bin edges, nx + 1 values.")
      .def_property_readonly("yedges", &Histogram::yedges, "y bin edges, ny + 1 values (2-D).")
      .def_property_readonly("labels", &Histogram::labels,
                             "The x bin labels, one per bin (\"\" for a bin without one); [] without labels.")
      .def_property_readonly("ylabels", &Histogram::ylabels, "The y bin labels (2-D), as labels.")
      .def_property_readonly("values", &Histogram::values,
                             "Bin contents: (nbins,) or (nx, ny); a TProfile's are the mean y per bin.")
      .def_property_readonly("errors", &Histogram::errors,
                             "Bin errors: (nbins,) or (nx, ny); a TProfile's are those of its means (or spreads, "
                             "as its error mode says).")
      .def_property_readonly("underflow", &Histogram::underflow, "The underflow bin's content (1-D).")
      .def_property_readonly("overflow", &Histogram::overflow, "The overflow bin's content (1-D).")
      .def_property_readonly("coefficients",
                             eftOnly("coefficients", [](Histogram const& h) { return h.coefficients(); }),
                             "Names of the Wilson coefficients the fits use (without \"sm\").")
      .def_property_readonly("terms", eftOnly("terms", [](Histogram const& h) { return h.terms(); }),
                             "The fits' terms as \"a*b\" strings, in the fits' order.")
      .def_property_readonly("fits", eftOnly("fits", [](Histogram const& h) { return h.fits(); }),
                             "Each regular bin's fit coefficients: (nbins, terms) or (nx, ny, terms); "
                             "zeros for a bin without a fit.")
      .def_property_readonly("error_pairs", eftOnly("error_pairs", [](Histogram const& h) { return h.errorPairs(); }),
                             "The error parametrization's terms as pairs (a, b) of indices into `terms`: "
                             "error term m multiplies T_a * T_b.")
      .def_property_readonly("error_terms", eftOnly("error_terms", [](Histogram const& h) { return h.errorTerms(); }),
                             "Each regular bin's error coefficients (stored as float32): (nbins, error terms) "
                             "or (nx, ny, error terms); zeros for a bin without a fit.")
      .def_property_readonly("flow_fits", eftOnly("flow_fits", [](Histogram const& h) { return h.flowFits(); }),
                             "The underflow and overflow bins' fit coefficients, (2, terms) (1-D).")
      .def(
          "evaluate",
          [](Histogram const& h, py::object const& points) {
            // Called by hand because eftOnly wraps getters that take the histogram alone, and
            // evaluate also takes points.
            h.requireEft("evaluate");
            return h.evaluate(points);
          },
          py::arg("points"),
          "Values and errors at N points: `points` maps coefficient names to 1-D arrays of length N "
          "(absent names count as 0). Returns (values, errors), each (N, nbins) or (N, nx, ny): "
          "GetBinContent(bin, point) and the fit's evalPointError(point).")
      .def("__repr__", &Histogram::repr);
}
