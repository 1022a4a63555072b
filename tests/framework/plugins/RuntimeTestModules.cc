// Modules for the pellix-run tests, loaded as a plug-in library.
//   "TextOutput": one line per event, block and run into "fileName";
//                 the last line is "closed" once reallyCloseFile ran, which
//                 takes "secondsToClose" (default 0).
//   "FailAt":     throws vorn::Exception("LogicError") at event "at".
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/OutputModule.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The stream doubles as the open or closed state: openFile opens it, isFileOpen asks it and
// reallyCloseFile closes it, so there is no separate flag to keep in step.
class TextOutput : public edm::one::OutputModule<> {
public:
  explicit TextOutput(edm::ParameterSet const& p)
      : edm::one::OutputModule<>(p),
        fileName_(p.getUntrackedParameter<std::string>("fileName")),
        secondsToClose_(p.getUntrackedParameter<double>("secondsToClose")) {}
  // fileName is described without a default, while secondsToClose falls back to 0, which means no
  // delay.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.addUntracked<std::string>("fileName")->setComment("text file written");
    desc.addUntracked<double>("secondsToClose", 0)->setComment("how long closing the file takes");
    // Adds the parameters of the output module base, so that they are in desc before it is
    // registered.
    edm::OutputModule::fillDescription(desc);
    descriptions.addDefault(desc);
  }
  bool isFileOpen() const override { return out_.is_open(); }

private:
  // Opening in the default mode empties a file left from an earlier run.
  void openFile(edm::FileBlock const&) override { out_.open(fileName_); }
  // Flushed line by line, so that a reader sees each record while the job is still running.
  void write(edm::EventForOutput const& e) override { out_ << "event " << e.id() << "\n" << std::flush; }
  void writeLuminosityBlock(edm::LuminosityBlockForOutput const& l) override {
    out_ << "lumi " << l.run() << ":" << l.luminosityBlock() << "\n" << std::flush;
  }
  void writeRun(edm::RunForOutput const& r) override { out_ << "run " << r.run() << "\n" << std::flush; }
  void reallyCloseFile() override {
    // Sleeps before the last line is written: during the delay isFileOpen still answers true and
    // the file has no "closed" yet.
    std::this_thread::sleep_for(std::chrono::duration<double>(secondsToClose_));
    out_ << "closed\n";
    out_.close();
  }
  std::string fileName_;
  double secondsToClose_;
  std::ofstream out_;
};

class FailAt : public edm::stream::EDProducer<> {
public:
  explicit FailAt(edm::ParameterSet const& p) : at_(p.getParameter<std::uint64_t>("at")) {}
  void produce(edm::Event& event, edm::EventSetup const&) override {
    // Compares the event number alone, so run and block play no part in which event is refused.
    if (event.id().event() == at_) throw vorn::Exception("LogicError") << "refusing event " << at_;
  }

private:
  std::uint64_t at_;
};

}  // namespace

DEFINE_FWK_MODULE(TextOutput);
DEFINE_FWK_MODULE(FailAt);
