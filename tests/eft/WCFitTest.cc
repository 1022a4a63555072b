// WCPoint and WCFit: addition, evaluation, scaling and the printed tables.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include "EftTestFits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

using eft_test::expectSameFit;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// sm and c1; terms sm*sm, sm*c1, c1*c1; error terms (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
WCFit smallFit(std::string tag = "") {
  // The first pairs index the names, the second the terms built from them: error pair (0, 2) is
  // sm*sm times c1*c1. Three terms have 3 * 4 / 2 = 6 such products when order does not matter.
  return WCFit({"sm", "c1"}, {{0, 0}, {0, 1}, {1, 1}}, {1.5, 0.25, 0.5},
               {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}, {1, 2, 3, 4, 5, 6}, std::move(tag));
}

WCPoint point(WCPoint::StrengthMap strengths) { return WCPoint(std::move(strengths)); }

// The evaluation as written out term by term, one name lookup per factor.
double literalValue(WCFit const& fit, WCPoint const& p) {
  // The sm name counts as 1 without asking the point, and a name the point lacks yields 0, so its
  // terms drop out. The checked access turns a bad index into an exception.
  auto factor = [&](int i) {
    const std::string& n = fit.names().at(static_cast<std::size_t>(i));
    return n == fit.smName() ? 1. : p.strengthOf(n);
  };
  double sum = 0.;
  for (std::size_t k = 0; k < fit.size(); ++k)
    sum += fit.coefficients()[k] * factor(fit.pairs()[k].first) * factor(fit.pairs()[k].second);
  return sum;
}

double literalError(WCFit const& fit, WCPoint const& p) {
  auto factor = [&](int i) {
    const std::string& n = fit.names().at(static_cast<std::size_t>(i));
    return n == fit.smName() ? 1. : p.strengthOf(n);
  };
  // An error term multiplies two whole terms, so a product here holds up to four strengths. The
  // single-precision coefficient is widened first to keep the arithmetic in double.
  auto term = [&](int k) {
    const auto& pr = fit.pairs().at(static_cast<std::size_t>(k));
    return factor(pr.first) * factor(pr.second);
  };
  double sum = 0.;
  for (std::size_t m = 0; m < fit.errorPairs().size(); ++m)
    sum += static_cast<double>(fit.errorCoefficients()[m]) * term(fit.errorPairs()[m].first) *
           term(fit.errorPairs()[m].second);
  return std::sqrt(sum);
}

}  // namespace

TEST(WCPoint, AbsentNamesAreZeroAndCopiesAreIndependent) {
  WCPoint p(point({{"c1", 2.}}));
  EXPECT_EQ(p.strengthOf("c1"), 2.);
  EXPECT_EQ(p.strengthOf("c2"), 0.);
  EXPECT_EQ(p.strengths().count("c2"), 0u) << "a lookup must not insert";
  WCPoint copy = p;
  copy.setStrength("c1", 5.);
  copy.setScalar(3.);
  copy.setLabel("copy");
  EXPECT_EQ(p.strengthOf("c1"), 2.);
  EXPECT_EQ(copy.strengthOf("c1"), 5.);
  EXPECT_EQ(WCPoint().scalar(), 0.);
  EXPECT_EQ(copy.scalar(), 3.);
  EXPECT_EQ(copy.label(), "copy");
}

TEST(WCFit, DefaultFitIsEmpty) {
  WCFit fit;
  EXPECT_EQ(fit.size(), 0u);
  EXPECT_EQ(fit.tag(), "");
  EXPECT_EQ(fit.columnWidth(), 12);
  EXPECT_EQ(fit.smName(), "sm");
  WCPoint p = point({{"c1", 3.}});
  EXPECT_EQ(fit.evalPoint(&p), 0.);
  EXPECT_EQ(fit.evalPointError(&p), 0.);
}

TEST(WCFit, EvaluatesValueAndErrorAtPoints) {
  const WCFit fit = smallFit();
  struct Case {
    WCPoint::StrengthMap strengths;
    double value;
    double error;
  };
  // T = (1, c1, c1^2); value 1.5 + 0.25 c1 + 0.5 c1^2;
  // error^2 = 1 + 2 c1 + 3 c1^2 + 4 c1^2 + 5 c1^3 + 6 c1^4.
  const Case cases[] = {
      {{{"c1", 2.}}, 4.0, 13.0},                         // 1 + 4 + 12 + 16 + 40 + 96 = 169
      {{}, 1.5, 1.0},                                    // no strengths: only sm*sm
      {{{"c2", 7.}}, 1.5, 1.0},                          // a coefficient the fit does not use
      {{{"c1", -1.}, {"sm", 9.}}, 1.75, std::sqrt(7.)},  // "sm" is 1 whatever the point says
  };
  // Worked through for c1 = -1: the value is 1.5 - 0.25 + 0.5 = 1.75 and the squared error 1 - 2 +
  // 3 + 4 - 5 + 6 = 7.
  for (auto const& c : cases) {
    WCPoint p = point(c.strengths);
    EXPECT_DOUBLE_EQ(fit.evalPoint(&p), c.value);
    EXPECT_DOUBLE_EQ(fit.evalPointError(&p), c.error);
  }
}

TEST(WCFit, SmNameIsTheFitsOwn) {
  WCFit fit({"SM", "sm"}, {{0, 0}, {0, 1}}, {2., 3.}, {}, {});
  // Once SM is the constant name, sm is a coefficient like others and takes its 10 from the point:
  // 2 + 3 * 10 = 32.
  fit.setSmName("SM");
  WCPoint p = point({{"sm", 10.}});
  EXPECT_EQ(fit.evalPoint(&p), 32.);
}

TEST(WCFit, FastEvaluationMatchesTermByTermSumsBitForBit) {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back("c" + std::to_string(i));
  QuadraticFitBuilder builder(names);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2., 2.);
  WCFit sum;
  for (int event = 0; event < 20; ++event) {
    std::vector<double> c(builder.termCount());
    for (auto& x : c) x = u(rng);
    sum.addFit(builder.eventFit(c));
  }
  for (int trial = 0; trial < 20; ++trial) {
    WCPoint p;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) p.setStrength(names[i], u(rng));  // c6 absent
    // The comparison is exact, so a faster evaluation must keep the order of operations used by
    // literalValue and literalError; regrouping products or additions may change the last bit.
    EXPECT_EQ(sum.evalPoint(&p), literalValue(sum, p));
    EXPECT_EQ(sum.evalPointError(&p), literalError(sum, p));
  }
}

TEST(QuadraticFitBuilder, ErrorIsTheSumOfSquaredEventWeights) {
  QuadraticFitBuilder builder({"a", "b"});
  // With the constant there are 3 factors, giving 3 * 4 / 2 = 6 terms and 6 * 7 / 2 = 21 error
  // terms. The 16-name builder below follows the same rule: 17 factors, 17 * 18 / 2 = 153 and 153
  // * 154 / 2 = 11781.
  ASSERT_EQ(builder.termCount(), 6u);
  ASSERT_EQ(builder.errorTermCount(), 21u);
  const WCFit one = builder.eventFit({1., 0.5, -0.25, 2., 0.125, 0.75});
  const WCFit two = builder.eventFit({0.5, -1., 0.5, 0.25, 1., -0.5});
  WCFit both;
  both.addFit(one);
  both.addFit(two);
  WCPoint p = point({{"a", 0.5}, {"b", -2.}});
  // At a = 0.5, b = -2 the weights are 5.125 and -3.9375, so the value is 1.1875 while the error
  // is the root of the summed squares, about 6.463. A negative weight lowers the value but still
  // raises the error.
  double const w1 = one.evalPoint(&p), w2 = two.evalPoint(&p);
  // The tolerance is wider than for the value because error coefficients are held in single
  // precision.
  EXPECT_NEAR(both.evalPointError(&p), std::sqrt(w1 * w1 + w2 * w2), 1e-6);
  EXPECT_DOUBLE_EQ(both.evalPoint(&p), w1 + w2);
  EXPECT_THROW(builder.eventFit({1., 2.}), std::invalid_argument);
  // A thousand-term builder (16 coefficients) has the sizes real analyses use.
  QuadraticFitBuilder big(
      {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12", "c13", "c14", "c15", "c16"});
  EXPECT_EQ(big.termCount(), 153u);
  EXPECT_EQ(big.errorTermCount(), 11781u);
}

TEST(WCFit, AddIntoDefaultCopiesTermsAndKeepsOwnTag) {
  struct Case {
    std::string ownTag, addedTag, expectedTag;
  };
  // A tag is taken over only if the target has none. Column width and sm name are settings of the
  // target and do not come along, even on this first add that copies the terms.
  for (Case const& c : {Case{"", "added", "added"}, Case{"mine", "added", "mine"}}) {
    WCFit target;
    target.setTag(c.ownTag);
    target.setColumnWidth(20);
    WCFit added = smallFit(c.addedTag);
    added.setSmName("other");
    target.addFit(added);
    EXPECT_EQ(target.names(), added.names());
    EXPECT_EQ(target.pairs(), added.pairs());
    EXPECT_EQ(target.coefficients(), added.coefficients());
    EXPECT_EQ(target.errorPairs(), added.errorPairs());
    EXPECT_EQ(target.errorCoefficients(), added.errorCoefficients());
    EXPECT_EQ(target.tag(), c.expectedTag);
    EXPECT_EQ(target.columnWidth(), 20);
    EXPECT_EQ(target.smName(), "sm");
  }
}

TEST(WCFit, AddSumsByPositionAndLeavesTheAddedFitAlone) {
  WCFit target = smallFit();
  // Names are not compared, so terms are paired by index whatever they stand for, and the caller
  // must see to it that layouts agree. Adding twice gives 1.5 + 2 * 1 = 3.5 and 0.25 + 2 * 2 =
  // 4.25.
  const WCFit added({"sm", "other"}, {{0, 0}, {0, 1}, {1, 1}}, {1., 2., 3.},
                    {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}, {.5f, .5f, .5f, .5f, .5f, 1.f});
  CaptureStdout();
  target.addFit(added);
  target.addFit(added);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(target.coefficients(), (std::vector<double>{3.5, 4.25, 6.5}));
  EXPECT_EQ(target.errorCoefficients(), (std::vector<float>{2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(target.names(), (std::vector<std::string>{"sm", "c1"}));
  EXPECT_EQ(added.coefficients(), (std::vector<double>{1., 2., 3.}));

  // A fit that took its terms from another, then grew, must not change it.
  WCFit copyTarget;
  const WCFit source = smallFit();
  // The first add copies the terms and the second sums into them; if the first shared storage with
  // the source, the second add and the scaling would alter it. The coefficient 0.5 becomes 1 and
  // then 10.
  copyTarget.addFit(source);
  copyTarget.addFit(source);
  copyTarget.scale(10.);
  expectSameFit(source, smallFit());
  EXPECT_EQ(copyTarget.coefficients(), (std::vector<double>{30., 5., 10.}));
}

TEST(WCFit, AddRunsOverErrorTermsOnly) {
  // Quadratic coefficients are added only for indices that also have an
  // error term: a fit without error terms adds nothing.
  WCFit target({"sm", "c1"}, {{0, 0}, {0, 1}, {1, 1}}, {1., 1., 1.}, {{0, 0}}, {1.f});
  target.addFit(WCFit({"sm", "c1"}, {{0, 0}, {0, 1}, {1, 1}}, {1., 1., 1.}, {{0, 0}}, {1.f}));
  // Only index 0 has an error term, so only it becomes 2. The fits of smallFit are summed in full
  // since their six error terms cover all three coefficients.
  EXPECT_EQ(target.coefficients(), (std::vector<double>{2., 1., 1.}));
  EXPECT_EQ(target.errorCoefficients(), (std::vector<float>{2.f}));

  WCFit noErrors({"sm"}, {{0, 0}}, {1.}, {}, {});
  noErrors.addFit(WCFit({"sm"}, {{0, 0}}, {5.}, {}, {}));
  EXPECT_EQ(noErrors.coefficients(), (std::vector<double>{1.}));
}

TEST(WCFit, MismatchedAddsPrintAndChangeNothing) {
  const WCFit six({"sm", "a", "b"}, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}, {1, 1, 1, 1, 1, 1}, {}, {});
  const WCFit fewerErrors({"sm", "c1"}, {{0, 0}, {0, 1}, {1, 1}}, {1, 1, 1}, {{0, 0}}, {1.f});
  WCFit emptyTagged;
  emptyTagged.setTag("ignored");
  struct Case {
    WCFit const* added;
    std::string output;
  };
  // Six terms against three fail the first check, whose message gives both sizes. The second fit
  // passes it and fails the check of error terms, 1 against 6. The empty fit is skipped silently
  // and its tag is not used.
  const Case cases[] = {
      {&six, "[ERROR] WCFit mismatch in pairs! (addFit), this->size(): 3, added_fit.size(): 6\n"},
      {&fewerErrors, "[ERROR] WCFit mismatch in error pairs! (addFit)\n"},
      {&emptyTagged, ""},
  };
  for (auto const& c : cases) {
    WCFit target = smallFit("t");
    CaptureStdout();
    target.addFit(*c.added);
    EXPECT_EQ(GetCapturedStdout(), c.output);
    // Both checks come before any sum, so a refused add leaves no half-added fit.
    expectSameFit(target, smallFit("t"));
  }
}

TEST(WCFit, ScaleDoublesValueAndError) {
  WCFit fit = smallFit();
  WCPoint p = point({{"c1", 1.5}});
  double const value = fit.evalPoint(&p), error = fit.evalPointError(&p);
  fit.scale(2.);
  EXPECT_EQ(fit.coefficients(), (std::vector<double>{3., 0.5, 1.}));
  // Error coefficients belong to the squared error and scale with 2 * 2 = 4, so that the error, a
  // square root, doubles along with the value.
  EXPECT_EQ(fit.errorCoefficients(), (std::vector<float>{4, 8, 12, 16, 20, 24}));
  EXPECT_DOUBLE_EQ(fit.evalPoint(&p), 2 * value);
  EXPECT_DOUBLE_EQ(fit.evalPointError(&p), 2 * error);
  // The error product is formed in double and stored in single precision.
  WCFit tiny({"sm"}, {{0, 0}}, {1.}, {{0, 0}}, {0.1f});
  tiny.scale(1.1);
  // The factor is squared before it meets the coefficient, and the result is rounded to float
  // once; working in single precision could end on another value.
  EXPECT_EQ(tiny.errorCoefficients()[0], static_cast<float>(static_cast<double>(0.1f) * (1.1 * 1.1)));
}

TEST(WCFit, CopiesCarryEveryField) {
  WCFit fit = smallFit("tagged");
  fit.setColumnWidth(7);
  fit.setSmName("SM");
  WCFit copied(fit);
  WCFit assigned;
  assigned = fit;
  expectSameFit(copied, fit);
  expectSameFit(assigned, fit);
  copied.scale(3.);
  EXPECT_EQ(fit.coefficients(), smallFit().coefficients());
}

TEST(WCFit, InvalidIndexPrintsAndThrows) {
  const WCFit fit = smallFit();
  EXPECT_EQ(fit.getCoefficient(2), 0.5);
  EXPECT_EQ(fit.getErrorCoefficient(5), 6.f);
  struct Case {
    // Each access is wrapped so that it runs later, after the capture has started and inside the
    // check for the exception.
    std::function<void()> access;
    std::string output;
  };
  const Case cases[] = {
      {[&] { fit.getCoefficient(3); }, "[ERROR] WCFit tried to access invalid index 3\n"},
      {[&] { fit.getErrorCoefficient(6); }, "[ERROR] WCFit tried to access invalid index 6\n"},
      {[&] { WCFit().getCoefficient(0); }, "[ERROR] WCFit tried to access invalid index 0\n"},
  };
  for (auto const& c : cases) {
    CaptureStdout();
    EXPECT_THROW(c.access(), std::out_of_range);
    EXPECT_EQ(GetCapturedStdout(), c.output);
  }
}

TEST(WCFit, InconsistentListsFailWithOutOfRange) {
  WCPoint p = point({{"c1", 1.}});
  // The constructor accepts lists that do not fit together; the failure comes on use. Here a pair
  // names index 1 but there is one name. Next come two pairs with one coefficient, an error pair
  // pointing at a second term, two error pairs with one coefficient, and a negative index.
  const WCFit badName({"sm"}, {{0, 0}, {0, 1}}, {1., 1.}, {}, {});
  const WCFit shortCoefficients({"sm"}, {{0, 0}, {0, 0}}, {1.}, {}, {});
  const WCFit badErrorPair({"sm"}, {{0, 0}}, {1.}, {{0, 1}}, {1.f});
  const WCFit shortErrors({"sm"}, {{0, 0}}, {1.}, {{0, 0}, {0, 0}}, {1.f});
  const WCFit negative({"sm"}, {{0, -1}}, {1.}, {}, {});
  EXPECT_THROW(badName.evalPoint(&p), std::out_of_range);
  EXPECT_THROW(negative.evalPoint(&p), std::out_of_range);
  EXPECT_THROW(shortCoefficients.evalPoint(&p), std::out_of_range);
  EXPECT_THROW(badErrorPair.evalPointError(&p), std::out_of_range);
  EXPECT_THROW(shortErrors.evalPointError(&p), std::out_of_range);
  // Each evaluation looks only at the terms it needs: without error pairs the bad term of this fit
  // is not met, and a bad error pair does not disturb the value below.
  EXPECT_EQ(badName.evalPointError(&p), 0.) << "no error terms: nothing to meet";
  EXPECT_EQ(badErrorPair.evalPoint(&p), 1.);
  WCFit target = shortCoefficients;
  EXPECT_THROW(target.scale(2.), std::out_of_range);
  CaptureStdout();
  EXPECT_THROW(badName.dump(), std::out_of_range);
  // The capture has to be ended even after an exception, because only one can be open at a time.
  GetCapturedStdout();
  // The null check comes first, otherwise this fit would fail with out_of_range.
  EXPECT_THROW(badName.evalPoint(nullptr), std::invalid_argument);
}

TEST(WCFit, DumpPrintsHeaderAndValueRows) {
  const std::string blanks(12, ' ');
  auto dumped = [](WCFit const& fit, bool append, unsigned maxColumns, std::string filter) {
    CaptureStdout();
    fit.dump(append, maxColumns, filter);
    return GetCapturedStdout();
  };
  EXPECT_EQ(dumped(smallFit(), false, 13, ""),
            blanks + "       sm*sm       sm*c1       c1*c1\n" + blanks + "    1.500000    0.250000    0.500000\n");
  // In append mode the header row is left out and the tag fills the label field, so rows of
  // several fits can stand under one header.
  EXPECT_EQ(dumped(smallFit("row"), true, 13, ""), "         row    1.500000    0.250000    0.500000\n");
  // A limit of 0 gives the mark at once, but only if there was a term to leave out: the empty fit
  // prints none.
  EXPECT_EQ(dumped(smallFit(), false, 0, ""), blanks + "  ...\n" + blanks + "  ...\n");
  EXPECT_EQ(dumped(WCFit(), false, 0, ""), blanks + "\n" + blanks + "\n");

  // Filter: only terms whose factors are each sm or c1; skipped terms still
  // count toward the column limit.
  QuadraticFitBuilder two({"c1", "c2"});
  const WCFit fit = two.eventFit({1, 2, 3, 4, 5, 6});  // sm*sm sm*c1 sm*c2 c1*c1 c1*c2 c2*c2
  EXPECT_EQ(dumped(fit, false, 13, "c1"),
            blanks + "       sm*sm       sm*c1       c1*c1\n" + blanks + "    1.000000    2.000000    4.000000\n");
  // The third term, sm*c2, is filtered out but uses up the last of the three columns, so c1*c1 in
  // fourth place is cut although only two are shown.
  EXPECT_EQ(dumped(fit, false, 3, "c1"),
            blanks + "       sm*sm       sm*c1  ...\n" + blanks + "    1.000000    2.000000  ...\n");

  // Long names are written whole; a narrow column width applies to every field.
  WCFit narrow({"sm", "averyverylongname"}, {{0, 1}}, {-12345.5}, {}, {}, "t");
  narrow.setColumnWidth(3);
  // The width is a minimum: the tag is padded to 3, while the name and the number run over it and
  // touch what stands before them.
  EXPECT_EQ(dumped(narrow, false, 13, ""), "   sm*averyverylongname\n  t-12345.500000\n");
}

TEST(WCFit, DumpStopsAfterMaxColumns) {
  auto countColumns = [](unsigned terms) {
    // Repeated pairs are allowed and each stays a column of its own, so the number of terms can be
    // chosen freely.
    std::vector<WCFit::IndexPair> pairs(terms, {0, 0});
    std::vector<double> coefficients(terms, 1.);
    WCFit fit({"sm"}, pairs, coefficients, {}, {});
    CaptureStdout();
    fit.dump(false, 13, "");
    return GetCapturedStdout();
  };
  const std::string header13 = std::string(12, ' ') + [] {
    std::string s;
    for (int i = 0; i < 13; ++i) s += "       sm*sm";
    return s;
  }();
  const std::string out21 = countColumns(21);
  EXPECT_EQ(out21.substr(0, out21.find('\n')), header13 + "  ...");
  EXPECT_NE(out21.find("1.000000  ...\n"), std::string::npos);
  // The limit is inclusive: 13 terms fill it without a mark.
  const std::string out13 = countColumns(13);
  EXPECT_EQ(out13.substr(0, out13.find('\n')), header13);
  EXPECT_EQ(out13.find("..."), std::string::npos);
}
