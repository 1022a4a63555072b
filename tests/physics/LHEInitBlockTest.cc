// The <init> block's processes and the run card's event_norm, as the
// reader keeps them in the header: on the generator fixtures (values read
// off the files by eye) and on damaged blocks, whose errors name the line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "LHEErrorExpectations.h"
#include "framework/interface/Exception.h"
#include "physics/interface/LHEReader.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

namespace {

TEST(LHEInitBlock, FixtureProcessesAndNormalisation) {
  // It stands first because the fixtures below are looked up in the shared fixture directory.
  PELLIX_REQUIRE_SHARED();
  struct Fixture {
    char const* file;
    int idwtup;
    std::vector<lhef::ProcessInit> processes;
    // An empty string means that no event_norm is expected from that file. The madgraph-2.2.1
    // entry shows that even a MadGraph file may give none.
    char const* eventNorm;
  };
  Fixture const fixtures[] = {
      {"madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz", -4, {{3.343019, 8.537726e-03, 3.343019, 1}}, "average"},
      {"madgraph-2.0.0-wbj.lhe", -4, {{0.50109086E+02, 0.89185414E-01, 0.50109093E+02, 66}}, "average"},
      {"madgraph-2.2.1-Z-mlm.lhe.gz",
       3,
       {{0.60733273992E+03, 0.14435748608E+01, 0.37513000000E+00, 3},
        {0.10785969890E+04, 0.25637272551E+01, 0.37513000000E+00, 2},
        {0.20649062749E+04, 0.49080950071E+01, 0.37513000000E+00, 1}},
       ""},
      {"powheg-box-v2-Z.lhe", -4, {{1.20536E+03, 1.73235E+00, 1.0, 10011}}, ""},
      {"pythia-6.413-ttbar.lhe", 3, {{5.220106E+00, 5.384128E-01, 1.0, 81}, {2.602564E-01, 1.062492E-01, 1.0, 82}}, ""},
      {"whizard-3.1.4-eeWW.lhe", 3, {{7.1988749153E+00, 2.5187211053E-03, 1.0, 1}}, ""},
  };
  for (auto const& f : fixtures) {
    lhef::LHEReader reader(pellix::test::fixture(std::string("lhe/") + f.file).string());
    // The header is reached through an event, so one event has to be read before the block's
    // values can be compared.
    auto const event = reader.next();
    ASSERT_TRUE(event) << f.file;
    lhef::Header const& header = event->header();
    EXPECT_EQ(header.weightingStrategy, f.idwtup) << f.file;
    EXPECT_EQ(header.eventNorm, f.eventNorm) << f.file;
    // The sizes must agree before the loop indexes both lists; a reader that dropped a process
    // would otherwise send the loop past the end.
    ASSERT_EQ(header.processes.size(), f.processes.size()) << f.file;
    for (std::size_t i = 0; i < f.processes.size(); ++i) {
      // The doubles are compared exactly, without tolerance, so the reader has to round a number
      // such as 0.50109086E+02 just as the compiler rounds the literal. Only this check names the
      // process index.
      EXPECT_EQ(header.processes[i].crossSection, f.processes[i].crossSection) << f.file << " process " << i;
      EXPECT_EQ(header.processes[i].crossSectionError, f.processes[i].crossSectionError) << f.file;
      EXPECT_EQ(header.processes[i].maxWeight, f.processes[i].maxWeight) << f.file;
      EXPECT_EQ(header.processes[i].id, f.processes[i].id) << f.file;
    }
  }
}

TEST(LHEInitBlock, DamagedBlocksNameTheLine) {
  pellix::test::TempDir dir;
  // A complete event of one particle follows each damaged block, so that the block itself is the
  // only reason for an error.
  std::string const event = "<event>\n 1 1 1.0 91.2 0.0078 0.118\n 2 -1 0 0 501 0 0 0 100 100 0 0 9\n</event>\n";
  struct Case {
    char const* what;
    std::string init;  // from <init> (line 2) to </init>
    int line;
    char const* problem;
  };
  Case const cases[] = {
      {"NPRUP not an integer", "<init>\n 2212 2212 6500 6500 0 0 0 0 3 x\n 1 0 1 1\n</init>\n", 3,
       "<init> block: NPRUP is not an integer in '2212 2212 6500 6500 0 0 0 0 3 x'"},
      {"short beam line", "<init>\n 2212 2212 6500 6500 0 0\n</init>\n", 3, "the beam line has fewer than 10 fields"},
      {"XSECUP not a number", "<init>\n 2212 2212 6500 6500 0 0 0 0 3 1\n 1.0Q 0 1 1\n</init>\n", 4,
       "XSECUP is not a number in '1.0Q 0 1 1'"},
      {"short process line", "<init>\n 2212 2212 6500 6500 0 0 0 0 3 1\n 1.0 0 1\n</init>\n", 4,
       "a process line has fewer than 4 fields"},
      {"fewer processes than NPRUP", "<init>\n 2212 2212 6500 6500 0 0 0 0 3 2\n 1.0 0 1 1\n</init>\n", 2,
       "<init> block declares 2 processes but lists 1"},
      {"no beam line", "<init>\n</init>\n", 2, "<init> block without its beam line"},
      {"an event inside the block", "<init>\n 2212 2212 6500 6500 0 0 0 0 3 1\n" + event, 4, "no </init>"},
  };
  for (auto const& c : cases) {
    auto const path = (dir / "bad.lhe").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the reader opens it. Each case overwrites the same path.
    std::ofstream(path) << "<LesHouchesEvents version=\"3.0\">\n" << c.init << event << "</LesHouchesEvents>\n";
    // Construction stays outside the try: the damage has to surface from next(), and an exception
    // thrown here would fail the test.
    lhef::LHEReader reader(path);
    try {
      reader.next();
      ADD_FAILURE() << c.what << ": no error";
    } catch (edm::Exception const& e) {
      pellix::test::expectLHEDamageAt(e, path, c.line, c.problem, c.what);
    }
  }
}

}  // namespace
