// Scaling out on one machine: the main job as one pellix-run process against
// pellix-submit --engine local with its events in chunks, a bounded number
// at once, merge included. Wall times, as the point is using more cores;
// each the best of `repeats` runs. Then the merge alone (pellix-merge of the
// kept chunk files, with and without --no-verify, the check of every basket
// copied as stored) against reading those files and writing as many bytes,
// and the largest resident memory of a chunk and of the merge. CPU times
// show what chunking costs on top, whatever else the machine runs.
//
//   bench_submit [events=20000] [chunks=4] [parallel=2] [repeats=1]
//
// Target: speed-up >= 1.8 for 4 chunks on 2 cores.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Of the process and every descendant it waited for.
struct Measured {
  double seconds = std::numeric_limits<double>::infinity();
  double cpuSeconds = 0;
  double maxResidentMB = 0;
};

double seconds(timeval const& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Runs a program in `dir` with its output into `log`; throws if it fails.
Measured run(std::vector<std::string> argv, fs::path const& dir, fs::path const& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  auto const start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int const spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.maxResidentMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed; see " + log.string());
  return m;
}

// `fresh` undoes what a run left that would change the next one.
Measured bestOf(
    int repeats, std::vector<std::string> const& argv, fs::path const& dir, fs::path const& log,
    std::function<void()> const& fresh = [] {}) {
  Measured best;
  for (int i = 0; i < repeats; ++i) {
    fresh();
    const Measured m = run(argv, dir, log);
    if (m.seconds < best.seconds) best = m;
  }
  return best;
}

// Reads every input and writes as many bytes into `out`, as a merge must at
// least do; returns the seconds taken.
double readAndWrite(std::vector<fs::path> const& inputs, fs::path const& out) {
  std::vector<char> buffer(1 << 20);
  auto const start = std::chrono::steady_clock::now();
  std::ofstream sink(out, std::ios::binary);
  for (auto const& in : inputs) {
    std::ifstream source(in, std::ios::binary);
    while (source.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || source.gcount() > 0)
      sink.write(buffer.data(), source.gcount());
  }
  sink.close();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long argument(int argc, char** argv, int i, long fallback) {
  return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
}

fs::path ownFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

int main(int argc, char** argv) {
  long const events = argument(argc, argv, 1, 20000);
  long const chunks = argument(argc, argv, 2, 4);
  long const parallel = argument(argc, argv, 3, 2);
  int const repeats = static_cast<int>(argument(argc, argv, 4, 1));
  const fs::path bin = ownFolder();
  const fs::path dir = fs::temp_directory_path() / ("pellix-bench-submit-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The main job with a source of `events` events (its own has fewer).
  const std::string job = (fs::path(PELLIX_SOURCE_DIR) / "examples" / "many_events_job.py").string();
  const std::string sourceEvents = std::to_string(events);
  try {
    const Measured one = bestOf(repeats,
                                {(bin / "pellix-run").string(), "--no-progress", job, "-n", std::to_string(events),
                                 "-j", "1", "-o", "one.root", "--", sourceEvents},
                                dir, dir / "one.log");
    const Measured chunked =
        bestOf(repeats,
               {(bin / "pellix-submit").string(), job, "--events", std::to_string(events), "--chunks",
                std::to_string(chunks), "--engine", "local", "--parallel", std::to_string(parallel), "-o",
                "merged.root", "--keep-chunks", "--work-dir", "work", "--", sourceEvents},
               dir, dir / "submit.log", [&] {
                 fs::remove_all(dir / "work");
                 fs::remove(dir / "merged.root");
               });
    // The kept chunk files feed the merge alone.
    std::vector<std::string> merge = {(bin / "pellix-merge").string(), "remerged.root"};
    std::vector<fs::path> inputs;
    double inputBytes = 0;
    for (auto const& entry : fs::directory_iterator(dir / "work"))
      if (entry.path().extension() == ".root") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    for (auto const& in : inputs) {
      merge.push_back(in.string());
      inputBytes += static_cast<double>(fs::file_size(in));
    }
    const Measured merged = bestOf(repeats, merge, dir, dir / "merge.log");
    std::vector<std::string> trusting = merge;
    trusting.insert(trusting.begin() + 1, "--no-verify");
    const Measured unverified = bestOf(repeats, trusting, dir, dir / "merge-no-verify.log");
    double copy = std::numeric_limits<double>::infinity();
    for (int i = 0; i < std::max(repeats, 3); ++i) copy = std::min(copy, readAndWrite(inputs, dir / "copy.bin"));
    // The chunks' own memory: one chunk alone.
    const Measured chunk = run({(bin / "pellix-run").string(), "--no-progress", job, "--skip-events", "0", "-n",
                                std::to_string(events / chunks), "-j", "1", "-o", "chunk.root", "--", sourceEvents},
                               dir, dir / "chunk.log");

    double const mb = inputBytes / 1e6;
    std::printf("main job, %ld events (%u cores here)\n", events, std::thread::hardware_concurrency());
    std::printf("  one process:            %7.2f s  %7.0f events/s  CPU %6.2f s  max RSS %5.0f MB\n", one.seconds,
                events / one.seconds, one.cpuSeconds, one.maxResidentMB);
    std::printf(
        "  local engine, %ld chunks, %ld at once, merge included:\n"
        "                          %7.2f s  %7.0f events/s  CPU %6.2f s\n"
        "  speed-up %.2f (target >= 1.8); CPU spent %.2f times one process's\n",
        chunks, parallel, chunked.seconds, events / chunked.seconds, chunked.cpuSeconds, one.seconds / chunked.seconds,
        chunked.cpuSeconds / one.cpuSeconds);
    std::printf("  one chunk (%ld events):  %7.2f s  max RSS %5.0f MB\n", events / chunks, chunk.seconds,
                chunk.maxResidentMB);
    std::printf("merge of %zu chunk files, %.1f MB (%.0f bytes/event)\n", inputs.size(), mb, inputBytes / events);
    std::printf("  pellix-merge:           %7.3f s  %7.1f MB/s  CPU %6.3f s  max RSS %5.0f MB\n", merged.seconds,
                mb / merged.seconds, merged.cpuSeconds, merged.maxResidentMB);
    std::printf(
        "  --no-verify:            %7.3f s  %7.1f MB/s  CPU %6.3f s  (checking every basket: %.2f times "
        "the time, %.2f times the CPU)\n",
        unverified.seconds, mb / unverified.seconds, unverified.cpuSeconds, merged.seconds / unverified.seconds,
        merged.cpuSeconds / unverified.cpuSeconds);
    std::printf("  reading + writing:      %7.3f s  %7.1f MB/s  (merge at %.0f%% of it)\n", copy, mb / copy,
                100.0 * copy / merged.seconds);
  } catch (std::exception const& e) {
    std::fprintf(stderr, "bench_submit: %s (files kept in %s)\n", e.what(), dir.c_str());
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
