// Files whose writer died: the recovery journal and recoverFile, the
// unclosed-file error, and files whose writes fail.

#include "TreeTestSupport.h"
#include "rootio/interface/RecoveryJournal.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TObjString.h"
#include "rootio/interface/TROOT.h"
#include "rootio/interface/TTree.h"
#include "testutil/FileSizeLimit.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::readTreeValues;
using pellix::test::TempDir;

// A writer with a tree flushed every 10 entries ("Events": a counter, an
// array behind it, a string) and one never flushed ("Blocks"), and a string
// object: the layout of the output module's files.
class Writer {
public:
  explicit Writer(fs::path const& path) : file_(path.c_str(), "RECREATE", "", 101), journal_(file_) {
    events_ = new TTree("Events", "Events");
    events_->SetAutoFlush(0);
    events_->Branch("n", &n_, "n/i");
    events_->Branch("x", x_, "x[n]/F");
    events_->Branch("text", text_, "text/C");
    blocks_ = new TTree("Blocks", "Blocks");
    blocks_->Branch("block", &block_, "block/I");
    const TObjString tag("v1");
    file_.WriteTObject(&tag, "tag");
  }

  // Entries [from, to); every 10th one ends a cluster and checkpoints, as
  // the output module does: the frame follows once the cluster is written.
  void fill(int from, int to) {
    for (int e = from; e < to; ++e) {
      n_ = static_cast<UInt_t>(e % 4);
      for (UInt_t i = 0; i < n_; ++i) x_[i] = static_cast<Float_t>(e) + 0.25F * static_cast<Float_t>(i);
      std::snprintf(text_, sizeof text_, "entry %d", e);
      events_->Fill();
      if (e % 5 == 4) {
        block_ = e / 5;
        blocks_->Fill();
      }
      if (e % 10 == 9) {
        events_->FlushBaskets();
        journal_.capture({events_, blocks_});
      }
    }
  }
  TFile& file() { return file_; }
  rootio::RecoveryJournal& journal() { return journal_; }
  void close() {
    file_.Write();
    file_.Close();
    journal_.remove();
  }

private:
  TFile file_;
  rootio::RecoveryJournal journal_;
  TTree* events_ = nullptr;
  TTree* blocks_ = nullptr;
  UInt_t n_ = 0;
  Float_t x_[4] = {};
  char text_[24] = {};
  Int_t block_ = 0;
};

// The first `entries` values of every branch of `values`.
json firstEntries(json const& values, std::size_t entries) {
  json out = json::object();
  for (auto const& [branch, column] : values.items())
    out[branch] = json(std::vector<json>(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(entries)));
  return out;
}

// The file and journal as a writer killed now would leave them.
void copyAsKilled(Writer& writer, fs::path const& from, fs::path const& to) {
  writer.file().Flush();
  fs::copy_file(from, to);
  fs::copy_file(rootio::RecoveryJournal::pathFor(from.string()), rootio::RecoveryJournal::pathFor(to.string()));
}

// With baskets compressed on other threads (the parameter: how many, 0 for
// none) each checkpoint waits until the baskets it names are in the file.
class RecoveryJournalOnThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(RecoveryJournalOnThreads, RecoveryRebuildsTheFileAsOfItsLastCheckpoint) {
  const rootio::ImplicitMTScope compression(GetParam());
  TempDir dir;
  const fs::path path = dir / "out.root";
  Writer writer(path);
  writer.fill(0, 34);  // checkpoints at 10, 20, 30
  EXPECT_TRUE(fs::exists(writer.journal().path()));
  copyAsKilled(writer, path, dir / "killed.root");
  writer.fill(34, 50);
  writer.close();
  EXPECT_FALSE(fs::exists(writer.journal().path()));

  EXPECT_THROW(TFile((dir / "killed.root").c_str(), "READ"), rootio::UnclosedFileError);
  auto const result = rootio::recoverFile((dir / "killed.root").string(), (dir / "recovered.root").string());
  ASSERT_EQ(result.trees.size(), 2u);
  EXPECT_EQ(result.trees[0].name, "Events");
  EXPECT_EQ(result.trees[0].entries, 30);
  EXPECT_EQ(result.trees[1].name, "Blocks");
  EXPECT_EQ(result.trees[1].entries, 6);
  EXPECT_EQ(result.bytesKept + result.bytesDropped, static_cast<Long64_t>(fs::file_size(dir / "killed.root")));

  // The events of the complete clusters and the blocks complete then, value
  // for value as in the file that was closed, for our reader and rootcheck.
  const json closedEvents = readTreeValues(path, "Events");
  const json closedBlocks = readTreeValues(path, "Blocks");
  EXPECT_EQ(readTreeValues(dir / "recovered.root", "Events"), firstEntries(closedEvents, 30));
  EXPECT_EQ(readTreeValues(dir / "recovered.root", "Blocks"), firstEntries(closedBlocks, 6));
  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = pellix::test::runRootcheck(dir / "recovered.root");
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ((*pellix::test::findKey(check.json, "Events"))["values"], firstEntries(closedEvents, 30));
  EXPECT_EQ((*pellix::test::findKey(check.json, "tag"))["string"], "v1");
}

// A writer killed at any moment, its buffered bytes lost, while a
// checkpoint's baskets may still be compressing and the next cluster fills:
// the journal then recovers a cluster's end, with every value of the
// entries before it, never a frame that names records not yet in the file.
TEST_P(RecoveryJournalOnThreads, AWriterKilledAtAnyEntryRecoversTheClustersBefore) {
  const rootio::ImplicitMTScope compression(GetParam());
  TempDir dir;
  const fs::path path = dir / "out.root";
  Writer writer(path);
  struct Kill {
    fs::path file;
    Long64_t filled;
  };
  std::vector<Kill> kills;
  for (int e = 0; e < 60; ++e) {
    writer.fill(e, e + 1);
    if (!fs::exists(writer.journal().path())) continue;
    kills.push_back({dir / ("killed" + std::to_string(e) + ".root"), e + 1});
    fs::copy_file(path, kills.back().file);
    fs::copy_file(writer.journal().path(), rootio::RecoveryJournal::pathFor(kills.back().file.string()));
  }
  writer.close();
  const json closed = readTreeValues(path, "Events");
  ASSERT_GE(kills.size(), 40u);
  Long64_t last = 0;
  for (auto const& [file, filled] : kills) {
    SCOPED_TRACE(file.filename().string());
    auto const result = rootio::recoverFile(file.string(), file.string() + ".recovered");
    ASSERT_EQ(result.trees.size(), 2u);
    Long64_t const entries = result.trees[0].entries;
    EXPECT_EQ(entries % 10, 0);
    EXPECT_GE(entries, last);  // a later kill never loses a checkpoint
    EXPECT_LE(entries, filled);
    EXPECT_GE(entries, filled / 10 * 10 - 10);  // at most the cluster just ended is not yet committed
    EXPECT_EQ(result.trees[1].entries, entries / 5);
    last = entries;
    EXPECT_EQ(readTreeValues(file.string() + ".recovered", "Events"),
              firstEntries(closed, static_cast<std::size_t>(entries)));
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, RecoveryJournalOnThreads, ::testing::Values(0u, 2u));

// A file whose closing failed after its last checkpoint (a histogram too
// large for its record, say) may still open: here the key list was written
// without the trees. It is not complete, whatever opening says: pellix-ls
// flags it and pellix-recover rebuilds it from the journal, found from the
// final name, instead of renaming it.
TEST(RecoveryJournal, AFileThatOpensButLacksWhatItsJournalHoldsIsRebuilt) {
  TempDir dir;
  const fs::path partial = dir / "out.root.partial";
  {
    Writer writer(partial);
    writer.fill(0, 34);  // checkpoints at 10, 20, 30
    for (char const* name : {"Events", "Blocks"}) {
      std::unique_ptr<TTree> const lost(writer.file().Get<TTree>(name));
      lost->SetDirectory(nullptr);
    }
    writer.file().Close();
  }
  {
    TFile opened(partial.c_str(), "READ");
    EXPECT_EQ(rootio::missingJournaledData(opened), "no tree 'Events', which its journal records with 30 entries");
  }
  auto const tool = [](char const* name) { return (pellix::test::binaryDir() / "bin" / name).string() + " "; };
  auto const ls = pellix::test::runCommand(tool("pellix-ls") + partial.string());
  EXPECT_EQ(ls.exitCode, 1);
  EXPECT_NE(ls.err.find(partial.string() + ": not complete: no tree 'Events'"), std::string::npos) << ls.err;
  EXPECT_NE(ls.err.find("'pellix-recover " + partial.string() + "' rebuilds it from its journal"), std::string::npos)
      << ls.err;

  auto const recover = pellix::test::runCommand(tool("pellix-recover") + (dir / "out.root").string());
  ASSERT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_NE(recover.out.find("opens but is not complete"), std::string::npos) << recover.out;
  EXPECT_NE(recover.out.find("Events 30 entries"), std::string::npos) << recover.out;
  EXPECT_TRUE(fs::exists(dir / "out.root.damaged.recovery"));
  TFile recovered((dir / "out.root").c_str(), "READ");
  EXPECT_EQ(rootio::missingJournaledData(recovered), "");
  std::unique_ptr<TTree> events(recovered.Get<TTree>("Events"));
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->GetEntries(), 30);
}

// A long job: the journal's frames do not grow with the baskets written
// (recovery finds those in the file, here over 1 MiB of them), and a last
// frame its writer did not finish gives way to the checkpoint before it.
TEST(RecoveryJournal, FramesStayTheSameSizeAndAFrameCutShortFallsBack) {
  TempDir dir;
  const fs::path path = dir / "out.root";
  const fs::path killed = dir / "killed.root";
  std::vector<std::uint64_t> frames;
  {
    TFile file(path.c_str(), "RECREATE", "", 0);
    rootio::RecoveryJournal journal(file);
    auto* tree = new TTree("Events", "Events");
    tree->SetAutoFlush(0);
    Int_t n = 0;
    Float_t x[200] = {};
    tree->Branch("n", &n, "n/I");
    tree->Branch("x", x, "x[n]/F");
    for (int e = 0; e < 3000; ++e) {
      n = e % 201;
      for (int i = 0; i < n; ++i) x[i] = static_cast<Float_t>(e) + 0.5F * static_cast<Float_t>(i);
      tree->Fill();
      if (e % 10 == 9) {
        tree->FlushBaskets();
        const std::uint64_t before = journal.bytesWritten();
        journal.checkpoint({tree});
        frames.push_back(journal.bytesWritten() - before);
      }
    }
    file.Flush();
    fs::copy_file(path, killed);
    fs::copy_file(journal.path(), rootio::RecoveryJournal::pathFor(killed.string()));
    file.Write();
    file.Close();
    journal.remove();
  }
  ASSERT_EQ(frames.size(), 300u);
  EXPECT_GT(frames[0], frames[1]);  // the first one holds the tree header
  EXPECT_EQ(frames.back(), frames[1]);
  ASSERT_GT(fs::file_size(killed), 1u << 20);

  const json closed = readTreeValues(path, "Events");
  auto const recovered = rootio::recoverFile(killed.string(), (dir / "all.root").string());
  ASSERT_EQ(recovered.trees.size(), 1u);
  EXPECT_EQ(recovered.trees[0].entries, 3000);
  EXPECT_EQ(readTreeValues(dir / "all.root", "Events"), closed);

  const std::string journal = rootio::RecoveryJournal::pathFor(killed.string());
  fs::resize_file(journal, fs::file_size(journal) - 5);
  EXPECT_EQ(rootio::recoverFile(killed.string(), (dir / "cut.root").string()).trees[0].entries, 2990);
  EXPECT_EQ(readTreeValues(dir / "cut.root", "Events"), firstEntries(closed, 2990));
  PELLIX_REQUIRE_ROOTCHECK();
  for (char const* name : {"all.root", "cut.root"}) {
    auto const check = pellix::test::runRootcheck(dir / name);
    ASSERT_EQ(check.exitCode, 0) << name << ": " << check.err;
  }
}

// A big-endian 32-bit integer at `at` of `bytes`, as TBuffer writes it.
std::uint32_t bigEndianAt(std::string const& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}
void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(v >> (24 - 8 * i));
}

// A journal written before RNTuples had their records (version 2: frames
// end with the trees) still recovers its file.
TEST(RecoveryJournal, AVersion2JournalStillRecovers) {
  TempDir dir;
  const fs::path path = dir / "out.root";
  Writer writer(path);
  writer.fill(0, 34);
  copyAsKilled(writer, path, dir / "killed.root");
  writer.close();
  // Each frame without its (empty) list of RNTuples, the version 2.
  const std::string journal = rootio::RecoveryJournal::pathFor((dir / "killed.root").string());
  std::string bytes;
  {
    std::ifstream in(journal, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(bigEndianAt(bytes, 4), 3u);
  std::string old = bytes.substr(0, 8);
  putBigEndian(old, 4, 2);
  for (std::size_t at = 8; at < bytes.size();) {
    const std::uint32_t length = bigEndianAt(bytes, at);
    std::string payload = bytes.substr(at + 8, length);
    ASSERT_EQ(bigEndianAt(payload, payload.size() - 4), 0u);  // no RNTuple
    payload.resize(payload.size() - 4);
    std::string head(8, '\0');
    putBigEndian(head, 0, static_cast<std::uint32_t>(payload.size()));
    putBigEndian(head, 4,
                 static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<Bytef const*>(payload.data()), static_cast<uInt>(payload.size()))));
    old += head + payload;
    at += 8 + length;
  }
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << old;
  auto const result = rootio::recoverFile((dir / "killed.root").string(), (dir / "recovered.root").string());
  ASSERT_EQ(result.trees.size(), 2u);
  EXPECT_EQ(result.trees[0].entries, 30);
  EXPECT_EQ(readTreeValues(dir / "recovered.root", "Events"), firstEntries(readTreeValues(path, "Events"), 30));
}

TEST(RecoveryJournal, AMissingDamagedOrForeignJournalIsRefused) {
  TempDir dir;
  const fs::path path = dir / "out.root";
  Writer writer(path);
  writer.fill(0, 25);
  copyAsKilled(writer, path, dir / "killed.root");
  Writer other(dir / "other.root");
  other.fill(0, 15);
  copyAsKilled(other, dir / "other.root", dir / "foreign.root");
  fs::copy_file(rootio::RecoveryJournal::pathFor((dir / "killed.root").string()),
                rootio::RecoveryJournal::pathFor((dir / "foreign.root").string()),
                fs::copy_options::overwrite_existing);

  struct Case {
    char const* what;
    std::function<void(fs::path const& file)> damage;
    char const* message;
  };
  const std::vector<Case> cases{
      {"no journal", [](fs::path const& f) { fs::remove(f.string() + ".recovery"); }, "no recovery journal"},
      {"a journal byte changed",
       [](fs::path const& f) {
         std::fstream j(f.string() + ".recovery", std::ios::in | std::ios::out | std::ios::binary);
         j.seekp(40);
         j.put('\x7f');
       },
       "the journal is damaged"},
      {"the file cut short", [](fs::path const& f) { fs::resize_file(f, 500); }, "fewer than the"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = dir / "copy.root";
    fs::copy_file(dir / "killed.root", copy, fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "killed.root.recovery", copy.string() + ".recovery", fs::copy_options::overwrite_existing);
    c.damage(copy);
    try {
      rootio::recoverFile(copy.string(), (dir / "recovered.root").string());
      ADD_FAILURE() << "no error";
    } catch (rootio::RootIOError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "recovered.root"));
  }
  // Another file's journal: its records are not where this one's are.
  try {
    rootio::recoverFile((dir / "foreign.root").string(), (dir / "recovered.root").string());
    ADD_FAILURE() << "no error";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find("foreign.root"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "recovered.root"));
}

void expectWriteError(std::function<void()> const& f, std::string const& file, std::string const& reason) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (rootio::RootIOError const& e) {
    EXPECT_NE(std::string(e.what()).find(file + ": write error"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
}

TEST(RecoveryJournal, AFailedWriteIsReportedOnceAndLeavesTheFileClosed) {
  // /dev/full takes nothing: the file cannot even start.
  expectWriteError([] { TFile("/dev/full", "RECREATE"); }, "/dev/full", "No space left on device");

  TempDir dir;
  const std::string path = (dir / "full.root").string();
  {
    // Baskets written as entries come fail; so does anything after.
    TFile file(path.c_str(), "RECREATE", "", 0);
    Int_t x[1000] = {};
    auto* tree = new TTree("T", "T");
    tree->Branch("x", x, "x[1000]/I");
    const pellix::test::FileSizeLimit limit(20000);
    expectWriteError(
        [&] {
          for (int e = 0; e < 100; ++e) tree->Fill();
        },
        path, "File too large");
    EXPECT_TRUE(file.HasWriteError());
    EXPECT_THROW(file.WriteTObject(tree), rootio::RootIOError);
    EXPECT_NO_THROW(file.Close());  // the error was reported; closing only releases the file
    EXPECT_FALSE(file.IsOpen());
  }
  {
    // Closing fails: one error, and the file is closed all the same.
    TFile file(path.c_str(), "RECREATE");
    Int_t x = 0;
    auto* tree = new TTree("T", "T");
    tree->Branch("x", &x, "x/I");
    for (x = 0; x < 1000; ++x) tree->Fill();
    const pellix::test::FileSizeLimit limit(static_cast<rlim_t>(file.GetEND()) + 100);
    expectWriteError([&] { file.Close(); }, path, "File too large");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NO_THROW(file.Close());
  }
}

}  // namespace
