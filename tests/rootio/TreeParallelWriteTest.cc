// Trees whose baskets compress on other threads (implicit multi-threading):
// the file holds the bytes a single thread writes, whatever the thread count
// and whatever else is written meanwhile, reads back with the same values,
// and errors met on the way name the file and the branch instead of hanging.

#include "RootIOError.h"
#include "TBranch.h"
#include "TFile.h"
#include "TObjString.h"
#include "TROOT.h"
#include "TTree.h"
#include "TreeReader.h"
#include "TreeTestSupport.h"
#include "testutil/FileSizeLimit.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using pellix::test::TempDir;

std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int kEntries = 6000;

// Everything that decides where a basket goes or how big its tree thinks it
// is: size-driven clusters, explicit flushes, an optimisation that turns
// compression off for a branch that does not shrink, a late branch, another
// tree and keys written in between, tiny baskets that stay raw.
rootio::CompressionQueueStats writeBusyFile(const std::filesystem::path& path, int compression) {
  TFile file((path.string() + "?reproducible").c_str(), "RECREATE", "", compression);
  auto* events = new TTree("Events", "Events", 99, &file);
  events->SetAutoSave(0);
  events->SetAutoFlush(-30000);
  auto* side = new TTree("Side", "Side", 99, &file);
  side->SetAutoSave(0);
  Int_t n = 0, counter = 0;
  Float_t values[16] = {};
  Double_t smooth = 0;
  UInt_t noise = 0;
  ULong64_t late = 0;
  Short_t tiny = 0;
  events->Branch("n", &n, "n/I", 2000);
  events->Branch("values", values, "values[n]/F", 4000);
  events->Branch("smooth", &smooth, "smooth/D", 3000);
  events->Branch("noise", &noise, "noise/i", 1000);
  side->Branch("counter", &counter, "counter/I", 500);
  side->Branch("tiny", &tiny, "tiny/S", 32000);
  std::uint64_t state = 88172645463325252ULL;
  for (int e = 0; e < kEntries; ++e) {
    n = e % 17;
    for (int j = 0; j < n; ++j) values[j] = static_cast<Float_t>(e % 100 + j * 0.5);
    smooth = e * 0.25;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    noise = static_cast<UInt_t>(state >> 32);
    late = static_cast<ULong64_t>(e) * 3;
    events->Fill();
    if (e % 3 == 0) {
      counter = e;
      tiny = static_cast<Short_t>(e % 7);
      side->Fill();
    }
    if (e == 2500) {
      events->FlushBaskets();
      events->OptimizeBaskets(static_cast<ULong64_t>(events->GetTotBytes()), 1.05F, "");
      TBranch* backfilled = events->Branch("late", &late, "late/l", 1500);
      ULong64_t zero = 0;
      backfilled->SetAddress(&zero);
      for (Long64_t k = 0; k < events->GetEntries(); ++k) backfilled->Fill();
      backfilled->SetAddress(&late);
    }
    if (e == 4000) {
      const TObjString note("between baskets");
      file.WriteTObject(&note, "note");
    }
  }
  file.Write();
  file.Close();
  return file.GetCompressionQueueStats();
}

TEST(TreeParallelWrite, FilesAreTheSingleThreadedBytesForAnyThreadCount) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  for (int compression : {101, 207, 505}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    // The file's name is in it: every thread count writes the same path in turn.
    const auto path = dir / ("busy-" + std::to_string(compression) + ".root");
    {
      rootio::ImplicitMTScope off(0);
      EXPECT_EQ(writeBusyFile(path, compression).threads, 0u);
    }
    const std::string serial = readBytes(path);
    const json values = pellix::test::readTreeValues(path, "Events");
    ASSERT_EQ(values["noise"].size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(values["late"][2500], 0);
    EXPECT_EQ(values["late"][2501], 2501 * 3);
    {
      // The file went through what it is meant to: clusters cut by size, a
      // branch left uncompressed.
      TFile in(path.c_str());
      rootio::TreeReader reader(in, "Events");
      EXPECT_GT(reader.clusterStarts().size(), 3u);
      EXPECT_EQ(reader.branch("noise").GetCompressionSettings(), 0);
      EXPECT_EQ(reader.branch("values").GetCompressionSettings(), compression);
    }
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      rootio::CompressionQueueStats stats;
      {
        rootio::ImplicitMTScope on(threads);
        stats = writeBusyFile(path, compression);
      }
      EXPECT_EQ(stats.threads, threads);
      EXPECT_GT(stats.records, 0u);
      EXPECT_GT(stats.mostWaiting, 0u);
      EXPECT_LE(stats.mostWaiting, stats.cap);
      EXPECT_TRUE(readBytes(path) == serial) << "differs from the single-threaded file";
    }
    const auto check = pellix::test::runRootcheck(path, {"--values"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ((*pellix::test::findKey(check.json, "Events"))["values"], values);
  }
}

// A basket that cannot be compressed or written stops the writing with an
// error naming the file and the branch, wherever it shows: at a later fill,
// at a flush or when the file is written. The file is failed then: closing
// it only releases it.
TEST(TreeParallelWrite, ErrorsOfBasketsInFlightNameFileAndBranch) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* file;
    int compression;
    rlim_t sizeLimit;  // 0: none
    const char* reason;
  };
  const Case cases[] = {
      {"compression fails", "bad-algorithm.root", 701, 0, "unknown compression algorithm 7"},
      {"disk full", "full.root", 101, 50000, "File too large"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {0u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      const rootio::ImplicitMTScope compression(threads);
      const auto path = dir / c.file;
      TFile file(path.c_str(), "RECREATE", "", c.compression);
      auto* tree = new TTree("T", "T", 99, &file);
      Double_t x = 0;
      tree->Branch("x", &x, "x/D", 1000);
      std::string message;
      {
        std::optional<pellix::test::FileSizeLimit> limit;
        if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
        try {
          for (int e = 0; e < 200000; ++e) {
            x = e;
            tree->Fill();
          }
          file.Write();
        } catch (const rootio::RootIOError& e) {
          message = e.what();
        }
      }
      EXPECT_NE(message.find(path.string() + ": tree 'T': branch 'x': "), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_TRUE(file.HasWriteError());
      EXPECT_NO_THROW(file.Close());
    }
  }
}

}  // namespace
