// Feeds arbitrary bytes to the file reader as a ROOT file: open it, list and
// read every key, descend into directories, read every field of every
// RNTuple. Bad input must end in a
// rootio::RootIOError; anything else (crash, other exception, leak, hang) is a bug.

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"
#include "rootio/ntuple/FieldValues.h"
#include "rootio/ntuple/NTupleReader.h"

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

void readNTuple(TFile& file, std::string const& name) {
  const rootio::ntuple::NTupleReader reader(file, name);
  for (std::uint32_t field : reader.SubFields(rootio::ntuple::NTupleReader::kTopLevel)) {
    try {
      const rootio::ntuple::FieldValues values(reader, field);
      for (std::uint64_t entry = 0; entry < reader.Entries() && entry < 1000; ++entry) values.Text(entry);
    } catch (rootio::RootIOError const&) {}
  }
}

void readDirectory(TFile& file, TDirectory* dir, int depth) {
  if (depth > 4) return;
  for (TObject* o : *dir->GetListOfKeys()) {
    auto* key = static_cast<TKey*>(o);
    try {
      if (std::string(key->GetClassName()) == "TDirectory") {
        if (TDirectory* sub = dir->GetDirectory(key->GetName())) readDirectory(file, sub, depth + 1);
      } else if (std::string(key->GetClassName()) == "ROOT::RNTuple") {
        readNTuple(file, key->GetName());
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
    readDirectory(file, &file, 0);
  } catch (rootio::RootIOError const&) {}
  return 0;
}
