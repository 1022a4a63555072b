// "LHESource": events from Les Houches event files (.lhe or .lhe.gz), read
// one at a time, each put as an LHEEventProduct under the label "source".
// All events of all files form one run and one luminosity block unless
// eventsPerLuminosityBlock says otherwise.
#include <memory>
#include <optional>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "physics/interface/LHEReader.h"
#include "plugins/sources/RunLumiSequence.h"

namespace {

class LHESource : public edm::InputSource {
public:
  explicit LHESource(edm::ParameterSet const& pset)
      : edm::InputSource(pset),
        files_(pset.getUntrackedParameter<std::vector<std::string>>("fileNames")),
        ids_(pset.getUntrackedParameter<std::uint32_t>("firstRun"),
             pset.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        token_(produces<LHEEventProduct>()) {
    if (files_.empty()) throw edm::Exception(edm::errors::Configuration) << "LHESource: fileNames is empty";
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.addUntracked<std::vector<std::string>>("fileNames")->setComment("Les Houches event files (.lhe, .lhe.gz), read in order");
    desc.addUntracked<std::uint32_t>("firstRun", 1)->setComment("run number of the events");
    desc.addUntracked<std::uint32_t>("eventsPerLuminosityBlock", 0)
        ->setComment("events in each luminosity block; 0: all in one");
    descriptions.add("LHESource", desc);
  }

  edm::SourceItem next() override {
    if (!pending_) pending_ = readNext();
    return ids_.next(pending_.has_value());
  }

  // Passes over events without parsing them: only their closing tags are looked for.
  std::uint64_t skipEvents(std::uint64_t n, edm::EventPrincipal&) override {
    std::uint64_t skipped = 0;
    if (pending_ && n > 0) {
      pending_.reset();
      ++skipped;
    }
    while (skipped < n && skipNext()) ++skipped;
    ids_.skip(skipped);
    return skipped;
  }

  void readEvent(edm::Event& event) override {
    event.put(token_, std::make_unique<LHEEventProduct>(std::move(*pending_)));
    pending_.reset();
  }

private:
  std::optional<LHEEventProduct> readNext() {
    while (openReader()) {
      if (auto event = reader_->next()) return event;
      reader_.reset();
    }
    return std::nullopt;
  }

  bool skipNext() {
    while (openReader()) {
      if (reader_->skip()) return true;
      reader_.reset();
    }
    return false;
  }

  // The reader of the current file, opening the next file when needed; false after the last file.
  bool openReader() {
    if (!reader_) {
      if (nextFile_ == files_.size()) return false;
      reader_ = std::make_unique<lhef::LHEReader>(files_[nextFile_++]);
    }
    return true;
  }

  std::vector<std::string> files_;
  std::size_t nextFile_ = 0;
  std::unique_ptr<lhef::LHEReader> reader_;
  pellix::RunLumiSequence ids_;
  edm::EDPutTokenT<LHEEventProduct> token_;
  std::optional<LHEEventProduct> pending_;
};

}  // namespace

DEFINE_FWK_INPUT_SOURCE(LHESource);
