// Events written as RNTuple (outputFormat "RNTuple") against Events as
// TTree, both in the same run, one thread each:
//
//   bench_rntuple [events=20000] [lhe-file]
//
// For the main job (examples/full_job.py) at ZSTD 5, ZLIB 9, LZMA 9 and
// LZ4 4: the bytes of Events (RNTuple: its pages with their checksums, the
// envelopes and the RBlob key headers; TTree: its baskets and header) and
// their ratio (goal <= 0.90 at ZSTD 5 and ZLIB 9), the output module's time
// and its ratio (goal <= 1.0), and the CPU time for pellix's readers to read
// every value of Events back (TreeReader against NTupleReader). With an LHE
// file, the LHE and EFT jobs' output file sizes and their ratio.
#include "benchutil/CpuTime.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "rootio/ntuple/NTupleReader.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::bench::cpuSeconds;

const fs::path kExamples = fs::path(PELLIX_SOURCE_DIR) / "examples";
const fs::path kRun = fs::path(PELLIX_BINARY_DIR) / "bin/pellix-run";

std::string quoted(std::string const& s) { return "'" + s + "'"; }

// Runs examples/`job` in `dir` with the output format and compression set;
// returns the output module's seconds from the job summary.
double runJob(fs::path const& dir, std::string const& job, std::string const& format, std::string const& algorithm,
              int level, std::string const& arguments, long events = 0) {
  const fs::path file = dir / "job.py";
  std::ofstream(file) << "import runpy, sys\n"
                      << "sys.path.insert(0, " << quoted(kExamples.string()) << ")\n"
                      << "process = runpy.run_path(" << quoted((kExamples / job).string()) << ")['process']\n"
                      << "import pellix.config as px\n"
                      << "process.out.outputFormat = px.untracked.string('" << format << "')\n"
                      << "process.out.compressionAlgorithm = px.untracked.string('" << algorithm << "')\n"
                      << "process.out.compressionLevel = px.untracked.int32(" << level << ")\n";
  if (events > 0) std::ofstream(file, std::ios::app) << "process.source.numberOfEvents = " << events << "\n";
  const fs::path log = dir / "job.log";
  const std::string command = "cd " + quoted(dir.string()) + " && PELLIX_REPRODUCIBLE=1 " + quoted(kRun.string()) +
                              " --no-progress -j 1 job.py " + arguments + " > " + quoted(log.string()) + " 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("job failed: " + command);
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string label, type;
    double calls = 0, total = 0;
    if (words >> label >> type >> calls >> total && type == "PellixOutputModule") return total;
  }
  throw std::runtime_error("no output module in the job summary of " + command);
}

// Bytes of Events in `file`.
double eventsBytes(fs::path const& file) {
  TFile f(file.string().c_str());
  TKey* key = f.GetKey("Events");
  if (std::string(key->GetClassName()) == "TTree") {
    std::unique_ptr<TTree> tree(dynamic_cast<TTree*>(key->ReadObj()));
    return static_cast<double>(tree->GetZipBytes() + key->GetNbytes());
  }
  const rootio::ntuple::NTupleReader reader(f, "Events");
  constexpr double kChecksum = 8, kBlobKey = 42;  // after each page; the header of each RBlob key
  double pages = 0;
  for (std::size_t c = 0; c < reader.Clusters().size(); ++c)
    for (std::uint32_t col = 0; col < reader.Columns().size(); ++col)
      for (auto const& page : reader.Pages(c, col).pages) pages += static_cast<double>(page.locator.size) + kChecksum;
  double envelopes = static_cast<double>(reader.HeaderLink().locator.size + reader.FooterLink().locator.size);
  for (auto const& group : reader.Groups()) envelopes += static_cast<double>(group.pageList.locator.size);
  double const keys = kBlobKey * static_cast<double>(reader.Clusters().size() + 2 + reader.Groups().size());
  return pages + envelopes + keys + key->GetNbytes();
}

// CPU seconds to read every value of Events.
double readSeconds(fs::path const& file) {
  TFile f(file.string().c_str());
  double const start = cpuSeconds();
  std::size_t bytes = 0;
  if (std::string(f.GetKey("Events")->GetClassName()) == "TTree") {
    rootio::TreeReader reader(f, "Events");
    for (std::string const& name : reader.branchNames()) bytes += reader.column(name).entries();
  } else {
    const rootio::ntuple::NTupleReader reader(f, "Events");
    for (std::uint32_t field = 0; field < reader.Fields().size(); ++field)
      for (std::size_t c = 0; c < reader.FieldColumns(field).size(); ++c) bytes += reader.ReadColumn(field, c).size();
  }
  double const seconds = cpuSeconds() - start;
  if (bytes == 0) throw std::runtime_error(file.string() + ": nothing read");
  return seconds;
}

struct Compared {
  double tree = 0, ntuple = 0;
  double ratio() const { return ntuple / tree; }
};

}  // namespace

int main(int argc, char** argv) {
  long const events = argc > 1 ? std::atol(argv[1]) : 20000;
  const std::string lhe = argc > 2 ? argv[2] : "";
  const fs::path dir = fs::temp_directory_path() / ("bench_rntuple-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("main job, %ld events, one thread\n", events);
  std::printf("%-8s %14s %14s %7s %12s %12s %7s %10s %10s %7s\n", "setting", "TTree bytes", "RNTuple bytes", "ratio",
              "TTree write", "RNTuple write", "ratio", "TTree read", "RNT read", "ratio");
  struct Setting {
    char const* algorithm;
    int level;
  };
  for (Setting const s : {Setting{"ZSTD", 5}, Setting{"ZLIB", 9}, Setting{"LZMA", 9}, Setting{"LZ4", 4}}) {
    Compared bytes, write, read;
    write.tree = runJob(dir, "full_job.py", "TTree", s.algorithm, s.level, "-o tree.root", events);
    write.ntuple = runJob(dir, "full_job.py", "RNTuple", s.algorithm, s.level, "-o ntuple.root", events);
    bytes = {eventsBytes(dir / "tree.root"), eventsBytes(dir / "ntuple.root")};
    read = {readSeconds(dir / "tree.root"), readSeconds(dir / "ntuple.root")};
    std::printf("%-5s %-2d %14.0f %14.0f %7.3f %11.3fs %11.3fs %7.3f %9.3fs %9.3fs %7.3f\n", s.algorithm, s.level,
                bytes.tree, bytes.ntuple, bytes.ratio(), write.tree, write.ntuple, write.ratio(), read.tree,
                read.ntuple, read.ratio());
  }
  if (!lhe.empty()) {
    for (char const* job : {"lhe_job.py", "eft_job.py"}) {
      const std::string args = "-- " + quoted(lhe) + " out.root";
      runJob(dir, job, "TTree", "ZLIB", 9, args);
      auto const tree = static_cast<double>(fs::file_size(dir / "out.root"));
      runJob(dir, job, "RNTuple", "ZLIB", 9, args);
      auto const ntuple = static_cast<double>(fs::file_size(dir / "out.root"));
      std::printf("%s at ZLIB 9: file %0.f bytes as TTree, %0.f as RNTuple, ratio %.3f\n", job, tree, ntuple,
                  ntuple / tree);
    }
  }
  fs::remove_all(dir);
  return 0;
}
