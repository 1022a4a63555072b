#pragma once
// Jobs of a file-reading source and one analyzer that records what the
// events carry, run in the test's process.
#include "framework/interface/EventProcessor.h"
#include "framework/interface/Exception.h"
#include "framework/interface/JobDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pellix::test {

// The source `type` (label "source") reading `files`, and the analyzer
// `recorder` (label "rec") in the job's one path.
inline edm::JobDescription sourceJob(std::string const& type, std::vector<std::string> files,
                                     std::string const& recorder) {
  edm::JobDescription job;
  job.processName = "TEST";
  job.source = {"source", type, "Source", {}};
  job.source.parameters.addUntrackedParameter("fileNames", std::move(files));
  job.modules.push_back({"rec", recorder, "EDAnalyzer", {}});
  job.paths.push_back({"p", {{"rec"}}});
  return job;
}

// Runs the job, expecting it to stop with an error of category `code` whose
// text holds `message`.
inline void expectJobError(edm::JobDescription const& job, edm::errors::ErrorCodes code, std::string const& message,
                           edm::ProcessOptions const& options = {}) {
  try {
    edm::EventProcessor(job, options).run();
    ADD_FAILURE() << "no error";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
  }
}

}  // namespace pellix::test
