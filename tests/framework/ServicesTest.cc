// Job report, service lookup and unique identifiers.

#include "framework/interface/Exception.h"
#include "framework/interface/GlobalIdentifier.h"
#include "framework/interface/JobReport.h"
#include "framework/interface/Service.h"

#include "testutil/FileSizeLimit.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace {

TEST(JobReport, RecordsFilesEventsBlocksAndRunsAsJson) {
  edm::JobReport report;
  // The returned value identifies the file in the later calls, which lets events, blocks and runs
  // of two open files be recorded side by side.
  auto const a = report.outputFileOpened("out.root", "/store/out.root", "", "PellixOutputModule", "out", "GUID-1", "",
                                         "d41d8cd98f00b204e9800998ecf8427e", {});
  auto const b = report.outputFileOpened("b.root", "", "", "PoolOutputModule", "out2", "GUID-2", "", "", {});
  report.eventWrittenToFile(a, 1, 5);
  report.eventWrittenToFile(a, 2, 9);
  report.reportLumiSection(a, 1, 3, 0);
  // The same block is reported twice on purpose: run 1 must list block 3 once.
  report.reportLumiSection(a, 1, 3, 0);
  report.reportLumiSection(a, 2, 1, 0);
  report.reportRunNumber(a, 1);
  report.reportRunNumber(a, 2);
  report.reportRunNumber(b, 7);
  report.outputFileClosed(a);

  auto const json = nlohmann::json::parse(report.toJson());
  auto const& first = json.at("outputFiles").at(0);
  EXPECT_EQ(first.at("physicalFileName"), "out.root");
  EXPECT_EQ(first.at("logicalFileName"), "/store/out.root");
  EXPECT_EQ(first.at("outputModuleClassName"), "PellixOutputModule");
  EXPECT_EQ(first.at("guid"), "GUID-1");
  EXPECT_EQ(first.at("branchHash"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(first.at("events"), 2);
  EXPECT_EQ(first.at("firstEvent"), (nlohmann::json{{"run", 1}, {"event", 5}}));
  EXPECT_EQ(first.at("lastEvent"), (nlohmann::json{{"run", 2}, {"event", 9}}));
  EXPECT_EQ(first.at("runs"), (nlohmann::json{{"1", {3}}, {"2", {1}}}));
  EXPECT_TRUE(first.at("closed"));
  auto const& second = json.at("outputFiles").at(1);
  EXPECT_EQ(second.at("outputModuleClassName"), "PoolOutputModule");
  // A run without blocks still gets an entry. The empty array is spelled out because empty braces
  // would make a JSON null. This file was never closed, so its flag stays false.
  EXPECT_EQ(second.at("runs"), (nlohmann::json{{"7", nlohmann::json::array()}}));
  EXPECT_FALSE(second.at("closed"));

  // Only the two values returned above are known, so 5 must be refused.
  EXPECT_THROW(report.eventWrittenToFile(5, 1, 1), edm::Exception);
}

// A report that cannot be written whole (a file-size limit standing in for
// a full disk) is an error naming it, and leaves no cut-off report: an
// earlier one of that name stays as it was.
TEST(JobReport, AReportThatDoesNotFitLeavesNoCutOffFile) {
  pellix::test::TempDir dir;
  edm::JobReport report;
  // Twenty entries make the report longer than the 512 bytes allowed below.
  for (int i = 0; i < 20; ++i)
    report.outputFileOpened("file" + std::to_string(i) + ".root", "", "", "PellixOutputModule", "out", "guid", "", "",
                            {});
  auto const path = dir / "report.json";
  std::ofstream(path) << "earlier\n";
  std::string message;
  {
    // The limit ends with this block, so the second writeJson further down can succeed.
    pellix::test::FileSizeLimit const limit(512);
    try {
      report.writeJson(path);
    } catch (edm::Exception const& e) {
      message = e.message();
    }
  }
  // If nothing was thrown, message is still empty and this check fails, so the try block needs no
  // failure call of its own.
  EXPECT_NE(message.find("Cannot write the job report " + path.string() + ": File too large"), std::string::npos)
      << message;
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier\n");
  // Nothing of the failed attempt may remain beside the earlier report. The report object is
  // unharmed too: writing it again gives all 20 files.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));
  report.writeJson(path);
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(path))["outputFiles"].size(), 20u);
}

TEST(Service, FindsTheInstalledServiceAndNamesAMissingOne) {
  {
    // Making a Service without an installed object is allowed. Only using it throws, and the error
    // names the missing type.
    edm::Service<edm::JobReport> none;
    EXPECT_FALSE(none.isAvailable());
    try {
      none->outputFileClosed(0);
      FAIL();
    } catch (edm::Exception const& e) {
      EXPECT_EQ(e.categoryCode(), edm::errors::NotFound);
      EXPECT_NE(e.message().find("edm::JobReport"), std::string::npos) << e.message();
    }
  }
  auto report = std::make_shared<edm::JobReport>();
  {
    // The installation lasts as long as this object. What is recorded through the service lands in
    // the test's own report, which is checked after the block.
    edm::ServiceRegistry::Install<edm::JobReport> installed(report);
    edm::Service<edm::JobReport> service;
    ASSERT_TRUE(service.isAvailable());
    service->outputFileOpened("f", "", "", "M", "m", "g", "", "", {});
  }
  EXPECT_EQ(report->outputFiles().size(), 1u);
  EXPECT_FALSE(edm::Service<edm::JobReport>().isAvailable());  // uninstalled again
}

// XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX in upper-case hex, Y one of 8, 9, A, B.
bool isVersion4Uuid(std::string const& id) {
  // The length is settled first, so the fixed positions read below, 14 and 19, exist.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool const hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F');
    // Positions 8, 13, 18 and 23 must hold a dash, and all others an upper-case hex digit.
    if (dash ? id[i] != '-' : !hex) return false;
  }
  return id[14] == '4' && std::string_view("89AB").find(id[19]) != std::string_view::npos;
}

TEST(GlobalIdentifier, IsAVersion4UuidAndNeverRepeats) {
  // The checker is tested before it is relied on. In turn these are empty, too short, of version
  // 3, with 7 as the variant digit, in lower case, and with a digit in place of the first dash.
  for (char const* bad :
       {"", "0123456789ABCDEF", "01234567-89AB-3DEF-8123-456789ABCDEF", "01234567-89AB-4DEF-7123-456789ABCDEF",
        "01234567-89ab-4DEF-8123-456789ABCDEF", "01234567089AB-4DEF-8123-456789ABCDEF"})
    EXPECT_FALSE(isVersion4Uuid(bad)) << bad;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string const id = edm::createGlobalIdentifier();
    ASSERT_TRUE(isVersion4Uuid(id)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so 1000 entries mean that no identifier came up twice.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
