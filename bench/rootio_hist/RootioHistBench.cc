// Writing and reading a 1000 x 1000 TH2D (with squared weights), compared
// with compressing and decompressing the same object bytes alone: the
// histogram layer should add little on top of the compression library.
// Prints the times and their ratio (target: at most 1.2).
//
//   bench_rootio_hist [repetitions] [compression setting]

#include "Compression.h"
#include "TBuffer.h"
#include "TFile.h"
#include "TH2D.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Smooth contents with some noise, like a real distribution: compressible,
// but not trivially.
void fill(TH2D& h) {
  unsigned state = 12345;
  for (int i = 0; i < 2'000'000; ++i) {
    state = state * 1664525u + 1013904223u;
    const double u = (state >> 8) / double(1 << 24);
    state = state * 1664525u + 1013904223u;
    const double v = (state >> 8) / double(1 << 24);
    h.Fill(u * u, v, 0.5 + u);
  }
}

// Best of `repetitions` runs of f, in seconds.
template <class F>
double best(int repetitions, F f) {
  double fastest = 1e300;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = Clock::now();
    f();
    fastest = std::min(fastest, secondsSince(start));
  }
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::stoi(argv[1]) : 5;
  const int setting = argc > 2 ? std::stoi(argv[2]) : 101;
  TH1::AddDirectory(false);

  TH2D h("h", "benchmark;x;y", 1000, 0, 1, 1000, 0, 1);
  fill(h);

  // The object's bytes as they go into the file's record.
  TBuffer out(TBuffer::kWrite);
  h.Streamer(out);
  const std::vector<char> objectBytes = out.TakeBuffer();

  std::vector<char> stored;
  const double compressTime = best(repetitions, [&] {
    stored = rootio::compress(setting, objectBytes, rootio::kMinKeyCompressSize);
  });
  const double decompressTime = best(repetitions, [&] {
    const std::vector<char> back = rootio::decompress(stored, objectBytes.size());
    if (back.size() != objectBytes.size()) std::abort();
  });

  const std::string path = (std::filesystem::temp_directory_path() / "bench_rootio_hist.root").string();
  const double writeTime = best(repetitions, [&] {
    TFile file(path.c_str(), "RECREATE", "", setting);
    file.WriteTObject(&h);
    file.Close();
  });
  const double readTime = best(repetitions, [&] {
    TFile file(path.c_str(), "READ");
    std::unique_ptr<TH2D> back(file.Get<TH2D>("h"));
    if (!back || back->GetNcells() != h.GetNcells()) std::abort();
  });
  std::filesystem::remove(path);
  const double baseline = compressTime + decompressTime;
  const double histogram = writeTime + readTime;

  std::printf("TH2D 1000 x 1000, %zu object bytes, compression %d, best of %d\n", objectBytes.size(), setting,
              repetitions);
  std::printf("compress alone              : %8.2f ms\n", compressTime * 1e3);
  std::printf("decompress alone            : %8.2f ms\n", decompressTime * 1e3);
  std::printf("write to a file             : %8.2f ms (ratio to compress %.3f)\n", writeTime * 1e3,
              writeTime / compressTime);
  std::printf("read from the file          : %8.2f ms (ratio to decompress %.3f)\n", readTime * 1e3,
              readTime / decompressTime);
  std::printf("ratio                       : %8.3f (target <= 1.2)\n", histogram / baseline);
  return 0;
}
