// The LHE job (examples/lhe_job.py: LHESource -> LHETablesProducer ->
// PellixOutputModule) over a generated Les Houches file of Z + jets events.
// Each step's cost comes from running the job cut short: the source alone,
// then with the producer, then whole; the writer's cost is what the whole job
// adds to the job without it. Times are the process's CPU time, as the machine may be shared, each the best of
// `repeats` runs on one thread; the file reader alone is timed as a
// cross-check. Prints events/s and parsing versus writing (target: parsing <=
// writing).
//
//   bench_lhe [events=100000] [repeats=2]
#include "benchutil/CpuTime.h"
#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"
#include "physics/interface/LHEReader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::bench::cpuSeconds;

// Best CPU time of `repeats` calls.
double bestOf(int repeats, std::function<void()> const& call) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < repeats; ++i) {
    double const start = cpuSeconds();
    call();
    best = std::min(best, cpuSeconds() - start);
  }
  return best;
}

// Runs a job on one thread; it must read every event of the file.
edm::ProcessSummary runJob(edm::JobDescription const& job, long events) {
  edm::ProcessOptions options;
  options.threads = 1;
  edm::EventProcessor processor(job, options);
  edm::ProcessSummary summary = processor.run();
  if (static_cast<long>(summary.eventsRead) != events)
    throw std::runtime_error("read " + std::to_string(summary.eventsRead) + " events, expected " +
                             std::to_string(events));
  return summary;
}

struct LheParticle {
  int id, status, m1, m2, c1, c2;
  double px, py, pz, e, m, spin;
};

// q qbar -> Z -> e+ e- with 0 to 3 extra partons, written the way matrix
// element generators write them: 11-digit exponent notation, colour lines,
// a weight block (declared in the header) and a scale comment after the
// particles.
class LheFileWriter {
public:
  explicit LheFileWriter(fs::path const& path) : out_(std::fopen(path.c_str(), "w")) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
    std::fputs(
        "<LesHouchesEvents version=\"3.0\">\n<header>\n<!-- pellix LHE benchmark -->\n"
        "<initrwgt>\n<weightgroup name='scales'>\n<weight id='1'>muR=0.5</weight>\n<weight id='2'>muR=1</weight>\n"
        "<weight id='3'>muR=2</weight>\n</weightgroup>\n</initrwgt>\n</header>\n"
        "<init>\n 2212 2212 6.5000000E+03 6.5000000E+03 0 0 247000 247000 -4 1\n"
        " 1.2345678E+03 2.3456789E+00 1.0000000E+00 1\n</init>\n",
        out_);
  }
  ~LheFileWriter() {
    std::fputs("</LesHouchesEvents>\n", out_);
    std::fclose(out_);
  }
  LheFileWriter(LheFileWriter const&) = delete;
  LheFileWriter& operator=(LheFileWriter const&) = delete;

  void writeEvent() {
    using P = LheParticle;
    std::uniform_real_distribution<double> unit(0, 1);
    auto masslessP = [&](int id, int c1, int c2, double pt) {
      const double phi = 2 * std::numbers::pi * unit(gen_), eta = 5 * unit(gen_) - 2.5;
      const double px = pt * std::cos(phi), py = pt * std::sin(phi), pz = pt * std::sinh(eta);
      return P{id, 1, 1, 2, c1, c2, px, py, pz, std::sqrt(px * px + py * py + pz * pz), 0, unit(gen_) < 0.5 ? -1. : 1.};
    };
    int const partons = static_cast<int>(unit(gen_) * 4);
    P finals[6];
    int n = 0;
    finals[n++] = masslessP(-11, 0, 0, 20 + 40 * unit(gen_));
    finals[n++] = masslessP(11, 0, 0, 20 + 40 * unit(gen_));
    for (int k = 0; k < partons; ++k) finals[n++] = masslessP(k % 2 ? 2 : 21, 501 + k, 502 + k, 15 + 80 * unit(gen_));
    double e = 0, pz = 0, zx = 0, zy = 0, zz = 0, ze = 0;
    for (int k = 0; k < n; ++k) {
      e += finals[k].e;
      pz += finals[k].pz;
    }
    for (int k = 0; k < 2; ++k) {
      zx += finals[k].px, zy += finals[k].py, zz += finals[k].pz, ze += finals[k].e;
      finals[k].m1 = finals[k].m2 = 3;
    }
    double const zMass = std::sqrt(std::max(0.0, ze * ze - zx * zx - zy * zy - zz * zz));
    std::fprintf(out_, "<event>\n %d      1 +%.7e %.8e %.8e %.8e\n", n + 3, 1.2345678e3, zMass, 7.5467711e-3,
                 0.118 + 0.01 * unit(gen_));
    line({2, -1, 0, 0, 501, 0, 0, 0, (e + pz) / 2, (e + pz) / 2, 0, -1});
    line({-2, -1, 0, 0, 0, 501, 0, 0, -(e - pz) / 2, (e - pz) / 2, 0, 1});
    line({23, 2, 1, 2, 0, 0, zx, zy, zz, ze, zMass, 0});
    for (int k = 0; k < n; ++k) line(finals[k]);
    std::fputs(
        "<mgrwt>\n<rscale>  0 0.91188000E+02</rscale>\n<asrwt>0</asrwt>\n<pdfrwt beam=\"1\">  1        2 "
        "0.12345678E+00 0.91188000E+02</pdfrwt>\n</mgrwt>\n<rwgt>\n",
        out_);
    for (int w = 1; w <= 3; ++w) std::fprintf(out_, "<wgt id='%d'> +%.7e </wgt>\n", w, 1.2345678e3 * (0.9 + 0.1 * w));
    std::fputs("</rwgt>\n</event>\n", out_);
  }

private:
  void line(LheParticle const& p) {
    std::fprintf(out_, " %8d %2d %4d %4d %4d %4d %+.11e %+.11e %+.11e %.11e %.11e %.4e %.4e\n", p.id, p.status, p.m1,
                 p.m2, p.c1, p.c2, p.px, p.py, p.pz, p.e, p.m, 0.0, p.spin);
  }

  std::FILE* out_;
  std::mt19937_64 gen_{7};
};

}  // namespace

int main(int argc, char** argv) {
  long const events = argc > 1 ? std::atol(argv[1]) : 100000;
  int const repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const fs::path dir = fs::temp_directory_path() / ("pellix-bench-lhe-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path lhe = dir / "events.lhe", root = dir / "events.root";
  {
    LheFileWriter writer(lhe);
    for (long i = 0; i < events; ++i) writer.writeEvent();
  }

  auto report = std::make_shared<edm::JobReport>();
  edm::ServiceRegistry::Install<edm::JobReport> install(report);
  edm::LoadJobOptions options;
  options.jobArguments = {lhe.string(), root.string()};
  const edm::JobDescription whole = edm::loadJob(fs::path(PELLIX_SOURCE_DIR) / "examples/lhe_job.py", options);
  edm::JobDescription withoutWriter = whole;
  withoutWriter.outputModules.clear();
  withoutWriter.endPaths.clear();
  edm::JobDescription sourceOnly = withoutWriter;
  sourceOnly.modules.clear();
  sourceOnly.paths.clear();

  double const reader = bestOf(repeats, [&] {
    lhef::LHEReader r(lhe.string());
    long n = 0;
    while (r.next()) ++n;
    if (n != events) throw std::runtime_error("the reader found " + std::to_string(n) + " events");
  });
  double const source = bestOf(repeats, [&] { runJob(sourceOnly, events); });
  double const produced = bestOf(repeats, [&] { runJob(withoutWriter, events); });
  edm::ProcessSummary last;
  double const full = bestOf(repeats, [&] { last = runJob(whole, events); });
  double const producer = std::max(0.0, produced - source), writing = std::max(0.0, full - produced);

  auto const perEvent = [&](double s) { return 1e6 * s / static_cast<double>(events); };
  std::printf("LHE job over %ld events (%.1f MB of Les Houches text, %.1f MB written), CPU time, best of %d\n", events,
              static_cast<double>(fs::file_size(lhe)) / 1e6, static_cast<double>(fs::file_size(root)) / 1e6, repeats);
  std::printf("  whole job          %8.3f s  %8.0f events/s\n", full, static_cast<double>(events) / full);
  std::printf("  parsing (source)   %8.3f s  %6.2f us/event  %5.1f %% of the job  (reader alone %.3f s)\n", source,
              perEvent(source), 100 * source / full, reader);
  std::printf("  LHETablesProducer  %8.3f s  %6.2f us/event  %5.1f %%\n", producer, perEvent(producer),
              100 * producer / full);
  std::printf("  writing (output)   %8.3f s  %6.2f us/event  %5.1f %%\n", writing, perEvent(writing),
              100 * writing / full);
  std::printf("  parsing / writing  %8.2f   (target <= 1)\n", source / writing);
  // The job's own summary of the last run, in wall-clock time.
  std::printf("  job summary, wall: source %.3f s, producer %.3f s, writer %.3f s of %.3f s\n", last.source.seconds,
              last.modules.empty() ? 0.0 : last.modules.front().seconds,
              last.outputs.empty() ? 0.0 : last.outputs.front().seconds, last.seconds);
  fs::remove_all(dir);
  return 0;
}
