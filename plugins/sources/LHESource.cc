// "LHESource": events from Les Houches event files (.lhe or .lhe.gz), read
// one at a time, each put as an LHEEventProduct under the label "source".
// All events of all files form one run and one luminosity block unless
// eventsPerLuminosityBlock says otherwise.
#include <any>
#include <memory>
#include <optional>
#include <utility>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "physics/interface/LHEReader.h"
#include "plugins/sources/RunLumiSequence.h"
#include "plugins/sources/SourceFiles.h"

namespace {

class LHESource : public edm::InputSource {
public:
  explicit LHESource(edm::ParameterSet const& pset)
      : edm::InputSource(pset),
        files_(pset.getUntrackedParameter<std::vector<std::string>>("fileNames"), "LHESource"),
        ids_(pset.getUntrackedParameter<std::uint32_t>("firstRun"),
             pset.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        token_(produces<LHEEventProduct>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.addUntracked<std::vector<std::string>>("fileNames")
        ->setComment("Les Houches event files (.lhe, .lhe.gz), read in order");
    desc.addUntracked<std::uint32_t>("firstRun", 1)->setComment("run number of the events");
    desc.addUntracked<std::uint32_t>("eventsPerLuminosityBlock", 0)
        ->setComment("events in each luminosity block; 0: all in one");
    descriptions.add("LHESource", desc);
  }

  std::vector<std::string> inputFiles() const override { return files_.paths(); }

  // The reading thread takes each event's lines from the file; the streams
  // parse them (readEvent), several events at once.
  bool readsEventsConcurrently() const override { return true; }

  edm::SourceItem next() override {
    if (!pending_) pending_ = readNext();
    edm::SourceItem item = ids_.next(pending_.has_value());
    if (item.type == edm::SourceItem::Type::Event) {
      item.data = std::move(*pending_);
      pending_.reset();
    }
    return item;
  }

  // Passes over events without parsing them: only their closing tags are looked for.
  std::uint64_t skipEvents(std::uint64_t n, edm::EventPrincipal&) override {
    std::uint64_t skipped = 0;
    if (pending_ && n > 0) {
      pending_.reset();
      ++skipped;
    }
    while (skipped < n && files_.first([](lhef::LHEReader& reader) { return reader.skip(); })) ++skipped;
    ids_.skip(skipped);
    return skipped;
  }

  std::optional<std::uint64_t> eventsPerLuminosityBlock() const override { return ids_.eventsPerLumi(); }

  void readEvent(edm::Event& event) override {
    auto const& raw = std::any_cast<lhef::RawEvent const&>(event.sourceData());
    event.put(token_, std::make_unique<LHEEventProduct>(lhef::LHEReader::parse(raw)));
  }

private:
  std::optional<lhef::RawEvent> readNext() {
    return files_.first([](lhef::LHEReader& reader) { return reader.nextRaw(); });
  }

  pellix::SourceFiles<lhef::LHEReader> files_;
  pellix::RunLumiSequence ids_;
  edm::EDPutTokenT<LHEEventProduct> token_;
  std::optional<lhef::RawEvent> pending_;  // read by next() before its run or block was announced
};

}  // namespace

DEFINE_FWK_INPUT_SOURCE(LHESource);
