// Files, keys, directories and user-class persistence, checked against our
// reader and against rootcheck (JSROOT).

#include "CoreTestClasses.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "TFile.h"
#include "TKey.h"
#include "TObjString.h"
#include "TStreamerInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using pellix::test::TempDir;
using pellix::test::findKey;
using pellix::test::runRootcheck;

namespace {

std::vector<char> readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a file holding a TObjString, a TestRecord and a sub-directory.
void writeSample(const std::filesystem::path& path, int compression) {
  TFile f(path.c_str(), "RECREATE", "sample file", compression);
  TObjString tag("pellix");
  f.WriteTObject(&tag, "tag");
  TestRecord rec = makeTestRecord();
  f.WriteTObject(&rec);
  TDirectory* sub = f.mkdir("sub", "a sub-directory");
  TObjString inner("inside");
  sub->WriteTObject(&inner, "inner");
  f.Close();
}

}  // namespace

TEST(RootFile, WrittenObjectsReadBackWithOurReaderAndRootcheck) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto path = dir / "sample.root";
  writeSample(path, 101);

  {
    TFile f(path.c_str());
    std::unique_ptr<TObjString> tag(f.Get<TObjString>("tag"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->GetString(), "pellix");
    std::unique_ptr<TestRecord> rec(f.Get<TestRecord>("rec"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->sameContent(makeTestRecord()));
    std::unique_ptr<TObjString> inner(f.Get<TObjString>("sub/inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetString(), "inside");
  }

  auto check = runRootcheck(path, {"--values"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
}
