// Feeds arbitrary bytes to the file reader as a ROOT file: open it, list and
// read every key, descend into directories. Bad input must end in a
// rootio::RootIOError; anything else (crash, other exception, leak, hang) is a bug.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string const& scratchPath() {
  static const std::string path = "/tmp/rootio-fuzz-" + std::to_string(::getpid()) + ".root";
  return path;
}

void readDirectory(TDirectory* dir, int depth) {
  if (depth > 4) return;
  for (TObject* o : *dir->GetListOfKeys()) {
    auto* key = static_cast<TKey*>(o);
    try {
      if (std::string(key->GetClassName()) == "TDirectory") {
        if (TDirectory* sub = dir->GetDirectory(key->GetName())) readDirectory(sub, depth + 1);
      } else {
        TClass const* cl = nullptr;
        void* obj = key->ReadObjectAny(nullptr, &cl);
        if (obj && !cl->GetDirectoryAutoAdd()) cl->Destructor(obj);
      }
    } catch (rootio::RootIOError const&) {}
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::FILE* out = std::fopen(scratchPath().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  try {
    TFile file(scratchPath().c_str(), "READ");
    readDirectory(&file, 0);
  } catch (rootio::RootIOError const&) {}
  return 0;
}
