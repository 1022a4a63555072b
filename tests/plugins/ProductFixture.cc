/*
 * Builds the registry, the process history and the principals that stand in for a running job.
 * Principals are appended to deques, where growth at the end leaves earlier references valid, so a
 * test may hold several at once for as long as the fixture lives.
 */
#include "plugins/ProductFixture.h"

namespace pellix::test {

namespace {
edm::ProcessHistory historyOf(const std::vector<std::string>& processes) {
  edm::ProcessHistory history;
  for (const std::string& name : processes) history.push_back(edm::ProcessConfiguration{name, {}, "test"});
  return history;
}
}  // namespace

// Both members are built from the same list, so it must not be moved into the first.
ProductFixture::ProductFixture(std::vector<std::string> processes)
    : registry_(processes), history_(historyOf(processes)) {
  reader_.setLabel("out");
}

edm::EventPrincipal& ProductFixture::newEvent(unsigned run, unsigned lumi, unsigned long long event) {
  edm::EventPrincipal& e = events_.emplace_back(registry_, history_);
  e.setID(edm::EventID(run, lumi, event));
  return e;
}

edm::LuminosityBlockPrincipal& ProductFixture::newLumi(unsigned run, unsigned lumi) {
  edm::LuminosityBlockPrincipal& l = lumis_.emplace_back(registry_, history_);
  l.setID(run, lumi);
  return l;
}

edm::RunPrincipal& ProductFixture::newRun(unsigned run) {
  edm::RunPrincipal& r = runs_.emplace_back(registry_, history_);
  r.setRun(run);
  return r;
}

}  // namespace pellix::test
