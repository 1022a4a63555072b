// The event processor end to end, with small modules defined here: module
// order from consumes/produces, run and luminosity-block transitions, paths
// and trigger results, output selection, threads, conditions and failures.

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/OutputModule.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/PtrVector.h"
#include "framework/interface/TriggerNames.h"
#include "framework/interface/TriggerResults.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/global/EDFilter.h"
#include "framework/interface/global/EDProducer.h"
#include "framework/interface/stream/EDProducer.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using edm::ParameterSet;

// Runs whole jobs inside the test program: helpers describe a source, modules, paths and outputs,
// and an EventProcessor built from that description runs them. The source plays out a fixed list
// of runs, blocks and events, the producers and filters work on small ints, and the recording
// output turns the calls it gets into text lines that tests compare with expected lists. The
// processor creates the module objects itself, so results leave them through static members, which
// have to be reset before a run that is checked. The registration macros make the classes known
// under the type names used in the descriptions.
struct TestCondition {
  int value;
};
// Key under which the source puts a TestCondition and BlockProducer asks for it; its name must
// appear in the message when the record is missing.
class TestRcd : public edm::eventsetup::EventSetupRecordImplementation<TestRcd> {};

// Runs: `runs` runs of `lumis` blocks of `events` events; event numbers
// count from 1 over the job. Puts the event number as an int under
// "source" and, per block, a condition 10 * block number. Fails to read
// event "failAt" (0: none).
class CountingSource : public edm::InputSource {
public:
  // Every setting has a default, so a source without parameters gives one run with one block and
  // one event. Event numbers start at 1, which is why a failAt of 0 matches no event.
  explicit CountingSource(ParameterSet const& p)
      : edm::InputSource(p),
        runs_(p.getUntrackedParameter<std::uint32_t>("runs", 1)),
        lumis_(p.getUntrackedParameter<std::uint32_t>("lumis", 1)),
        events_(p.getUntrackedParameter<std::uint32_t>("events", 1)),
        conditions_(p.getUntrackedParameter<bool>("conditions", true)),
        failAt_(p.getUntrackedParameter<std::uint64_t>("failAt", 0)),
        token_(produces<int>()) {}

  edm::SourceItem next() override {
    // The whole sequence is built on the first call and then handed out item by item. Two runs of
    // three blocks of two events give 2 + 6 + 12 items and the stop item, 21 in all.
    if (items_.empty()) {
      std::uint64_t n = 0;
      for (std::uint32_t r = 1; r <= runs_; ++r) {
        items_.push_back(edm::SourceItem::run(r));
        // Block numbers start again at 1 in each run while n goes on: with two runs of two
        // one-event blocks, event 3 is in run 2, block 1.
        for (std::uint32_t l = 1; l <= lumis_; ++l) {
          items_.push_back(edm::SourceItem::luminosityBlock(r, l));
          for (std::uint32_t e = 0; e < events_; ++e) items_.push_back(edm::SourceItem::event(edm::EventID(r, l, ++n)));
        }
      }
      items_.push_back(edm::SourceItem::stop());
    }
    // The stop item is the last one, so the caller must not ask again after getting it; next_
    // would then point past the end.
    return items_[next_++];
  }
  void readEvent(edm::Event& event) override {
    // Thrown before the put, so a failing event leaves no product behind.
    if (event.id().event() == failAt_) throw std::runtime_error("unreadable event");
    event.put(token_, std::make_unique<int>(static_cast<int>(event.id().event())));
  }
  void updateConditions(edm::EventID const& block, edm::EventSetup& setup) override {
    // An id with block number 0 gets no condition. With "conditions" off nothing is ever put, and
    // BlockProducer then finds no record.
    if (conditions_ && block.luminosityBlock() != 0)
      setup.put<TestRcd>(
          std::make_shared<TestCondition const>(TestCondition{10 * static_cast<int>(block.luminosityBlock())}));
  }

private:
  std::uint32_t runs_, lumis_, events_;
  bool conditions_;
  std::uint64_t failAt_;
  edm::EDPutTokenT<int> token_;
  std::vector<edm::SourceItem> items_;
  std::size_t next_ = 0;
};

// A CountingSource whose events are read on the streams; notes the threads
// readEvent ran on. Its next() gives each event its number as data, which
// readEvent checks.
class ConcurrentSource : public CountingSource {
public:
  using CountingSource::CountingSource;
  // With this answer readEvent may run on several threads at once. The inherited part copes with
  // that, as it reads members set in the constructor and writes only to the event it was given.
  bool readsEventsConcurrently() const override { return true; }
  edm::SourceItem next() override {
    edm::SourceItem item = CountingSource::next();
    // Runs and blocks carry no data. The stored type must be exactly the one readEvent names in
    // its any_cast, which converts nothing and throws on another type.
    if (item.type == edm::SourceItem::Type::Event) item.data = item.id.event();
    return item;
  }
  void readEvent(edm::Event& event) override {
    {
      // The lock covers the insertion alone, so the reads themselves can still overlap.
      std::lock_guard lock(mutex);
      readers.insert(std::this_thread::get_id());
    }
    // With several events in flight, data handed to the wrong stream would show here as an
    // exception that fails the job.
    if (std::any_cast<edm::EventNumber_t>(event.sourceData()) != event.id().event())
      throw std::logic_error("the data of another event");
    CountingSource::readEvent(event);
  }
  static inline std::mutex mutex;
  static inline std::set<std::thread::id> readers;
};

// Sums the ints behind "srcs" plus "add"; counts its stream instances.
class SumProducer : public edm::stream::EDProducer<> {
public:
  explicit SumProducer(ParameterSet const& p) : add_(p.getParameter<std::int32_t>("add")) {
    // Each consumes call declares a dependency, from which the order of the modules is worked out.
    // A tag listed twice gives two tokens, so its value is added twice.
    for (auto const& tag : p.getParameter<std::vector<edm::InputTag>>("srcs")) tokens_.push_back(consumes<int>(tag));
    produces<int>();
    ++instances;
  }
  void produce(edm::Event& event, edm::EventSetup const&) override {
    int sum = add_;
    for (auto const& t : tokens_) sum += event.get(t);
    event.put(std::make_unique<int>(sum));
  }
  // Counts constructions and is not lowered when an instance goes away, so a test sets it to 0
  // before the run it wants to count.
  static inline std::atomic<int> instances{0};

private:
  int add_;
  std::vector<edm::EDGetTokenT<int>> tokens_;
};

// Passes events whose number is a multiple of "divisor".
class DivisibleFilter : public edm::global::EDFilter<> {
public:
  explicit DivisibleFilter(ParameterSet const& p)
      : divisor_(p.getParameter<std::int32_t>("divisor")), token_(consumes<int>(edm::InputTag("source"))) {}
  bool filter(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    // The divisor must not be 0, for which the remainder is undefined. The int under "source" is
    // the event number, so a divisor of 3 passes events 3, 6 and so on.
    return event.get(token_) % divisor_ == 0;
  }

private:
  int divisor_;
  edm::EDGetTokenT<int> token_;
};

// Begin-run and begin-lumi products; the lumi one from the conditions.
class BlockProducer : public edm::global::EDProducer<edm::BeginRunProducer, edm::BeginLuminosityBlockProducer> {
public:
  // Declares one product per transition, a string for the run and an int for the block; each hook
  // below must put what is declared here for its own transition.
  explicit BlockProducer(ParameterSet const&) : condition_(esConsumes<TestCondition, TestRcd>()) {
    produces<std::string, edm::Transition::BeginRun>("tag");
    produces<int, edm::Transition::BeginLuminosityBlock>();
  }
  // No product is declared for events, so there is nothing to put here.
  void produce(edm::StreamID, edm::Event&, edm::EventSetup const&) const override {}
  void globalBeginRunProduce(edm::Run& run, edm::EventSetup const&) const override {
    run.put(std::make_unique<std::string>("run" + std::to_string(run.run())), "tag");
  }
  void globalBeginLuminosityBlockProduce(edm::LuminosityBlock& lumi, edm::EventSetup const& setup) const override {
    // The value is 10 times the block number, so block 2 gives 20 in any run. Without the record
    // the read throws, which is how a job with conditions switched off fails.
    lumi.put(std::make_unique<int>(setup.getData(condition_).value));
  }

private:
  edm::ESGetToken<TestCondition, TestRcd> condition_;
};

// Throws at event "at".
class FailingProducer : public edm::stream::EDProducer<> {
public:
  explicit FailingProducer(ParameterSet const& p) : at_(p.getParameter<std::uint64_t>("at")) {}
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    // No default is given, so a job that leaves "at" out or gives it another type is refused when
    // its configuration is checked.
    desc.add<std::uint64_t>("at")->setComment("event number that fails");
    descriptions.addDefault(desc);
  }
  void produce(edm::Event& event, edm::EventSetup const&) override {
    if (event.id().event() == at_) throw vorn::Exception("LogicError") << "bad event " << at_;
  }

private:
  std::uint64_t at_;
};

// Takes 30 ms over events 23 to 26, none over the others.
class SlowProducer : public edm::stream::EDProducer<> {
public:
  explicit SlowProducer(ParameterSet const&) {}
  void produce(edm::Event& event, edm::EventSetup const&) override {
    // These are the four events before number 27, where the failure test makes a module or the
    // source throw. With five streams all four can still be asleep at that moment, so a processor
    // that dropped work in flight would lose their output.
    if (event.id().event() >= 23 && event.id().event() <= 26)
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
};

// Records every call it gets, with the int products it keeps.
class RecordingOutput : public edm::one::OutputModule<> {
public:
  explicit RecordingOutput(ParameterSet const& p) : edm::one::OutputModule<>(p) {}
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    // Adds the settings shared by output modules, such as outputCommands and SelectEvents, so that
    // these are accepted while an unknown name like "bogus" is refused.
    edm::OutputModule::fillDescription(desc);
    descriptions.addDefault(desc);
  }
  static inline std::mutex mutex;
  // One list for all instances: a job with two outputs gives one mixed sequence, in which the
  // module label at the start of a line tells them apart.
  static inline std::vector<std::string> calls;
  static inline std::vector<RecordingOutput const*> lastInstance;

  bool isFileOpen() const override { return open_; }

private:
  void record(std::string text) {
    std::lock_guard lock(mutex);
    calls.push_back(moduleLabel() + ":" + text);
  }
  void openFile(edm::FileBlock const&) override {
    open_ = true;
    std::string kept;
    // Lists kept event products only. A job that keeps just the run and block products of
    // BlockProducer therefore records a plain "open".
    for (auto const& [branch, token] : keptProducts()[edm::InEvent]) kept += " " + branch->branchName();
    record("open" + kept);
  }
  void write(edm::EventForOutput const& event) override {
    std::string text = "event " + std::to_string(event.id().event());
    for (auto const& [branch, token] : keptProducts()[edm::InEvent]) {
      // Kept products can have other types, such as trigger results, and those cannot be read
      // through a token used for int.
      if (branch->className() != "int") continue;
      edm::Handle<int> h;
      event.getByToken(token, h);
      text += " " + branch->moduleLabel() + "=" + std::to_string(*h);
    }
    record(text);
  }
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const& lumi) override {
    std::string text = "lumi " + std::to_string(lumi.luminosityBlock());
    // Kept block products are read as ints, and run products below as strings, without a look at
    // their class. A job may therefore keep only such products, as those of BlockProducer are.
    for (auto const& [branch, token] : keptProducts()[edm::InLumi])
      text += " " + std::to_string(lumi.get(edm::EDGetTokenT<int>(token.index())));
    record(text);
  }
  void writeRun(edm::RunForOutput const& run) override {
    std::string text = "run " + std::to_string(run.run());
    for (auto const& [branch, token] : keptProducts()[edm::InRun]) {
      edm::Handle<std::string> h;
      run.getByToken(token, h);
      text += " " + *h;
    }
    record(text);
  }
  void reallyCloseFile() override {
    open_ = false;
    record("close");
  }
  bool open_ = false;
};

struct Base {
  virtual ~Base() = default;
  int value = 0;
};
struct Extra {
  virtual ~Extra() = default;
  double weight = 1;
};
// Extra comes first, so in the usual object layout the Base part does not lie at the start of a
// Derived. Viewing the vector as Base objects then works only if each address is converted, not
// merely reinterpreted.
struct Derived : Extra, Base {};

// Source of an input made by an earlier process "SIM": derived objects
// under "objects" and SIM's trigger results.
class HistorySource : public CountingSource {
public:
  explicit HistorySource(ParameterSet const& p)
      : CountingSource(p),
        objects_(producesAs<std::vector<Derived>>("objects", "", "SIM")),
        results_(producesAs<edm::TriggerResults>("TriggerResults", "", "SIM")) {
    // Puts SIM before the running process in the history, which ViewUser prints as "SIM TEST".
    setEarlierProcesses({"SIM"});
  }
  void readEvent(edm::Event& event) override {
    // The inherited read comes first, so the int under "source" and the failAt setting work here
    // as well.
    CountingSource::readEvent(event);
    auto objects = std::make_unique<std::vector<Derived>>(3);
    // Event 1 gets the values 100, 101 and 102, of which ViewUser keeps 100 and 102; the event
    // number in the value shows if objects of another event turn up.
    for (int i = 0; i < 3; ++i)
      (*objects)[static_cast<std::size_t>(i)].value = 100 * static_cast<int>(event.id().event()) + i;
    event.put(objects_, std::move(objects));
    // The size of seven serves as a mark: it tells these results from those of a process with
    // another number of paths.
    event.put(results_, std::make_unique<edm::TriggerResults>(edm::HLTGlobalStatus(7), edm::ParameterSetID()));
  }

private:
  edm::EDPutTokenT<std::vector<Derived>> objects_;
  edm::EDPutTokenT<edm::TriggerResults> results_;
};

// Reads the objects as a View<Base>, keeps those with an even value as
// Ptrs and maps every object to its value * 2.
class ViewUser : public edm::global::EDProducer<> {
public:
  explicit ViewUser(ParameterSet const&)
      : view_(consumes<edm::View<Base>>(edm::InputTag("objects"))),
        newest_(consumes<edm::TriggerResults>(edm::InputTag("TriggerResults"))),
        sim_(consumes<edm::TriggerResults>(edm::InputTag("TriggerResults", "", "SIM"))) {
    produces<edm::PtrVector<Base>>();
    produces<edm::ValueMap<int>>("doubled");
  }
  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    auto const view = event.getHandle(view_);
    auto kept = std::make_unique<edm::PtrVector<Base>>();
    std::vector<int> doubled;
    for (std::size_t i = 0; i < view->size(); ++i) {
      // The Ptr refers to position i of the collection behind the view, not to a copy, so it can
      // later serve as a key into the value map.
      if ((*view)[i].value % 2 == 0) kept->push_back(view->ptrAt(i));
      doubled.push_back(2 * (*view)[i].value);
    }
    auto map = std::make_unique<edm::ValueMap<int>>();
    edm::ValueMap<int>::Filler filler(*map);
    // Needs one value per object, in the order of the view; doubled is filled for odd values too,
    // so the two lengths agree.
    filler.insert(view, doubled.begin(), doubled.end());
    // The inserted values reach the map here, so this has to come before the map is moved into the
    // event.
    filler.fill();
    // After the moves kept and map are null, so everything below reads the products through the
    // handles that put returns.
    auto const keptHandle = event.put(std::move(kept));
    auto const mapHandle = event.put(std::move(map), "doubled");
    // The newest process's results present unless a process is named.
    std::string line =
        std::to_string(event.getHandle(newest_)->size()) + "/" + std::to_string(event.get(sim_).size()) + " kept";
    for (auto const& ptr : *keptHandle)
      line += " " + std::to_string(ptr->value) + "->" + std::to_string((*mapHandle)[ptr]);
    std::string history;
    for (auto const& process : event.processHistory()) history += process.processName + " ";
    // One const module object may serve several streams at once, and lines is shared between them.
    std::lock_guard lock(mutex);
    lines.push_back(history + line);
  }
  static inline std::mutex mutex;
  static inline std::vector<std::string> lines;

private:
  edm::EDGetTokenT<edm::View<Base>> view_;
  edm::EDGetTokenT<edm::TriggerResults> newest_, sim_;
};

}  // namespace

// The name given here is the one a job description uses as the type, so a class that is not
// registered cannot be named in a job.
DEFINE_FWK_INPUT_SOURCE(HistorySource);
DEFINE_FWK_MODULE(ViewUser);
DEFINE_FWK_INPUT_SOURCE(CountingSource);
DEFINE_FWK_INPUT_SOURCE(ConcurrentSource);
DEFINE_FWK_MODULE(SumProducer);
DEFINE_FWK_MODULE(DivisibleFilter);
DEFINE_FWK_MODULE(BlockProducer);
DEFINE_FWK_MODULE(FailingProducer);
DEFINE_FWK_MODULE(SlowProducer);
DEFINE_FWK_MODULE(RecordingOutput);

namespace {

edm::ModuleDescription module(std::string label, std::string type, std::string kind, ParameterSet p = {}) {
  // The label must be copied into the parameters before the next line moves it away. The set was
  // taken by value, so the caller's own set stays without a label.
  p.setModuleLabel(label);
  return edm::ModuleDescription{std::move(label), std::move(type), std::move(kind), std::move(p)};
}

ParameterSet sumParams(std::vector<edm::InputTag> srcs, int add) {
  ParameterSet p;
  p.addParameter<std::vector<edm::InputTag>>("srcs", std::move(srcs));
  p.addParameter<std::int32_t>("add", add);
  return p;
}

ParameterSet outputParams(std::vector<std::string> commands, std::vector<std::string> select = {}) {
  ParameterSet p;
  p.addUntrackedParameter<std::vector<std::string>>("outputCommands", std::move(commands));
  // Leaving SelectEvents out means that the output sees all events, so an empty list of paths
  // stands for no selection, not for selecting nothing.
  if (!select.empty()) {
    ParameterSet s;
    s.addParameter<std::vector<std::string>>("SelectEvents", std::move(select));
    p.addUntrackedParameter<ParameterSet>("SelectEvents", s);
  }
  return p;
}

edm::JobDescription job(std::uint32_t runs, std::uint32_t lumis, std::uint32_t events) {
  edm::JobDescription j;
  j.file = "test-job";
  j.processName = "TEST";
  ParameterSet s;
  s.addUntrackedParameter<std::uint32_t>("runs", runs);
  s.addUntrackedParameter<std::uint32_t>("lumis", lumis);
  s.addUntrackedParameter<std::uint32_t>("events", events);
  // The label "source" is fixed: the filter and ViewUser's companions in the tests find the event
  // number under it, and it appears in branch names such as int_source__TEST.
  j.source = module("source", "CountingSource", "Source", s);
  return j;
}

std::vector<std::string> runAndRecord(edm::JobDescription const& j, unsigned int threads = 1) {
  // The list outlives a job, so the lines of an earlier run would otherwise come first.
  RecordingOutput::calls.clear();
  edm::ProcessOptions options;
  options.threads = threads;
  edm::EventProcessor(j, options).run();
  // Returned as a copy, so a test can hold the result of one run while the next run clears the
  // list.
  return RecordingOutput::calls;
}

std::string failureOf(edm::JobDescription const& j, unsigned int threads = 1) {
  try {
    edm::ProcessOptions options;
    options.threads = threads;
    // Construction stands inside the try as well, so problems found while the job is set up and
    // those met while it runs both come back as text.
    edm::EventProcessor(j, options).run();
  } catch (std::exception const& e) {
    return e.what();
  }
  // A job that succeeds gives this text, which contains none of the parts the tests look for, so
  // the check on the message fails.
  return "no exception";
}

TEST(EventProcessor, RunsModulesInDependencyOrderWhateverTheJobOrder) {
  auto j = job(1, 1, 2);
  // "total" is listed first but reads "double" which reads the source.
  j.modules.push_back(module("total", "SumProducer", "EDProducer", sumParams({"double", "source"}, 0)));
  // Reads the source twice, so event 2 gives 4 here and 4 + 2 = 6 in "total"; a wrong order of
  // execution would leave "total" without its input.
  j.modules.push_back(module("double", "SumProducer", "EDProducer", sumParams({"source", "source"}, 0)));
  j.outputModules.push_back(
      module("out", "RecordingOutput", "OutputModule", outputParams({"drop *", "keep int_*_*_*"})));
  EXPECT_EQ(runAndRecord(j), (std::vector<std::string>{
                                 "out:open int_double__TEST int_source__TEST int_total__TEST",
                                 "out:event 1 double=2 source=1 total=3",
                                 "out:event 2 double=4 source=2 total=6",
                                 "out:lumi 1",
                                 "out:run 1",
                                 "out:close",
                             }));
}

TEST(EventProcessor, ViewsPtrsValueMapsAndEarlierProcessesFlowBetweenModules) {
  auto j = job(1, 1, 2);
  j.source.type = "HistorySource";
  j.modules.push_back(module("user", "ViewUser", "EDProducer"));
  // One path gives TEST results of size 1, so a line with "1/7" in place of "7/7" would mean that
  // the unqualified tag had found the wrong ones.
  j.paths.push_back({"p1", {}});
  ViewUser::lines.clear();
  edm::EventProcessor(j).run();
  // TEST's own results are put after its modules ran: while they run, the
  // unqualified tag finds SIM's (seven paths), as the named one does.
  EXPECT_EQ(ViewUser::lines,
            (std::vector<std::string>{"SIM TEST 7/7 kept 100->200 102->204", "SIM TEST 7/7 kept 200->400 202->404"}));
}

TEST(EventProcessor, ModulesThatNeedEachOtherInACycleAreAConfigurationError) {
  auto j = job(1, 1, 1);
  // Each of the two reads the other's int, so no order can serve both, and the message must list
  // the members of the cycle.
  j.modules.push_back(module("a", "SumProducer", "EDProducer", sumParams({"b"}, 0)));
  j.modules.push_back(module("b", "SumProducer", "EDProducer", sumParams({"a"}, 0)));
  std::string const what = failureOf(j);
  EXPECT_NE(what.find("'a' 'b' depend on each other"), std::string::npos) << what;
}

TEST(EventProcessor, BlockProductsAndConditionsComeBeforeTheBlockEventsAndWritesAfter) {
  // Two runs of two one-event blocks are the smallest job in which both a new block and a new run
  // follow earlier ones. The condition goes back to 10 in run 2 because block numbers start again.
  auto j = job(2, 2, 1);
  j.modules.push_back(module("block", "BlockProducer", "EDProducer"));
  j.outputModules.push_back(
      module("out", "RecordingOutput", "OutputModule", outputParams({"drop *", "keep *_block_*_*"})));
  EXPECT_EQ(runAndRecord(j), (std::vector<std::string>{
                                 "out:open",
                                 "out:event 1",
                                 "out:lumi 1 10",
                                 "out:event 2",
                                 "out:lumi 2 20",
                                 "out:run 1 run1",
                                 "out:event 3",
                                 "out:lumi 1 10",
                                 "out:event 4",
                                 "out:lumi 2 20",
                                 "out:run 2 run2",
                                 "out:close",
                             }));
}

// What a job over the events after the first `skip` (at most `count` of
// them) writes, cut from what the whole job writes: those events, and the
// blocks and runs that hold one of them.
std::vector<std::string> cutToRange(std::vector<std::string> const& whole, std::uint64_t skip, std::uint64_t count) {
  std::vector<std::string> cut;
  // Each flag tells whether a kept event came since the last block or run line. This relies on the
  // order of writing: events before their block, blocks before their run.
  bool eventInBlock = false, eventInRun = false;
  for (auto const& line : whole) {
    if (line.starts_with("out:event ")) {
      // "out:event " has ten characters, and stoull stops at the first character that is no digit,
      // so "out:event 6 source=6" gives 6.
      std::uint64_t const number = std::stoull(line.substr(10));
      // A skip of 5 and a count of 4 keep the events 6 to 9.
      if (number <= skip || number > skip + count) continue;
      eventInBlock = eventInRun = true;
    } else if (line.starts_with("out:lumi ")) {
      // Reads and clears the flag in one step, so the next block starts without events. The run's
      // flag stays, because an event in any of its blocks is enough to keep the run.
      if (!std::exchange(eventInBlock, false)) continue;
    } else if (line.starts_with("out:run ")) {
      if (!std::exchange(eventInRun, false)) continue;
    }
    // The open and close lines match no branch and end up here, so a range without events is cut
    // to just these two.
    cut.push_back(line);
  }
  return cut;
}

TEST(EventProcessor, SkippingEventsStartsAtTheRunAndBlockOfTheFirstEventKept) {
  // Two runs of three blocks of two events, with block and run products.
  auto j = job(2, 3, 2);
  j.modules.push_back(module("block", "BlockProducer", "EDProducer"));
  j.outputModules.push_back(module("out", "RecordingOutput", "OutputModule",
                                   outputParams({"drop *", "keep int_source_*_*", "keep *_block_*_*"})));
  auto runRange = [&](std::uint64_t skip, std::int64_t count, unsigned int threads) {
    RecordingOutput::calls.clear();
    edm::ProcessOptions options;
    options.threads = threads;
    options.skipEvents = skip;
    options.maxEvents = count;
    edm::EventProcessor(j, options).run();
    return RecordingOutput::calls;
  };
  auto const whole = runAndRecord(j);
  // Twelve events, six blocks, two runs, and the open and close lines. The expected output of the
  // ranges below is cut from this list.
  ASSERT_EQ(whole.size(), 12u + 6u + 2u + 2u);
  // Event 6 is the second of block 3 in run 1, so blocks 1 and 2 of that run leave no line. Event
  // 9 is the first of block 2 in run 2, and that block is still written although event 10 is not
  // read.
  EXPECT_EQ(runRange(5, 4, 1), (std::vector<std::string>{
                                   "out:open int_source__TEST",
                                   "out:event 6 source=6",
                                   "out:lumi 3 30",
                                   "out:run 1 run1",
                                   "out:event 7 source=7",
                                   "out:event 8 source=8",
                                   "out:lumi 1 10",
                                   "out:event 9 source=9",
                                   "out:lumi 2 20",
                                   "out:run 2 run2",
                                   "out:close",
                               }));
  struct Range {
    std::uint64_t skip;
    std::int64_t count;
    unsigned int threads;
  };
  // Covers the edges: the whole sample, a start inside a block, at a block and at a run, the last
  // event alone, a count of zero, all twelve skipped, and counts that reach past the end. Some run
  // on two streams, which must not change the result.
  for (Range const r : {Range{0, 12, 1}, Range{1, 3, 1}, Range{2, 2, 2}, Range{6, 6, 1}, Range{6, 1, 2},
                        Range{11, 5, 1}, Range{3, 0, 1}, Range{12, 4, 1}, Range{7, 100, 2}})
    EXPECT_EQ(runRange(r.skip, r.count, r.threads), cutToRange(whole, r.skip, static_cast<std::uint64_t>(r.count)))
        << "skip " << r.skip << ", " << r.count << " events, " << r.threads << " threads";
}

TEST(EventProcessor, SkippingPastTheEndOfTheSourceFailsBeforeAnyOutputOpens) {
  auto j = job(2, 3, 2);
  j.outputModules.push_back(module("out", "RecordingOutput", "OutputModule", outputParams({"keep *"})));
  RecordingOutput::calls.clear();
  edm::ProcessOptions options;
  // The source has 2 * 3 * 2 = 12 events. Skipping all twelve is accepted in the test above, so 13
  // is the smallest number that is refused.
  options.skipEvents = 13;
  std::string what = "no exception";
  // The skip is an option that failureOf does not take, so the exception is caught here.
  try {
    edm::EventProcessor(j, options).run();
  } catch (std::exception const& e) {
    what = e.what();
  }
  EXPECT_NE(what.find("Cannot skip 13 events: the source CountingSource/'source' has only 12"), std::string::npos)
      << what;
  // An empty list means that not even an open was recorded, so a skip that fails leaves no output
  // begun.
  EXPECT_TRUE(RecordingOutput::calls.empty());
}

TEST(EventProcessor, MissingConditionsRecordFailsWithNoRecord) {
  auto j = job(1, 1, 1);
  j.source.parameters.addUntrackedParameter<bool>("conditions", false);
  j.modules.push_back(module("block", "BlockProducer", "EDProducer"));
  std::string const what = failureOf(j);
  EXPECT_NE(what.find("NoRecord"), std::string::npos) << what;
  EXPECT_NE(what.find("TestRcd"), std::string::npos) << what;
  EXPECT_NE(what.find("'block'"), std::string::npos) << what;
}

TEST(EventProcessor, PathsDecideWhatEachOutputSeesAndTriggerResultsRecordThem) {
  auto j = job(1, 1, 6);
  ParameterSet two, three;
  two.addParameter<std::int32_t>("divisor", 2);
  three.addParameter<std::int32_t>("divisor", 3);
  j.modules.push_back(module("even", "DivisibleFilter", "EDFilter", two));
  j.modules.push_back(module("third", "DivisibleFilter", "EDFilter", three));
  j.paths.push_back({"pEven", {{"even", false}}});
  // The true inverts the filter: the path needs a number that is not a multiple of 2 but is one of
  // 3. Among 1 to 6 that is 3 alone, as 6 stops at the first module.
  j.paths.push_back({"pOddThird", {{"even", true}, {"third", false}}});
  j.outputModules.push_back(module("all", "RecordingOutput", "OutputModule", outputParams({"keep *"})));
  j.outputModules.push_back(module("odd3", "RecordingOutput", "OutputModule", outputParams({"drop *"}, {"pOddThird"})));

  std::vector<std::string> const calls = runAndRecord(j);
  std::vector<std::string> odd3;
  // Both outputs write to the same list, so the lines of "odd3" are picked out by their label.
  for (auto const& c : calls)
    if (c.rfind("odd3:event", 0) == 0) odd3.push_back(c);
  EXPECT_EQ(odd3, (std::vector<std::string>{"odd3:event 3"}));
  // "all" comes first in the job, so its open line is the first. "keep *" also takes in the
  // trigger results, which no module of the job produces.
  EXPECT_EQ(calls.front(), "all:open edmTriggerResults_TriggerResults__TEST int_source__TEST");
}

TEST(EventProcessor, SummaryTimesTheSourceAndEachOutputModule) {
  auto j = job(1, 1, 6);
  ParameterSet two;
  two.addParameter<std::int32_t>("divisor", 2);
  j.modules.push_back(module("even", "DivisibleFilter", "EDFilter", two));
  j.paths.push_back({"pEven", {{"even", false}}});
  j.outputModules.push_back(module("all", "RecordingOutput", "OutputModule", outputParams({"keep *"})));
  j.outputModules.push_back(module("evens", "RecordingOutput", "OutputModule", outputParams({"keep *"}, {"pEven"})));
  // The counts must be per event and not per stream, so they are the same for both settings: six
  // reads and, as pEven passes 2, 4 and 6, three writes for "evens".
  for (unsigned int threads : {1u, 2u}) {
    edm::ProcessOptions options;
    options.threads = threads;
    edm::ProcessSummary const s = edm::EventProcessor(j, options).run();
    EXPECT_EQ(s.source.label, "source");
    EXPECT_EQ(s.source.calls, 6u);
    ASSERT_EQ(s.outputs.size(), 2u);
    EXPECT_EQ(s.outputs[0].label, "all");
    EXPECT_EQ(s.outputs[0].calls, 6u);
    EXPECT_EQ(s.outputs[1].label, "evens");
    EXPECT_EQ(s.outputs[1].type, "RecordingOutput");
    EXPECT_EQ(s.outputs[1].calls, 3u) << threads << " threads";
  }
}

// Reads the process's own trigger results with their names.
class TriggerCheckingOutput : public edm::one::OutputModule<> {
public:
  explicit TriggerCheckingOutput(ParameterSet const& p) : edm::one::OutputModule<>(p) {}
  static inline std::vector<std::string> seen;

private:
  void write(edm::EventForOutput const& event) override {
    // Each kept event product is read as trigger results, so a job with this output must keep that
    // type and no other.
    for (auto const& [branch, token] : keptProducts()[edm::InEvent]) {
      edm::Handle<edm::TriggerResults> results;
      event.getByToken(token, results);
      // The call gets the results and nothing else of the event, so the path names must be found
      // from what the results carry.
      edm::TriggerNames const& names = edm::Event::triggerNames(*results);
      std::string text = std::to_string(event.id().event()) + ":";
      for (std::size_t i = 0; i < results->size(); ++i)
        text += " " + names.triggerName(i) + "=" + std::to_string(results->state(i)) + "@" +
                std::to_string(results->at(i).index());
      seen.push_back(text);
    }
  }
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const&) override {}
  void writeRun(edm::RunForOutput const&) override {}
};
}  // namespace
DEFINE_FWK_MODULE(TriggerCheckingOutput);
namespace {

TEST(EventProcessor, TriggerResultsCarryPathStatesAndNamesFromTheProcessSet) {
  auto j = job(1, 1, 2);
  ParameterSet two;
  two.addParameter<std::int32_t>("divisor", 2);
  j.modules.push_back(module("even", "DivisibleFilter", "EDFilter", two));
  j.modules.push_back(module("sum", "SumProducer", "EDProducer", sumParams({"source"}, 1)));
  // "sum" has index 0 and rejects nothing, so an odd event stops at "even", index 1, and gives
  // "2@1". Flag_odd has one module and can only report index 0, and a path without modules passes
  // with index 0.
  j.paths.push_back({"HLT_Even_v1", {{"sum", false}, {"even", false}}});
  j.paths.push_back({"Flag_odd", {{"even", true}}});
  j.paths.push_back({"empty", {}});
  j.outputModules.push_back(
      module("out", "TriggerCheckingOutput", "OutputModule", outputParams({"drop *", "keep edmTriggerResults_*_*_*"})));
  TriggerCheckingOutput::seen.clear();
  edm::EventProcessor(j).run();
  // Pass = 1, Fail = 2; the index is the module where the path stopped.
  EXPECT_EQ(TriggerCheckingOutput::seen, (std::vector<std::string>{"1: HLT_Even_v1=2@1 Flag_odd=1@0 empty=1@0",
                                                                   "2: HLT_Even_v1=1@1 Flag_odd=2@0 empty=1@0"}));
}

TEST(EventProcessor, OutputSeesEventsInSourceOrderWithManyStreams) {
  auto j = job(2, 3, 40);
  j.modules.push_back(module("sum", "SumProducer", "EDProducer", sumParams({"source"}, 5)));
  j.modules.push_back(module("block", "BlockProducer", "EDProducer"));
  j.outputModules.push_back(
      module("out", "RecordingOutput", "OutputModule", outputParams({"drop *", "keep int_*_*_*", "keep *_block_*_*"})));
  // Earlier tests in the same process create SumProducers too, so the count has to start from 0
  // before each of the two runs.
  SumProducer::instances = 0;
  auto const serial = runAndRecord(j, 1);
  EXPECT_EQ(SumProducer::instances, 1);
  SumProducer::instances = 0;
  auto const parallel = runAndRecord(j, 4);
  EXPECT_EQ(SumProducer::instances, 4);  // one per stream
  // The open and close lines, 2 * 3 * 40 = 240 events, six blocks and two runs. The size is
  // checked so that two equally short lists cannot pass as equal.
  EXPECT_EQ(serial.size(), 2u + 240u + 6u + 2u);
  EXPECT_EQ(parallel, serial);
}

// A source that reads on the streams gives the events of one that does not,
// and never reads on the thread that runs the job.
TEST(EventProcessor, ASourceThatReadsOnTheStreamsGivesTheSameEvents) {
  auto j = job(2, 3, 40);
  j.modules.push_back(module("sum", "SumProducer", "EDProducer", sumParams({"source"}, 5)));
  j.outputModules.push_back(
      module("out", "RecordingOutput", "OutputModule", outputParams({"drop *", "keep int_*_*_*"})));
  auto run = [&](unsigned int threads, std::uint64_t skip) {
    RecordingOutput::calls.clear();
    edm::ProcessOptions options;
    options.threads = threads;
    options.skipEvents = skip;
    edm::EventProcessor(j, options).run();
    return RecordingOutput::calls;
  };
  // Both lists come from the source that does not read on the streams and serve as the reference.
  // Skipping 45 starts at event 46, inside block 2 of run 1, which holds the events 41 to 80.
  auto const serial = run(1, 0), skipped = run(1, 45);
  j.source.type = "ConcurrentSource";
  // The set is static and gathers threads over all runs, so it is emptied before the run whose
  // readers are checked.
  ConcurrentSource::readers.clear();
  EXPECT_EQ(run(4, 0), serial);
  EXPECT_EQ(ConcurrentSource::readers.count(std::this_thread::get_id()), 0u);
  // An empty set would satisfy the check above without proving anything, so at least one reader
  // must have been noted.
  EXPECT_FALSE(ConcurrentSource::readers.empty());
  EXPECT_EQ(run(4, 45), skipped);
  EXPECT_EQ(run(1, 45), skipped);
}

// Whatever fails (a module, or the source on the reading thread or on the
// streams) and on any number of streams: the error names the module or
// source and the event, the events before the failing one are written,
// in order, none after it, and the outputs are closed.
TEST(EventProcessor, FailureNamesWhereAndKeepsTheEventsBeforeItOnAnyNumberOfStreams) {
  struct Case {
    char const* source;
    bool moduleFails;
    char const* where;
  };
  // With blocks of 20 events, number 27 is the seventh of block 2, so the events to be kept are
  // the whole first block and six of the second.
  std::vector<std::string> first26;
  for (int i = 1; i <= 26; ++i) first26.push_back("out:event " + std::to_string(i));
  for (Case const& c : {Case{"CountingSource", true, "Calling event method for module FailingProducer/'boom'"},
                        Case{"CountingSource", false, "Reading the event from the source CountingSource/'source'"},
                        Case{"ConcurrentSource", false, "Reading the event from the source ConcurrentSource/'source'"}})
    for (unsigned int threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.where) + ", " + std::to_string(threads) + " streams");
      auto j = job(1, 2, 20);
      j.source.type = c.source;
      // The events just before the failing one are still running when it fails.
      j.modules.push_back(module("slow", "SlowProducer", "EDProducer"));
      if (c.moduleFails) {
        ParameterSet at;
        at.addParameter<std::uint64_t>("at", 27);
        j.modules.push_back(module("boom", "FailingProducer", "EDProducer", at));
      } else {
        j.source.parameters.addUntrackedParameter<std::uint64_t>("failAt", 27);
      }
      j.outputModules.push_back(module("out", "RecordingOutput", "OutputModule", outputParams({"drop *"})));
      RecordingOutput::calls.clear();
      std::string const what = failureOf(j, threads);
      for (std::string const& part :
           {std::string(c.where), std::string(c.moduleFails ? "bad event 27" : "unreadable event"),
            std::string("run: 1 lumi: 2 event: 27")})
        EXPECT_NE(what.find(part), std::string::npos) << part << "\n" << what;
      // Only event lines are compared; what is recorded for the block and the run that were cut
      // short is left open here.
      std::vector<std::string> events;
      for (auto const& call : RecordingOutput::calls)
        if (call.rfind("out:event", 0) == 0) events.push_back(call);
      EXPECT_EQ(events, first26);
      // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
      // recorded.
      ASSERT_FALSE(RecordingOutput::calls.empty());
      EXPECT_EQ(RecordingOutput::calls.back(), "out:close");
    }
}

TEST(EventProcessor, ConfigurationProblemsOfAllModulesAreReportedTogether) {
  auto j = job(1, 1, 1);
  // Three modules with three kinds of problem: a string where a number is expected, a parameter
  // left out and an unknown one. One message must hold them all, so the check may not stop at the
  // first module.
  ParameterSet wrong;
  wrong.addParameter<std::string>("at", "soon");
  j.modules.push_back(module("first", "FailingProducer", "EDProducer", wrong));
  j.modules.push_back(module("second", "FailingProducer", "EDProducer"));
  ParameterSet extra = outputParams({"keep *"});
  extra.addUntrackedParameter<std::int32_t>("bogus", 1);
  j.outputModules.push_back(module("out", "RecordingOutput", "OutputModule", extra));
  std::string const what = failureOf(j);
  for (char const* part : {"'first'", "'second'", "'out'", "bogus"})
    EXPECT_NE(what.find(part), std::string::npos) << part << " in " << what;
}

// The message names the module, its parameter holding the tag, the type and
// tag, and the products of that type the job has, with the closest one.
TEST(EventProcessor, AMissingProductNamesModuleParameterTypeTagAndWhatExists) {
  struct Case {
    char const* tag;
    char const* says;
  };
  // "nowhere" is close to no label, so the message lists the int products there are. "sourc" is
  // one letter short of "source", so that label is suggested instead.
  for (Case const& c : {Case{"nowhere:inst",
                             "ProductNotFound: module 'sum' (SumProducer), parameter 'srcs': no int 'nowhere:inst' in "
                             "the Event\nthe job's int products: source, sum\n"},
                        Case{"sourc",
                             "module 'sum' (SumProducer), parameter 'srcs': no int 'sourc' in the Event; did you mean "
                             "'source'?\n"}}) {
    auto j = job(1, 1, 1);
    j.modules.push_back(module("sum", "SumProducer", "EDProducer", sumParams({c.tag}, 0)));
    std::string const what = failureOf(j);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
    // The product is found missing while the event is processed, so the message must also say
    // which event that was.
    EXPECT_NE(what.find("while Processing run: 1 lumi: 1 event: 1"), std::string::npos) << what;
  }
}

TEST(EventProcessor, BadPathsAndSelectionsAreConfigurationErrors) {
  // Three separate jobs, so that each message can come only from its own problem: a path with an
  // unknown module, a selection of an unknown path, and a command whose branch pattern has three
  // fields where the others have four.
  auto j = job(1, 1, 1);
  j.paths.push_back({"p", {{"ghost", false}}});
  EXPECT_NE(failureOf(j).find("'ghost'"), std::string::npos);

  auto k = job(1, 1, 1);
  k.outputModules.push_back(module("out", "RecordingOutput", "OutputModule", outputParams({"keep *"}, {"nopath"})));
  EXPECT_NE(failureOf(k).find("'nopath'"), std::string::npos);

  auto l = job(1, 1, 1);
  l.outputModules.push_back(module("out", "RecordingOutput", "OutputModule", outputParams({"keep int_a_b"})));
  EXPECT_NE(failureOf(l).find("keep int_a_b"), std::string::npos);
}

}  // namespace
