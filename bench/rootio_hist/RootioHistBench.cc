// Writing and reading a 1000 x 1000 TH2D (with squared weights), compared
// with compressing and decompressing the same object bytes alone: the
// histogram layer should add little on top of the compression library.
// Google Benchmark runs; prints their ratios (target: at most 1.2).
//
//   bench_rootio_hist [--benchmark_* options] [compression setting]

#include "benchutil/BaselineRatios.h"
#include "rootio/interface/Compression.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TH2D.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Smooth contents with some noise, like a real distribution: compressible,
// but not trivially.
void fill(TH2D& h) {
  unsigned state = 12345;
  for (int i = 0; i < 2'000'000; ++i) {
    state = state * 1664525u + 1013904223u;
    double const u = (state >> 8) / double(1 << 24);
    state = state * 1664525u + 1013904223u;
    double const v = (state >> 8) / double(1 << 24);
    h.Fill(u * u, v, 0.5 + u);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int const setting = argc > 1 ? std::stoi(argv[1]) : 101;
  TH1::AddDirectory(false);

  TH2D h("h", "benchmark;x;y", 1000, 0, 1, 1000, 0, 1);
  fill(h);

  // The object's bytes as they go into the file's record.
  TBuffer out(TBuffer::kWrite);
  h.Streamer(out);
  const std::vector<char> objectBytes = out.TakeBuffer();
  const std::vector<char> stored = rootio::compress(setting, objectBytes, rootio::kMinKeyCompressSize);
  std::printf("TH2D 1000 x 1000, %zu object bytes, compression %d\n", objectBytes.size(), setting);

  benchmark::RegisterBenchmark("compress alone", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rootio::compress(setting, objectBytes, rootio::kMinKeyCompressSize));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decompress alone", [&](benchmark::State& state) {
    for (auto _ : state) {
      if (rootio::decompress(stored, objectBytes.size()).size() != objectBytes.size())
        state.SkipWithError("decompressed to another size");
    }
  })->Unit(benchmark::kMillisecond);
  const std::string path = (std::filesystem::temp_directory_path() / "bench_rootio_hist.root").string();
  benchmark::RegisterBenchmark("write to a file", [&](benchmark::State& state) {
    for (auto _ : state) {
      TFile file(path.c_str(), "RECREATE", "", setting);
      file.WriteTObject(&h);
      file.Close();
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read from the file", [&](benchmark::State& state) {
    for (auto _ : state) {
      TFile file(path.c_str(), "READ");
      std::unique_ptr<TH2D> back(file.Get<TH2D>("h"));
      if (!back || back->GetNcells() != h.GetNcells()) state.SkipWithError("read back another histogram");
    }
  })->Unit(benchmark::kMillisecond);
  pellix::bench::runWithRatios({
      {"write / compress", {"write to a file"}, {"compress alone"}},
      {"read / decompress", {"read from the file"}, {"decompress alone"}},
      {"write and read / compress and decompress (target <= 1.2)",
       {"write to a file", "read from the file"},
       {"compress alone", "decompress alone"}},
  });
  std::filesystem::remove(path);
  return 0;
}
