// What the recovery journal costs the writer. Writes a file shaped like the
// main job's (an Events tree of 20 collections of 7 float columns behind
// their counters and 20 scalars, about 170 branches, ZLIB level 9, a cluster
// every `cluster` events; a luminosity-block tree with an entry every 500
// events; a string object), in turn without journal and with a checkpoint
// after every cluster flush and at closing, as PellixOutputModule does.
// Prints the time ratio (journal / none, thread CPU time; target <= 1.02),
// whether both files are identical (the journal never touches the file) and
// the bytes written to journals against the file size.
//
//   bench_recovery [events=20000] [cluster=1000] [repetitions=3]
#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Thread CPU time: the machine may be shared; both variants run on this
// thread, and the journal's system calls count too.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

constexpr int kCollections = 20;
constexpr int kColumns = 7;
constexpr int kScalars = 20;
constexpr int kMaxRows = 8;
constexpr int kEventsPerBlock = 500;

struct Row {
  UInt_t counts[kCollections] = {};
  Float_t columns[kCollections][kColumns][kMaxRows] = {};
  Float_t scalars[kScalars] = {};
  UInt_t block = 0;
};

struct Result {
  double seconds = 0;
  std::uintmax_t fileBytes = 0;
  std::uint64_t journalBytes = 0;
};

Result writeFile(std::string const& path, int events, int cluster, bool journal) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<UInt_t> rows(0, kMaxRows);
  std::normal_distribution<Float_t> value(30.f, 15.f);
  Row row;
  double const begin = cpuSeconds();
  Result result;
  {
    TFile file(path.c_str(), "RECREATE", "", 109);
    std::optional<rootio::RecoveryJournal> recovery;
    if (journal) recovery.emplace(file);
    auto* tree = new TTree("Events", "Events");
    tree->SetAutoFlush(0);
    tree->SetAutoSave(0);
    for (int c = 0; c < kCollections; ++c) {
      const std::string counter = "nColl" + std::to_string(c);
      tree->Branch(counter.c_str(), &row.counts[c], (counter + "/i").c_str());
      for (int k = 0; k < kColumns; ++k) {
        const std::string name = "Coll" + std::to_string(c) + "_v" + std::to_string(k);
        tree->Branch(name.c_str(), row.columns[c][k], (name + "[" + counter + "]/F").c_str());
      }
    }
    for (int s = 0; s < kScalars; ++s) {
      const std::string name = "Single_v" + std::to_string(s);
      tree->Branch(name.c_str(), &row.scalars[s], (name + "/F").c_str());
    }
    auto* blocks = new TTree("LuminosityBlocks", "LuminosityBlocks");
    blocks->SetAutoSave(0);
    blocks->Branch("luminosityBlock", &row.block, "luminosityBlock/i");
    const TObjString tag("bench");
    file.WriteTObject(&tag, "tag");
    for (int e = 1; e <= events; ++e) {
      for (int c = 0; c < kCollections; ++c) {
        row.counts[c] = rows(gen);
        for (int k = 0; k < kColumns; ++k)
          for (UInt_t r = 0; r < row.counts[c]; ++r) row.columns[c][k][r] = value(gen);
      }
      for (Float_t& s : row.scalars) s = value(gen);
      tree->Fill();
      if (e % kEventsPerBlock == 0) {
        row.block = static_cast<UInt_t>(e / kEventsPerBlock);
        blocks->Fill();
      }
      if (e % cluster == 0) {
        tree->FlushBaskets();
        if (recovery) recovery->checkpoint({tree, blocks});
      }
    }
    tree->FlushBaskets();
    if (recovery) recovery->checkpoint({tree, blocks});
    file.Write();
    file.Close();
    if (recovery) {
      recovery->remove();
      result.journalBytes = recovery->bytesWritten();
    }
  }
  result.seconds = cpuSeconds() - begin;
  result.fileBytes = std::filesystem::file_size(path);
  return result;
}

std::string contents(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int const events = argc > 1 ? std::atoi(argv[1]) : 20000;
  int const cluster = argc > 2 ? std::atoi(argv[2]) : 1000;
  int const repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
  if (events <= 0 || cluster <= 0 || repetitions <= 0) {
    std::fprintf(stderr, "usage: bench_recovery [events>0] [cluster>0] [repetitions>0]\n");
    return 2;
  }
  // Fixed identifiers and dates: the two files can be compared byte for byte.
  setenv("PELLIX_REPRODUCIBLE", "1", 1);
  auto const dir = std::filesystem::temp_directory_path() / ("bench_recovery_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // One path for both variants: the file stores the name it was opened with.
  const std::string path = (dir / "out.root").string();

  // In turn, so that both see the same machine; the fastest of each counts.
  Result best[2];
  std::string bytes[2];
  for (int r = 0; r < repetitions; ++r)
    for (int variant = 0; variant < 2; ++variant) {
      const Result result = writeFile(path, events, cluster, variant == 1);
      if (r == 0) bytes[variant] = contents(path);
      if (r == 0 || result.seconds < best[variant].seconds) best[variant] = result;
    }
  bool const identical = bytes[0] == bytes[1];

  std::printf("bench_recovery: %d events, a cluster every %d (%d checkpoints), best of %d\n", events, cluster,
              events / cluster + 1, repetitions);
  std::printf("  write time   without journal %8.3f s   with journal %8.3f s   ratio %.4f (target <= 1.02)\n",
              best[0].seconds, best[1].seconds, best[1].seconds / best[0].seconds);
  std::printf("  file         without journal %10ju B   with journal %10ju B   %s\n", best[0].fileBytes,
              best[1].fileBytes, identical ? "identical bytes (target: no extra byte)" : "DIFFERENT BYTES");
  std::printf("  journal      %llu B written over the job, %.3f%% of the file (removed at closing)\n",
              static_cast<unsigned long long>(best[1].journalBytes),
              100.0 * static_cast<double>(best[1].journalBytes) / static_cast<double>(best[1].fileBytes));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return identical ? 0 : 1;
}
