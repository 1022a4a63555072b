#include "framework/interface/EventProcessor.h"

#include "framework/interface/Event.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/MessageLogger.h"
#include "framework/interface/ModuleBase.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/OutputModule.h"
#include "framework/interface/ParameterSetRegistry.h"
#include "framework/interface/Principal.h"
#include "framework/interface/ProductRegistry.h"

#include "MissingProduct.h"
#include "framework/interface/Run.h"
#include "framework/interface/TriggerResults.h"
#include "framework/src/EventPipeline.h"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <limits>
#include <map>
#include <sstream>

namespace edm {

namespace {

using Clock = std::chrono::steady_clock;

char const* const releaseVersion = "pellix-0.1.0";

// The framework's own product: the process's TriggerResults.
class TriggerResultsInserter : public ProductDeclarations {
public:
  TriggerResultsInserter() {
    setLabel("TriggerResults");
    token = produces<TriggerResults>();
  }
  EDPutTokenT<TriggerResults> token;
};

std::string describe(ModuleDescription const& d) { return d.type + "/'" + d.label + "'"; }

// Together with the template below, lets withContext take a ready string and a function making one
// alike.
std::string contextText(std::string const& text) { return text; }
template <std::invocable L>
std::string contextText(L const& make) {
  return make();
}

// Runs `f`, adding a context to whatever it throws (as a vorn::Exception).
// The context is a string, or a function making it only when needed (per
// event, where building it every time would cost more than the module).
template <class C, class F>
decltype(auto) withContext(C const& context, F&& f) {
  try {
    return f();
  } catch (vorn::Exception& e) {
    // The exception is caught by reference and changed in place, and the bare throw sends on that
    // same object. Nested calls therefore add their contexts from the inside outwards.
    e.addContext(contextText(context));
    throw;
  } catch (std::exception const& e) {
    // Other exceptions are replaced by a new Exception that keeps the text of what(), but not the
    // original type.
    Exception wrapped(errors::StdException);
    wrapped << e.what();
    wrapped.addContext(contextText(context));
    throw wrapped;
  } catch (...) {
    Exception wrapped(errors::Unknown);
    wrapped << "An exception of unknown type was thrown";
    wrapped.addContext(contextText(context));
    throw wrapped;
  }
}

// Runs `make`; a text that does not compile learns the module's string
// parameter that holds it, when one does.
template <class F>
decltype(auto) nameTheParameterOfABadText(ModuleDescription const& config, F&& make) {
  try {
    return make();
  } catch (BadTextException& bad) {
    for (bool const tracked : {true, false})
      for (std::string const& name : config.parameters.getParameterNamesForType(ParameterType::String, tracked)) {
        std::string const value = tracked ? config.parameters.getParameter<std::string>(name)
                                          : config.parameters.getUntrackedParameter<std::string>(name);
        if (value == bad.text()) bad.setHolder("module '" + config.label + "', parameter '" + name + "'");
      }
    throw;
  }
}

std::string eventContext(EventID const& id) {
  std::ostringstream out;
  out << "Processing " << id;
  return out.str();
}

struct ModuleEntry {
  ModuleDescription const* config;
  std::vector<std::unique_ptr<ModuleBase>> instances;  // one, or one per stream
  // A lone instance serves every stream, so with several streams it can be called from several
  // threads at once. Otherwise the stream number picks an instance of its own.
  ModuleBase& instance(unsigned int stream) const { return *instances[instances.size() == 1 ? 0 : stream]; }
};

struct PathStep {
  // Index into Impl::modules in running order.
  std::size_t module;
  bool inverted;
};

struct Path {
  std::string name;
  std::vector<PathStep> steps;
};

struct OutputEntry {
  ModuleDescription const* config;
  std::unique_ptr<OutputModule> module;
  // Indexes into Impl::paths, of which one accepting path is enough. An empty list selects every
  // event.
  std::vector<std::size_t> selectPaths;
  std::uint64_t writes = 0;  // events are written serially, so no lock
  // Writing events, blocks and runs and closing the file: baskets filled by
  // events are often compressed only when a block ends or the file closes.
  Clock::duration writeTime{};
};

// When the call throws, its time is not added.
template <class F>
void timed(OutputEntry& o, F&& call) {
  auto const begin = Clock::now();
  call();
  o.writeTime += Clock::now() - begin;
}

// Calls the progress callback about twice a second, and when asked.
class ProgressReporter {
public:
  // The callback and the counter are held by reference and must outlive the reporter; runJob
  // passes members of Impl.
  ProgressReporter(std::function<void(Progress const&)> const& callback, std::optional<std::uint64_t> expected,
                   std::atomic<std::uint64_t> const& eventsDone, Clock::time_point start)
      : callback_(callback), expected_(expected), eventsDone_(eventsDone), start_(start), lastReport_(start) {}

  void report() const {
    if (callback_) callback_(Progress{eventsDone_.load(), expected_, Clock::now() - start_});
  }
  void reportNowAndThen() {
    // There is no timer: the check happens after an event was read, so a source that takes long
    // for one event also delays the report.
    if (Clock::now() - lastReport_ <= std::chrono::milliseconds(500)) return;
    lastReport_ = Clock::now();
    report();
  }

private:
  std::function<void(Progress const&)> const& callback_;
  std::optional<std::uint64_t> expected_;
  std::atomic<std::uint64_t> const& eventsDone_;
  Clock::time_point start_, lastReport_;
};

struct StreamTiming {
  std::vector<std::uint64_t> calls;
  std::vector<Clock::duration> time;
  std::vector<char> decisions;
  Clock::duration sourceTime{};  // reading events on this stream
};

}  // namespace

struct EventProcessor::Impl {
  // A copy of its own: validate changes the parameters in it, and the module and output entries
  // keep pointers into its lists. Those lists must not grow or move after construct.
  JobDescription job;
  ProcessOptions options;
  unsigned int streams = 1;
  // Negative means no limit.
  std::int64_t maxEvents = -1;

  std::unique_ptr<InputSource> source;
  std::vector<ModuleEntry> modules;  // in running order
  std::vector<Path> paths;
  std::vector<OutputEntry> outputs;
  TriggerResultsInserter triggerInserter;
  ProcessHistory history;
  ParameterSetID processID;
  std::unique_ptr<ProductRegistry> registry;
  // Where writeEvent finds the TriggerResults that processEvent put into the event.
  std::size_t triggerSlot = 0;

  // ---- state of one run() call
  EventSetup setup;      // conditions as the source last updated them
  EventSetup lumiSetup;  // what the events of the open block see
  std::unique_ptr<RunPrincipal> runPrincipal;
  std::unique_ptr<LuminosityBlockPrincipal> lumiPrincipal;
  bool runOpen = false, lumiOpen = false;
  std::vector<StreamTiming> timing;
  ProcessSummary summary;
  Clock::duration sourceTime{};
  // Atomic because a worker raises it while the calling thread reads it for progress reports.
  std::atomic<std::uint64_t> eventsWritten{0};

  // The events' principals: one on a single stream, else the pipeline's
  // pool of 2 per stream + 2, so that each stream has one event in hand and
  // one waiting while events wait for their turn to be written.
  std::vector<std::unique_ptr<EventPrincipal>> principals;
  // Several streams: events between the source and the output modules.
  // Workers read lumiSetup and lumiPrincipal: endLumi drains the pipeline
  // before either changes.
  std::unique_ptr<EventPipeline> pipeline;
  // The pipeline's streams read their events from the source themselves.
  bool streamsRead = false;

  Impl(JobDescription const& j, ProcessOptions o) : job(j), options(std::move(o)) {}

  void validate();
  void construct();
  void registerProducts();
  void orderModules();
  void buildPaths();

  ProcessSummary runJob();
  void resetForRun();
  std::optional<std::uint64_t> expectedEvents() const;
  void skipEvents();
  void beginJob();
  void processItems(ProgressReporter& progress);
  void endJob();
  void summarizeTimes(Clock::time_point start);
  void beginRun(RunNumber_t run);
  void endRun();
  void beginLumi(RunNumber_t run, LuminosityBlockNumber_t lumi);
  void endLumi();
  void readEvent(SourceItem& item);
  void readFromSource(EventPrincipal& principal, unsigned int stream);
  void processEvent(EventPrincipal& principal, unsigned int stream);
  void writeEvent(EventPrincipal const& principal);
  void closeOutputs() noexcept;

  // pipeline
  void startWorkers();
  void stopWorkers() noexcept;
  void drain();
};

// ---------------------------------------------------------------- building

void EventProcessor::Impl::validate() {
  auto& factory = edmplugin::PluginFactory::get();
  std::vector<std::string> problems;
  auto check = [&](ModuleDescription& d) {
    try {
      d.parameters.setModuleLabel(d.label);
      factory.descriptions(d.type).validate(d.parameters, d.label);
    } catch (vorn::Exception const& e) {
      problems.push_back(e.message());
    }
  };
  check(job.source);
  for (auto& m : job.modules) check(m);
  for (auto& m : job.outputModules) check(m);
  if (problems.empty()) return;
  Exception e(errors::Configuration);
  e << job.file.string() << ": " << problems.front();
  for (std::size_t i = 1; i < problems.size(); ++i) e << "\n" << job.file.string() << ": " << problems[i];
  throw e;
}

void EventProcessor::Impl::construct() {
  auto& factory = edmplugin::PluginFactory::get();
  auto& psets = pset::Registry::instance();
  psets.insertMapped(job.source.parameters);
  source = withContext("Constructing the source " + describe(job.source),
                       [&] { return factory.maker<SourceMaker>(job.source.type)(job.source.parameters); });
  source->setLabel(job.source.label.empty() ? "source" : job.source.label);

  for (auto const& config : job.modules) {
    psets.insertMapped(config.parameters);
    ModuleEntry entry{&config, {}};
    withContext("Constructing module " + describe(config), [&] {
      auto const& maker = factory.maker<ModuleMaker>(config.type);
      entry.instances.push_back(nameTheParameterOfABadText(config, [&] { return maker(config.parameters); }));
      if (entry.instances.front()->moduleType() == ModuleType::OutputModule)
        throw Exception(errors::Configuration)
            << "'" << config.label << "' is an output module; list it with the output modules\n";
      if (entry.instances.front()->perStream())
        while (entry.instances.size() < streams) entry.instances.push_back(maker(config.parameters));
    });
    for (auto& instance : entry.instances) instance->setModuleDescription(config);
    modules.push_back(std::move(entry));
  }
  for (auto const& config : job.outputModules) {
    psets.insertMapped(config.parameters);
    OutputEntry entry{&config, nullptr, {}};
    withContext("Constructing output module " + describe(config), [&] {
      std::unique_ptr<ModuleBase> module = factory.maker<ModuleMaker>(config.type)(config.parameters);
      auto* output = dynamic_cast<OutputModule*>(module.get());
      if (!output) throw Exception(errors::Configuration) << "'" << config.label << "' is not an output module\n";
      module.release();
      entry.module.reset(output);
    });
    entry.module->setModuleDescription(config);
    outputs.push_back(std::move(entry));
  }
}

void EventProcessor::Impl::registerProducts() {
  // All producers are registered before the first consumed product is looked up, so a module may
  // consume what a module later in the list makes. The outputs choose last, from the complete
  // registry.
  std::vector<std::string> processNames = source->earlierProcesses();
  // The process name is part of every branch name, so a repeated one could make a new product
  // clash with one from the input.
  if (std::find(processNames.begin(), processNames.end(), job.processName) != processNames.end())
    throw Exception(errors::Configuration)
        << "The process name '" << job.processName << "' is already used by an earlier process of the input\n";
  processNames.push_back(job.processName);
  registry = std::make_unique<ProductRegistry>(processNames);

  auto add = [&](ProductDeclarations& declarer, std::string const& label) {
    for (auto& p : declarer.produced()) {
      // A declaration with its own label or process name keeps it; an empty one takes the
      // declarer's label and the current process.
      auto const& branch = registry->add(p.branchType, *p.type, p.moduleLabel.empty() ? label : p.moduleLabel,
                                         p.instance, p.processName.empty() ? job.processName : p.processName);
      // The slot is written back into the declaration, which is why the loop takes a reference.
      p.slot = registry->slotOf(branch);
    }
  };
  add(*source, source->label());
  for (auto& m : modules) {
    ModuleBase& first = *m.instances.front();
    add(first, m.config->label);
    for (std::size_t i = 1; i < m.instances.size(); ++i) {
      auto& produced = m.instances[i]->produced();
      if (produced.size() != first.produced().size())
        throw Exception(errors::LogicError)
            << "The stream instances of module " << describe(*m.config) << " declare different products\n";
      // Further instances are not registered again but copy the slots by position. This relies on
      // every instance declaring its products in the same order.
      for (std::size_t k = 0; k < produced.size(); ++k) produced[k].slot = first.produced()[k].slot;
    }
  }
  add(triggerInserter, "TriggerResults");
  triggerSlot = triggerInserter.produced().front().slot;

  // Sets the slot of each consumed product; orderModules reads these to find the dependencies.
  for (auto& m : modules)
    for (auto& instance : m.instances)
      for (auto& c : instance->consumed()) registry->resolveInto(c);

  // The process's own set names its paths for TriggerNames.
  ParameterSet processSet;
  processSet.addParameter<std::string>("@process_name", job.processName);
  std::vector<std::string> pathNames;
  for (auto const& p : job.paths) pathNames.push_back(p.name);
  processSet.addParameter<std::vector<std::string>>("@trigger_paths", pathNames);
  // The ID goes into the history below and into the TriggerResults of each event.
  processID = pset::Registry::instance().insertMapped(processSet);

  for (auto const& name : source->earlierProcesses()) history.push_back(ProcessConfiguration{name, {}, ""});
  history.push_back(ProcessConfiguration{job.processName, processID, releaseVersion});

  for (auto& o : outputs) o.module->selectProducts(*registry);
}

void EventProcessor::Impl::orderModules() {
  // Who makes each product slot.
  std::map<std::pair<int, std::size_t>, std::size_t> producer;
  // The first instance speaks for the module, as the slots are the same in all of them.
  for (std::size_t i = 0; i < modules.size(); ++i)
    for (auto const& p : modules[i].instances.front()->produced()) producer[{p.branchType, p.slot}] = i;

  std::vector<std::vector<std::size_t>> dependents(modules.size());
  // The number of producers each module still waits for. If A, B and C are listed in this order
  // and A consumes a product of C, the counts are 1, 0, 0 and the order becomes B, C, A.
  std::vector<std::size_t> pending(modules.size(), 0);
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::vector<std::size_t> deps;
    for (auto const& c : modules[i].instances.front()->consumed()) {
      // A product that was not found, or that no module of the job makes, such as one from the
      // source, puts no condition on the order.
      if (c.slot == detail::ConsumeInfo::notFound) continue;
      auto const it = producer.find({c.branchType, c.slot});
      // A producer is counted once however many of its products are consumed, to match the single
      // decrement below. A module's own products are left out, since it could not become ready
      // while waiting for itself.
      if (it != producer.end() && it->second != i && std::find(deps.begin(), deps.end(), it->second) == deps.end())
        deps.push_back(it->second);
    }
    pending[i] = deps.size();
    for (auto d : deps) dependents[d].push_back(i);
  }
  // Kahn's algorithm, always taking the earliest ready module in job order.
  std::vector<std::size_t> order;
  std::vector<bool> done(modules.size(), false);
  while (order.size() < modules.size()) {
    std::size_t next = modules.size();
    for (std::size_t i = 0; i < modules.size(); ++i)
      if (!done[i] && pending[i] == 0) {
        next = i;
        break;
      }
    // Modules are left but none is ready, so there is a cycle. The message names all that are
    // left, including those that merely depend on a module in the cycle.
    if (next == modules.size()) {
      Exception e(errors::Configuration);
      e << "The modules";
      for (std::size_t i = 0; i < modules.size(); ++i)
        if (!done[i]) e << " '" << modules[i].config->label << "'";
      e << " depend on each other's products in a cycle\n";
      throw e;
    }
    done[next] = true;
    order.push_back(next);
    for (auto d : dependents[next]) --pending[d];
  }
  std::vector<ModuleEntry> sorted;
  // Moving the entries leaves their config pointers valid, because these lead into job and not
  // into this vector.
  for (auto i : order) sorted.push_back(std::move(modules[i]));
  modules = std::move(sorted);
}

void EventProcessor::Impl::buildPaths() {
  // The steps store positions in modules, so paths can be built only after orderModules has
  // settled the order. Output modules are kept elsewhere, and a path that names one is refused
  // below.
  auto moduleIndex = [&](std::string const& label) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < modules.size(); ++i)
      if (modules[i].config->label == label) return i;
    return std::nullopt;
  };
  for (auto const& p : job.paths) {
    Path path{p.name, {}};
    for (auto const& entry : p.entries) {
      auto const index = moduleIndex(entry.label);
      if (!index)
        throw Exception(errors::Configuration) << "The path '" << p.name << "' names '" << entry.label
                                               << "', which is not a producer, filter or analyzer of the job\n";
      path.steps.push_back({*index, entry.inverted});
    }
    paths.push_back(std::move(path));
  }
  for (auto& o : outputs)
    for (auto const& name : o.module->selectEvents()) {
      auto const it = std::find_if(paths.begin(), paths.end(), [&](Path const& p) { return p.name == name; });
      if (it == paths.end())
        throw Exception(errors::Configuration) << "Output module '" << o.config->label << "' selects events of path '"
                                               << name << "', which the job does not have\n";
      o.selectPaths.push_back(static_cast<std::size_t>(it - paths.begin()));
    }
}

// ---------------------------------------------------------------- running

void EventProcessor::Impl::beginRun(RunNumber_t number) {
  // The same principal serves one run after another and is emptied first. The source fills it and
  // updates the conditions before any module sees the run. runOpen is set last, so a run whose
  // start failed does not count as open.
  runPrincipal->clear();
  runPrincipal->setRun(number);
  withContext("Reading run " + std::to_string(number) + " from the source", [&] {
    Run run(*runPrincipal, *source);
    source->readRun(run);
    source->updateConditions(EventID(number, 0, 0), setup);
  });
  for (auto& m : modules)
    withContext("Calling beginRun for module " + describe(*m.config) + " in run " + std::to_string(number), [&] {
      for (auto& instance : m.instances) instance->doBeginRun(*runPrincipal, setup);
    });
  runOpen = true;
  ++summary.runs;
}

void EventProcessor::Impl::endRun() {
  // Lets processItems call this ahead of the first run too. Otherwise the open block is ended
  // first, which also waits for its events, then the modules end the run, and the outputs write it
  // after them.
  if (!runOpen) return;
  endLumi();
  runOpen = false;
  std::string const where = " in run " + std::to_string(runPrincipal->run());
  for (auto& m : modules)
    withContext("Calling endRun for module " + describe(*m.config) + where, [&] {
      for (auto& instance : m.instances) instance->doEndRun(*runPrincipal, setup);
    });
  for (auto& o : outputs)
    withContext("Calling writeRun for output module " + describe(*o.config) + where,
                [&] { timed(o, [&] { o.module->doWriteRun(*runPrincipal); }); });
}

void EventProcessor::Impl::beginLumi(RunNumber_t run, LuminosityBlockNumber_t number) {
  // Works like beginRun: empty the principal, let the source fill it, then call the modules. The
  // previous block must have ended by now, since its events use this principal's IDs and
  // lumiSetup.
  lumiPrincipal->clear();
  lumiPrincipal->setID(run, number);
  std::string const where = " luminosity block " + std::to_string(number) + " of run " + std::to_string(run);
  withContext("Reading" + where + " from the source", [&] {
    LuminosityBlock lumi(*lumiPrincipal, *source);
    source->readLuminosityBlock(lumi);
    source->updateConditions(EventID(run, number, 0), setup);
  });
  // Events and the end of the block work with this copy, so a later update of setup does not reach
  // them.
  lumiSetup = setup;
  for (auto& m : modules)
    withContext("Calling beginLuminosityBlock for module " + describe(*m.config) + " in" + where, [&] {
      for (auto& instance : m.instances) instance->doBeginLuminosityBlock(*lumiPrincipal, lumiSetup);
    });
  lumiOpen = true;
  ++summary.luminosityBlocks;
}

void EventProcessor::Impl::endLumi() {
  if (!lumiOpen) return;
  // Must come before anything else here: workers may still be processing events of this block, and
  // these have to be written before the block itself. It also rethrows an error from a worker, in
  // which case the block is not ended.
  drain();
  lumiOpen = false;
  std::string const where = " in luminosity block " + std::to_string(lumiPrincipal->luminosityBlock()) + " of run " +
                            std::to_string(lumiPrincipal->run());
  for (auto& m : modules)
    withContext("Calling endLuminosityBlock for module " + describe(*m.config) + where, [&] {
      for (auto& instance : m.instances) instance->doEndLuminosityBlock(*lumiPrincipal, lumiSetup);
    });
  for (auto& o : outputs)
    withContext("Calling writeLuminosityBlock for output module " + describe(*o.config) + where,
                [&] { timed(o, [&] { o.module->doWriteLuminosityBlock(*lumiPrincipal); }); });
}

void EventProcessor::Impl::processEvent(EventPrincipal& principal, unsigned int stream) {
  StreamTiming& t = timing[stream];
  if (streamsRead) readFromSource(principal, stream);
  // One clock reading per module: each module's time ends where the next begins.
  auto start = Clock::now();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    ModuleBase& module = modules[i].instance(stream);
    try {
      t.decisions[i] = module.doEvent(principal, lumiSetup, StreamID(stream));
    } catch (ProductNotFoundException const& missing) {
      Exception const explained = explainMissingProduct(missing, *modules[i].config, *registry);
      withContext(eventContext(principal.id()), [&] {
        return withContext("Calling event method for module " + describe(*modules[i].config), [&] { throw explained; });
      });
    } catch (...) {
      withContext(eventContext(principal.id()), [&] {
        return withContext("Calling event method for module " + describe(*modules[i].config), [] { throw; });
      });
    }
    auto const end = Clock::now();
    t.time[i] += end - start;
    start = end;
    ++t.calls[i];
  }
  HLTGlobalStatus status(paths.size());
  for (std::size_t p = 0; p < paths.size(); ++p) {
    auto const& steps = paths[p].steps;
    HLTPathStatus result(hlt::Pass, steps.empty() ? 0 : static_cast<unsigned int>(steps.size() - 1));
    for (std::size_t k = 0; k < steps.size(); ++k)
      if (static_cast<bool>(t.decisions[steps[k].module]) == steps[k].inverted) {
        result = HLTPathStatus(hlt::Fail, static_cast<unsigned int>(k));
        break;
      }
    status.set(p, result);
  }
  Event event(principal, triggerInserter, StreamID(stream));
  event.put(triggerInserter.token, std::make_unique<TriggerResults>(status, processID));
}

void EventProcessor::Impl::writeEvent(EventPrincipal const& principal) {
  // Expects an event that processEvent has completed, as the product is used without a null check.
  // One thread at a time gets here, either the only stream or the holder of writeMutex, so the
  // plain counters need no lock.
  auto const& results = *static_cast<TriggerResults const*>(principal.product(triggerSlot));
  if (results.accept()) ++summary.eventsAccepted;
  for (auto& o : outputs) {
    bool const selected = o.selectPaths.empty() || std::any_of(o.selectPaths.begin(), o.selectPaths.end(),
                                                               [&](auto p) { return results.accept(p); });
    if (!selected) continue;
    withContext([&] { return eventContext(principal.id()); },
                [&] {
                  withContext([&] { return "Calling write for output module " + describe(*o.config); },
                              [&] { timed(o, [&] { o.module->doWriteEvent(principal); }); });
                });
    ++o.writes;
  }
  // Counts the event even if no output selected it, so progress follows finished events rather
  // than stored ones.
  ++eventsWritten;
}

void EventProcessor::Impl::readEvent(SourceItem& item) {
  EventID const& id = item.id;
  if (!lumiOpen)
    throw Exception(errors::LogicError) << "The source " << describe(job.source) << " gave the event " << id
                                        << " outside any luminosity block\n";
  if (id.run() != lumiPrincipal->run() || id.luminosityBlock() != lumiPrincipal->luminosityBlock())
    throw Exception(errors::LogicError) << "The source " << describe(job.source) << " gave the event " << id
                                        << " inside luminosity block " << lumiPrincipal->luminosityBlock() << " of run "
                                        << lumiPrincipal->run() << "\n";
  EventPrincipal* principal = pipeline ? &pipeline->acquire() : principals.front().get();
  if (!pipeline) principal->clear();
  principal->setID(id);
  principal->sourceData() = std::move(item.data);
  if (!streamsRead) readFromSource(*principal, 0);
  ++summary.eventsRead;
  if (pipeline) {
    pipeline->submit(*principal);
  } else {
    processEvent(*principal, 0);
    writeEvent(*principal);
  }
}

void EventProcessor::Impl::readFromSource(EventPrincipal& principal, unsigned int stream) {
  auto const begin = Clock::now();
  withContext([&] { return eventContext(principal.id()); },
              [&] {
                withContext([&] { return "Reading the event from the source " + describe(job.source); },
                            [&] {
                              Event event(principal, *source, StreamID(stream));
                              source->readEvent(event);
                            });
              });
  principal.sourceData().reset();
  timing[stream].sourceTime += Clock::now() - begin;
}

// Used after a failure. A problem with one file is logged and the loop goes on, so that the other
// files still get closed.
void EventProcessor::Impl::closeOutputs() noexcept {
  for (auto& o : outputs) {
    try {
      if (o.module->isFileOpen()) o.module->doCloseFileAfterFailure();
    } catch (std::exception const& e) {
      LogError("EventProcessor") << "Closing the file of output module '" << o.config->label
                                 << "' failed: " << e.what();
    }
  }
}

// ---------------------------------------------------------------- pipeline

void EventProcessor::Impl::drain() {
  if (pipeline) pipeline->drain();
}

void EventProcessor::Impl::startWorkers() {
  if (streams == 1) return;
  std::vector<EventPrincipal*> pool;
  for (auto const& p : principals) pool.push_back(p.get());
  streamsRead = source->readsEventsConcurrently();
  pipeline = std::make_unique<EventPipeline>(
      streams, pool, [this](EventPrincipal& principal, unsigned int stream) { processEvent(principal, stream); },
      [this](EventPrincipal const& principal) { writeEvent(principal); });
}

void EventProcessor::Impl::stopWorkers() noexcept {
  pipeline.reset();
  streamsRead = false;
}

// ---------------------------------------------------------------- job

void EventProcessor::Impl::resetForRun() {
  summary = ProcessSummary{};
  sourceTime = {};
  for (auto& o : outputs) {
    o.writes = 0;
    o.writeTime = {};
  }
  summary.streams = streams;
  eventsWritten = 0;
  timing.assign(streams, StreamTiming{std::vector<std::uint64_t>(modules.size(), 0),
                                      std::vector<Clock::duration>(modules.size(), Clock::duration::zero()),
                                      std::vector<char>(modules.size(), 1)});
  runPrincipal = std::make_unique<RunPrincipal>(*registry, history);
  lumiPrincipal = std::make_unique<LuminosityBlockPrincipal>(*registry, history);
  pipeline.reset();
  principals.clear();
  std::size_t const pool = streams == 1 ? 1 : 2 * streams + 2;
  for (std::size_t i = 0; i < pool; ++i) principals.push_back(std::make_unique<EventPrincipal>(*registry, history));
  runOpen = lumiOpen = false;
}

std::optional<std::uint64_t> EventProcessor::Impl::expectedEvents() const {
  std::optional<std::uint64_t> expected = source->size();
  // The min keeps the unsigned subtraction from wrapping: 10 events with 30 to skip give 0. With
  // 100 events, 30 to skip and a limit of 50, the result is 70 and then 50. If the size is
  // unknown, the limit stands alone.
  if (expected) expected = *expected - std::min(*expected, options.skipEvents);
  if (maxEvents >= 0)
    expected = std::min<std::uint64_t>(expected.value_or(static_cast<std::uint64_t>(maxEvents)),
                                       static_cast<std::uint64_t>(maxEvents));
  return expected;
}

void EventProcessor::Impl::skipEvents() {
  if (options.skipEvents == 0) return;
  auto const begin = Clock::now();
  std::uint64_t const skipped =
      withContext("Skipping " + std::to_string(options.skipEvents) + " events of the source " + describe(job.source),
                  [&] { return source->skipEvents(options.skipEvents, *principals.front()); });
  sourceTime += Clock::now() - begin;
  if (skipped < options.skipEvents)
    throw Exception(errors::Configuration) << "Cannot skip " << options.skipEvents << " events: the source "
                                           << describe(job.source) << " has only " << skipped << "\n";
}

void EventProcessor::Impl::beginJob() {
  // Runs before the workers start, so the calls here come from one thread. Every module has had
  // beginJob before the first beginStream.
  for (auto& o : outputs)
    withContext("Opening the file of output module " + describe(*o.config), [&] {
      if (!o.module->isFileOpen()) o.module->doOpenFile(FileBlock{source->inputFiles()});
    });
  for (auto& m : modules)
    withContext("Calling beginJob for module " + describe(*m.config), [&] {
      for (auto& instance : m.instances) instance->doBeginJob();
    });
  for (auto& m : modules)
    withContext("Calling beginStream for module " + describe(*m.config), [&] {
      // A module with a single instance gets one call, for stream 0, even when there are several
      // streams.
      for (unsigned int s = 0; s < m.instances.size(); ++s) m.instances[s]->doBeginStream(StreamID(s));
    });
}

void EventProcessor::Impl::processItems(ProgressReporter& progress) {
  for (;;) {
    if (maxEvents >= 0 && summary.eventsRead >= static_cast<std::uint64_t>(maxEvents)) return;
    if (options.stopRequested && options.stopRequested()) {
      summary.stoppedEarly = true;
      return;
    }
    auto const asked = Clock::now();
    SourceItem item = withContext("Asking the source " + describe(job.source) + " for the next item",
                                  [&] { return source->nextItem(); });
    sourceTime += Clock::now() - asked;
    switch (item.type) {
      case SourceItem::Type::Stop: return;
      case SourceItem::Type::Run:
        endRun();
        beginRun(item.id.run());
        break;
      case SourceItem::Type::LuminosityBlock:
        if (!runOpen || item.id.run() != runPrincipal->run())
          throw Exception(errors::LogicError)
              << "The source " << describe(job.source) << " gave luminosity block " << item.id.luminosityBlock()
              << " of run " << item.id.run() << " outside that run\n";
        endLumi();
        beginLumi(item.id.run(), item.id.luminosityBlock());
        break;
      case SourceItem::Type::Event:
        readEvent(item);
        if (pipeline) pipeline->rethrowError();
        progress.reportNowAndThen();
        break;
    }
  }
}

void EventProcessor::Impl::endJob() {
  // Closes the last block and run, which needs the workers to finish their events, so they are
  // stopped only afterwards. From there on one thread makes the remaining calls, and the files are
  // closed last.
  endRun();
  stopWorkers();
  for (auto& m : modules)
    withContext("Calling endStream for module " + describe(*m.config), [&] {
      for (auto& instance : m.instances) instance->doEndStream();
    });
  for (auto& m : modules)
    withContext("Calling endJob for module " + describe(*m.config), [&] {
      for (auto& instance : m.instances) instance->doEndJob();
    });
  for (auto& o : outputs)
    withContext("Closing the file of output module " + describe(*o.config), [&] {
      if (o.module->isFileOpen()) timed(o, [&] { o.module->doCloseFile(); });
    });
}

void EventProcessor::Impl::summarizeTimes(Clock::time_point start) {
  summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    ModuleTiming m{modules[i].config->label, modules[i].config->type, 0, 0, {}};
    for (auto const& t : timing) {
      m.calls += t.calls[i];
      m.seconds += std::chrono::duration<double>(t.time[i]).count();
    }
    summary.modules.push_back(std::move(m));
  }
  Clock::duration read = sourceTime;
  for (auto const& t : timing) read += t.sourceTime;
  summary.source = ModuleTiming{job.source.label.empty() ? "source" : job.source.label,
                                job.source.type,
                                summary.eventsRead,
                                std::chrono::duration<double>(read).count(),
                                {}};
  for (auto const& o : outputs)
    summary.outputs.push_back(ModuleTiming{o.config->label, o.config->type, o.writes,
                                           std::chrono::duration<double>(o.writeTime).count(),
                                           o.module->writingSummary()});
}

ProcessSummary EventProcessor::Impl::runJob() {
  auto const start = Clock::now();
  resetForRun();
  ProgressReporter progress(options.onProgress, expectedEvents(), eventsWritten, start);
  try {
    skipEvents();
    beginJob();
    startWorkers();
    processItems(progress);
    endJob();
  } catch (...) {
    // The events read before the failure reach the outputs, as on one
    // stream, and the error is that of the earliest event that failed.
    std::exception_ptr failure = std::current_exception();
    if (pipeline)
      if (std::exception_ptr const earliest = pipeline->settle()) failure = earliest;
    stopWorkers();
    closeOutputs();
    std::rethrow_exception(failure);
  }
  progress.report();
  summarizeTimes(start);
  return summary;
}

EventProcessor::EventProcessor(JobDescription const& job, ProcessOptions options)
    : impl_(std::make_unique<Impl>(job, std::move(options))) {
  auto& i = *impl_;
  // The caller's option wins, then a nonzero number of streams from the job, then its number of
  // threads. A result of 0 becomes 1 below.
  unsigned int const threads = i.options.threads.value_or(
      i.job.options.numberOfStreams ? i.job.options.numberOfStreams : i.job.options.numberOfThreads);
  i.streams = std::max(1u, threads);
  i.maxEvents = i.options.maxEvents.value_or(i.job.options.maxEvents);
  // Each step builds on those before it: the objects are made from validated parameters,
  // registering needs the objects, sorting needs the slots, and the paths need the final order.
  i.validate();
  i.construct();
  i.registerProducts();
  i.orderModules();
  i.buildPaths();
}

// Defaulted here, where Impl is complete, because the unique_ptr must be able to delete it.
EventProcessor::~EventProcessor() = default;

ProcessSummary EventProcessor::run() { return impl_->runJob(); }

SourceLayout EventProcessor::surveySource() {
  auto& i = *impl_;
  // Gives skipEvents the principal it needs. The count is then made by skipping up to the limit,
  // or as far as the source goes without one. This moves the source forward and calls no module.
  i.resetForRun();
  i.skipEvents();
  std::uint64_t const wanted =
      i.maxEvents >= 0 ? static_cast<std::uint64_t>(i.maxEvents) : std::numeric_limits<std::uint64_t>::max();
  SourceLayout layout;
  layout.events = withContext("Counting the events of the source " + describe(i.job.source),
                              [&] { return i.source->skipEvents(wanted, *i.principals.front()); });
  layout.eventsPerLuminosityBlock = i.source->eventsPerLuminosityBlock();
  return layout;
}

std::optional<std::uint64_t> EventProcessor::sourceEventsPerLuminosityBlock() const {
  return impl_->source->eventsPerLuminosityBlock();
}

}  // namespace edm
