// "HepMCSource": events from HepMC files (Asciiv3 or IO_GenEvent, plain or
// gzip-compressed), read one at a time: the reading thread finds each
// event's lines, the streams check and parse them. Each event puts, under
// the label "source", its particles as a reco::GenParticleCollection
// (record order, mothers and daughters as references into it) and its
// weights and cross section as a GenEventInfo. All events form one run;
// luminosity blocks hold eventsPerLuminosityBlock events each (0: all in
// one).
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/InputSource.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "physics/interface/GenEventInfo.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/HepMCReader.h"
#include "plugins/sources/RunLumiSequence.h"
#include "plugins/sources/SourceFiles.h"

namespace {

class HepMCSource : public edm::InputSource {
public:
  // These reads name no fallback values; the defaults are those declared in fillDescriptions().
  explicit HepMCSource(edm::ParameterSet const& pset)
      : edm::InputSource(pset),
        files_(pset.getUntrackedParameter<std::vector<std::string>>("fileNames"), "HepMCSource"),
        fileNumbers_(eventNumbersFromFile(pset.getUntrackedParameter<std::string>("eventNumbers"))),
        ids_(pset.getUntrackedParameter<std::uint32_t>("firstRun"),
             pset.getUntrackedParameter<std::uint32_t>("eventsPerLuminosityBlock")),
        particlesToken_(produces<reco::GenParticleCollection>()),
        infoToken_(produces<GenEventInfo>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    // The only parameter without a default, so a configuration has to name its files.
    desc.addUntracked<std::vector<std::string>>("fileNames")
        ->setComment("HepMC files (Asciiv3 or IO_GenEvent, plain or gzip-compressed), read in order");
    desc.addUntracked<std::string>("eventNumbers", "file")
        ->setComment(
            "\"file\": events keep the numbers the files give them; \"sequence\": 1, 2, 3, ... in reading order");
    desc.addUntracked<std::uint32_t>("firstRun", 1)->setComment("run number of the events");
    desc.addUntracked<std::uint32_t>("eventsPerLuminosityBlock", 0)
        ->setComment("events in each luminosity block (with file numbers: block 1 + number / this); 0: all in one");
    descriptions.add("HepMCSource", desc);
  }

  std::vector<std::string> inputFiles() const override { return files_.paths(); }

  edm::SourceItem next() override {
    if (!pending_) pending_ = readNext();
    edm::SourceItem item = !fileNumbers_ || !pending_
                               ? ids_.next(pending_.has_value())
                               : ids_.next(true, static_cast<edm::EventNumber_t>(pending_->number));
    if (item.type == edm::SourceItem::Type::Event) {
      item.data = std::move(*pending_);
      pending_.reset();
    }
    return item;
  }

  bool readsEventsConcurrently() const override { return true; }

  // Passes over events line by line, without parsing them.
  std::uint64_t skipEvents(std::uint64_t n, edm::EventPrincipal&) override {
    // A waiting event has already left its reader, so it counts as the first one skipped. For n =
    // 5 with one waiting, the reader is asked for 4; if it can pass over only 3, skipped is 4 and
    // the next call of the callback asks for 1.
    std::uint64_t skipped = 0;
    if (pending_ && n > 0) {
      pending_.reset();
      ++skipped;
    }
    if (skipped < n)
      files_.first([&](hepmc::Reader& reader) {
        skipped += reader.skip(n - skipped);
        return skipped == n;
      });
    // Sequence numbers have to advance past the skipped events; with file numbers, next() hands
    // over each event's own number instead. The count returned can be less than n when the files
    // run out.
    if (!fileNumbers_) ids_.skip(skipped);
    return skipped;
  }

  // With file numbers, blocks follow numbers that only reading can tell.
  std::optional<std::uint64_t> eventsPerLuminosityBlock() const override {
    // A size of 0 is reported even with file numbers, because a single block does not depend on
    // them.
    if (fileNumbers_ && ids_.eventsPerLumi() != 0) return std::nullopt;
    return ids_.eventsPerLumi();
  }

  void readEvent(edm::Event& event) override {
    thread_local hepmc::EventParser parser;  // one per stream's thread, its buffers kept between events
    hepmc::Event parsed = parser.parse(std::any_cast<hepmc::RawEvent const&>(event.sourceData()));
    auto particles = std::make_unique<reco::GenParticleCollection>(std::move(parsed.particles));
    parsed.relations.link(*particles, event.productIDBeforePut(particlesToken_));
    event.put(particlesToken_, std::move(particles));
    event.put(infoToken_, std::make_unique<GenEventInfo>(std::move(parsed.info)));
  }

private:
  // Static because it runs in the constructor's initializer list; any spelling other than the two
  // accepted words stops the construction.
  static bool eventNumbersFromFile(std::string const& scheme) {
    if (scheme == "file") return true;
    if (scheme == "sequence") return false;
    throw edm::Exception(edm::errors::Configuration)
        << "HepMCSource: eventNumbers is \"" << scheme << "\"; expected \"file\" or \"sequence\"";
  }

  std::optional<hepmc::RawEvent> readNext() {
    return files_.first([this](hepmc::Reader& reader) {
      auto event = reader.nextRaw();
      if (event && fileNumbers_ && event->number < 0) {
        hepmc::EventParser().parse(*event);  // a damaged event says so first
        throw edm::Exception(edm::errors::FileReadError)
            << "HepMC file " << reader.path() << ", line " << event->line << ": event number " << event->number
            << " cannot number an event; set the source's eventNumbers to \"sequence\"";
      }
      return event;
    });
  }

  pellix::SourceFiles<hepmc::Reader> files_;
  bool fileNumbers_;
  pellix::RunLumiSequence ids_;
  edm::EDPutTokenT<reco::GenParticleCollection> particlesToken_;
  edm::EDPutTokenT<GenEventInfo> infoToken_;
  std::optional<hepmc::RawEvent> pending_;  // read, not yet handed out
};

}  // namespace

DEFINE_FWK_INPUT_SOURCE(HepMCSource);
