// Modules for the pellix-run tests, loaded as a plug-in library.
//   "TextOutput": one line per event, block and run into "fileName";
//                 the last line is "closed" once reallyCloseFile ran.
//   "FailAt":     throws vorn::Exception("LogicError") at event "at".
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/OutputModule.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"

#include <fstream>

namespace {

class TextOutput : public edm::one::OutputModule<> {
public:
  explicit TextOutput(edm::ParameterSet const& p)
      : edm::one::OutputModule<>(p), fileName_(p.getUntrackedParameter<std::string>("fileName")) {}
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.addUntracked<std::string>("fileName")->setComment("text file written");
    edm::OutputModule::fillDescription(desc);
    descriptions.addDefault(desc);
  }
  bool isFileOpen() const override { return out_.is_open(); }

private:
  void openFile(edm::FileBlock const&) override { out_.open(fileName_); }
  void write(edm::EventForOutput const& e) override { out_ << "event " << e.id() << "\n" << std::flush; }
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const& l) override {
    out_ << "lumi " << l.run() << ":" << l.luminosityBlock() << "\n";
  }
  void writeRun(edm::RunForOutput const& r) override { out_ << "run " << r.run() << "\n"; }
  void reallyCloseFile() override {
    out_ << "closed\n";
    out_.close();
  }
  std::string fileName_;
  std::ofstream out_;
};

class FailAt : public edm::stream::EDProducer<> {
public:
  explicit FailAt(edm::ParameterSet const& p) : at_(p.getParameter<std::uint64_t>("at")) {}
  void produce(edm::Event& event, edm::EventSetup const&) override {
    if (event.id().event() == at_) throw vorn::Exception("LogicError") << "refusing event " << at_;
  }

private:
  std::uint64_t at_;
};

}  // namespace

DEFINE_FWK_MODULE(TextOutput);
DEFINE_FWK_MODULE(FailAt);
