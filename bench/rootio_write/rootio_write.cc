// Writes a table-shaped tree (one counter, 100 float arrays of ~10 values,
// 50 scalars; 20000 entries) and compares the whole write with what it cannot
// avoid, measured in the same run:
//  - compressed: compressing the same basket bytes at the same setting with
//    the compression library alone (target: ratio <= 1.15);
//  - uncompressed: fwrite of the same bytes in basket-sized blocks (target:
//    ratio <= 2).

#include "Compression.h"
#include "TBranch.h"
#include "TFile.h"
#include "TKey.h"
#include "TTree.h"
#include "TreeReader.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 20000;
constexpr int kArrays = 100;
constexpr int kScalars = 50;
constexpr int kMaxLength = 16;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Deterministic, mildly compressible values (like real physics quantities).
struct Table {
  UInt_t n = 0;
  std::vector<std::vector<Float_t>> arrays = std::vector<std::vector<Float_t>>(kArrays, std::vector<Float_t>(kMaxLength));
  std::vector<Float_t> scalars = std::vector<Float_t>(kScalars);
  std::uint32_t state = 12345;

  float noise() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  void next(int entry) {
    n = static_cast<UInt_t>(8 + entry % 5);
    for (int a = 0; a < kArrays; ++a)
      for (UInt_t j = 0; j < n; ++j) arrays[a][j] = static_cast<float>(a) + 100.0F * noise();
    for (int s = 0; s < kScalars; ++s) scalars[s] = static_cast<float>(entry % 100) + noise();
  }
};

// Seconds to write the whole file.
double writeTree(const std::string& path, int compression) {
  const auto start = Clock::now();
  TFile file(path.c_str(), "RECREATE", "", compression);
  auto* tree = new TTree("Events", "Events");
  tree->SetAutoFlush(0);
  Table t;
  tree->Branch("nObj", &t.n, "nObj/i");
  for (int a = 0; a < kArrays; ++a) {
    const std::string name = "Obj_a" + std::to_string(a);
    tree->Branch(name.c_str(), t.arrays[a].data(), (name + "[nObj]/F").c_str());
  }
  for (int s = 0; s < kScalars; ++s) {
    const std::string name = "s" + std::to_string(s);
    tree->Branch(name.c_str(), &t.scalars[s], (name + "/F").c_str());
  }
  for (int e = 0; e < kEntries; ++e) {
    t.next(e);
    tree->Fill();
  }
  file.Write();
  file.Close();
  return secondsSince(start);
}

// The uncompressed data of every basket of the file, in file order.
std::vector<std::vector<char>> basketPayloads(const std::string& path) {
  TFile file(path.c_str());
  rootio::TreeReader reader(file, "Events");
  std::vector<std::vector<char>> out;
  for (const auto& name : reader.branchNames()) {
    const TBranch& b = reader.branch(name);
    for (Int_t i = 0; i < b.GetWriteBasket(); ++i) {
      const auto record = file.ReadRecord(b.GetBasketSeek(i), b.GetBasketBytes(i));
      out.emplace_back(record.data().begin(), record.data().end());
    }
  }
  return out;
}

double compressAll(const std::vector<std::vector<char>>& baskets, int compression, std::size_t& bytesOut) {
  const auto start = Clock::now();
  bytesOut = 0;
  for (const auto& b : baskets) bytesOut += rootio::compress(compression, b).size();
  return secondsSince(start);
}

double fwriteAll(const std::string& path, const std::vector<std::vector<char>>& baskets) {
  const auto start = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  for (const auto& b : baskets) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  const std::string path = (dir / "pellix_bench_rootio_write.root").string();
  const std::string raw = (dir / "pellix_bench_rootio_write.raw").string();
  std::cout << "table tree: " << kEntries << " entries, 1 counter, " << kArrays << " float arrays of 8-12 values, "
            << kScalars << " float scalars\n";
  for (const auto& [label, setting] : std::vector<std::pair<std::string, int>>{{"uncompressed", 0}, {"ZLIB 9", 109}, {"LZMA 9", 209}}) {
    writeTree(path, setting);  // warm-up
    const double write = writeTree(path, setting);
    const auto baskets = basketPayloads(path);
    std::size_t bytes = 0;
    for (const auto& b : baskets) bytes += b.size();
    const double mb = static_cast<double>(bytes) / 1e6;
    std::cout << label << ": " << static_cast<long>(kEntries / write) << " entries/s, " << mb / write
              << " MB/s uncompressed, file " << std::filesystem::file_size(path) / 1000 << " kB\n";
    if (setting == 0) {
      const double baseline = fwriteAll(raw, baskets);
      std::cout << "  fwrite of the same bytes: " << baseline << " s; write / fwrite = " << write / baseline
                << " (target <= 2)\n";
    } else {
      std::size_t compressed = 0;
      const double baseline = compressAll(baskets, setting, compressed);
      std::cout << "  compressing the same baskets alone: " << baseline << " s; write / compression = "
                << write / baseline << " (target <= 1.15)\n";
    }
  }
  std::filesystem::remove(path);
  std::filesystem::remove(raw);
  return 0;
}
