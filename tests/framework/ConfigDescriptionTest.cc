// Descriptions: validation with defaults, collected errors, nested sets,
// the choice of description per label, and the printed form.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"

#include <gtest/gtest.h>

#include <sstream>

using edm::InputTag;
using edm::ParameterSet;
using edm::ParameterSetDescription;

namespace {

// Shaped like the output module's description.
ParameterSetDescription outputLikeDescription() {
  // fileName is the one entry with neither a default nor a nested description, so a set that lacks
  // it cannot pass validation against this description.
  ParameterSetDescription desc;
  desc.addUntracked<std::string>("fileName");
  // The add calls return the new entry, which lets setComment attach text to it; the print test
  // further down looks for this exact sentence in the output.
  desc.addUntracked<std::int32_t>("compressionLevel", 9)->setComment("ROOT compression level of output file.");
  desc.addUntracked<std::string>("compressionAlgorithm", "ZLIB");
  desc.addUntracked<bool>("saveProvenance", true);
  desc.addUntracked<std::vector<std::string>>("outputCommands", {"drop *", "keep pellixFlatTable_*Table_*_*"});
  // One permissive description serves both inner sets: dataset is untracked and branches is
  // tracked. The parameters inside them are accepted whatever their names, which is how filterName
  // gets through in the first test.
  ParameterSetDescription anything;
  anything.setAllowAnything();
  desc.addUntracked<ParameterSetDescription>("dataset", anything)
      ->setComment("PSet is only used by Data Operations and not by this module.");
  desc.add<ParameterSetDescription>("branches", anything);
  return desc;
}

// Returns the message of the error that validation must raise. The set is taken by non-const
// reference because validate() writes defaults into it. The label is fixed to "out", so messages
// that name the module say 'out'. If validation passes, a failure is recorded and an empty string
// comes back, which makes the caller's text checks fail as well.
std::string validationError(ParameterSetDescription const& desc, ParameterSet& pset) {
  try {
    desc.validate(pset, "out");
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration);
    return e.message();
  }
  ADD_FAILURE() << "validation passed";
  return {};
}

// Checks that each part occurs somewhere in the text; their order is not checked. EXPECT rather
// than ASSERT keeps the loop going, so one run lists every part that is absent.
void expectContains(std::string const& text, std::vector<std::string> const& parts) {
  for (auto const& p : parts) {
    EXPECT_NE(text.find(p), std::string::npos) << "'" << p << "' not in:\n" << text;
  }
}

}  // namespace

TEST(ConfigDescription, InsertsDefaultsWithTheirTypeAndTrackiness) {
  ParameterSet pset;
  pset.addUntrackedParameter<std::string>("fileName", "out.root");
  pset.addUntrackedParameter<std::int32_t>("compressionLevel", 4);
  ParameterSet dataset;
  dataset.addUntrackedParameter<std::string>("filterName", "any");
  pset.addUntrackedParameter("dataset", dataset);
  pset.addParameter<std::string>("@module_label", "out");  // the host's own entries are not checked

  // The description is a temporary, but validate() changes pset in place, so the results are read
  // from pset afterwards.
  outputLikeDescription().validate(pset, "out");

  EXPECT_EQ(pset.getUntrackedParameter<std::int32_t>("compressionLevel"), 4);  // given value kept
  EXPECT_EQ(pset.getUntrackedParameter<std::string>("compressionAlgorithm"), "ZLIB");
  EXPECT_TRUE(pset.getUntrackedParameter<bool>("saveProvenance"));
  EXPECT_EQ(pset.getUntrackedParameter<std::vector<std::string>>("outputCommands").front(), "drop *");
  EXPECT_EQ(pset.getUntrackedParameterSet("dataset").getUntrackedParameter<std::string>("filterName"), "any");
  // branches was not given, so it has to be created. Its description names no parameters of its
  // own, hence the inserted set is empty, and it is tracked because it was described with add
  // rather than addUntracked.
  EXPECT_TRUE(pset.existsAs<ParameterSet>("branches", true));
  EXPECT_TRUE(pset.getParameterSet("branches").empty());
}

TEST(ConfigDescription, ReportsEveryProblemAtOnce) {
  ParameterSet pset;
  // Three independent mistakes go into one set, so the test fails if validation stops at the
  // first. The string "9" is not converted to a number, and a wrong tracking flag counts as a
  // mismatch even when the type is right.
  pset.addParameter<std::string>("fileName", "out.root");            // tracked, should be untracked
  pset.addUntrackedParameter<std::string>("compressionLevel", "9");  // wrong type
  pset.addUntrackedParameter<double>("compresionLevel", 9);          // misspelt
  std::string const message = validationError(outputLikeDescription(), pset);
  expectContains(message, {"module 'out'", "'fileName' is tracked string, expected untracked string",
                           "'compressionLevel' is untracked string, expected untracked int32",
                           "unknown parameter 'compresionLevel' (untracked double)"});
}

TEST(ConfigDescription, RequiredParametersWithoutDefaultMustBeGiven) {
  ParameterSetDescription desc;
  desc.add<InputTag>("srcIsoTracks")->setComment("isolated track input collection");
  desc.add<InputTag>("packedPFCandidates");
  desc.add<InputTag>("lostTracks");
  ParameterSet pset;
  // One of the three required tags is supplied, so the error must list exactly the other two.
  pset.addParameter<InputTag>("packedPFCandidates", InputTag("packedPFCandidates"));
  std::string const message = validationError(desc, pset);
  expectContains(message, {"missing required parameter 'srcIsoTracks' (tracked InputTag)",
                           "missing required parameter 'lostTracks' (tracked InputTag)"});
  // The closing quote makes the search match a parameter name as the messages quote it; the tag
  // that was given must not be reported.
  EXPECT_EQ(message.find("packedPFCandidates'"), std::string::npos);
}

TEST(ConfigDescription, NestedSetsAndVectorsAreCheckedAndCompleted) {
  // Each element of columns must bring its own doc, while precision may be left out and then
  // becomes -1.
  ParameterSetDescription element;
  element.add<std::string>("doc");
  element.add<std::int32_t>("precision", -1);
  ParameterSetDescription cuts;
  cuts.add<double>("minPt", 5.0);
  ParameterSetDescription desc;
  desc.add<ParameterSetDescription>("cuts", cuts);
  desc.addVPSet("columns", element);

  // cuts is left out altogether, so validation must build the whole nested set from its
  // description, which gives minPt = 5.0.
  ParameterSet good;
  ParameterSet c0, c1;
  c0.addParameter<std::string>("doc", "pt");
  c1.addParameter<std::string>("doc", "eta");
  c1.addParameter<std::int32_t>("precision", 10);
  // The braces copy c0 and c1 into the vector, so the defaults written by validate() land in those
  // copies. c0 itself still has no precision when it is used again for the bad set.
  good.addParameter("columns", std::vector<ParameterSet>{c0, c1});
  desc.validate(good, "table");
  EXPECT_EQ(good.getParameterSet("cuts").getParameter<double>("minPt"), 5.0);
  auto const& columns = good.getParameterSetVector("columns");
  // Defaults are filled in per element: the first had no precision and gets -1, the second keeps
  // its 10.
  EXPECT_EQ(columns[0].getParameter<std::int32_t>("precision"), -1);
  EXPECT_EQ(columns[1].getParameter<std::int32_t>("precision"), 10);

  ParameterSet bad;
  ParameterSet badCuts;
  // An int32 5 is not widened to the described double. The error gives the dotted path from the
  // outer set, cuts.minPt.
  badCuts.addParameter<std::int32_t>("minPt", 5);
  bad.addParameter("cuts", badCuts);
  ParameterSet noDoc;
  // Element 0 is valid and element 1 is empty, so the zero-based index in the message must be 1.
  bad.addParameter("columns", std::vector<ParameterSet>{c0, noDoc});
  expectContains(validationError(desc, bad), {"'cuts.minPt' is tracked int32, expected tracked double",
                                              "missing required parameter 'columns[1].doc'"});
}

TEST(ConfigDescription, OptionalParametersAreNeverInserted) {
  ParameterSetDescription desc;
  // "Muon" documents a value for an optional parameter; unlike a default passed to add, it is not
  // written into the set.
  desc.addOptional<std::string>("name", "Muon");
  desc.addOptionalUntracked<bool>("verbose");
  ParameterSet empty;
  desc.validate(empty, "m");
  EXPECT_TRUE(empty.empty());

  ParameterSet wrong;
  // Leaving an optional parameter out is fine, but once present it has to match the described
  // type.
  wrong.addParameter<bool>("name", true);
  expectContains(validationError(desc, wrong), {"'name' is tracked bool, expected tracked string"});
}

TEST(ConfigDescription, UnknownAcceptsAnythingAndInsertsNothing) {
  ParameterSetDescription desc;
  desc.setUnknown();
  ParameterSet pset;
  pset.addUntrackedParameter<double>("whatever", 1.0);
  desc.validate(pset, "vtx");
  // Comparing the complete list of names shows both that the undescribed entry was accepted and
  // that nothing was added next to it.
  EXPECT_EQ(pset.getParameterNames(), std::vector<std::string>{"whatever"});
}

TEST(ConfigDescription, DescribingANameTwiceIsAnError) {
  ParameterSetDescription desc;
  desc.add<std::int32_t>("n", 1);
  // The second call asks for an untracked n while the first was tracked, and it still clashes: the
  // name alone identifies a parameter. The error comes while the description is being built,
  // before any set is validated.
  EXPECT_THROW(desc.addUntracked<std::int32_t>("n"), edm::Exception);
}

TEST(ConfigDescriptions, ChoosesTheDescriptionForALabel) {
  // Each description requires a different parameter. Validating an empty set therefore reveals
  // which one was chosen, by the name reported as missing.
  ParameterSetDescription needsA, needsB, needsC;
  needsA.add<std::int32_t>("a");
  needsB.add<std::int32_t>("b");
  needsC.add<std::int32_t>("c");

  edm::ConfigurationDescriptions labelled("module", "Thing");
  labelled.add("first", needsA);
  labelled.add("second", needsB);
  // The copy is made before addDefault, so labelled stays without a default and the two fallback
  // rules can be compared.
  edm::ConfigurationDescriptions withDefault = labelled;
  withDefault.addDefault(needsC);
  edm::ConfigurationDescriptions none("module", "Thing");

  // A matching label selects its own description. For the unmatched label "other", the default is
  // used if there is one (c); without a default the first description added applies (a); with no
  // descriptions at all nothing is checked.
  struct Case {
    edm::ConfigurationDescriptions const* descriptions;
    char const* label;
    char const* required;  // nullptr: nothing checked
  } const cases[] = {
      {&labelled, "second", "b"},   {&labelled, "other", "a"}, {&withDefault, "first", "a"},
      {&withDefault, "other", "c"}, {&none, "other", nullptr},
  };
  for (auto const& c : cases) {
    ParameterSet pset;
    if (c.required == nullptr) {
      EXPECT_NO_THROW(c.descriptions->validate(pset, c.label));
      continue;
    }
    try {
      c.descriptions->validate(pset, c.label);
      // Reached only if the empty set was accepted, which means no description with a required
      // parameter was applied.
      ADD_FAILURE() << c.label << " not checked";
    } catch (edm::Exception const& e) {
      EXPECT_NE(e.message().find(std::string("'") + c.required + "'"), std::string::npos) << e.message();
      EXPECT_NE(std::string(e.what()).find("of type Thing"), std::string::npos) << e.what();
    }
  }
}

TEST(ConfigDescriptions, DefaultLabelIsThePluginNameWithLowerCaseInitial) {
  edm::ConfigurationDescriptions d("module", "IsFromLostTrackMapProducer");
  d.addWithDefaultLabel(ParameterSetDescription());
  ASSERT_EQ(d.labelled().size(), 1u);
  EXPECT_EQ(d.labelled().front().first, "isFromLostTrackMapProducer");
}

TEST(ConfigDescriptions, PrintShowsTypesDefaultsAndComments) {
  edm::ConfigurationDescriptions d("module", "PellixOutputModule");
  d.addDefault(outputLikeDescription());
  std::ostringstream out;
  d.print(out);
  // fileName has no default and is shown as required, while the vector default is printed as a
  // bracketed list of quoted strings. The dataset part has no closing parenthesis on purpose of
  // matching: whatever follows the type there is left open.
  expectContains(out.str(),
                 {"PellixOutputModule (module)", "fileName (untracked string, required)",
                  "compressionLevel (untracked int32, default 9)", "ROOT compression level of output file.",
                  "outputCommands (untracked vstring, default [\"drop *\",\"keep pellixFlatTable_*Table_*_*\"])",
                  "dataset (untracked PSet", "Other parameters are accepted too."});
}
