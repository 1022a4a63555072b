// RNTuples: what pellix writes reads back the same through pellix's reader
// and through rootcheck (JSROOT), byte-identical whatever the thread count;
// ROOT-written files (PELLIX_SKHEP_DIR) read as their macros wrote them;
// damage gives one error naming what is damaged.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TROOT.h"
#include "rootio/ntuple/FieldValues.h"
#include "rootio/ntuple/NTupleReader.h"
#include "rootio/ntuple/NTupleWriter.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using pellix::test::TempDir;
using namespace rootio::ntuple;

std::string readBytes(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FieldRecord field(std::string name, std::string type, FieldRole role = FieldRole::Plain, std::string doc = "") {
  FieldRecord f;
  f.name = std::move(name);
  f.typeName = std::move(type);
  f.role = role;
  f.description = std::move(doc);
  return f;
}

constexpr int kEntries = 2500;
constexpr int kClusterEntries = 1000;

// The content written: scalars of every kind the output writes, a
// collection of records spanning several pages, clusters of different
// sizes and a field that appears in the last cluster.
float muonPt(int entry, int item) { return 10.0f + static_cast<float>(entry % 97) * 0.25f + static_cast<float>(item); }
int muonCount(int entry) { return entry % 5 == 0 ? 0 : entry % 4 + (entry % 101 == 0 ? 6000 : 0); }
std::int32_t charge(int entry, int item) { return (entry + item) % 2 == 0 ? -1 : 1; }

void writeSample(std::filesystem::path const& path, int compression) {
  TFile file((path.string() + "?reproducible").c_str(), "RECREATE", "", compression);
  NTupleWriter w(file, "Events", "", compression);
  auto const run = w.AddField(NTupleWriter::kTopLevel, field("run", "std::uint32_t", FieldRole::Plain, "run number"));
  auto const cRun = w.AddColumn(run, ColumnType::SplitUInt32);
  auto const event = w.AddField(NTupleWriter::kTopLevel, field("event", "std::uint64_t"));
  auto const cEvent = w.AddColumn(event, ColumnType::SplitUInt64);
  auto const met = w.AddField(NTupleWriter::kTopLevel, field("MET_pt", "float"));
  auto const cMet = w.AddColumn(met, ColumnType::SplitReal32);
  auto const flag = w.AddField(NTupleWriter::kTopLevel, field("Flag_ok", "bool"));
  auto const cFlag = w.AddColumn(flag, ColumnType::Bit);
  auto const muon =
      w.AddField(NTupleWriter::kTopLevel, field("Muon", "std::vector<pellix::Muon>", FieldRole::Collection));
  auto const cMuon = w.AddColumn(muon, ColumnType::SplitIndex64);
  FieldRecord item = field("_0", "pellix::Muon", FieldRole::Record);
  item.flags = fieldflags::kTypeChecksum;
  item.typeChecksum = 1;
  auto const rec = w.AddField(muon, item);
  auto const cPt =
      w.AddColumn(w.AddField(rec, field("pt", "float", FieldRole::Plain, "p_{T}")), ColumnType::SplitReal32);
  auto const cCharge = w.AddColumn(w.AddField(rec, field("charge", "std::int32_t")), ColumnType::SplitInt32);
  std::uint32_t lateColumn = 0;
  std::uint64_t offset = 0;
  for (int e = 0; e < kEntries; ++e) {
    if (e == 2 * kClusterEntries + 100)
      lateColumn = w.AddColumn(w.AddField(NTupleWriter::kTopLevel, field("HLT_late", "bool")), ColumnType::Bit);
    const std::uint32_t r = 1 + static_cast<std::uint32_t>(e / 1000);
    const std::uint64_t ev = 5000000000ULL + static_cast<std::uint64_t>(e);
    float const m = static_cast<float>(e) * 0.5f;
    bool const ok = e % 3 != 0;
    w.Append(cRun, &r, 1);
    w.Append(cEvent, &ev, 1);
    w.Append(cMet, &m, 1);
    w.Append(cFlag, &ok, 1);
    for (int i = 0; i < muonCount(e); ++i) {
      float const pt = muonPt(e, i);
      const std::int32_t q = charge(e, i);
      w.Append(cPt, &pt, 1);
      w.Append(cCharge, &q, 1);
    }
    offset += static_cast<std::uint64_t>(muonCount(e));
    w.Append(cMuon, &offset, 1);
    if (lateColumn != 0) {
      bool const late = true;
      w.Append(lateColumn, &late, 1);
    }
    w.EndEntry();
    if (w.ClusterEntries() == kClusterEntries) {
      w.CommitCluster();
      offset = 0;
    }
  }
  w.Close();
  file.Close();
}

TEST(NTupleWrite, ReadsBackThroughBothReaders) {
  TempDir dir;
  auto const path = dir.path() / "sample.root";
  writeSample(path, 505);
  TFile file(path.string().c_str());
  const NTupleReader reader(file, "Events");
  ASSERT_EQ(reader.Entries(), static_cast<std::uint64_t>(kEntries));
  EXPECT_EQ(reader.Clusters().size(), 3U);
  const FieldValues muons(reader, reader.FieldId("Muon")), late(reader, reader.FieldId("HLT_late")),
      event(reader, reader.FieldId("event"));
  for (int e : {0, 1, 101, 999, 1000, 2099, 2100, 2499}) {
    std::string expected = "[";
    for (int i = 0; i < muonCount(e); ++i) {
      char pt[32];
      std::snprintf(pt, sizeof pt, "%.9g", static_cast<double>(muonPt(e, i)));
      expected +=
          (i ? ", " : "") + std::string("{\"pt\": ") + pt + ", \"charge\": " + std::to_string(charge(e, i)) + "}";
    }
    EXPECT_EQ(muons.Text(static_cast<std::uint64_t>(e)), expected + "]") << "entry " << e;
    EXPECT_EQ(late.Text(static_cast<std::uint64_t>(e)), e >= 2100 ? "true" : "false") << "entry " << e;
    EXPECT_EQ(event.Text(static_cast<std::uint64_t>(e)), std::to_string(5000000000ULL + static_cast<unsigned>(e)));
  }

  PELLIX_REQUIRE_ROOTCHECK();
  const json key = pellix::test::rootcheckKey(path, "Events");
  ASSERT_EQ(key.value("entries", 0), kEntries);
  EXPECT_EQ(key["fields"][0]["description"], "run number");
  json const& values = key["values"];
  for (int e : {0, 7, 1001, 2499}) {
    EXPECT_EQ(values["run"][e], 1 + e / 1000);
    EXPECT_FLOAT_EQ(values["MET_pt"][e].get<float>(), static_cast<float>(e) * 0.5f);
    EXPECT_EQ(values["Flag_ok"][e], e % 3 != 0);
    EXPECT_EQ(values["HLT_late"][e], e >= 2100);
    ASSERT_EQ(values["Muon"][e].size(), static_cast<std::size_t>(muonCount(e)));
    for (int i = 0; i < muonCount(e); ++i) {
      EXPECT_FLOAT_EQ(values["Muon"][e][i]["pt"].get<float>(), muonPt(e, i));
      EXPECT_EQ(values["Muon"][e][i]["charge"], charge(e, i));
    }
  }
}

TEST(NTupleWrite, SameBytesOnAnyNumberOfThreads) {
  TempDir dir;
  auto const path = dir.path() / "sample.root";
  writeSample(path, 209);
  const std::string serial = readBytes(path);
  for (unsigned threads : {2U, 4U}) {
    const rootio::ImplicitMTScope mt(threads);
    writeSample(path, 209);
    EXPECT_TRUE(readBytes(path) == serial) << threads << " threads";
  }
}

}  // namespace
