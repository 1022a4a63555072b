// Writes a table-shaped tree (one counter, 100 float arrays of ~10 values,
// 50 scalars; 20000 entries) and compares the whole write with what it cannot
// avoid, measured in the same run:
//  - compressed: compressing the same basket bytes at the same setting with
//    the compression library alone (target: ratio <= 1.15);
//  - uncompressed: fwrite of the same bytes in basket-sized blocks (target:
//    ratio <= 2).
// Times are CPU seconds of this process (user + system), which a busy
// machine disturbs less than wall-clock time; wall-clock ratios are printed
// too.

#include "benchutil/CpuTime.h"
#include "rootio/interface/Compression.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using pellix::bench::cpuSeconds;

constexpr int kEntries = 20000;
constexpr int kArrays = 100;
constexpr int kScalars = 50;

// CPU and wall-clock seconds of one measured step.
struct Timing {
  double cpu = 0;
  double wall = 0;
};

template <class F>
Timing timed(F&& step) {
  double const cpu = cpuSeconds();
  auto const wall = std::chrono::steady_clock::now();
  step();
  return {cpuSeconds() - cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
}

// Entries prepared before the timing starts, as a producer would have them
// in memory: the branches are pointed at one of them before each fill. The
// pool is larger than a basket's worth of entries, so no basket repeats.
constexpr int kPool = 2000;

struct Entry {
  UInt_t n = 0;
  std::vector<std::vector<Float_t>> arrays = std::vector<std::vector<Float_t>>(kArrays);
  std::vector<Float_t> scalars = std::vector<Float_t>(kScalars);
};

std::vector<Entry> makePool() {
  std::uint32_t state = 12345;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  std::vector<Entry> pool(kPool);
  for (int e = 0; e < kPool; ++e) {
    Entry& entry = pool[e];
    entry.n = static_cast<UInt_t>(8 + e % 5);
    for (int a = 0; a < kArrays; ++a)
      for (UInt_t j = 0; j < entry.n; ++j) entry.arrays[a].push_back(static_cast<float>(a) + 100.0F * noise());
    for (int s = 0; s < kScalars; ++s) entry.scalars[s] = static_cast<float>(e % 100) + noise();
  }
  return pool;
}

void writeTree(std::string const& path, int compression, std::vector<Entry>& pool) {
  TFile file(path.c_str(), "RECREATE", "", compression);
  auto* tree = new TTree("Events", "Events");
  tree->SetAutoFlush(0);
  std::vector<TBranch*> arrays, scalars;
  TBranch* counter = tree->Branch("nObj", nullptr, "nObj/i");
  for (int a = 0; a < kArrays; ++a) {
    const std::string name = "Obj_a" + std::to_string(a);
    arrays.push_back(tree->Branch(name.c_str(), nullptr, (name + "[nObj]/F").c_str()));
  }
  for (int s = 0; s < kScalars; ++s) {
    const std::string name = "s" + std::to_string(s);
    scalars.push_back(tree->Branch(name.c_str(), nullptr, (name + "/F").c_str()));
  }
  for (int e = 0; e < kEntries; ++e) {
    Entry& entry = pool[static_cast<std::size_t>(e % kPool)];
    counter->SetAddress(&entry.n);
    for (int a = 0; a < kArrays; ++a) arrays[a]->SetAddress(entry.arrays[a].data());
    for (int s = 0; s < kScalars; ++s) scalars[s]->SetAddress(&entry.scalars[s]);
    tree->Fill();
  }
  file.Write();
  file.Close();
}

// The uncompressed data of every basket of the file, in file order.
std::vector<std::vector<char>> basketPayloads(std::string const& path) {
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "Events");
  std::vector<std::vector<char>> out;
  for (auto const& name : reader.branchNames()) {
    TBranch const& b = reader.branch(name);
    for (Int_t i = 0; i < b.GetWriteBasket(); ++i) {
      auto const record = file.ReadRecord(b.GetBasketSeek(i), b.GetBasketBytes(i));
      out.emplace_back(record.data().begin(), record.data().end());
    }
  }
  return out;
}

std::size_t compressAll(std::vector<std::vector<char>> const& baskets, int compression) {
  std::size_t bytesOut = 0;
  for (auto const& b : baskets) bytesOut += rootio::compress(compression, b).size();
  return bytesOut;
}

void fwriteAll(std::string const& path, std::vector<std::vector<char>> const& baskets) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  for (auto const& b : baskets) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  const std::string path = (dir / "pellix_bench_rootio_write.root").string();
  const std::string raw = (dir / "pellix_bench_rootio_write.raw").string();
  std::cout << "table tree: " << kEntries << " entries, 1 counter, " << kArrays << " float arrays of 8-12 values, "
            << kScalars << " float scalars\n";
  auto pool = makePool();
  writeTree(path, 0, pool);  // warm-up: page cache, allocator
  for (auto const& [label, setting] :
       std::vector<std::pair<std::string, int>>{{"uncompressed", 0}, {"ZLIB 9", 109}, {"LZMA 4", 204}}) {
    const Timing write = timed([&] { writeTree(path, setting, pool); });
    auto const baskets = basketPayloads(path);
    std::size_t bytes = 0;
    for (auto const& b : baskets) bytes += b.size();
    double const mb = static_cast<double>(bytes) / 1e6;
    std::cout << label << ": " << static_cast<long>(kEntries / write.wall) << " entries/s, " << mb / write.wall
              << " MB/s uncompressed (" << mb << " MB in " << baskets.size() << " baskets), file "
              << std::filesystem::file_size(path) / 1000 << " kB; write " << write.cpu << " s CPU, " << write.wall
              << " s wall" << std::endl;
    const Timing baseline =
        setting == 0 ? timed([&] { fwriteAll(raw, baskets); }) : timed([&] { compressAll(baskets, setting); });
    std::cout << "  " << (setting == 0 ? "fwrite of the same bytes" : "compressing the same baskets alone") << ": "
              << baseline.cpu << " s CPU, " << baseline.wall << " s wall; ratio " << write.cpu / baseline.cpu
              << " CPU, " << write.wall / baseline.wall << " wall (target <= " << (setting == 0 ? "2" : "1.15") << ")"
              << std::endl;
  }
  std::filesystem::remove(path);
  std::filesystem::remove(raw);
  return 0;
}
