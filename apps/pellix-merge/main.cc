// pellix-merge OUT IN...: merges the histograms of ROOT files by name (EFT
// histograms with their fits) and copies their other objects into OUT.
#include "FileMerger.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pellix-merge OUT IN...\n"
                 "Merges the histograms of the input ROOT files by name into OUT and copies\n"
                 "their other objects from the first input holding them.\n";
    return 2;
  }
  const std::string output = argv[1];
  std::vector<std::string> inputs(argv + 2, argv + argc);
  try {
    FileMerger merger(inputs, std::cerr);
    const int written = merger.mergeInto(output);
    std::cout << "pellix-merge: wrote " << written << " objects from " << inputs.size() << " inputs into "
              << output << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "pellix-merge: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
