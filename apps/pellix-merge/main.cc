// pellix-merge [--compression SETTING] [--no-verify] [--allow-duplicate-events] OUT IN...: merges ROOT files into OUT:
// histograms by name (EFT histograms with their fits), trees joined (event
// files by their own rules, see FileMerger.h), other objects copied.
#include "CompressionOption.h"
#include "FileMerger.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char const* kUsage =
    "usage: pellix-merge OUT IN...\n"
    "       pellix-merge [options] OUT IN...\n"
    "Merges the input ROOT files into OUT: histograms by name, trees joined in input order\n"
    "(event files: Events concatenated, the fragments of a luminosity block or run merged,\n"
    "provenance and run strings kept once), other objects copied from the first input holding them.\n"
    "A file given twice, or event files holding the same event, are errors.\n"
    "  --compression SETTING    ZLIB:1-9, LZMA:1-9, LZ4:1-9, ZSTD:1-9, none, or a number such as 109;\n"
    "                           by default the first input's compression\n"
    "  --no-verify              copy baskets kept as stored without decompressing them first\n"
    "  --allow-duplicate-events merge inputs that hold the same (run, luminosityBlock, event),\n"
    "                           e.g. generator files that all number their events from 1\n";

// The options before OUT; removes them from `args`.
MergeOptions parseOptions(std::vector<std::string>& args) {
  MergeOptions options;
  // Stops at the first argument without a leading "--", so the order matters: in "a.root
  // --no-verify b.root" nothing is parsed as an option and "--no-verify" counts as an input name.
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    std::string option = args.front();
    args.erase(args.begin());
    if (option == "--no-verify") {
      options.verifyBaskets = false;
    } else if (option == "--allow-duplicate-events") {
      options.allowDuplicateEvents = true;
    } else if (option.rfind("--compression", 0) == 0) {
      // What follows the option's name picks the spelling. "--compression ZLIB:5" leaves an empty
      // rest and takes the next argument; "--compression=ZLIB:5" leaves "=ZLIB:5", which loses its
      // first character. Any other rest, as in "--compressionX", is an unknown option.
      std::string value = option.substr(std::string("--compression").size());
      if (value.empty() && !args.empty()) {
        value = args.front();
        args.erase(args.begin());
      } else if (value.rfind('=', 0) == 0) {
        value.erase(0, 1);
      } else {
        throw std::invalid_argument("unknown option " + option);
      }
      options.compression = parseCompressionOption(value);
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  MergeOptions options;
  try {
    // Options are parsed before any merger exists, so a mistake in them exits with 2 and the usage
    // text without touching a file.
    options = parseOptions(args);
  } catch (std::exception const& e) {
    std::cerr << "pellix-merge: " << e.what() << "\n" << kUsage;
    return 2;
  }
  // parseOptions has removed the options, so what is left must be OUT and at least one input; a
  // single input is accepted.
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string output = args.front();
  // Keeps the command line's order, which decides how trees are joined and whose copy of an object
  // is taken.
  std::vector<std::string> inputs(args.begin() + 1, args.end());
  try {
    // The constructor stands inside the try as well: whatever it or the merge throws as a
    // std::exception exits with 1, apart from the 2 of a wrong command line.
    FileMerger merger(inputs, std::cerr, options);
    int const written = merger.mergeInto(output);
    // Read only after mergeInto has returned, so a merge that throws prints no reports to standard
    // output.
    for (std::string const& report : merger.treeReports()) std::cout << "pellix-merge: " << report << "\n";
    std::cout << "pellix-merge: wrote " << written << " objects from " << inputs.size() << " inputs into " << output
              << std::endl;
  } catch (std::exception const& e) {
    std::cerr << "pellix-merge: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
