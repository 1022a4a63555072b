// RNTuples: what pellix writes reads back the same through pellix's reader
// and through rootcheck (JSROOT), byte-identical whatever the thread count;
// ROOT-written files (PELLIX_SKHEP_DIR) read as their macros wrote them;
// damage gives one error naming what is damaged.

#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TROOT.h"
#include "rootio/ntuple/Anchor.h"
#include "rootio/ntuple/FieldValues.h"
#include "rootio/ntuple/NTupleReader.h"
#include "rootio/ntuple/NTupleWriter.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using pellix::test::TempDir;
using namespace rootio::ntuple;

// Writes an RNTuple whose values follow from the entry number, then reads it back through
// NTupleReader, rootcheck and pellix-ls. writeSample sets the order of a writer: append a whole
// entry, end it, commit the cluster, close the RNTuple, close the file. Its optional callback runs
// between these steps and lets the recovery test copy the file as a killed writer would leave it.
// Expected values come partly from the same formulas and partly from literals, so a change to a
// formula has to be carried into both. Damage is placed at offsets taken from an intact file.
std::string readBytes(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets just the members the tests need; the rest of the record keeps its defaults, and a caller
// adds more where wanted, as the record of a muon does with its checksum.
FieldRecord field(std::string name, std::string type, FieldRole role = FieldRole::Plain, std::string doc = "") {
  FieldRecord f;
  f.name = std::move(name);
  f.typeName = std::move(type);
  f.role = role;
  f.description = std::move(doc);
  return f;
}

// 4500 entries in clusters of 1000 give four full clusters and a last one of 500.
constexpr int kEntries = 4500;
constexpr int kClusterEntries = 1000;

// The content written: scalars of every kind the output writes, a
// collection of records spanning several pages, clusters of different
// sizes and a field that appears in the last cluster.
float muonPt(int entry, int item) { return 10.0f + static_cast<float>(entry % 97) * 0.25f + static_cast<float>(item); }
// Gives 0 for multiples of 5, otherwise 0 to 3, and about 2000 more for multiples of 101: entry 7
// has 3 muons, entry 101 has 1 + 2000 = 2001, and entry 505 has none. The large entries are what
// makes the muon pages fill up.
int muonCount(int entry) { return entry % 5 == 0 ? 0 : entry % 4 + (entry % 101 == 0 ? 2000 : 0); }
// The sign alternates within an entry and between entries, so an item read from the wrong place
// shows up: entry 2 starts with -1, then 1.
std::int32_t charge(int entry, int item) { return (entry + item) % 2 == 0 ? -1 : 1; }

// Called after each cluster the loop commits (`closed` false), then after
// the RNTuple closed, before the file closes (true): where a writer takes
// its checkpoints.
using SampleCheckpoint = std::function<void(TFile&, NTupleWriter&, bool closed)>;

void writeSample(std::filesystem::path const& path, int compression, std::uint64_t maxKeySize = 0,
                 SampleCheckpoint const& checkpoint = {}) {
  // The reproducible option is what the byte comparison between thread counts rests on; two runs
  // have to give identical files.
  TFile file((path.string() + "?reproducible").c_str(), "RECREATE", "", compression);
  NTupleWriter w(file, "Events", "", compression);
  // Zero leaves the writer's own limit in place.
  if (maxKeySize > 0) w.SetMaxKeySize(maxKeySize);
  // A field comes first and its column is then attached to the id returned; Append later takes the
  // column's id, not the field's.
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
  // The collection's own column holds offsets, not muons. The values sit in the columns of pt and
  // charge, below a record field that has no column itself.
  auto const cMuon = w.AddColumn(muon, ColumnType::SplitIndex64);
  FieldRecord item = field("_0", "pellix::Muon", FieldRole::Record);
  // The flag goes with the checksum value set on the next line.
  item.flags = fieldflags::kTypeChecksum;
  item.typeChecksum = 1;
  auto const rec = w.AddField(muon, item);
  auto const cPt =
      w.AddColumn(w.AddField(rec, field("pt", "float", FieldRole::Plain, "p_{T}")), ColumnType::SplitReal32);
  auto const cCharge = w.AddColumn(w.AddField(rec, field("charge", "std::int32_t")), ColumnType::SplitInt32);
  // Zero means that the late field does not exist yet, which the loop tests before appending to
  // it.
  std::uint32_t lateColumn = 0;
  // Running number of muons in the current cluster; the end offset of each entry is taken from it.
  std::uint64_t offset = 0;
  for (int e = 0; e < kEntries; ++e) {
    // Entry 2100 lies inside the third cluster, so the field is added while entries 2000 to 2099
    // are already in that cluster without a value for it.
    if (e == 2 * kClusterEntries + 100)
      lateColumn = w.AddColumn(w.AddField(NTupleWriter::kTopLevel, field("HLT_late", "bool")), ColumnType::Bit);
    const std::uint32_t r = 1 + static_cast<std::uint32_t>(e / 1000);
    // Beyond 32 bits (5000000000 is more than 4294967295), so a reader that cuts the value short
    // is caught.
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
    // Each entry stores where its muons end: counts 0, 1, 2, 3 for the first four entries give
    // offsets 0, 1, 3, 6. An entry without muons repeats the previous offset, yet still has to
    // append it.
    offset += static_cast<std::uint64_t>(muonCount(e));
    w.Append(cMuon, &offset, 1);
    if (lateColumn != 0) {
      bool const late = true;
      w.Append(lateColumn, &late, 1);
    }
    // Called once all columns have the entry's values, including the late one when it exists.
    w.EndEntry();
    // The second condition commits the last 500 entries, which do not reach the size of a full
    // cluster.
    if (w.ClusterEntries() == kClusterEntries || e == kEntries - 1) {
      w.CommitCluster();
      if (checkpoint) checkpoint(file, w, false);
      // Offsets count from the start of their cluster, so the next one begins at zero again.
      offset = 0;
    }
  }
  // The RNTuple closes before the last callback and the file after it, which gives the recovery
  // test the moment between the two.
  w.Close();
  if (checkpoint) checkpoint(file, w, true);
  file.Close();
}

// Also with keys of at most 4 KB: a cluster's pages then take several
// keys, and uncompressed pages (64 KB) are split over several keys each.
struct WriteCase {
  int compression;
  // Zero keeps the writer's default, as in writeSample.
  std::uint64_t maxKeySize;
};
class NTupleWrite : public ::testing::TestWithParam<WriteCase> {};
INSTANTIATE_TEST_SUITE_P(MaxKeySize, NTupleWrite,
                         ::testing::Values(WriteCase{505, 0}, WriteCase{505, 4096}, WriteCase{0, 4096}));

TEST_P(NTupleWrite, ReadsBackThroughBothReaders) {
  TempDir dir;
  auto const path = dir.path() / "sample.root";
  writeSample(path, GetParam().compression, GetParam().maxKeySize);
  TFile file(path.string().c_str());
  const NTupleReader reader(file, "Events");
  if (GetParam().compression == 0) {
    // The pages of a full cluster's muons are larger than a key.
    auto const pt = reader.FieldColumns(reader.FieldId("Muon._0.pt")).at(0);
    // Makes sure that this case really splits a page. The first cluster has 17200 muons, which is
    // 68800 bytes of pt, far more than one key of 4096 bytes can take.
    EXPECT_GT(reader.Pages(0, pt).pages.at(0).locator.size, GetParam().maxKeySize);
  }
  ASSERT_EQ(reader.Entries(), static_cast<std::uint64_t>(kEntries));
  // Four clusters of 1000 entries and one of 500.
  EXPECT_EQ(reader.Clusters().size(), 5U);
  const FieldValues muons(reader, reader.FieldId("Muon")), late(reader, reader.FieldId("HLT_late")),
      event(reader, reader.FieldId("event"));
  // Picked for their edges: an entry without muons, one with 2001, both sides of the first cluster
  // boundary, and the last entry before and the first with the late field.
  for (int e : {0, 1, 101, 999, 1000, 2099, 2100, 2499}) {
    std::string expected = "[";
    for (int i = 0; i < muonCount(e); ++i) {
      char pt[32];
      // Nine significant digits are enough to tell any two floats apart, and the text has to match
      // the reader's output character by character.
      std::snprintf(pt, sizeof pt, "%.9g", static_cast<double>(muonPt(e, i)));
      expected +=
          (i ? ", " : "") + std::string("{\"pt\": ") + pt + ", \"charge\": " + std::to_string(charge(e, i)) + "}";
    }
    EXPECT_EQ(muons.Text(static_cast<std::uint64_t>(e)), expected + "]") << "entry " << e;
    // Entries before 2100 have no stored value and must read as false, both in clusters without
    // the column and in the first part of the third one.
    EXPECT_EQ(late.Text(static_cast<std::uint64_t>(e)), e >= 2100 ? "true" : "false") << "entry " << e;
    EXPECT_EQ(event.Text(static_cast<std::uint64_t>(e)), std::to_string(5000000000ULL + static_cast<unsigned>(e)));
  }

  // JSROOT 7.11 reads no block split over keys: it knows no Max Key Size.
  if (GetParam().compression == 0) return;
  PELLIX_REQUIRE_ROOTCHECK();
  const json key = pellix::test::rootcheckKey(path, "Events");
  // A missing count falls back to 0 and fails here, before the values are indexed.
  ASSERT_EQ(key.value("entries", 0), kEntries);
  EXPECT_EQ(key["fields"][0]["description"], "run number");
  json const& values = key["values"];
  for (int e : {0, 7, 1001, 2499}) {
    EXPECT_EQ(values["run"][e], 1 + e / 1000);
    EXPECT_FLOAT_EQ(values["MET_pt"][e].get<float>(), static_cast<float>(e) * 0.5f);
    EXPECT_EQ(values["Flag_ok"][e], e % 3 != 0);
    EXPECT_EQ(values["HLT_late"][e], e >= 2100);
    // The sizes must agree before the loop indexes the single muons.
    ASSERT_EQ(values["Muon"][e].size(), static_cast<std::size_t>(muonCount(e)));
    for (int i = 0; i < muonCount(e); ++i) {
      EXPECT_FLOAT_EQ(values["Muon"][e][i]["pt"].get<float>(), muonPt(e, i));
      EXPECT_EQ(values["Muon"][e][i]["charge"], charge(e, i));
    }
  }
}

TEST(NTupleWriteThreads, SameBytesOnAnyNumberOfThreads) {
  TempDir dir;
  auto const path = dir.path() / "sample.root";
  // Written before any ImplicitMTScope exists, this is the reference for the threaded runs.
  writeSample(path, 209);
  const std::string serial = readBytes(path);
  for (unsigned threads : {2U, 4U}) {
    const rootio::ImplicitMTScope mt(threads);
    // Writes to the same path as before, since a ROOT file stores its own name and another path
    // could change the bytes.
    writeSample(path, 209);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(readBytes(path) == serial) << threads << " threads";
  }
}

// The first `entries` values of every field of `values`.
json firstEntries(json const& values, std::size_t entries) {
  // Cuts every column to the same length. `entries` must not exceed the length of any column, as
  // the end iterator is not checked.
  json out = json::object();
  for (auto const& [name, column] : values.items())
    out[name] = json(std::vector<json>(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(entries)));
  return out;
}

// A writer killed after a cluster's pages were written but before its
// checkpoint, or after the RNTuple closed but before the file did: the
// journal rebuilds header, one page list and footer (or keeps the closed
// RNTuple), and the file reads as a clean one's first entries, also to
// JSROOT, which reads only the first cluster group.
TEST(NTupleRecovery, AKilledWritersFileIsRebuiltWithOnePageList) {
  TempDir dir;
  auto const clean = dir.path() / "clean.root";
  writeSample(clean, 505);
  auto const path = dir.path() / "written.root";
  // Created in the first callback, because the journal needs the open TFile, which exists only
  // inside writeSample.
  std::unique_ptr<rootio::RecoveryJournal> journal;
  int clusters = 0;
  auto killedNow = [&](TFile& file, std::string const& name) {
    // Brings buffered bytes to disk first, since the copy is taken from the file's path and not
    // from the open object.
    file.Flush();
    std::filesystem::copy_file(path, dir.path() / name);
    // The journal's copy gets the name that belongs to the copied file, where recoverFile can find
    // it from the file's path alone.
    std::filesystem::copy_file(journal->path(), rootio::RecoveryJournal::pathFor((dir.path() / name).string()));
  };
  writeSample(path, 505, 0, [&](TFile& file, NTupleWriter& w, bool closed) {
    if (!journal) journal = std::make_unique<rootio::RecoveryJournal>(file);
    if (closed) {
      // The RNTuple is closed by now, so the checkpoint is taken without passing the writer.
      journal->checkpoint({});
      killedNow(file, "closing.root");
      return;
    }
    // Copied before the checkpoint of the fourth cluster: its pages are in the file, but the
    // journal still ends at the third. Recovery therefore gives 3 * 1000 = 3000 entries and drops
    // the rest.
    if (++clusters == 4) killedNow(file, "cluster4.root");
    journal->checkpoint({}, {&w});
  });
  // Runs after writeSample has closed the file; the copies made on the way keep their own
  // journals.
  journal->remove();

  struct Case {
    char const* file;
    std::uint64_t entries;
    bool bytesDropped;
  };
  // The late field (from entry 2100) is in the third cluster.
  json cleanValues;
  for (Case const c : {Case{"cluster4.root", 3000, true}, Case{"closing.root", kEntries, false}}) {
    SCOPED_TRACE(c.file);
    auto const recovered = dir.path() / ("recovered_" + std::string(c.file));
    const rootio::RecoveryResult result = rootio::recoverFile((dir.path() / c.file).string(), recovered.string());
    ASSERT_EQ(result.trees.size(), 1U);
    EXPECT_EQ(result.trees[0].name, "Events");
    EXPECT_TRUE(result.trees[0].rntuple);
    EXPECT_EQ(result.trees[0].entries, static_cast<Long64_t>(c.entries));
    EXPECT_EQ(result.bytesDropped > 0, c.bytesDropped);
    {
      TFile file(recovered.string().c_str());
      const NTupleReader reader(file, "Events");
      EXPECT_EQ(reader.Entries(), c.entries);
      // A second group would be lost on JSROOT, as it reads the first one only.
      EXPECT_EQ(reader.ClusterGroups(), 1U);
      // Events must be the sole key, so recovery may leave no extra objects behind.
      EXPECT_EQ(file.GetListOfKeys()->GetEntries(), 1);
    }
    // Continues instead of skipping the test, so that the checks with pellix's own reader run for
    // both cases even without rootcheck.
    if (!pellix::test::rootcheckAvailable()) continue;
    const json key = pellix::test::rootcheckKey(recovered, "Events");
    if (cleanValues.is_null()) cleanValues = pellix::test::rootcheckKey(clean, "Events")["values"];
    // Values must match the clean file from the start up to the recovered count. For 3000 entries
    // that includes the late field from entry 2100 on.
    EXPECT_EQ(key["values"], firstEntries(cleanValues, c.entries));
  }
}

// Reads every value of every field, as pellix-ls --values does.
void readEverything(std::filesystem::path const& path) {
  TFile file(path.string().c_str());
  const NTupleReader reader(file, "Events");
  // Top-level fields suffice, as the text of a collection includes its sub-fields.
  for (std::uint32_t f : reader.SubFields(NTupleReader::kTopLevel)) {
    const FieldValues values(reader, f);
    // The text is thrown away; what counts is whether reading it throws.
    for (std::uint64_t e = 0; e < reader.Entries(); ++e) values.Text(e);
  }
}

// Either cuts the file to `offset` bytes or flips one bit of the byte there. The flip changes the
// byte whatever it holds, for example 0x41 to 0x51, and at() throws if the offset lies outside the
// file.
void damage(std::filesystem::path const& path, std::uint64_t offset, bool truncate) {
  std::string bytes = readBytes(path);
  if (truncate) {
    bytes.resize(offset);
  } else {
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x10);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(NTupleRead, DamageGivesOneErrorNamingWhatIsDamaged) {
  TempDir dir;
  auto const intact = dir.path() / "intact.root";
  writeSample(intact, 505);
  EnvelopeLink header, footer, pageList;
  Locator page;
  {
    TFile file(intact.string().c_str());
    const NTupleReader reader(file, "Events");
    // Positions are taken from the intact file and stay valid for the copies, which have the same
    // bytes until they are damaged.
    header = reader.HeaderLink();
    footer = reader.FooterLink();
    pageList = reader.Groups().at(0).pageList;
    // From the second cluster on purpose: the message must name cluster 1, which a reader that
    // reports 0 by default would miss.
    page = reader.Pages(1, reader.FieldColumns(reader.FieldId("MET_pt")).at(0)).pages.at(0).locator;
  }
  struct Case {
    char const* what;
    std::uint64_t offset;
    bool truncate;
    std::vector<char const*> message;  // parts the error names
  };
  // Offsets in the middle of a part hit its content. A page is followed by its checksum, so size +
  // 3 damages the checksum while the page stays whole. The last two cases cut the file, and
  // opening it must then report the truncation, not some later fault.
  const Case cases[] = {
      {"a page", page.offset + page.size / 2, false, {"field 'MET_pt'", "cluster 1", "checksum mismatch"}},
      {"a page's checksum", page.offset + page.size + 3, false, {"field 'MET_pt'", "cluster 1", "checksum mismatch"}},
      {"the header", header.locator.offset + header.locator.size / 2, false, {"RNTuple 'Events'", "header"}},
      {"the footer", footer.locator.offset + footer.locator.size / 2, false, {"RNTuple 'Events'", "footer"}},
      {"the page list", pageList.locator.offset + pageList.locator.size / 2, false, {"RNTuple 'Events'", "page list"}},
      {"the end of the file", footer.locator.offset + 4, true, {"damaged.root: truncated"}},
      {"the pages", page.offset + 1, true, {"damaged.root: truncated"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const path = dir.path() / "damaged.root";
    // A new copy for each case, so that damage does not add up.
    std::filesystem::copy_file(intact, path, std::filesystem::copy_options::overwrite_existing);
    damage(path, c.offset, c.truncate);
    try {
      // Opening the file and the reader is part of the call, so errors from damaged headers or
      // footers are caught here as well as those from pages.
      readEverything(path);
      ADD_FAILURE() << "read without error";
    } catch (rootio::RootIOError const& e) {
      for (char const* part : c.message) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }

  // A page split over keys, the offset of its second key damaged.
  auto const split = dir.path() / "split.root";
  writeSample(split, 0, 4096);
  {
    TFile file(split.string().c_str());
    const NTupleReader reader(file, "Events");
    page = reader.Pages(0, reader.FieldColumns(reader.FieldId("Muon._0.pt")).at(0)).pages.at(0).locator;
  }
  // The stored length is the page plus 8 bytes of checksum. The first key holds firstBytes of it
  // and then the 8-byte offsets of the further keys, so byte 7 is the highest byte of the second
  // key's offset. A bit flipped there moves the offset far beyond the end of the file.
  damage(split, page.offset + blobChunks(page.size + 8, 4096).firstBytes + 7, false);
  try {
    readEverything(split);
    ADD_FAILURE() << "read without error";
  } catch (rootio::RootIOError const& e) {
    for (char const* part : {"field 'Muon._0.pt'", "cluster 0", "key 2 of", "lies beyond the end of the file"})
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

// pellix-ls --values of an RNTuple, all of it or by top-level field and
// number of entries, as for trees; a field that is not top-level is named.
TEST(NTupleListing, ValuesOfChosenFieldsAndEntries) {
  TempDir dir;
  writeSample(dir.path() / "sample.root", 505);
  struct Case {
    char const* options;
    int exitCode;
    std::vector<std::string> lines;  // of standard output after the key's, or of the error
  };
  // Muon is asked for before run although run was added first, so the output has to follow the
  // order of the options. With zero entries the field's name still appears, with nothing after the
  // colon.
  const Case cases[] = {
      {"--branch Muon --branch run --max-entries 3",
       0,
       {"entries 4500 (the first 3 printed)",
        "Muon: [] [{\"pt\": 10.25, \"charge\": 1}] "
        "[{\"pt\": 10.5, \"charge\": -1}, {\"pt\": 11.5, \"charge\": 1}]",
        "run: 1 1 1"}},
      {"--branch HLT_late --max-entries 0", 0, {"entries 4500 (the first 0 printed)", "HLT_late:"}},
      {"--branch Muon._0.pt", 1, {"RNTuple 'Events': 'Muon._0.pt' is not a top-level field; select 'Muon'"}},
      {"--branch nope", 1, {"RNTuple 'Events': no field 'nope'"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.options);
    auto const r =
        pellix::test::runCommand("cd " + pellix::test::shellQuote(dir.path().string()) + " && " +
                                 pellix::test::shellQuote((pellix::test::binaryDir() / "bin/pellix-ls").string()) +
                                 " sample.root --values Events " + c.options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::string expected;
    // Joined into the complete output expected, which the successful cases compare as a whole.
    for (std::string const& line : c.lines) expected += line + "\n";
    if (c.exitCode == 0) {
      // Drops the first line, which describes the key, and compares the rest exactly, so extra
      // fields or lines fail too. Without any line break find gives npos, and adding 1 wraps to 0,
      // so the whole output is compared.
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), expected);
    } else {
      EXPECT_NE(r.err.find(c.lines.front()), std::string::npos) << r.err;
    }
  }
}

// ROOT-written files of scikit-hep-testdata (not part of the repository):
// set PELLIX_SKHEP_DIR to the folder holding them.
TEST(NTupleRead, RootWrittenFilesReadAsTheirMacrosWrote) {
  char const* skhep = std::getenv("PELLIX_SKHEP_DIR");
  // Reported as skipped and not as passed, so the log shows that these files were not covered.
  if (skhep == nullptr) GTEST_SKIP() << "PELLIX_SKHEP_DIR is not set: the ROOT-written RNTuple files are not read";
  struct Value {
    char const* field;
    std::uint64_t entry;
    // The text as FieldValues prints it: strings keep their quotes, and 8.8 stored as a float
    // reads 8.80000019 with nine digits.
    char const* text;
  };
  struct Case {
    char const* file;
    std::uint64_t entries;
    std::vector<Value> values;
  };
  // The extension case looks at both sides of the point where a field begins to hold data:
  // float_field gives 0 at entry 199 and 0.5 at entry 200. The case with several cluster groups
  // reads the last entry, so a reader that stops at the first group fails.
  const Case cases[] = {
      {"test_int_float_rntuple_v1-0-0-0.root", 10, {{"one_integers", 0, "9"}, {"two_floats", 1, "8.80000019"}}},
      {"test_1jag_int_float_rntuple_v1-0-0-0.root",
       100,
       {{"one_v_integers", 0, "[]"}, {"one_v_integers", 2, "[100, 99]"}, {"two_v_floats", 2, "[10, 9.89999962]"}}},
      {"test_multiple_cluster_groups_rntuple_v1-0-0-0.root",
       1000,
       {{"one", 999, "999"}, {"int_vector", 451, "[451, 452]"}, {"int_vector", 999, "[999, 1000]"}}},
      {"test_extension_columns_rntuple_v1-0-0-0.root",
       600,
       {{"float_field", 199, "0"},
        {"float_field", 200, "0.5"},
        {"intvec_field", 399, "[]"},
        {"intvec_field", 599, "[199, 200]"}}},
      {"test_stl_containers_rntuple_v1-0-0-0.root",
       5,
       {{"string", 2, "\"three\""},
        {"vector_vector_string", 1, "[[\"one\"], [\"two\"]]"},
        {"array_float", 0, "[1, 1, 1]"}}},
      {"test_float_types_rntuple_v1-0-0-0.root", 4, {{"quant1", 0, "3"}, {"trunc16", 0, "1.234375"}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.file);
    TFile file((std::filesystem::path(skhep) / c.file).string().c_str());
    const NTupleReader reader(file, "ntuple");
    EXPECT_EQ(reader.Entries(), c.entries);
    for (Value const& v : c.values)
      EXPECT_EQ(FieldValues(reader, reader.FieldId(v.field)).Text(v.entry), v.text) << v.field << " " << v.entry;
  }
  // A type pellix does not read: one error naming the field and its type.
  TFile file((std::filesystem::path(skhep) / "test_stl_containers_rntuple_v1-0-0-0.root").string().c_str());
  const NTupleReader reader(file, "ntuple");
  try {
    // The constructor alone has to throw, before any entry is asked for, so an unsupported type is
    // known as soon as the field is selected.
    FieldValues(reader, reader.FieldId("variant_int32_string"));
    ADD_FAILURE() << "a variant was read";
  } catch (UnsupportedField const& e) {
    EXPECT_STREQ(
        e.what(),
        "field 'variant_int32_string' of type 'std::variant<std::int32_t,std::string>': variants are not read");
  }
}

// The content of test_int_float_rntuple_v1-0-0-0.root written by pellix
// reads, through rootcheck, exactly as the file ROOT wrote.
TEST(NTupleWriteLikeRoot, WritesWhatRootWroteForTheSameContent) {
  char const* skhep = std::getenv("PELLIX_SKHEP_DIR");
  if (skhep == nullptr) GTEST_SKIP() << "PELLIX_SKHEP_DIR is not set: no ROOT-written file to compare with";
  // Both sides of the comparison go through rootcheck, so this test cannot run without it, even
  // when the folder is set.
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const path = dir.path() / "int_float.root";
  {
    TFile file((path.string() + "?reproducible").c_str(), "RECREATE", "", 505);
    // The RNTuple's name, the field names and their types repeat those of the ROOT-written file,
    // since the comparison covers more than the values.
    NTupleWriter w(file, "ntuple", "", 505);
    auto const ints =
        w.AddColumn(w.AddField(NTupleWriter::kTopLevel, field("one_integers", "std::int32_t")), ColumnType::SplitInt32);
    auto const floats =
        w.AddColumn(w.AddField(NTupleWriter::kTopLevel, field("two_floats", "float")), ColumnType::SplitReal32);
    // Given as float literals so that they round to the stored type directly. Entry 0 pairs 9.9
    // with the integer 9, and entry 9 pairs 0.0 with 0.
    float const values[] = {9.9f, 8.8f, 7.7f, 6.6f, 5.5f, 4.4f, 3.3f, 2.2f, 1.1f, 0.0f};
    for (int i = 0; i < 10; ++i) {
      const std::int32_t n = 9 - i;
      w.Append(ints, &n, 1);
      w.Append(floats, &values[i], 1);
      w.EndEntry();
    }
    // Closes the RNTuple while its file is still open. The file itself closes at the end of the
    // block, before rootcheck reads it.
    w.Close();
  }
  // Compares the full JSON of both keys, so a difference in the description of a field fails just
  // as a wrong value does.
  EXPECT_EQ(
      pellix::test::rootcheckKey(path, "ntuple"),
      pellix::test::rootcheckKey(std::filesystem::path(skhep) / "test_int_float_rntuple_v1-0-0-0.root", "ntuple"));
}

}  // namespace
