// The main job (examples/full_job.py) through pellix-run, as a child process
// whose wall and CPU time (user + system, all threads) are measured; the
// output file is written in a temporary folder.
//
//   bench_job table [events=20000]
//       bytes and microseconds per event for each compression setting of
//       the README's table, on one thread: the output module's own time
//       (which holds all the compression then) and the job's CPU time.
//   bench_job threads [events=20000] [rounds=3]
//       ZLIB 9 on -j 1 against -j 2, alternating, median wall time ratio
//       (target >= 1.8 on an otherwise idle machine; a CPU time well above
//       the wall time of -j 1 shows a loaded machine).
//   bench_job lzma [events=20000] [rounds=3]
//       LZMA 9 against ZLIB 9 on one thread, alternating, median ratio of
//       the output module's time (target <= 3).
//   bench_job checkpoints [events=20000] [signals=4]
//       a checkpoint (cluster) at most every K events (checkpointEvents),
//       K = 1000, 2000, 5000 and no cap (autoFlush's cluster of ~10 MB), at
//       ZLIB 9: bytes, the output module's time and the CPU time to read
//       every Events branch back, each per event and as a ratio to no cap; and the longest time from a
//       SIGTERM to the job's exit at -j 1 and -j 2, over `signals` SIGTERMs
//       spread over the run.
//   bench_job scaling [events=20000] [rounds=3]
//       -j 1, 2, 4, 8 (those below the machine's core count, and 16 where it
//       has more) of the main job and of the LHE job (the shared fixtures'
//       10000 Z events, repeated), each at ZLIB 9 and ZSTD 5, and of the
//       HepMC job (1000 Z events, repeated) at ZLIB 9, taking turns
//       `rounds` times: the median wall time, CPU time and maximum resident
//       memory, as ratios to -j 1 of the same run (speed-up = wall of -j 1 /
//       wall of -j J); also the memory at 4 x events on the most threads, to
//       show that it does not grow with the events. PELLIX_BENCH_PIN=1 pins
//       each job to its first J cores (taskset-like), so that a busy machine's
//       other work spreads less into the figures.
//   bench_job sigterm [events=20000] [signals=4]
//       the longest time from a SIGTERM to the job's exit at -j 1, 2 and 8,
//       ZLIB 9, the default checkpoints.
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

enum class JobKind { Main, Lhe, HepMC };

struct Setting {
  std::string algorithm;
  int level;
  std::optional<int> checkpointEvents = std::nullopt;  // most events per cluster; none: the module's default
  JobKind job = JobKind::Main;
  std::string name() const { return algorithm + " " + std::to_string(level); }
};

// The generator jobs' inputs, and how many events each holds.
struct GeneratorInput {
  char const* example;  // the job under examples/
  char const* fixture;  // under the shared fixtures
  long events;
};
constexpr GeneratorInput kLheInput{"lhe_job", "lhe/madgraph-2.2.1-Z-mlm.lhe.gz", 10000};
constexpr GeneratorInput kHepMCInput{"hepmc_job", "hepmc/pythia-ee-Z-1000ev.hepmc2", 1000};

fs::path fixture(GeneratorInput const& input) {
  char const* env = std::getenv("PELLIX_SHARED_DIR");
  return fs::path(env ? env : PELLIX_SHARED_DIR) / "fixtures" / input.fixture;
}

struct Run {
  double wall = 0;        // seconds
  double cpu = 0;         // seconds, user + system
  double outputTime = 0;  // the output module's seconds, from the job summary
  std::uintmax_t bytes = 0;
  double signalToExit = 0;  // seconds, when the job was sent a SIGTERM
  double maxRssMB = 0;      // the process's largest resident set
};

// A job file that imports the main job (or a generator job, its input the
// fixture as many times as it takes) and sets its events and compression.
fs::path writeJob(fs::path const& dir, long events, Setting const& s) {
  const fs::path job = dir / "bench_job.py";
  std::ofstream out(job);
  out << "import sys\n"
      << "sys.path.insert(0, \"" << (fs::path(PELLIX_SOURCE_DIR) / "examples").string() << "\")\n";
  if (s.job != JobKind::Main) {
    GeneratorInput const& input = s.job == JobKind::Lhe ? kLheInput : kHepMCInput;
    std::string const file = fixture(input).string();
    out << "sys.argv = [sys.argv[0], \"" << file << "\", \"out.root\"]\n"
        << "import pellix.config as px\n"
        << "from " << input.example << " import process\n"
        << "process.source.fileNames = px.untracked.vstring(*([\"" << file << "\"] * "
        << (events + input.events - 1) / input.events << "))\n";
  } else {
    out << "import pellix.config as px\n"
        << "from full_job import process\n"
        << "process.source.numberOfEvents = " << events << "\n";
  }
  out << "process.out.compressionAlgorithm = px.untracked.string(\"" << s.algorithm << "\")\n"
      << "process.out.compressionLevel = px.untracked.int32(" << s.level << ")\n";
  if (s.checkpointEvents) out << "process.out.checkpointEvents = px.untracked.int32(" << *s.checkpointEvents << ")\n";
  return job;
}

// The output module's total seconds in pellix-run's summary ("out  PellixOutputModule  calls  total  per call").
double outputSeconds(std::string const& summary) {
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string label, type;
    double calls = 0, total = 0;
    if (words >> label >> type >> calls >> total && type == "PellixOutputModule") return total;
  }
  throw std::runtime_error("no output module in the job summary:\n" + summary);
}

// Cores the jobs started from now on may run on: the first `cores` of this
// process's, or all of them. Children inherit it.
class Pinning {
public:
  Pinning() { sched_getaffinity(0, sizeof all_, &all_); }
  unsigned available() const { return static_cast<unsigned>(CPU_COUNT(&all_)); }
  void pin(unsigned cores) const {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(cores); ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    sched_setaffinity(0, sizeof some, &some);
  }
  void release() const { sched_setaffinity(0, sizeof all_, &all_); }

private:
  cpu_set_t all_{};
};

// With `signalAfter`, the job gets a SIGTERM that many seconds after its start.
Run runJob(fs::path const& dir, long events, Setting const& s, int threads,
           std::optional<double> signalAfter = std::nullopt) {
  const fs::path job = writeJob(dir, events, s);
  const fs::path log = dir / "job.log";
  const std::string runner = (fs::path(PELLIX_BINARY_DIR) / "bin" / "pellix-run").string();
  const std::string jobArg = job.string(), j = std::to_string(threads);
  const std::string n = std::to_string(events);
  std::vector<char const*> argv{runner.c_str(), "--no-progress", jobArg.c_str(), "-j", j.c_str(),
                                "-n",           n.c_str(),       nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  auto const start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int const rc = posix_spawn(&pid, runner.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + runner);
  Run r;
  std::chrono::steady_clock::time_point signalled;
  if (signalAfter) {
    std::this_thread::sleep_for(std::chrono::duration<double>(*signalAfter));
    signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (signalAfter) r.signalToExit = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](timeval const& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  r.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  r.maxRssMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::ifstream in(log);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int const expected = signalAfter ? 128 + SIGTERM : 0;
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != expected))
    throw std::runtime_error(s.name() + " failed:\n" + text);
  r.outputTime = outputSeconds(text);
  r.bytes = fs::file_size(dir / "out.root");
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double perEvent(double seconds, long events) { return seconds / static_cast<double>(events) * 1e6; }

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// CPU seconds to read every entry of every Events branch, basket by basket.
double readSeconds(fs::path const& file) {
  TFile in(file.c_str(), "READ");
  rootio::TreeReader events(in, "Events");
  double const begin = threadCpuSeconds();
  for (std::string const& name : events.branchNames()) {
    rootio::BranchCursor cursor(in, events.branch(name));
    for (Long64_t entry = 0; entry < events.entries();) {
      auto const [basket, index] = cursor.locate(entry);
      entry += basket.entries() - index;
    }
  }
  return threadCpuSeconds() - begin;
}

// The longest time from a SIGTERM to the exit, over `signals` of them spread
// over a run that takes `wall` seconds.
double worstSignalToExit(fs::path const& dir, long events, Setting const& s, int threads, double wall, int signals) {
  double worst = 0;
  for (int i = 1; i <= signals; ++i) {
    double const at = wall * i / (signals + 1);
    worst = std::max(worst, runJob(dir, events, s, threads, at).signalToExit);
  }
  return worst;
}

void checkpoints(fs::path const& dir, long events, int signals) {
  struct Row {
    std::string name;
    Run run;
    double read = 0;
    double worstSigterm[2] = {};
  };
  std::vector<Row> rows;
  for (std::optional<int> const k :
       {std::optional<int>(1000), std::optional<int>(2000), std::optional<int>(5000), std::optional<int>(0)}) {
    Setting const s{"ZLIB", 9, k};
    Row row{*k ? std::to_string(*k) + " events" : "no cap (a cluster of ~10 MB)", runJob(dir, events, s, 1), 0, {}};
    row.read = readSeconds(dir / "out.root");
    for (int threads : {1, 2}) {
      double const wall = threads == 1 ? row.run.wall : runJob(dir, events, s, 2).wall;
      row.worstSigterm[threads - 1] = worstSignalToExit(dir, events, s, threads, wall, signals);
    }
    std::fprintf(stderr, "bench_job: %s done\n", row.name.c_str());
    rows.push_back(row);
  }
  Row const& base = rows.back();
  auto bytes = [&](Row const& r) { return static_cast<double>(r.run.bytes) / static_cast<double>(events); };
  std::printf("main job, %ld events, ZLIB 9; writing on one thread; %d SIGTERMs per thread count\n\n", events, signals);
  std::printf(
      "| checkpoint every | bytes/event | output module µs/event | read µs/event | "
      "worst SIGTERM to exit -j 1 | -j 2 |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (Row const& r : rows)
    std::printf("| %s | %.0f (%.3f) | %.0f (%.2f) | %.1f (%.2f) | %.1f s | %.1f s |\n", r.name.c_str(), bytes(r),
                bytes(r) / bytes(base), perEvent(r.run.outputTime, events), r.run.outputTime / base.run.outputTime,
                perEvent(r.read, events), r.read / base.read, r.worstSigterm[0], r.worstSigterm[1]);
  std::printf("\n(ratios to no cap in parentheses)\n");
}

// The thread counts worth measuring here: 1, 2, 4, 8 below the core count, and
// twice the largest, to show what oversubscription costs.
std::vector<int> threadCounts(unsigned cores) {
  std::vector<int> counts;
  for (int j : {1, 2, 4, 8})
    if (j == 1 || static_cast<unsigned>(j) < cores) counts.push_back(j);
  counts.push_back(2 * counts.back());
  return counts;
}

void scaling(fs::path const& dir, long events, int rounds) {
  Pinning const pinning;
  bool const pin = std::getenv("PELLIX_BENCH_PIN") != nullptr && std::string(std::getenv("PELLIX_BENCH_PIN")) == "1";
  std::vector<int> const counts = threadCounts(pinning.available());
  struct Case {
    char const* job;
    Setting setting;
  };
  const Case cases[] = {{"main", {"ZLIB", 9}},
                        {"main", {"ZSTD", 5}},
                        {"LHE", {"ZLIB", 9, std::nullopt, JobKind::Lhe}},
                        {"LHE", {"ZSTD", 5, std::nullopt, JobKind::Lhe}},
                        {"HepMC", {"ZLIB", 9, std::nullopt, JobKind::HepMC}}};
  std::printf("%ld events, %u cores here, median of %d rounds%s; ratios to -j 1 of this run\n\n", events,
              pinning.available(), rounds, pin ? ", each job pinned to its first J cores" : "");
  std::printf(
      "| job | setting | J | wall s | speed-up | speed-up / J | CPU s | CPU / CPU of -j 1 | RSS MB | RSS / -j 1 |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (Case const& c : cases) {
    std::vector<std::vector<Run>> runs(counts.size());
    for (int round = 0; round < rounds; ++round)
      for (std::size_t i = 0; i < counts.size(); ++i) {
        if (pin) pinning.pin(static_cast<unsigned>(counts[i]));
        runs[i].push_back(runJob(dir, events, c.setting, counts[i]));
        pinning.release();
      }
    auto med = [&](std::size_t i, auto field) {
      std::vector<double> v;
      for (Run const& r : runs[i]) v.push_back(field(r));
      return median(v);
    };
    auto wall = [](Run const& r) { return r.wall; };
    auto cpu = [](Run const& r) { return r.cpu; };
    auto rss = [](Run const& r) { return r.maxRssMB; };
    for (std::size_t i = 0; i < counts.size(); ++i) {
      double const speedUp = med(0, wall) / med(i, wall);
      std::printf("| %s | %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.2f |\n", c.job,
                  c.setting.name().c_str(), counts[i], med(i, wall), speedUp, speedUp / counts[i], med(i, cpu),
                  med(i, cpu) / med(0, cpu), med(i, rss), med(i, rss) / med(0, rss));
    }
    std::fflush(stdout);
  }
  int const most = counts.back();
  std::printf("\nmemory against events, main job, ZLIB 9, -j %d: ", most);
  Run const small = runJob(dir, events, {"ZLIB", 9}, most), large = runJob(dir, 4 * events, {"ZLIB", 9}, most);
  std::printf("%ld events %.0f MB, %ld events %.0f MB (ratio %.2f, target <= 1.3)\n", events, small.maxRssMB,
              4 * events, large.maxRssMB, large.maxRssMB / small.maxRssMB);
}

void sigterm(fs::path const& dir, long events, int signals) {
  Setting const zlib9{"ZLIB", 9};
  std::printf("main job, %ld events, ZLIB 9, default checkpoints; the worst of %d SIGTERMs spread over each run\n\n",
              events, signals);
  std::printf("| J | wall s | worst SIGTERM to exit |\n|---:|---:|---:|\n");
  for (int threads : {1, 2, 8}) {
    double const wall = runJob(dir, events, zlib9, threads).wall;
    std::printf("| %d | %.1f | %.1f s |\n", threads, wall,
                worstSignalToExit(dir, events, zlib9, threads, wall, signals));
    std::fflush(stdout);
  }
}

void table(fs::path const& dir, long events) {
  const std::vector<Setting> settings{{"ZLIB", 1}, {"ZLIB", 4}, {"ZLIB", 9}, {"LZMA", 4},
                                      {"LZMA", 9}, {"ZSTD", 1}, {"ZSTD", 5}, {"LZ4", 4}};
  std::printf("main job, %ld events, one thread\n\n", events);
  std::printf("| setting | bytes/event | output module µs/event | job CPU µs/event |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (Setting const& s : settings) {
    const Run r = runJob(dir, events, s, 1);
    std::printf("| %s | %.0f | %.0f | %.0f |\n", s.name().c_str(),
                static_cast<double>(r.bytes) / static_cast<double>(events), perEvent(r.outputTime, events),
                perEvent(r.cpu, events));
    std::fflush(stdout);
  }
}

// Runs `a` and `b` in turn `rounds` times and prints both and the median ratio of `measure`.
template <class RunA, class RunB, class Measure>
void compare(char const* what, char const* nameA, char const* nameB, int rounds, long events, RunA runA, RunB runB,
             Measure measure, char const* target) {
  std::vector<double> ratios;
  std::printf("%s, %ld events\n", what, events);
  for (int i = 0; i < rounds; ++i) {
    const Run a = runA(), b = runB();
    std::printf(
        "  round %d: %-7s wall %6.2f s  CPU %6.2f s  output %6.2f s | %-7s wall %6.2f s  CPU %6.2f s  output %6.2f s\n",
        i + 1, nameA, a.wall, a.cpu, a.outputTime, nameB, b.wall, b.cpu, b.outputTime);
    std::fflush(stdout);
    ratios.push_back(measure(a) / measure(b));
  }
  std::printf("  median ratio %s / %s: %.2f  (%s)\n", nameA, nameB, median(ratios), target);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  long const events = argc > 2 ? std::atol(argv[2]) : 20000;
  int const rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if ((mode != "table" && mode != "threads" && mode != "lzma" && mode != "checkpoints" && mode != "scaling" &&
       mode != "sigterm") ||
      events <= 0 || rounds <= 0) {
    std::fprintf(stderr,
                 "usage: bench_job table|threads|lzma|checkpoints|scaling|sigterm [events=20000] "
                 "[rounds=3|signals=4]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("pellix-bench-job-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    const Setting zlib9{"ZLIB", 9}, lzma9{"LZMA", 9};
    if (mode == "table") {
      table(dir, events);
    } else if (mode == "checkpoints") {
      checkpoints(dir, events, argc > 3 ? rounds : 4);
    } else if (mode == "scaling") {
      scaling(dir, events, rounds);
    } else if (mode == "sigterm") {
      sigterm(dir, events, argc > 3 ? rounds : 4);
    } else if (mode == "threads") {
      compare(
          "ZLIB 9, wall time of -j 1 over -j 2", "-j 1", "-j 2", rounds, events,
          [&] { return runJob(dir, events, zlib9, 1); }, [&] { return runJob(dir, events, zlib9, 2); },
          [](Run const& r) { return r.wall; }, "target >= 1.8");
    } else {
      compare(
          "one thread, output module time of LZMA 9 over ZLIB 9", "LZMA 9", "ZLIB 9", rounds, events,
          [&] { return runJob(dir, events, lzma9, 1); }, [&] { return runJob(dir, events, zlib9, 1); },
          [](Run const& r) { return r.outputTime; }, "target <= 3");
    }
  } catch (std::exception const& e) {
    std::fprintf(stderr, "bench_job: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
