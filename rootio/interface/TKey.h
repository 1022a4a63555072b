#pragma once
// TKey: the header of one record of a file (which object, where, how big,
// compressed or not), and the record-level API the tree layer uses to write
// and read baskets.

#include "TNamed.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TDirectory;
class TFile;

namespace rootio {

// The fields of a record header, in file order.
struct KeyHeader {
  Int_t nbytes = 0;         // header + stored data
  Version_t version = 4;    // 4, or 1004 with 64-bit seeks
  Int_t objlen = 0;         // uncompressed data size
  UInt_t datime = 0;
  Short_t keylen = 0;       // header size, including any extra bytes (TBasket's)
  Short_t cycle = 1;
  Long64_t seekKey = 0;
  Long64_t seekPdir = 0;
  std::string className;
  std::string name;
  std::string title;

  bool isBig() const { return version > 1000; }
  bool isCompressed() const { return objlen > nbytes - keylen; }
  // Size of a header with these strings (without extra bytes).
  static Int_t lengthFor(const std::string& className, const std::string& name, const std::string& title,
                         bool big);
  void write(TBuffer& b) const;
  // Reads and checks a header (sizes positive and consistent); `fileSize`
  // bounds the seeks.
  static KeyHeader read(TBuffer& b, Long64_t fileSize);
};

// What to write as a record of its own (a basket, a tree header...).
struct RecordSpec {
  std::string className;
  std::string name;
  std::string title;
  Short_t cycle = 1;
  const TDirectory* directory = nullptr;  // its owner; null for the file's top directory
  std::span<const char> keyExtra;         // bytes after the header strings, counted in keylen
  std::span<const char> payload;          // the data, uncompressed
  std::size_t minimumCompressSize = 11;   // shorter payloads stay raw
  bool bigKey = true;                     // 64-bit seek fields (what ROOT uses for baskets)
};

// Memory holding a record's payload, handed from a basket to the file and
// back for reuse, so that a record can wait to be compressed.
struct RecordBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
};

// Where a record was written.
struct RecordLocation {
  Long64_t seekKey = 0;
  Int_t nbytes = 0;
  Int_t objlen = 0;
  Short_t keylen = 0;
};

// A record read back: its header and its bytes as ROOT buffers them, i.e. the
// keylen header bytes followed by the objlen decompressed data bytes.
struct RawRecord {
  KeyHeader key;
  std::vector<char> bytes;
  std::span<const char> data() const { return {bytes.data() + key.keylen, static_cast<std::size_t>(key.objlen)}; }
};

}  // namespace rootio

class TKey : public TNamed {
public:
  TKey(rootio::KeyHeader header, TDirectory* directory);

  static TClass* Class();
  TClass* IsA() const override;

  const char* GetClassName() const { return fHeader.className.c_str(); }
  Short_t GetCycle() const { return fHeader.cycle; }
  Int_t GetNbytes() const { return fHeader.nbytes; }
  Int_t GetObjlen() const { return fHeader.objlen; }
  Int_t GetKeylen() const { return fHeader.keylen; }
  Long64_t GetSeekKey() const { return fHeader.seekKey; }
  Long64_t GetSeekPdir() const { return fHeader.seekPdir; }
  Version_t GetVersion() const { return fHeader.version; }
  UInt_t GetDatime() const { return fHeader.datime; }
  const rootio::KeyHeader& GetHeader() const { return fHeader; }
  TDirectory* GetMotherDir() const { return fDirectory; }

  // Reads the object (caller owns it, unless its class attaches it to the
  // directory). Throws rootio::RootIOError naming the file, key and class
  // when the class is unknown or the data is inconsistent.
  TObject* ReadObj() const;
  // Reads an object of any registered class; *clOut receives its class.
  void* ReadObjectAny(const TClass* expected = nullptr, const TClass** clOut = nullptr) const;
  // The record's decompressed data bytes.
  std::vector<char> ReadData() const;

private:
  rootio::KeyHeader fHeader;
  TDirectory* fDirectory;
};
