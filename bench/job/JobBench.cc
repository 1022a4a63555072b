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
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <fcntl.h>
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

struct Setting {
  std::string algorithm;
  int level;
  std::optional<int> checkpointEvents = std::nullopt;  // most events per cluster; none: the module's default
  std::string name() const { return algorithm + " " + std::to_string(level); }
};

struct Run {
  double wall = 0;        // seconds
  double cpu = 0;         // seconds, user + system
  double outputTime = 0;  // the output module's seconds, from the job summary
  std::uintmax_t bytes = 0;
  double signalToExit = 0;  // seconds, when the job was sent a SIGTERM
};

// A job file that imports the main job and sets its events and compression.
fs::path writeJob(fs::path const& dir, long events, Setting const& s) {
  const fs::path job = dir / "bench_job.py";
  std::ofstream out(job);
  out << "import sys\n"
      << "sys.path.insert(0, \"" << (fs::path(PELLIX_SOURCE_DIR) / "examples").string() << "\")\n"
      << "import pellix.config as px\n"
      << "from full_job import process\n"
      << "process.source.numberOfEvents = " << events << "\n"
      << "process.out.compressionAlgorithm = px.untracked.string(\"" << s.algorithm << "\")\n"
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

// With `signalAfter`, the job gets a SIGTERM that many seconds after its start.
Run runJob(fs::path const& dir, long events, Setting const& s, int threads,
           std::optional<double> signalAfter = std::nullopt) {
  const fs::path job = writeJob(dir, events, s);
  const fs::path log = dir / "job.log";
  const std::string runner = (fs::path(PELLIX_BINARY_DIR) / "bin" / "pellix-run").string();
  const std::string jobArg = job.string(), j = std::to_string(threads);
  std::vector<char const*> argv{runner.c_str(), "--no-progress", jobArg.c_str(), "-j", j.c_str(), nullptr};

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
  if ((mode != "table" && mode != "threads" && mode != "lzma" && mode != "checkpoints") || events <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_job table|threads|lzma|checkpoints [events=20000] [rounds=3|signals=4]\n");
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
