// The EFT fit of reweighted events: points built from a hand-made parameter
// card and "set" lines, and fits checked against weights computed from a
// known quadratic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/interface/Exception.h"
#include "physics/interface/LHEReader.h"
#include "physics/interface/ReweightingFit.h"
#include "physics/interface/ReweightingPoints.h"
#include "testutil/Rootcheck.h"

namespace {
using pellix::eft::ReweightingFit;
using pellix::eft::ReweightingPoints;

// Block MASS is not an EFT block; SMEFT holds ca, cb (never moved) and cc;
// block EXTRA holds cd and an unnamed parameter (3, 1). The card's point:
// ca 0.5, cc 0, cd 0.
lhef::ParameterCard makeCard() {
  lhef::ParameterCard card;
  card.add({"MASS", {{{6}, 172.5, "mt"}}});
  card.add({"SMEFT", {{{1}, 0.5, "ca"}, {{2}, 0.0, "cb"}, {{3}, 0.0, "cc"}}});
  card.add({"EXTRA", {{{7}, 0.0, "cd"}, {{3, 1}, 0.0, ""}}});
  return card;
}
const lhef::ParameterCard kCard = makeCard();

lhef::WeightDeclaration point(std::string id, std::string text) {
  return {std::move(id), std::move(text), std::nullopt};
}
using Points = std::vector<lhef::WeightDeclaration>;

std::string thrownBy(auto const& build) {
  try {
    build();
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration);
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

TEST(ReweightingPoints, ApplyTheSetLinesToTheCardInCardOrder) {
  // cd is moved first, by name; cc by index with the block in lower case.
  // cb is set to its card value: not a coefficient.
  ReweightingPoints const points(kCard,
                                 {point("ref", ""), point("p1", "set cd 0.2\n"),
                                  point("p2", "set param_card smeft 3 0.1 # orig: 0.0\nset param_card SMEFT 2 0.0\n"),
                                  point("p3", "  set param_card CA 1.5\n# a comment\n\nset param_card extra 7 -0.3"),
                                  point("p4", "set extra 3 1 2.5")},
                                 {{"CD", "cD"}}, "test");
  EXPECT_EQ(points.coefficientNames(), (std::vector<std::string>{"ca", "cc", "cD", "extra_3_1"}));
  EXPECT_EQ(points.pointIds(), (std::vector<std::string>{"ref", "p1", "p2", "p3", "p4"}));
  EXPECT_EQ(points.reference(), (std::vector<double>{0.5, 0.0, 0.0, 0.0}));
  EXPECT_EQ(points.values(), (std::vector<std::vector<double>>{{0.5, 0.0, 0.0, 0.0},
                                                               {0.5, 0.0, 0.2, 0.0},
                                                               {0.5, 0.1, 0.0, 0.0},
                                                               {1.5, 0.0, -0.3, 0.0},
                                                               {0.5, 0.0, 0.0, 2.5}}));
}

TEST(ReweightingPoints, BadDeclarationsNameThePointOrTheRenaming) {
  struct Case {
    lhef::ParameterCard card;
    std::string text;
    std::map<std::string, std::string> renames;
    std::string message;
  };
  auto card = kCard;
  card.add({"OTHER", {{{1}, 0.0, "ca"}}});
  std::vector<Case> const cases = {
      {kCard,
       "launch",
       {},
       "file.lhe: reweighting point 'p', line 'launch': expected 'set param_card BLOCK INDEX VALUE'"},
      {kCard, "set param_card 0.1", {}, "line 'set param_card 0.1': expected"},
      {kCard, "set smeft 9 0.1", {}, "the parameter card has no parameter 9 in block smeft"},
      {kCard, "set nosuch 1 0.1", {}, "the parameter card has no parameter 1 in block nosuch"},
      {kCard, "set smeft x 0.1", {}, "the parameter index 'x' is not an integer"},
      {kCard, "set cz 0.1", {}, "the parameter card has no parameter named 'cz'"},
      {kCard, "set cc 0.1x", {}, "the value '0.1x' is not a number"},
      // Values the strict number reader refuses, as in the rest of the file.
      {kCard, "set cc nan", {}, "the value 'nan' is not a number"},
      {kCard, "set smeft 3 -inf", {}, "the value '-inf' is not a number"},
      {kCard, "set cc +-0.2", {}, "the value '+-0.2' is not a number"},
      {kCard, "set smeft +-3 0.2", {}, "the parameter index '+-3' is not an integer"},
      {card, "set ca 0.1", {}, "'ca' names parameters of several blocks: SMEFT, OTHER; set it by block and index"},
      {kCard,
       "set cc 0.1",
       {{"cx", "cX"}},
       "the renaming names 'cx', which is not a coefficient of the fit (coefficients: cc)"},
      {kCard, "set cc 0.1\nset cd 0.1", {{"cc", "cd"}}, "two coefficients of the fit are named 'cd'"},
      {kCard, "set cc 0.1", {{"cc", "sm"}}, "two coefficients of the fit are named 'sm'"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::string const message =
        thrownBy([&] { ReweightingPoints(c.card, {point("p", c.text)}, c.renames, "file.lhe"); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // A damaged point of megabytes is quoted by its start only.
  std::string const huge = "set cc " + std::string(1 << 20, '7') + "x";
  std::string const message = thrownBy([&] { ReweightingPoints(kCard, {point(huge, huge)}, {}, "file.lhe"); });
  EXPECT_LT(message.size(), 400u);
  EXPECT_NE(message.find("reweighting point 'set cc 7777"), std::string::npos) << message.substr(0, 400);
  EXPECT_NE(message.find("...' is not a number"), std::string::npos) << message.substr(0, 400);
}

// w = sum_k a_k T_k at the point, for the fit's terms over (ca, cc).
struct Quadratic {
  std::vector<double> a;  // sm*sm, sm*ca, sm*cc, ca*ca, ca*cc, cc*cc
  double at(double ca, double cc) const {
    return a[0] + a[1] * ca + a[2] * cc + a[3] * ca * ca + a[4] * ca * cc + a[5] * cc * cc;
  }
};
const Quadratic kTruth{{2.0, -1.5, 0.75, 3.0, -0.4, 1.25}};

// Points over ca and cc and the weights the truth gives there.
struct Sample {
  Points declarations;
  std::vector<double> weights;
  std::vector<std::pair<double, double>> at;  // (ca, cc)
  void add(std::string const& id, double ca, double cc) {
    declarations.push_back(point(id, "set smeft 1 " + std::to_string(ca) + "\nset smeft 3 " + std::to_string(cc)));
    weights.push_back(kTruth.at(ca, cc));
    at.emplace_back(ca, cc);
  }
  // Five points that, with the card's, determine the six terms.
  void addPointsOffTheCard() {
    add("a1", 1.0, 0.0);
    add("a2", 1.5, 0.0);
    add("c1", 0.5, 0.1);
    add("c2", 0.5, 0.2);
    add("ac", 1.0, 0.1);
  }
};

void expectTruth(ReweightingFit const& fit, Sample const& s, double eventWeight) {
  std::vector<double> a;
  fit.coefficients(s.weights, eventWeight, a);
  ASSERT_EQ(a.size(), kTruth.a.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], kTruth.a[k], 1e-10) << fit.termNames()[k];
}

TEST(ReweightingFit, ExactPointsReproduceEveryWeight) {
  Sample s;
  s.add("ref", 0.5, 0.0);  // the card's point, declared
  s.addPointsOffTheCard();
  ReweightingFit const fit(ReweightingPoints(kCard, s.declarations, {}, "test"), "test");
  EXPECT_EQ(fit.pointCount(), 6u);
  EXPECT_EQ(fit.termNames(), (std::vector<std::string>{"sm*sm", "sm*ca", "sm*cc", "ca*ca", "ca*cc", "cc*cc"}));
  expectTruth(fit, s, 1e6);  // the event weight is not used: a declared point sits at the card's

  // The fit as an event product: the same terms, and its error is the fit itself.
  WCFit const product = fit.fit(s.weights, 0.);
  WCPoint point;
  point.setStrength("ca", 0.7);
  point.setStrength("cc", -0.3);
  EXPECT_NEAR(product.evalPoint(&point), kTruth.at(0.7, -0.3), 1e-9);
  EXPECT_NEAR(product.evalPointError(&point), std::abs(kTruth.at(0.7, -0.3)), 1e-5);
  EXPECT_EQ(product.names(), (std::vector<std::string>{"sm", "ca", "cc"}));
}

TEST(ReweightingFit, TheCardsPointTakesTheEventWeightWhenNoPointSitsThere) {
  Sample s;
  s.addPointsOffTheCard();
  ReweightingFit const fit(ReweightingPoints(kCard, s.declarations, {}, "test"), "test");
  EXPECT_EQ(fit.pointCount(), 5u);
  expectTruth(fit, s, kTruth.at(0.5, 0.0));
}

TEST(ReweightingFit, ExtraPointsGiveTheExactFit) {
  Sample s;
  s.add("ref", 0.5, 0.0);
  s.addPointsOffTheCard();
  s.add("x1", -2.0, 0.3);
  s.add("x2", 0.25, -0.7);
  s.add("ac", 1.0, 0.1);  // a point twice is fine
  ReweightingFit const fit(ReweightingPoints(kCard, s.declarations, {}, "test"), "test");
  expectTruth(fit, s, 0.);

  // Weights off the quadratic: the least-squares fit leaves residuals
  // orthogonal to every term.
  std::vector<double> noisy = s.weights;
  for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] += (i % 2 ? 0.01 : -0.02) * static_cast<double>(i);
  WCFit const fitted = fit.fit(noisy, 0.);
  std::vector<double> dot(fitted.size(), 0.);
  for (std::size_t p = 0; p < noisy.size(); ++p) {
    auto const [ca, cc] = s.at[p];
    WCPoint point;
    point.setStrength("ca", ca);
    point.setStrength("cc", cc);
    double const residual = noisy[p] - fitted.evalPoint(&point);
    std::vector<double> const terms = {1, ca, cc, ca * ca, ca * cc, cc * cc};
    for (std::size_t k = 0; k < terms.size(); ++k) dot[k] += residual * terms[k];
  }
  for (std::size_t k = 0; k < dot.size(); ++k) EXPECT_NEAR(dot[k], 0., 1e-12) << fit.termNames()[k];
}

TEST(ReweightingFit, PointsThatDoNotDetermineEveryTermAreAConfigurationError) {
  // One point per coefficient (the card's point added): sm*sm is determined,
  // the linear and quadratic terms of each coefficient are not, nor the
  // cross terms.
  lhef::ParameterBlock smeft{"SMEFT", {}};
  Points points;
  for (int i = 1; i <= 12; ++i) {
    smeft.parameters.push_back({{i}, 0.0, "c" + std::to_string(i)});
    points.push_back(point("c" + std::to_string(i), "set smeft " + std::to_string(i) + " 0.1"));
  }
  lhef::ParameterCard card;
  card.add(smeft);
  ReweightingPoints const declared(card, points, {}, "dy.lhe");
  std::string const message = thrownBy([&] { ReweightingFit(declared, "dy.lhe"); });
  EXPECT_NE(
      message.find("dy.lhe: the reweighting points do not determine the EFT fit: 13 points for 91 terms, rank 13; "
                   "not determined: sm*c1, sm*c2, sm*c3, sm*c4, sm*c5, sm*c6, sm*c7, sm*c8, sm*c9, sm*c10 "
                   "and 80 more"),
      std::string::npos)
      << message;

  // Without a point moving both coefficients, (ca - 0.5) * cc vanishes at
  // every point: sm*cc and ca*cc are not determined (the fit is in the
  // card's values, where ca is 0.5).
  Sample s;
  s.add("ref", 0.5, 0.0);
  s.add("a1", 1.0, 0.0);
  s.add("a2", 1.5, 0.0);
  s.add("c1", 0.5, 0.1);
  s.add("c2", 0.5, 0.2);
  std::string const cross = thrownBy([&] { ReweightingFit(ReweightingPoints(kCard, s.declarations, {}, "t"), "t"); });
  EXPECT_NE(cross.find("5 points for 6 terms, rank 5; not determined: sm*cc, ca*cc"), std::string::npos) << cross;
}

// The VBF sample of the shared fixtures: 21 points for the 21 terms of five
// coefficients. In double precision every event's fit gives back each of
// its weights; with extra points (their weights taken from that fit) the
// least-squares fit is the same.
struct VBFSample {
  std::vector<LHEEventProduct> events;
  std::vector<lhef::WeightDeclaration> points;

  VBFSample() {
    lhef::LHEReader reader(pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").string());
    while (auto event = reader.next()) events.push_back(std::move(*event));
    lhef::WeightDeclarations const& declared = header().weights;
    for (std::size_t p : declared.group("mg_reweighting")->weights) points.push_back(declared.weights()[p]);
  }
  lhef::Header const& header() const { return events.front().header(); }
  std::vector<double> weightsOf(LHEEventProduct const& event) const {
    std::vector<double> w;
    for (std::size_t p : header().weights.group("mg_reweighting")->weights) w.push_back(event.weights()[p]);
    return w;
  }
};

TEST(ReweightingFit, TheVBFSampleIsFittedExactly) {
  PELLIX_REQUIRE_SHARED();
  VBFSample const sample;
  ASSERT_EQ(sample.events.size(), 400u);
  ASSERT_EQ(sample.points.size(), 21u);
  ReweightingPoints const points(sample.header().parameterCard, sample.points, {{"chw", "cHW"}}, "vbf");
  EXPECT_EQ(points.coefficientNames(), (std::vector<std::string>{"chbox", "chdd", "cHW", "chb", "chwb"}));
  ReweightingFit const exact(points, "vbf");
  EXPECT_EQ(exact.termNames().size(), 21u);

  // Extra points: two coefficients at once off the axes, and the SM again.
  std::vector<lhef::WeightDeclaration> more = sample.points;
  more.push_back(point("x1", "set param_card smeft 4 -0.3\nset param_card smeft 9 0.25"));
  more.push_back(point("x2", "set chw 0.05\nset chdd 0.15\nset chb -0.1"));
  more.push_back(point("x3", ""));
  ReweightingPoints const extended(sample.header().parameterCard, more, {{"chw", "cHW"}}, "vbf");
  ReweightingFit const leastSquares(extended, "vbf");

  double worst = 0, worstExtended = 0;
  for (LHEEventProduct const& event : sample.events) {
    std::vector<double> weights = sample.weightsOf(event);
    WCFit const fit = exact.fit(weights, event.originalXWGTUP());
    for (std::size_t p = 0; p < weights.size(); ++p) {
      WCPoint at;
      for (std::size_t c = 0; c < points.coefficientNames().size(); ++c)
        at.setStrength(points.coefficientNames()[c], points.values()[p][c]);
      worst = std::max(worst, std::abs(fit.evalPoint(&at) - weights[p]) / std::abs(weights[p]));
    }
    for (std::size_t p = weights.size(); p < more.size(); ++p) {
      WCPoint at;
      for (std::size_t c = 0; c < extended.coefficientNames().size(); ++c)
        at.setStrength(extended.coefficientNames()[c], extended.values()[p][c]);
      weights.push_back(fit.evalPoint(&at));
    }
    std::vector<double> const fitted = leastSquares.fit(weights, event.originalXWGTUP()).coefficients();
    for (std::size_t k = 0; k < fitted.size(); ++k)
      worstExtended = std::max(worstExtended, std::abs(fitted[k] - fit.coefficients()[k]) /
                                                  std::max(1e-300, std::abs(fit.coefficients()[0])));
  }
  EXPECT_LT(worst, 1e-9);
  EXPECT_LT(worstExtended, 1e-9);
}

// One point far out: the sample's cHW = 0.2 point moved to 10^6, 10^7 and
// 10^8 (the weights kept: exactly determined, any weights have an exact
// fit). The fit still gives back every weight of every event, and the far
// point is not taken for a missing one.
TEST(ReweightingFit, APointFarOutKeepsTheFitExact) {
  PELLIX_REQUIRE_SHARED();
  VBFSample const sample;
  for (char const* far : {"1e6", "1e7", "1e8"}) {
    SCOPED_TRACE(far);
    std::vector<lhef::WeightDeclaration> points = sample.points;
    auto const moved = std::find_if(points.begin(), points.end(), [](auto const& p) { return p.id == "cHW_0p2"; });
    ASSERT_NE(moved, points.end());
    moved->text = std::string("set param_card smeft 7 ") + far;
    ReweightingFit const fit(ReweightingPoints(sample.header().parameterCard, points, {}, "vbf"), "vbf");
    double worst = 0;
    for (LHEEventProduct const& event : sample.events) {
      std::vector<double> const weights = sample.weightsOf(event);
      std::vector<double> coefficients;
      fit.coefficients(weights, event.originalXWGTUP(), coefficients);
      worst = std::max(worst, fit.worstMiss(weights, event.originalXWGTUP(), coefficients).relative);
    }
    EXPECT_LT(worst, 1e-7);  // the misses come out at 4e-10, 6e-9 and 3e-8
  }
}

// The miss the fit reports: the point it misses most, relative to the
// largest weight; the card's own point is the last.
TEST(ReweightingFit, TheWorstMissNamesThePoint) {
  Sample s;
  s.addPointsOffTheCard();
  s.add("x1", -2.0, 0.3);  // one more than the terms with the card's point
  ReweightingFit const fit(ReweightingPoints(kCard, s.declarations, {}, "test"), "test");
  double const atCard = kTruth.at(0.5, 0.0);
  std::vector<double> a;
  fit.coefficients(s.weights, atCard, a);
  EXPECT_LT(fit.worstMiss(s.weights, atCard, a).relative, 1e-12);

  std::vector<double> off = s.weights;
  off[5] += 1.0;  // x1 off the quadratic
  WCFit const fitted = fit.fit(off, atCard);
  auto const miss = fit.worstMiss(off, atCard, fitted.coefficients());
  // The same worked out from the fit product at each point (the card's own
  // point, with the event weight, last).
  std::vector<std::pair<double, double>> at = s.at;
  std::vector<double> weights = off;
  at.emplace_back(0.5, 0.0);
  weights.push_back(atCard);
  double const largest =
      *std::max_element(weights.begin(), weights.end(), [](double x, double y) { return std::abs(x) < std::abs(y); });
  std::size_t worst = 0;
  double worstMiss = -1;
  for (std::size_t p = 0; p < at.size(); ++p) {
    WCPoint point;
    point.setStrength("ca", at[p].first);
    point.setStrength("cc", at[p].second);
    double const m = std::abs(fitted.evalPoint(&point) - weights[p]) / std::abs(largest);
    if (m > worstMiss) std::tie(worst, worstMiss) = std::make_pair(p, m);
  }
  EXPECT_GT(miss.relative, 1e-3);
  EXPECT_EQ(miss.point, worst);
  EXPECT_NEAR(miss.relative, worstMiss, 1e-12);
  EXPECT_EQ(miss.weight, weights[worst]);
  EXPECT_THROW(fit.worstMiss(std::vector<double>(3, 1.0), atCard, a), edm::Exception);
}

}  // namespace
