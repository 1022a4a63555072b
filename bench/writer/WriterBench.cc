// Writes a table-heavy job shaped like an analysis file (about 1000
// branches: 30 collection tables of 5-40 columns with 0-10 rows, 20
// singletons, 300 trigger bits) through PellixOutputModule, then reads the
// file's baskets back and compresses the same bytes alone with the same
// setting. Prints events/s, the writer-to-compression ratio (target <= 1.25
// at ZLIB level 9) and the file size per event.
//
//   bench_writer [events=50000] [algorithm=ZLIB] [level=9]
#include "plugins/PellixOutputModule.h"

#include "dataformats/interface/FlatTable.h"
#include "fixtures/ProductFixture.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"
#include "framework/interface/TriggerResults.h"

#include "Compression.h"
#include "TBranch.h"
#include "TFile.h"
#include "TreeReader.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
// Thread CPU time: the machine may be shared, and both sides run on this
// thread, so CPU time compares them fairly where wall time would not.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec));
  }
};
using pellix::FlatTable;

constexpr int kCollections = 30;
constexpr int kSingletons = 20;
constexpr int kTriggerBits = 300;
constexpr int kTemplates = 64;  // distinct events, reused in turn

struct TableShape {
  std::string name;
  int columns;
  bool singleton;
};

std::vector<TableShape> tableShapes() {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> columns(5, 40);
  std::vector<TableShape> shapes;
  for (int i = 0; i < kCollections; ++i) shapes.push_back({"Coll" + std::to_string(i), columns(gen), false});
  for (int i = 0; i < kSingletons; ++i) shapes.push_back({"Single" + std::to_string(i), 3, true});
  return shapes;
}

FlatTable makeTable(const TableShape& shape, std::mt19937& gen) {
  std::uniform_int_distribution<std::uint32_t> rows(0, 10);
  std::normal_distribution<float> value(30.f, 15.f);
  const std::uint32_t n = shape.singleton ? 1 : rows(gen);
  FlatTable t(n, shape.name, shape.singleton, false);
  for (int c = 0; c < shape.columns; ++c) {
    const std::string name = std::string("v").append(std::to_string(c));
    switch (c % 4) {
      case 0:
      case 1: {  // floats, half of them with reduced precision as producers store them
        std::vector<float> v(n);
        for (float& x : v) x = value(gen);
        t.addColumn<float>(name, v, "a float", FlatTable::ColumnType::Float32, c % 4 == 0 ? 10 : -1);
        break;
      }
      case 2: {
        std::vector<std::int32_t> v(n);
        for (auto& x : v) x = static_cast<std::int32_t>(gen() % 50);
        t.addColumn<std::int32_t>(name, v, "an int");
        break;
      }
      default: {
        std::vector<std::uint8_t> v(n);
        for (auto& x : v) x = static_cast<std::uint8_t>(gen() % 2);
        t.addColumn<std::uint8_t>(name, v, "a flag", FlatTable::ColumnType::Bool);
      }
    }
  }
  return t;
}

struct EventTemplate {
  std::vector<FlatTable> tables;
  edm::TriggerResults trigger;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Compresses every basket of every tree branch in the file, as stored
// uncompressed, with `setting`; returns the time spent compressing.
double compressionFloor(const std::filesystem::path& path, int setting, std::size_t& baskets) {
  TFile in(path.c_str());
  rootio::TreeReader reader(in, "Events");
  std::vector<std::vector<char>> payloads;
  for (const std::string& name : reader.branchNames()) {
    TBranch& b = reader.branch(name);
    for (Int_t i = 0; i < b.GetWriteBasket(); ++i) {
      const rootio::RawRecord record = in.ReadRecord(b.GetBasketSeek(i), b.GetBasketBytes(i));
      payloads.emplace_back(record.data().begin(), record.data().end());
    }
  }
  baskets = payloads.size();
  std::vector<char> out;
  const auto start = Clock::now();
  for (const auto& p : payloads) {
    out.clear();
    rootio::compressInto(setting, p, out);
  }
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long events = argc > 1 ? std::atol(argv[1]) : 50000;
  const std::string algorithm = argc > 2 ? argv[2] : "ZLIB";
  const int level = argc > 3 ? std::atoi(argv[3]) : 9;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "pellix-bench-writer.root";

  const std::vector<TableShape> shapes = tableShapes();
  pellix::test::ProductFixture fx({"BENCH"});
  std::vector<pellix::test::DeclaredProduct> tables;
  for (const TableShape& s : shapes) tables.push_back(fx.declare<FlatTable>(edm::InEvent, s.name + "Table"));
  const auto trigger = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults");

  std::vector<std::string> paths;
  for (int i = 0; i < kTriggerBits; ++i) paths.push_back("HLT_Path" + std::to_string(i) + "_v3");
  std::mt19937 gen(5);
  std::vector<EventTemplate> templates;
  for (int t = 0; t < kTemplates; ++t) {
    EventTemplate e;
    for (const TableShape& s : shapes) e.tables.push_back(makeTable(s, gen));
    edm::HLTGlobalStatus status(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
      status.set(i, edm::HLTPathStatus(gen() % 8 == 0 ? edm::hlt::Pass : edm::hlt::Fail));
    e.trigger = edm::TriggerResults(status, paths);
    templates.push_back(std::move(e));
  }

  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> install(report);
  edm::ParameterSet pset;
  pset.addUntrackedParameter<std::string>("fileName", file.string());
  pset.addUntrackedParameter<std::string>("compressionAlgorithm", algorithm);
  pset.addUntrackedParameter<int>("compressionLevel", level);
  edm::ConfigurationDescriptions descriptions("module", "PellixOutputModule");
  PellixOutputModule::fillDescriptions(descriptions);
  descriptions.validate(pset, "out");
  PellixOutputModule module(pset);
  module.setModuleDescription(edm::ModuleDescription{"out", "PellixOutputModule", "OutputModule", pset});
  module.selectProducts(fx.registry());

  Clock::duration writing{};
  auto timed = [&](auto&& call) {
    const auto start = Clock::now();
    call();
    writing += Clock::now() - start;
  };
  timed([&] { module.doOpenFile(); });
  edm::EventPrincipal principal(fx.registry(), fx.history());
  edm::LuminosityBlockPrincipal lumi(fx.registry(), fx.history());
  edm::RunPrincipal run(fx.registry(), fx.history());
  for (long i = 0; i < events; ++i) {
    const unsigned block = static_cast<unsigned>(i / 1000) + 1;
    principal.clear();
    principal.setID(edm::EventID(1, block, static_cast<unsigned long long>(i + 1)));
    const EventTemplate& t = templates[static_cast<std::size_t>(i) % templates.size()];
    for (std::size_t k = 0; k < tables.size(); ++k) fx.put(principal, tables[k], t.tables[k]);
    fx.put(principal, trigger, t.trigger);
    timed([&] { module.doWriteEvent(principal); });
    if ((i + 1) % 1000 == 0 || i + 1 == events) {
      lumi.setID(1, block);
      timed([&] { module.doWriteLuminosityBlock(lumi); });
    }
  }
  run.setRun(1);
  timed([&] {
    module.doWriteRun(run);
    module.doCloseFile();
  });

  std::size_t baskets = 0;
  const int setting = ROOT::CompressionSettings(
      algorithm == "LZMA" ? ROOT::RCompressionSetting::EAlgorithm::kLZMA : ROOT::RCompressionSetting::EAlgorithm::kZLIB,
      level);
  const double floor = compressionFloor(file, setting, baskets);
  const double writer = seconds(writing);
  const auto size = std::filesystem::file_size(file);
  TFile in(file.c_str());
  rootio::TreeReader reader(in, "Events");

  std::printf("writer benchmark: %ld events, %zu branches in Events, %zu baskets, %s level %d\n", events,
              reader.branchNames().size(), baskets, algorithm.c_str(), level);
  std::printf("  events/s                      %.0f\n", static_cast<double>(events) / writer);
  std::printf("  writer time (CPU)             %.3f s\n", writer);
  std::printf("  compression alone (floor,CPU) %.3f s\n", floor);
  std::printf("  ratio writer / floor          %.3f  (target <= 1.25)\n", writer / floor);
  std::printf("  file size per event           %.1f bytes\n", static_cast<double>(size) / static_cast<double>(events));
  std::filesystem::remove(file);
  return 0;
}
