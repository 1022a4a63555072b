// Writes a table-heavy job shaped like an analysis file (about 1000
// branches: 30 collection tables of 5-40 columns with 0-10 rows, 20
// singletons, 300 trigger bits) through PellixOutputModule on this thread,
// then reads the file's baskets back and compresses the same bytes alone
// with the same setting (the floor); then writes the job uncompressed
// against fwrite of the same file's bytes. Both pairs run a few rounds, the
// sides of each taking turns to go first; CPU time of this thread. Prints
// the median ratios (targets: writer / floor <= 1.10 at ZLIB 9, uncompressed
// writer / fwrite <= 1.5),
// the writer's cost per branch and event outside compression, the same
// uncompressed outside the kernel's writing, the kernel time of both
// uncompressed sides, the file size per event, and for scale the cost of a
// bare loop copying each column into a buffer of its own (what any writer
// that fills branch by branch does at the least).
//
//   bench_writer [events=50000] [algorithm=ZLIB] [level=9] [rounds=3]
#include "plugins/PellixOutputModule.h"

#include "dataformats/interface/FlatTable.h"
#include "fixtures/ProductFixture.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"
#include "framework/interface/TriggerResults.h"

#include "rootio/interface/Compression.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TreeReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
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

FlatTable makeTable(TableShape const& shape, std::mt19937& gen) {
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

// System CPU time of this thread so far: the kernel's share of writing (the
// copy into the page cache), which both sides of the uncompressed pair pay.
double systemSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// Compresses every basket of every tree branch in the file, as stored
// uncompressed, with `setting`; returns the time spent compressing.
double compressionFloor(std::filesystem::path const& path, int setting, std::size_t& baskets) {
  TFile in(path.c_str());
  rootio::TreeReader reader(in, "Events");
  std::vector<std::vector<char>> payloads;
  for (std::string const& name : reader.branchNames()) {
    TBranch& b = reader.branch(name);
    for (Int_t i = 0; i < b.GetWriteBasket(); ++i) {
      const rootio::RawRecord record = in.ReadRecord(b.GetBasketSeek(i), b.GetBasketBytes(i));
      payloads.emplace_back(record.data().begin(), record.data().end());
    }
  }
  baskets = payloads.size();
  std::vector<char> out;
  auto const start = Clock::now();
  for (auto const& p : payloads) {
    out.clear();
    rootio::compressInto(setting, p, out);
  }
  return seconds(Clock::now() - start);
}

// The job's products, declared once; events are put from the templates.
struct Job {
  Job() : fx({"BENCH"}) {
    for (TableShape const& s : tableShapes()) tables.push_back(fx.declare<FlatTable>(edm::InEvent, s.name + "Table"));
    trigger = fx.declare<edm::TriggerResults>(edm::InEvent, "TriggerResults");
    std::vector<std::string> paths;
    for (int i = 0; i < kTriggerBits; ++i) paths.push_back("HLT_Path" + std::to_string(i) + "_v3");
    std::mt19937 gen(5);
    for (int t = 0; t < kTemplates; ++t) {
      EventTemplate e;
      for (TableShape const& s : tableShapes()) e.tables.push_back(makeTable(s, gen));
      edm::HLTGlobalStatus status(paths.size());
      for (std::size_t i = 0; i < paths.size(); ++i)
        status.set(i, edm::HLTPathStatus(gen() % 8 == 0 ? edm::hlt::Pass : edm::hlt::Fail));
      e.trigger = edm::TriggerResults(status, paths);
      templates.push_back(std::move(e));
    }
  }

  // Writes `events` events into `file`; returns the module's CPU time, and
  // the system time of the whole write in `system` (all of it the module's).
  double write(std::filesystem::path const& file, long events, std::string const& algorithm, int level,
               double* system = nullptr) {
    double const systemStart = systemSeconds();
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
      unsigned const block = static_cast<unsigned>(i / 1000) + 1;
      principal.clear();
      principal.setID(edm::EventID(1, block, static_cast<unsigned long long>(i + 1)));
      EventTemplate const& t = templates[static_cast<std::size_t>(i) % templates.size()];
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
    if (system) *system = systemSeconds() - systemStart;
    return seconds(writing);
  }

  pellix::test::ProductFixture fx;
  std::vector<pellix::test::DeclaredProduct> tables;
  pellix::test::DeclaredProduct trigger;
  std::vector<EventTemplate> templates;
};

// The least any writer that fills branch by branch does, on the same
// events: every column of every table goes, byte-swapped, to the end of a
// buffer of its own, with the entry's start noted; a full buffer is emptied,
// not written. Returns CPU seconds; `columns` gets the columns per event.
double bareFill(std::vector<EventTemplate> const& templates, long events, std::size_t& columns) {
  struct Buffer {
    std::vector<char> bytes = std::vector<char>(32000);
    std::vector<std::int32_t> starts = std::vector<std::int32_t>(8000);
    std::size_t size = 0, entries = 0;
  };
  columns = 0;
  for (FlatTable const& table : templates.front().tables) columns += table.columnCount();
  std::vector<Buffer> buffers(columns);
  auto const start = Clock::now();
  for (long i = 0; i < events; ++i) {
    EventTemplate const& t = templates[static_cast<std::size_t>(i) % templates.size()];
    Buffer* buffer = buffers.data();
    for (FlatTable const& table : t.tables) {
      for (std::uint32_t c = 0; c < table.columnCount(); ++c, ++buffer) {
        auto append = [&](auto values) {
          std::size_t const bytes = values.size_bytes();
          if (buffer->size + bytes > buffer->bytes.size() || buffer->entries == buffer->starts.size())
            buffer->size = buffer->entries = 0;
          buffer->starts[buffer->entries++] = static_cast<std::int32_t>(buffer->size);
          rootio::copyByteSwapped(buffer->bytes.data() + buffer->size, values.data(), values.size(),
                                  sizeof(typename decltype(values)::value_type));
          buffer->size += bytes;
        };
        switch (table.column(c).type) {
          case FlatTable::ColumnType::Float32: append(table.columnValues<float>(c)); break;
          case FlatTable::ColumnType::Int32: append(table.columnValues<std::int32_t>(c)); break;
          default: append(table.columnValues<std::uint8_t>(c));
        }
      }
    }
  }
  return seconds(Clock::now() - start);
}

std::vector<char> readFile(std::filesystem::path const& file) {
  std::vector<char> bytes(std::filesystem::file_size(file));
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
    throw std::runtime_error("cannot read back " + file.string());
  std::fclose(in);
  return bytes;
}

// CPU time of fwrite-ing `bytes` into `copy` in pieces of a basket's size,
// closing included; its system part in `system`.
double fwriteFloor(std::vector<char> const& bytes, std::filesystem::path const& copy, double& system) {
  constexpr std::size_t kPiece = 32000;
  double const systemStart = systemSeconds();
  auto const start = Clock::now();
  std::FILE* out = std::fopen(copy.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + copy.string());
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    std::fwrite(bytes.data() + at, 1, std::min(kPiece, bytes.size() - at), out);
  std::fclose(out);
  auto const elapsed = Clock::now() - start;
  system = systemSeconds() - systemStart;
  return seconds(elapsed);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long const events = argc > 1 ? std::atol(argv[1]) : 50000;
  const std::string algorithm = argc > 2 ? argv[2] : "ZLIB";
  int const level = argc > 3 ? std::atoi(argv[3]) : 9;
  int const rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  auto const tmp = std::filesystem::temp_directory_path();
  auto const file = tmp / ("pellix-bench-writer-" + std::to_string(::getpid()) + ".root");
  auto const rawFile = tmp / ("pellix-bench-writer-" + std::to_string(::getpid()) + "-uncompressed.root");
  auto const copy = tmp / ("pellix-bench-writer-" + std::to_string(::getpid()) + ".copy");

  Job job;
  std::vector<double> compressedRatios, rawRatios, perBranch, rawUserPerBranch, systemRatios, bareUserPerColumn;
  std::size_t baskets = 0, branches = 0;
  std::uintmax_t size = 0;
  std::vector<char> uncompressed;  // the bytes fwrite writes: the first uncompressed file's
  std::printf("writer benchmark: %ld events, %s level %d, %d rounds (CPU seconds)\n", events, algorithm.c_str(), level,
              rounds);
  // Each pair alternates which side goes first from round to round, so that
  // neither always finds the caches (and the page cache) as the other left
  // them; a side going first uses what the other made in an earlier round.
  for (int round = 1; round <= rounds; ++round) {
    bool const writerFirst = round % 2 == 1;
    double writer = 0, floor = 0;
    auto writeCompressed = [&] {
      writer = job.write(file, events, algorithm, level);
      size = std::filesystem::file_size(file);
      TFile in(file.c_str());
      branches = rootio::TreeReader(in, "Events").branchNames().size();
    };
    auto compressAlone = [&] {
      int setting = 0;
      {
        TFile in(file.c_str());
        setting = in.GetCompressionSettings();
      }
      floor = compressionFloor(file, setting, baskets);
    };
    if (writerFirst) {
      writeCompressed();
      compressAlone();
    } else {
      compressAlone();
      writeCompressed();
    }
    double rawSystem = 0, writtenSystem = 0, raw = 0, written = 0;
    auto writeUncompressed = [&] {
      raw = job.write(rawFile, events, algorithm, 0, &rawSystem);
      if (uncompressed.empty()) uncompressed = readFile(rawFile);
    };
    if (writerFirst) {
      writeUncompressed();
      written = fwriteFloor(uncompressed, copy, writtenSystem);
    } else {
      written = fwriteFloor(uncompressed, copy, writtenSystem);
      writeUncompressed();
    }
    std::size_t columns = 0;
    bareUserPerColumn.push_back(bareFill(job.templates, events, columns) / static_cast<double>(events) /
                                static_cast<double>(columns) * 1e9);
    std::printf(
        "  round %d: writer %.3f  floor %.3f  | uncompressed writer %.3f (system %.3f)  fwrite %.3f (system %.3f)\n",
        round, writer, floor, raw, rawSystem, written, writtenSystem);
    std::fflush(stdout);
    compressedRatios.push_back(writer / floor);
    rawRatios.push_back(raw / written);
    rawUserPerBranch.push_back((raw - rawSystem) / static_cast<double>(events) / static_cast<double>(branches) * 1e9);
    systemRatios.push_back(rawSystem / writtenSystem);
    perBranch.push_back((writer - floor) / static_cast<double>(events) / static_cast<double>(branches) * 1e9);
  }
  std::printf("  %zu branches in Events, %zu baskets\n", branches, baskets);
  std::printf("  ratio writer / floor           %.3f  (target <= 1.10)\n", median(compressedRatios));
  std::printf("  ratio uncompressed / fwrite    %.3f  (target <= 1.5)\n", median(rawRatios));
  std::printf("  outside compression           %.0f ns per branch and event\n", median(perBranch));
  std::printf("  uncompressed, outside kernel  %.0f ns per branch and event\n", median(rawUserPerBranch));
  std::printf("  uncompressed kernel / fwrite  %.3f  (system time)\n", median(systemRatios));
  std::printf("  bare copy of each column      %.0f ns per column and event\n", median(bareUserPerColumn));
  std::printf("  file size per event           %.1f bytes\n", static_cast<double>(size) / static_cast<double>(events));
  for (auto const& path : {file, rawFile, copy}) std::filesystem::remove(path);
  return 0;
}
