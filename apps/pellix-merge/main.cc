// pellix-merge [--compression SETTING] [--no-verify] [--allow-duplicate-events] OUT IN...: merges ROOT files into OUT:
// histograms by name (EFT histograms with their fits), trees joined (event
// files by their own rules, see FileMerger.h), other objects copied.
#include "ArgumentParser.h"
#include "CompressionOption.h"
#include "FileMerger.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Nothing ties this text to the options registered in main, so a change to one has to be made in
// the other by hand.
constexpr char const* kUsage =
    "usage: pellix-merge [options] OUT IN...\n"
    "Merges the input ROOT files into OUT: histograms by name, trees joined in input order\n"
    "(event files: Events concatenated, the fragments of a luminosity block or run merged,\n"
    "provenance and run strings kept once), other objects copied from the first input holding them.\n"
    "A file given twice, or event files holding the same event, are errors.\n"
    "  --compression SETTING    ZLIB:1-9, LZMA:1-9, LZ4:1-9, ZSTD:1-9, none, or a number such as 109;\n"
    "                           by default the first input's compression\n"
    "  --no-verify              copy baskets kept as stored without decompressing them first\n"
    "  --allow-duplicate-events merge inputs that hold the same (run, luminosityBlock, event),\n"
    "                           e.g. generator files that all number their events from 1\n"
    "  -h, --help               this text\n";

}  // namespace

// Parses the command line, runs one merge and turns an exception into exit code 1. Warnings and
// errors go to the error stream, reports and the closing summary to standard output.
int main(int argc, char** argv) {
  MergeOptions options;
  std::string output;
  std::vector<std::string> inputs;
  pellix::apps::ArgumentParser parser("pellix-merge", kUsage);
  parser.flag({"--no-verify"}, [&] { options.verifyBaskets = false; });
  parser.flag({"--allow-duplicate-events"}, [&] { options.allowDuplicateEvents = true; });
  // Without this option the value stays unset, which FileMerger takes as the first input's
  // compression.
  parser.option({"--compression"}, [&](std::string const& v) { options.compression = parseCompressionOption(v); });
  // Positional arguments fill OUT first and the rest become inputs: "out.root a.root b.root"
  // merges two files into out.root.
  parser.positional("the output file OUT", output, true);
  parser.remaining("an input file IN", inputs, 1);
  // A value here means the program is to end with that exit code, before any input is opened.
  if (auto const done = parser.parse(argc, argv)) return *done;
  try {
    FileMerger merger(inputs, std::cerr, options);
    int const written = merger.mergeInto(output);
    // Read after mergeInto has returned, so a failed merge prints no tree reports.
    for (std::string const& report : merger.treeReports()) std::cout << "pellix-merge: " << report << "\n";
    std::cout << "pellix-merge: wrote " << written << " objects from " << inputs.size() << " inputs into " << output
              << std::endl;
  } catch (std::exception const& e) {
    std::cerr << "pellix-merge: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
