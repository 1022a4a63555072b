// Products and references: class names, output-command matching, views
// over derived classes, Ptr/Ref, value maps and their exact errors.

#include "framework/interface/BranchDescription.h"
#include "framework/interface/ClassName.h"
#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"
#include "framework/interface/ProductSelector.h"
#include "framework/interface/Ptr.h"
#include "framework/interface/PtrVector.h"
#include "framework/interface/Ref.h"
#include "framework/interface/TriggerResults.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace demo {
struct Base {
  virtual ~Base() = default;
  int id = 0;
};
// Its data sits ahead of the Base part inside a Derived, so the Base part starts at a non-zero
// offset. Without that, the address check in the View test would pass even if no shift were made.
struct Other {
  virtual ~Other() = default;
  double weight = 0;
};
// Base is not the first base: a view must shift the address.
struct Derived : Other, Base {
  // id belongs to Base, so it cannot stand in Derived's initializer list and is assigned in the
  // body.
  explicit Derived(int i) { id = i; }
};
}  // namespace demo

namespace {

TEST(ClassNames, SpellProductClassesAsTheWriterAndOutputCommandsExpect) {
  EXPECT_EQ(edm::ClassName<std::string>::name(), "std::basic_string<char,std::char_traits<char> >");
  EXPECT_EQ(edm::ClassName<std::vector<float>>::name(), "std::vector<float>");
  EXPECT_EQ(edm::ClassName<std::vector<std::vector<int>>>::name(), "std::vector<std::vector<int> >");
  EXPECT_EQ(edm::ClassName<edm::TriggerResults>::name(), "edm::TriggerResults");
  EXPECT_EQ(edm::ClassName<edm::ValueMap<bool>>::name(), "edm::ValueMap<bool>");

  struct Case {
    char const* className;
    char const* friendly;
  };
  // Each friendly name drops the "::" separators. A vector's element name gets a plural "s", so
  // std::vector<float> gives "floats", and a template's argument goes in front of the template's
  // own name, so edm::ValueMap<float> gives "float" + "edmValueMap". The std::basic_string
  // spelling is a special case with the short name "String".
  for (auto const& c : std::vector<Case>{{"pellix::FlatTable", "pellixFlatTable"},
                                         {"edm::TriggerResults", "edmTriggerResults"},
                                         {"std::basic_string<char,std::char_traits<char> >", "String"},
                                         {"pellix::MergeableCounterTable", "pellixMergeableCounterTable"},
                                         {"pellix::UniqueString", "pellixUniqueString"},
                                         {"std::vector<float>", "floats"},
                                         {"std::vector<unsigned int>", "uints"},
                                         {"std::vector<reco::GenJet>", "recoGenJets"},
                                         {"edm::ValueMap<float>", "floatedmValueMap"},
                                         {"edm::PtrVector<reco::Candidate>", "recoCandidateedmPtrVector"}})
    EXPECT_EQ(edm::friendlyClassName(c.className), c.friendly) << c.className;
}

// Every branch gets the same ProductID, so the selector tests tell branches apart only by type,
// label, instance and process, the four fields of a command's pattern.
edm::BranchDescription branch(edm::ProductTypeInfo const& type, std::string label, std::string instance,
                              std::string process = "PELLIX") {
  return edm::BranchDescription(edm::InEvent, type, std::move(label), std::move(instance), std::move(process),
                                edm::ProductID(1, 1));
}

TEST(OutputCommands, LaterRulesWinOverEarlierOnes) {
  // The output module's default commands.
  edm::ProductSelector const selector(
      {"drop *", "keep pellixFlatTable_*Table_*_*", "keep edmTriggerResults_*_*_*", "keep String_*_genModel_*",
       "keep pellixMergeableCounterTable_*Table_*_*", "keep pellixUniqueString_pellixMetadata_*_*"},
      "out");
  auto const& strings = edm::productTypeInfo<std::string>();
  auto const& results = edm::productTypeInfo<edm::TriggerResults>();
  auto const& floats = edm::productTypeInfo<std::vector<float>>();
  // This branch reads as String_genInfo_genModel_PELLIX: "drop *" rejects it, then "keep
  // String_*_genModel_*" takes it back. With the instance "other", no later rule matches and the
  // drop stands.
  EXPECT_TRUE(selector.selected(branch(strings, "genInfo", "genModel")));
  EXPECT_FALSE(selector.selected(branch(strings, "genInfo", "other")));
  EXPECT_TRUE(selector.selected(branch(results, "TriggerResults", "", "HLT")));
  // The label jetTable fits *Table, but the type part is "floats" and not pellixFlatTable. All
  // four fields must match before a rule applies.
  EXPECT_FALSE(selector.selected(branch(floats, "jetTable", "")));

  // A branch can change state several times. String_abc__HLT is kept, dropped and kept again,
  // while String_abbc__HLT stays dropped because "?" stands for exactly one character.
  edm::ProductSelector const dropLater({"keep *", "drop *_*_*_HLT", "keep String_a?c_*_HLT"}, "out");
  EXPECT_TRUE(dropLater.selected(branch(floats, "x", "")));
  EXPECT_FALSE(dropLater.selected(branch(results, "TriggerResults", "", "HLT")));
  EXPECT_TRUE(dropLater.selected(branch(strings, "abc", "", "HLT")));
  EXPECT_FALSE(dropLater.selected(branch(strings, "abbc", "", "HLT")));
  // With no commands at all, nothing is selected: the starting state of a branch is dropped.
  EXPECT_FALSE(edm::ProductSelector({}, "out").selected(branch(floats, "x", "")));
}

TEST(OutputCommands, MalformedCommandsNameTheCommandAndModule) {
  // The cases are a verb without a pattern, an unknown verb, patterns of three and of five fields
  // where four are needed, and a stray word after a valid command.
  for (char const* bad : {"keep", "save *", "keep a_b_c", "keep a_b_c_d_e", "keep * extra"}) {
    try {
      edm::ProductSelector({bad}, "myOut");
      // Reached only if the constructor accepts the command. ADD_FAILURE does not leave the test,
      // so the remaining commands are still tried.
      ADD_FAILURE() << bad;
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::Configuration);
      // The closing quote is part of the search, so the message has to repeat the whole command,
      // including a stray tail such as " extra".
      EXPECT_NE(e.message().find(std::string("\"") + bad + "\""), std::string::npos) << e.message();
      EXPECT_NE(e.message().find("'myOut'"), std::string::npos) << e.message();
    }
  }
}

TEST(GlobMatch, StarsAndQuestionMarks) {
  struct Case {
    char const* pattern;
    char const* text;
    bool match;
  };
  // The pattern must cover the whole text, which is why *Table rejects jetTables. In a*b*c against
  // aXbYbZc the first star may take "X" and the second "YbZ", so a repeated letter must not end
  // the search early. A star may match nothing, a question mark may not.
  for (auto const& c : std::vector<Case>{{"*", "", true},
                                         {"*Table", "jetTable", true},
                                         {"*Table", "jetTables", false},
                                         {"a*b*c", "aXbYbZc", true},
                                         {"a*b*c", "aXbYbZ", false},
                                         {"?", "", false},
                                         {"j?t", "jet", true},
                                         {"", "", true},
                                         {"", "x", false}})
    EXPECT_EQ(edm::globMatch(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(View, PresentsDerivedElementsAsTheBaseWithReferencesIntoTheProduct) {
  std::vector<demo::Derived> const jets{demo::Derived(7), demo::Derived(8), demo::Derived(9)};
  edm::ProductID const id(1, 4);
  // The view gets the vector's address with the type information of that same vector type. The
  // address check below shows that elements are used in place, so jets has to outlive the view and
  // the Ptr taken from it.
  edm::View<demo::Base> const view(edm::productTypeInfo<std::vector<demo::Derived>>(), &jets, id);
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(&view[1], static_cast<demo::Base const*>(&jets[1]));  // shifted to the Base subobject
  std::vector<int> ids;
  for (auto const& b : view) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<int>{7, 8, 9}));
  // The Ptr carries the product's id and the element's index, so index 2 leads to jets[2], whose
  // id is 9.
  edm::Ptr<demo::Base> const p = view.ptrAt(2);
  EXPECT_EQ(p.id(), id);
  EXPECT_EQ(p.key(), 2u);
  EXPECT_EQ(p->id, 9);

  std::vector<int> const ints{1};
  // Two different refusals: a vector<int> is a sequence, but int does not derive from Base, and a
  // plain int is no sequence at all.
  EXPECT_THROW(edm::View<demo::Base>(edm::productTypeInfo<std::vector<int>>(), &ints, id), edm::Exception);
  EXPECT_THROW(edm::View<demo::Base>(edm::productTypeInfo<int>(), &ints[0], id), edm::Exception);
}

// Types of their own, so that no other test has filled the cache for them.
struct CastProbeElement : demo::Base {};
struct CastProbeUnrelated {};
// Shared by both instantiations of countingAccess and raised from several threads, hence atomic.
// The test sets it back to zero for each type pair.
std::atomic<int> castProbeThrows{0};

// The function in the last member throws the element's address as an E const*. A handler for
// demo::Base const* catches such a pointer only if E converts to Base, so one throw can answer
// whether the cast is possible, and the counter tells how often that was asked.
template <class E>
edm::SequenceAccess countingAccess() {
  return {&typeid(E), nullptr, nullptr, [](void const* e) {
            ++castProbeThrows;
            throw static_cast<E const*>(e);
          }};
}

TEST(View, ElementCastTestsEachTypePairOnceFromAnyThread) {
  struct Case {
    edm::SequenceAccess access;
    bool convertible;
  };
  for (auto const& c :
       {Case{countingAccess<CastProbeElement>(), true}, Case{countingAccess<CastProbeUnrelated>(), false}}) {
    castProbeThrows = 0;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads ask 100 times each, 400 questions in all. Without a remembered answer each
    // question would cost a throw, far above the limit of four checked below.
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i)
          if (edm::ElementCast<demo::Base>::convertible(c.access) != c.convertible) ++wrong;
      });
    // The threads hold references to c and wrong, so they must be joined before the results are
    // read and before either goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << c.access.elementType->name();
    // Threads that ask at the same moment may each test once; later calls never throw.
    EXPECT_GE(castProbeThrows.load(), 1);
    EXPECT_LE(castProbeThrows.load(), 4);
    // By now the answer is known, so one more call must return the same result and leave the
    // counter where it was. This holds for the negative answer of CastProbeUnrelated too.
    int const before = castProbeThrows.load();
    EXPECT_EQ(edm::ElementCast<demo::Base>::convertible(c.access), c.convertible);
    EXPECT_EQ(castProbeThrows.load(), before);
  }
}

TEST(References, PtrAndRefPointAtTheElementAndCheckTheirIndex) {
  std::vector<demo::Derived> const jets{demo::Derived(1), demo::Derived(2)};
  edm::Handle<std::vector<demo::Derived>> const handle(&jets, edm::ProductID(2, 3));
  // The handle is for a vector of Derived and the Ptr for Base, so construction includes the shift
  // to the Base part. Index 1 is the second jet, with id 2.
  edm::Ptr<demo::Base> const ptr(handle, 1);
  EXPECT_EQ(ptr->id, 2);
  EXPECT_TRUE(ptr.isNonnull());
  edm::Ref<std::vector<demo::Derived>> const ref(handle, 0);
  EXPECT_EQ(ref->id, 1);
  EXPECT_EQ(ref.toPtr<demo::Base>(), edm::Ptr<demo::Base>(handle, 0));
  // Two jets allow the indices 0 and 1. The index is checked when the reference is made, so 2, the
  // first one beyond the end, already throws here and not at a later access.
  EXPECT_THROW(edm::Ptr<demo::Base>(handle, 2), edm::Exception);
  EXPECT_THROW((edm::Ref<std::vector<demo::Derived>>(handle, 5)), edm::Exception);

  // On a default-constructed Ptr, get() hands back nullptr, but the arrow operator throws instead
  // of dereferencing it.
  edm::Ptr<demo::Base> const null;
  EXPECT_TRUE(null.isNull());
  EXPECT_EQ(null.get(), nullptr);
  EXPECT_THROW((void)null->id, edm::Exception);

  edm::PtrVector<demo::Base> list;
  list.push_back(ptr);
  list.push_back(edm::Ptr<demo::Base>(handle, 0));
  EXPECT_EQ(list.size(), 2u);
  // Elements keep the order of insertion, not that of their index: list[1] is the Ptr to jets[0],
  // whose id is 1.
  EXPECT_EQ(list[1]->id, 1);
}

TEST(Handle, AFailedHandleThrowsTheNotFoundErrorOnlyWhenUsed) {
  // The type named here differs on purpose from the handle's vector<int>: the error text below
  // repeats the request's type, so it is built from the request and not from the handle's template
  // argument.
  edm::ProductRequest const request{"std::vector<reco::Vertex>", edm::InputTag("offlinePVs", "", "RECO"), "Event"};
  edm::Handle<std::vector<int>> const failed(&request);
  EXPECT_FALSE(failed.isValid());
  EXPECT_TRUE(failed.failedToGet());
  try {
    (void)failed->size();
    FAIL();
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound);
    // The request has an empty instance name, so that line of the message ends with a space after
    // the colon.
    EXPECT_EQ(e.message(),
              "Found no product matching all criteria\nLooking for type: std::vector<reco::Vertex>\n"
              "Looking for module label: offlinePVs\nLooking for productInstanceName: \n"
              "Looking for process: RECO\nin the Event\n");
  }
  EXPECT_THROW((void)failed.id(), edm::Exception);
  // A default-constructed handle has neither a product nor a request, and using it throws as well.
  EXPECT_THROW((void)*edm::Handle<int>(), edm::Exception);
}

class ValueMapTest : public ::testing::Test {
protected:
  // The two collections must stay declared before the handles, which take their addresses, since
  // members are initialized in order of declaration. The tracks have the higher id, 1:7 against
  // 1:2, so inserting tracks first is not in order of id.
  std::vector<int> const tracks{10, 11, 12};
  std::vector<int> const jets{20, 21};
  edm::Handle<std::vector<int>> const trackHandle{&tracks, edm::ProductID(1, 7)};
  edm::Handle<std::vector<int>> const jetHandle{&jets, edm::ProductID(1, 2)};
};

TEST_F(ValueMapTest, LooksUpValuesByProductAndIndexAcrossSeveralInserts) {
  edm::ValueMap<float> map;
  edm::ValueMap<float>::Filler filler(map);
  std::vector<float> const t{0.5f, 1.5f, 2.5f}, j{-1.f, -2.f};
  filler.insert(trackHandle, t.begin(), t.end());
  filler.insert(jetHandle, j.begin(), j.end());
  filler.fill();
  // Three track values and two jet values make 5, spread over 2 product ids.
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.idSize(), 2u);
  EXPECT_EQ(map[edm::Ref<std::vector<int>>(trackHandle, 2)], 2.5f);
  EXPECT_EQ(map[edm::Ptr<int>(jetHandle, 1)], -2.f);
  EXPECT_EQ(map.get(edm::ProductID(1, 7), 0), 0.5f);

  // A later filler adds to what is there.
  std::vector<int> const more{1};
  // Id 1:4 falls between the two already present. The lookups after the second fill() check that
  // the new product is found and that the values of 1:2 and 1:7 are still reached under their own
  // ids.
  edm::Handle<std::vector<int>> const moreHandle{&more, edm::ProductID(1, 4)};
  std::vector<float> const m{9.f};
  edm::ValueMap<float>::Filler again(map);
  again.insert(moreHandle, m.begin(), m.end());
  again.fill();
  EXPECT_EQ(map.get(edm::ProductID(1, 4), 0), 9.f);
  EXPECT_EQ(map.get(edm::ProductID(1, 7), 1), 1.5f);
  EXPECT_EQ(map.get(edm::ProductID(1, 2), 0), -1.f);
}

// Runs f and requires the exact message, not just a part of it, along with the category and return
// code 8012. An exception of another type is not caught here and fails the calling test.
void expectInvalidReference(std::function<void()> const& f, std::string const& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::InvalidReference);
    EXPECT_EQ(e.returnCode(), 8012);
    EXPECT_EQ(e.message(), message);
  }
}

TEST_F(ValueMapTest, ErrorsCarryTheInvalidReferenceCodeAndExactMessages) {
  edm::ValueMap<bool> map;
  edm::ValueMap<bool>::Filler filler(map);
  std::vector<bool> const two{true, false}, three{true, true, false};
  // Two values for three tracks are refused. The failed insert must leave no trace of the id, or
  // the correct insert for the same handle just below would be refused as a repeat.
  expectInvalidReference([&] { filler.insert(trackHandle, two.begin(), two.end()); },
                         "ValueMap::Filler: handle and reference collections should the same size\n");
  filler.insert(trackHandle, three.begin(), three.end());
  // A product can be inserted once per filler, and the repeat is reported at once, before fill().
  // The first insert survives it: after fill(), index 2 gives false, the last element of three.
  expectInvalidReference([&] { filler.insert(trackHandle, three.begin(), three.end()); },
                         "index map has already been filled for id: 1:7\n");
  filler.fill();
  expectInvalidReference([&] { (void)map.get(edm::ProductID(1, 2), 0); },
                         "ValueMap: no associated value for given product and index\n");
  // The product is known but has only the indices 0 to 2. An unknown product, as in the check
  // before, gives a different message.
  expectInvalidReference([&] { (void)map.get(edm::ProductID(1, 7), 3); }, "ValueMap: index out of upper boundary\n");
  EXPECT_FALSE(map.get(edm::ProductID(1, 7), 2));
}

TEST_F(ValueMapTest, AnIndexBeyondOneProductsRangeDoesNotReadTheNextProduct) {
  edm::ValueMap<int> map;
  edm::ValueMap<int>::Filler filler(map);
  std::vector<int> const j{1, 2}, t{3, 4, 5};
  filler.insert(jetHandle, j.begin(), j.end());
  filler.insert(trackHandle, t.begin(), t.end());
  filler.fill();
  // If the values lay end to end as 1, 2, 3, 4, 5, slot 2 would hold the first track's 3. The
  // limit must therefore be the jets' own count of two, not the total of five.
  expectInvalidReference([&] { (void)map.get(edm::ProductID(1, 2), 2); }, "ValueMap: index out of upper boundary\n");
}

}  // namespace
