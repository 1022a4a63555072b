/*
 * Checks the small expression language that turns a text such as "pt > 20" into a callable on a
 * physics object. StringObjectFunction yields a number and StringCutObjectSelector a yes or no;
 * both parse in their constructor, so a bad text fails there, before an object is seen. Most tests
 * walk a table of texts and expected results against hand-made records, whose values the expected
 * results depend on. The object type given as template argument decides which accessor names a
 * text may use, and the last part of the file covers derived types, failure reports and copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/interface/Exception.h"
#include "physics/interface/CompositePtrCandidate.h"
#include "physics/interface/Muon.h"
#include "physics/interface/StringCutObjectSelector.h"
#include "physics/interface/StringObjectFunction.h"
#include "physics/interface/TriggerObjectStandAlone.h"
#include "physics/interface/Vertex.h"

namespace {

// pt 30, eta 1.5, phi 0.5, mass 0.105, charge -1, muon.
reco::Candidate muonLike() {
  // Tests below rely on these values: pt near 30 lies above the cuts at 20 and below those at 40
  // and 50, and eta 1.5 lies between the cuts at 1.2 and 2.4.
  return reco::Candidate(-1, math::XYZTLorentzVector::fromPtEtaPhiM(30, 1.5, 0.5, 0.105), {0.01, -0.02, 1.5}, 13, 1);
}

// An object with two type ids, two filter labels, one collection and one path, so that lookups
// have both hits and misses. The second type id is negative on purpose: type(-81) must match while
// type(81) must not. With eta -2.0, abs(eta) passes a limit of 2.4 and fails one of 1.4.
pat::TriggerObjectStandAlone triggerObject() {
  pat::TriggerObjectStandAlone o(1, math::XYZTLorentzVector::fromPtEtaPhiM(25, -2.0, 1.0, 0));
  o.setCollection("hltIterL3MuonCandidates::HLT");
  o.addTriggerObjectType(83);
  o.addTriggerObjectType(-81);
  o.addFilterLabel("hltL3crIsoL1sMu22Filtered24Q");
  o.addFilterLabel("hltDiMuon178RelTrkIsoFiltered0p4");
  o.addPathName("HLT_IsoMu24_v13");
  return o;
}

// The expected value is a double even for comparisons and logic, since this evaluator returns
// truth as 0 or 1 that can enter arithmetic: (pt > 20) * 2 + (eta < 0) * 4 gives 1 * 2 + 0 * 4 =
// 2.
struct Case {
  std::string expression;
  double expected;
};

TEST(StringObjectFunction, EvaluatesArithmeticAccessorsAndFunctions) {
  reco::Candidate const c = muonLike();
  // Read back from the candidate instead of written as 30 and 1.5, so rounding in the conversion
  // from pt, eta and phi to a four-vector does not count as an evaluator error.
  double const pt = c.pt(), eta = c.eta();
  Case const cases[] = {
      {"pt", pt},
      {"pt()", pt},
      {"-eta", -eta},
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"10 - 4 - 3", 3},  // left-associative
      {"12 / 4 / 3", 1},
      {"- -2", 2},
      {"2 * -pt", -2 * pt},
      {"abs(charge)", 1},
      {"pdgId", 13},
      {"sqrt(16) + pow(2, 10)", 4 + 1024},
      {"min(pt, 10) + max(pt, 10)", 10 + pt},
      {"log(exp(2.5))", 2.5},
      {"cos(0) + sin(0)", 1},
      {"1e2 + .5 + 2.", 102.5},
      {"pt > 20", 1},
      {"(pt > 20) * 2 + (eta < 0) * 4", 2},
      {"true + true", 2},
      {"vz", 1.5},
      // && and || give 0 or 1, whatever their terms and wherever constants stand.
      {"true && pt", 1},
      {"pt && 0", 0},
      {"false || pt", 1},
      {"1 || pt < 0", 1},
      {"pt > 20 && true && eta > 0 && charge == -1", 1},
      {"pt < 20 || false || eta < 0 || charge > 0", 0},
      {"(pt || 0) + (0 && pt) * 5", 1},
  };
  for (auto const& [expression, expected] : cases) {
    StringObjectFunction<reco::Candidate> f(expression);
    EXPECT_NEAR(f(c), expected, 1e-9) << expression;
  }
}

TEST(StringCutObjectSelector, EvaluatesComparisonsAndLogic) {
  reco::Candidate const c = muonLike();
  struct CutCase {
    std::string cut;
    bool expected;
  };
  // Numbers turn into a decision by comparison with zero: "charge + 1" is -1 + 1 = 0 and rejects.
  // In "!pt > 40" the comparison 30 > 40 is false and its negation true; negating pt first would
  // give 0 > 40, which rejects. Equality with 30 is tested as a window of 1e-9 because the stored
  // pt may be rounded.
  CutCase const cases[] = {
      {"", true},
      {"   ", true},
      {"pt > 20", true},
      {"pt < 20", false},
      {"pt >= 30 - 1e-9 && pt <= 30 + 1e-9", true},
      {"pdgId == 13", true},
      {"pdgId != 13", false},
      {"20 < pt", true},  // constant on the left
      {"20 > pt", false},
      {"pt > 20 && abs(eta) < 2.4", true},
      {"pt > 20 && abs(eta) < 1.2", false},
      {"pt > 50 || charge < 0", true},
      {"pt > 20 and not (eta > 1)", false},
      {"pt > 50 or charge == -1", true},
      {"!pt > 40", true},  // "!" negates the whole comparison
      {"!(pt > 20)", false},
      {"not not (pt > 20)", true},
      {"pt > 20 && eta > 1 || pdgId == 11", true},  // && binds tighter
      {"pdgId == 11 || eta > 1 && pt > 50", false},
      {"pt", true},  // a non-zero number counts as true
      {"charge + 1", false},
      {"true", true},
      {"false || false", false},
  };
  for (auto const& [cut, expected] : cases) {
    StringCutObjectSelector<reco::Candidate> select(cut, true);
    EXPECT_EQ(select(c), expected) << cut;
  }
}

TEST(StringCutObjectSelector, TriggerObjectMethodsWithWildcards) {
  pat::TriggerObjectStandAlone const o = triggerObject();
  struct CutCase {
    std::string cut;
    bool expected;
  };
  // A star stands for any run of characters, and a match may come from either label:
  // "*Filtered0p4" fits the second one. In "hlt*Mu22*24Q" the stars cover "L3crIsoL1s" and
  // "Filtered". Both quote styles are accepted. In the last two cases no label starts with hltX,
  // so type(-81) carries the bracket and the eta limit decides.
  CutCase const cases[] = {
      {"type(-81)", true},
      {"type(83) && type(-81)", true},
      {"type(81)", false},
      {"filter(\"hltL3crIsoL1sMu22Filtered24Q\")", true},
      {"filter('hltL3crIso*')", true},
      {"filter(\"*Filtered0p4\")", true},
      {"filter(\"hlt*Mu22*24Q\")", true},
      {"filter(\"hltL3crIso\")", false},  // no star: whole label
      {"filter(\"*Tau*\")", false},
      {"filter(\"*\")", true},
      {"path(\"HLT_IsoMu24_v*\")", true},
      {"path(\"HLT_IsoMu27*\")", false},
      {"coll(\"hltIterL3MuonCandidates::HLT\")", true},
      {"collection(\"hltIterL3*\")", true},
      {"collection(\"L1Mu\")", false},
      {"pt > 20 && abs(eta) < 2.4 && (filter(\"hltX*\") || type(-81))", true},  // candidate accessors are inherited
      {"pt > 20 && abs(eta) < 1.4 && (filter(\"hltX*\") || type(-81))", false},
  };
  for (auto const& [cut, expected] : cases) {
    StringCutObjectSelector<pat::TriggerObjectStandAlone> select(cut);
    EXPECT_EQ(select(o), expected) << cut;
  }
}

TEST(StringCutObjectSelector, VertexAccessors) {
  // Transverse distance is sqrt(0.03^2 + 0.04^2) = 0.05, and a chi2 of 12 over 6 degrees of
  // freedom gives 2, the two numbers checked below.
  reco::Vertex const good({0.03, 0.04, -3.0}, math::SymMatrix33::diagonal(1e-6, 1e-6, 1e-4), 12.f, 6.f);
  reco::Vertex const fake({0, 0, 0}, math::SymMatrix33::diagonal(1e-4, 1e-4, 25), 0.f, 0.f);
  // A member of a returned object can be reached with or without parentheses: position.Rho here
  // and position().Rho() below must both parse.
  StringCutObjectSelector<reco::Vertex> select("!isFake && ndof > 4 && abs(z) <= 24 && position.Rho <= 2", true);
  EXPECT_TRUE(select(good));
  EXPECT_FALSE(select(fake));
  EXPECT_NEAR(StringObjectFunction<reco::Vertex>("position().Rho()")(good), 0.05, 1e-12);
  EXPECT_NEAR(StringObjectFunction<reco::Vertex>("normalizedChi2")(good), 2.0, 1e-6);
}

TEST(StringCutObjectSelector, DerivedRecordsSeeBaseAccessors) {
  // Momentum (3, 4) gives pt 5, and the fit's 4.0 over 2.0 gives 2. These are exact in floating
  // point, which is why the cut can use ==.
  reco::VertexCompositePtrCandidate sv(0, math::XYZTLorentzVector(3, 4, 0, 10), {0.1, 0.2, 0.3});
  sv.setVertexFit(4.0, 2.0, math::SymMatrix33());
  EXPECT_TRUE(StringCutObjectSelector<reco::VertexCompositePtrCandidate>("pt == 5 && vertexNormalizedChi2 == 2")(sv));
  // Seen through the base, the virtual vertex accessors still answer for the record.
  reco::Candidate const& asBase = sv;
  EXPECT_TRUE(StringCutObjectSelector<reco::Candidate>("vertexNdof == 2 && vx == 0.1")(asBase));

  pat::Muon mu(-1, math::XYZTLorentzVector::fromPtEtaPhiM(10, 0.1, 0, 0.105));
  // The tracker bit is left out so that !isTrackerMuon has something to confirm; each accessor
  // must look at its own bit, not at the whole value.
  mu.setType(reco::Muon::PFMuon | reco::Muon::GlobalMuon);
  EXPECT_TRUE(StringCutObjectSelector<pat::Muon>("isPFMuon && isGlobalMuon && !isTrackerMuon && pt > 9")(mu));
}

TEST(StringCutObjectSelector, ParseFailuresThrowConfigurationError) {
  // The trigger object is used here because it has methods with arguments: filter(81) and
  // type("x") then fail on the kind of argument, not on an unknown name. Comparisons do not chain,
  // so "eta < 2 < 3" is an error and not (eta < 2) < 3.
  std::string const bad[] = {
      "pt >",       "pt > 20 &&", "(pt > 20",    "pt > 20)",      "ptt > 20",   "pt >> 20",    "abs(pt, eta)",
      "pow(pt)",    "\"text\"",   "pt > \"20\"", "type(\"x\")",   "filter(81)", "filter(pt)",  "pt(1)",
      "1.2.3",      "20pt",       "pt $ 3",      "filter(\"open", "position.",  "eta < 2 < 3", "type()",
      "type(1, 2)", "&& pt",      "pt ! 3",      "max(1, 2",
  };
  for (auto const& expression : bad) {
    try {
      StringCutObjectSelector<pat::TriggerObjectStandAlone> select(expression);
      // Reached when the constructor accepts the text. The failure is recorded without leaving the
      // loop, so the remaining texts are still tried.
      ADD_FAILURE() << "parsed: " << expression;
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::Configuration) << expression;
      EXPECT_EQ(e.message(), "failed to parse \"" + expression + "\"");
    }
  }
}

// Beside the message, a failure says what is wrong where (counted from 1),
// for the host to show.
TEST(StringCutObjectSelector, ParseFailuresSayWhatIsWrongWhere) {
  struct FailureCase {
    std::string expression;
    std::string problem;
  };
  // Positions count from 1 and point at the start of the offending token: in "pt > 2 && ptt > 4"
  // the name ptt begins at 11. When the text ends too early the position is one past its end, so
  // the eight characters of "(pt > 20" report 9.
  for (FailureCase const& c :
       {FailureCase{"pt > 2 && ptt > 4", "unknown name 'ptt' at character 11"},
        FailureCase{"pt > 20 &&", "the text ends where a value is expected at character 11"},
        FailureCase{"(pt > 20", "expected ) at character 9"}, FailureCase{"20pt", "bad number at character 1"},
        FailureCase{"pt $ 3", "unexpected character $ at character 4"},
        FailureCase{"&& pt", "unexpected '&&' at character 1"}}) {
    try {
      StringCutObjectSelector<pat::TriggerObjectStandAlone> select(c.expression);
      ADD_FAILURE() << "parsed: " << c.expression;
    } catch (edm::BadTextException const& e) {
      EXPECT_EQ(e.message(), "failed to parse \"" + c.expression + "\"");
      // The exception carries the text and the problem separately from the message, so changing
      // the wording of one must leave the others as they are.
      EXPECT_EQ(e.text(), c.expression);
      EXPECT_EQ(e.problem(), c.problem) << c.expression;
    }
  }
}

// Unlike a cut, where a text of blanks alone accepts the muon above, a function has no number to
// return without an expression.
TEST(StringObjectFunction, EmptyExpressionDoesNotParse) {
  EXPECT_THROW(StringObjectFunction<reco::Candidate>(""), edm::Exception);
}

TEST(StringCutObjectSelector, CopiesShareTheCompiledExpression) {
  reco::Candidate const c = muonLike();
  StringCutObjectSelector<reco::Candidate> original("pt > 20");
  // Three copies are made from one selector that is already built, so a copy must carry what
  // evaluation needs; each has to accept the muon.
  std::vector<StringCutObjectSelector<reco::Candidate>> copies(3, original);
  for (auto const& s : copies) EXPECT_TRUE(s(c));
}

}  // namespace
