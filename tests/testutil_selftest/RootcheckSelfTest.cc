// The rootcheck helper itself: on a ROOT-written fixture it must report what
// the fixture's README documents, or every file check built on it is void.
#include "testutil/Rootcheck.h"

#include <gtest/gtest.h>

using namespace pellix::test;

TEST(RootcheckHelper, ReadsRootWrittenTree) {
  PELLIX_REQUIRE_ROOTCHECK();
  auto r = runRootcheck(fixture("root/tree_with_int_array_zstd.root"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto const* t1 = findKey(r.json, "t1");
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ((*t1)["class"], "TTree");
  EXPECT_EQ((*t1)["entries"], 100);
  auto const& a = (*t1)["values"]["a"];
  ASSERT_EQ(a.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i].get<int>(), i);
}

TEST(RootcheckHelper, ReportsUnreadableFile) {
  PELLIX_REQUIRE_ROOTCHECK();
  auto r = runRootcheck(fixture("root/README.md"));
  EXPECT_NE(r.exitCode, 0);
}
