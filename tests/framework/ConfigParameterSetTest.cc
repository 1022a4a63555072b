// Parameter sets: typed storage, trackiness, errors, identity and registry;
// input tags.
#include "framework/ConfigurationError.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using edm::InputTag;
using edm::ParameterSet;

using pellix::test::configurationError;

namespace {

// Puts values into parameter sets, reads them back and compares the outcome; a read that must fail
// goes through configurationError, which returns the text of the exception. The per-type checks
// sit in one template, and the later tests cover what is built on the stored values: name lists,
// canonical text, ids and the registry. An id depends on tracked content alone, and the registry
// finds sets by that id. The registry is one instance for the whole process, so the test that uses
// it clears it before and after.
template <class T>
void expectRoundTrip(T const& value) {
  // One set holds the value twice, tracked as "t" and untracked as "u", so a lookup that ignored
  // trackiness would find the wrong name or both.
  ParameterSet p;
  p.addParameter<T>("t", value);
  p.addUntrackedParameter<T>("u", value);
  EXPECT_EQ(p.getParameter<T>("t"), value);
  EXPECT_EQ(p.getUntrackedParameter<T>("u"), value);
  EXPECT_TRUE(p.existsAs<T>("t"));
  EXPECT_FALSE(p.existsAs<T>("t", false));
  EXPECT_TRUE(p.existsAs<T>("u", false));
  EXPECT_FALSE(p.existsAs<T>("u", true));
  // Without an argument the list holds tracked names, so "u" is left out although its type
  // matches; passing false turns the filter round.
  EXPECT_EQ(p.getParameterNamesForType<T>(), std::vector<std::string>{"t"});
  EXPECT_EQ(p.getParameterNamesForType<T>(false), std::vector<std::string>{"u"});
}

}  // namespace

TEST(ConfigParameterSet, EveryTypeRoundTripsTrackedAndUntracked) {
  expectRoundTrip(true);
  expectRoundTrip(std::int32_t{-7});
  expectRoundTrip(std::numeric_limits<std::uint32_t>::max());
  expectRoundTrip(std::numeric_limits<std::int64_t>::min());
  // 2^64 - 1 fits no signed 64-bit integer and has no exact double, so this passes only if the
  // full unsigned width is kept.
  expectRoundTrip(std::numeric_limits<std::uint64_t>::max());
  expectRoundTrip(0.1);
  expectRoundTrip(std::string("text with \"quotes\""));
  expectRoundTrip(InputTag("slimmedMuons", "", "RECO"));
  expectRoundTrip(std::vector<std::int32_t>{1, -2});
  expectRoundTrip(std::vector<std::uint32_t>{3});
  expectRoundTrip(std::vector<std::int64_t>{-1, 1});
  // An empty vector must still be found under its own type, though it has no element that could
  // show it.
  expectRoundTrip(std::vector<std::uint64_t>{});
  expectRoundTrip(std::vector<double>{1.5, -0.25});
  expectRoundTrip(std::vector<std::string>{"drop *", "keep a_*"});
  expectRoundTrip(std::vector<InputTag>{InputTag("externalLHEProducer"), InputTag("source")});
  ParameterSet nested;
  nested.addParameter<double>("x", 2.0);
  expectRoundTrip(nested);
  expectRoundTrip(std::vector<ParameterSet>{nested, ParameterSet()});
}

TEST(ConfigParameterSet, ReadingErrorsNameParameterTypesAndModule) {
  ParameterSet p;
  p.addParameter<std::string>("name", "Muon");
  p.addUntrackedParameter<std::int32_t>("level", 9);
  ParameterSet variable;
  variable.addParameter<std::string>("type", "float");
  ParameterSet variables;
  variables.addParameter("pt", variable);
  p.addParameter("variables", variables);
  // The label goes on the outer set alone, after the nested sets were added, yet an error deep
  // inside, at 'variables.pt.src', must still name globalVars.
  p.setModuleLabel("globalVars");

  struct Case {
    // The reads are held as closures so that each throws inside configurationError; run while the
    // table is built, the first one would end the test.
    std::function<void()> read;
    std::vector<std::string> expected;
  } const cases[] = {
      {[&] { p.getParameter<InputTag>("src"); }, {"'src'", "tracked InputTag", "is missing", "module 'globalVars'"}},
      {[&] { p.getParameter<std::int32_t>("name"); },
       {"'name'", "the job gives tracked string, the module expects tracked int32"}},
      {[&] { p.getParameter<std::int32_t>("level"); },
       {"'level'", "the job gives untracked int32, the module expects tracked int32"}},
      {[&] { p.getUntrackedParameter<std::string>("name"); },
       {"the job gives tracked string, the module expects untracked string"}},
      {[&] { p.getUntrackedParameter<std::string>("name", "x"); }, {"the module expects untracked string"}},
      // A misspelt name set instead of the one read is named.
      {[&] { p.getParameter<std::string>("nmae"); },
       {"'nmae' (tracked string) is missing", "the job sets 'name' instead: a misspelling of 'nmae'?"}},
      {[&] { p.getParameter<std::string>("label"); }, {"'label' (tracked string) is missing in module 'globalVars'"}},
      {[&] { p.getParameterSet("variables").getParameterSet("pt").getParameter<InputTag>("src"); },
       {"'variables.pt.src'", "module 'globalVars'"}},
      {[&] { p.getParameter<ParameterSet>("variables").getParameter<ParameterSet>("eta"); },
       {"'variables.eta'", "tracked PSet"}},
  };
  for (auto const& c : cases) {
    std::string const message = configurationError(c.read);
    for (auto const& part : c.expected) {
      EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
    }
  }
}

TEST(ConfigParameterSet, UntrackedDefaultOnlyWhenAbsent) {
  ParameterSet p;
  // The stored false differs from the default true passed below, so a read that took the default
  // although the name is present would fail.
  p.addUntrackedParameter<bool>("saveProvenance", false);
  EXPECT_FALSE(p.getUntrackedParameter<bool>("saveProvenance", true));
  EXPECT_EQ(p.getUntrackedParameter<std::int32_t>("autoFlush", -10000000), -10000000);
  EXPECT_EQ(p.getUntrackedParameter<std::string>("compressionAlgorithm", "ZLIB"), "ZLIB");
}

TEST(ConfigParameterSet, NamesAreListedInNameOrderWhateverTheInsertionOrder) {
  ParameterSet p;
  for (auto const* n : {"zeta", "alpha", "mu"}) {
    p.addParameter(n, ParameterSet());
  }
  p.addParameter<std::int32_t>("beta", 1);
  p.addUntrackedParameter("gamma", ParameterSet());
  // "gamma" holds a ParameterSet too but is untracked, so the typed list leaves it out while the
  // list of names below has it.
  EXPECT_EQ(p.getParameterNamesForType<ParameterSet>(), (std::vector<std::string>{"alpha", "mu", "zeta"}));
  EXPECT_EQ(p.getParameterNames(), (std::vector<std::string>{"alpha", "beta", "gamma", "mu", "zeta"}));
  // Re-adding replaces the value and the trackiness.
  p.addUntrackedParameter<std::int32_t>("beta", 2);
  // Six additions leave five names, because the second "beta" took the place of the first.
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(p.getUntrackedParameter<std::int32_t>("beta"), 2);
}

TEST(ConfigParameterSet, CanonicalTextCoversTrackedValuesOnly) {
  ParameterSet inner;
  inner.addParameter<InputTag>("src", InputTag("a", "b"));
  ParameterSet p;
  p.addParameter<std::string>("doc", "say \"hi\"\n");
  p.addParameter<double>("x", 0.1);
  p.addParameter<std::vector<double>>("v", {std::numeric_limits<double>::infinity(), 1e40});
  p.addParameter("inner", inner);
  p.addUntrackedParameter<std::string>("fileName", "out.root");
  // Names come out sorted (doc, inner, v, x), not in the order added. The quote gets a backslash,
  // the newline becomes \x0a, and fileName is absent because it is untracked.
  EXPECT_EQ(
      p.toString(),
      "{doc:string=\"say \\\"hi\\\"\\x0a\";inner:PSet={src:InputTag=\"a:b\"};v:vdouble=[inf,1e+40];x:double=0.1}");
}

TEST(ConfigParameterSet, IdFollowsTrackedContentOnly) {
  auto make = [](double cut, std::string const& file, bool reversed) {
    ParameterSet p;
    if (reversed) {
      p.addUntrackedParameter<std::string>("fileName", file);
      p.addParameter<double>("cut", cut);
    } else {
      p.addParameter<double>("cut", cut);
      p.addUntrackedParameter<std::string>("fileName", file);
    }
    return p;
  };
  ParameterSet const a = make(1.0, "a.root", false);
  // Another file name and the reversed order of insertion leave the tracked content as it was, so
  // the id must be equal; a cut of 1.5 must change it.
  EXPECT_EQ(a.id(), make(1.0, "b.root", true).id());
  EXPECT_NE(a.id(), make(1.5, "a.root", false).id());
  EXPECT_EQ(a.id().toString().size(), 32u);

  // A change after the ID was taken gives a new ID; so does a nested change.
  ParameterSet b = a;
  // This read has to come before the change: an id kept from it would be stale afterwards and fail
  // the inequality below.
  EXPECT_EQ(b.id(), a.id());
  b.addParameter<double>("cut", 2.0);
  EXPECT_NE(b.id(), a.id());
  ParameterSet outer1, outer2;
  outer1.addParameter("n", a);
  outer2.addParameter("n", b);
  EXPECT_NE(outer1.id(), outer2.id());
}

TEST(ConfigParameterSet, RegistryKeepsSetsAndTheirTrackedNestedSets) {
  auto& registry = edm::pset::Registry::instance();
  // Sets left by earlier users of the shared registry would spoil the counts of three below.
  registry.clear();
  ParameterSet tracked, untracked, element;
  tracked.addParameter<std::int32_t>("a", 1);
  untracked.addParameter<std::int32_t>("b", 2);
  element.addParameter<std::int32_t>("c", 3);
  ParameterSet top;
  top.addParameter("t", tracked);
  top.addUntrackedParameter("u", untracked);
  top.addParameter("v", std::vector<ParameterSet>{element});

  auto id = registry.insertMapped(top);
  EXPECT_EQ(id, top.id());
  EXPECT_EQ(registry.size(), 3u);  // top, t and the element; not u
  ASSERT_NE(registry.getMapped(tracked.id()), nullptr);
  EXPECT_EQ(*registry.getMapped(tracked.id()), tracked);
  EXPECT_EQ(registry.getMapped(untracked.id()), nullptr);
  // Ties the two views of the registry together: the set found under a key must give the same text
  // as the one listed for that key.
  for (auto const& [key, text] : registry.canonicalForms()) {
    EXPECT_EQ(registry.getMapped(key)->toString(), text);
  }
  // Equal content has an equal id, so a second insertion finds its keys taken and adds nothing.
  registry.insertMapped(top);
  EXPECT_EQ(registry.size(), 3u);
  registry.clear();
}

TEST(ConfigInputTag, ParsesAndEncodes) {
  struct Case {
    char const* text;
    char const* label;
    char const* instance;
    char const* process;
    char const* encoded;
  } const cases[] = {
      {"", "", "", "", ""},
      {"muons", "muons", "", "", "muons"},
      {"reducedEgamma:reducedEBRecHits", "reducedEgamma", "reducedEBRecHits", "", "reducedEgamma:reducedEBRecHits"},
      {"TriggerResults::HLT", "TriggerResults", "", "HLT", "TriggerResults::HLT"},
      {"a:b:", "a", "b", "", "a:b"},
      {"a::", "a", "", "", "a"},
  };
  for (auto const& c : cases) {
    InputTag tag(c.text);
    EXPECT_EQ(tag.label(), c.label) << c.text;
    EXPECT_EQ(tag.instance(), c.instance) << c.text;
    EXPECT_EQ(tag.process(), c.process) << c.text;
    EXPECT_EQ(tag.encode(), c.encoded) << c.text;
    // Trailing empty fields drop out of the encoded text ("a:b:" becomes "a:b"), but an empty
    // instance before a process keeps its colon ("TriggerResults::HLT"). The text must therefore
    // still parse to the same tag.
    EXPECT_EQ(InputTag(tag.encode()), tag) << c.text;
  }
  // A tag has at most three fields, so the third colon is an error, and the message quotes the
  // whole text.
  EXPECT_NE(configurationError([] { InputTag("a:b:c:d"); }).find("\"a:b:c:d\""), std::string::npos);
}
