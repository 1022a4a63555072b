#pragma once
// TKey: the header of one record of a file (which object, where, how big,
// compressed or not), and the record-level API the tree layer uses to write
// and read baskets.

#include "rootio/interface/TNamed.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TDirectory;
class TFile;

namespace rootio {

// The fields of a record header, in file order.
struct KeyHeader {
  Int_t nbytes = 0;       // header + stored data
  Version_t version = 4;  // 4, or 1004 with 64-bit seeks
  Int_t objlen = 0;       // uncompressed data size
  UInt_t datime = 0;
  Short_t keylen = 0;  // header size, including any extra bytes (TBasket's)
  Short_t cycle = 1;
  Long64_t seekKey = 0;
  Long64_t seekPdir = 0;
  std::string className;
  std::string name;
  std::string title;

  bool isBig() const { return version > 1000; }
  bool isCompressed() const { return objlen > nbytes - keylen; }
  // Size of a header with these strings (without extra bytes).
  static Int_t lengthFor(std::string const& className, std::string const& name, std::string const& title, bool big);
  void write(TBuffer& b) const;
  // Reads and checks a header (sizes positive and consistent); `fileSize`
  // bounds the seeks.
  static KeyHeader read(TBuffer& b, Long64_t fileSize);
  // Reads a copy in a directory's key list. One that cannot be used is
  // returned all the same, with the reason in `damage`, so that the rest of
  // the list can be read.
  static KeyHeader readListed(TBuffer& b, Long64_t fileSize, std::string& damage);

private:
  // Reads the fields; returns the bytes the header took.
  Int_t parse(TBuffer& b);
  // The reason the header cannot be used ("" when it can).
  std::string check(Int_t parsed, Long64_t fileSize) const;
};

// What to write as a record of its own (a basket, a tree header...).
struct RecordSpec {
  std::string className;
  std::string name;
  std::string title;
  Short_t cycle = 1;
  TDirectory const* directory = nullptr;  // its owner; null for the file's top directory
  std::span<char const> keyExtra;         // bytes after the header strings, counted in keylen
  std::span<char const> payload;          // the data, uncompressed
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
  std::span<char const> data() const { return {bytes.data() + key.keylen, static_cast<std::size_t>(key.objlen)}; }
};

}  // namespace rootio

class TKey : public TNamed {
public:
  TKey(rootio::KeyHeader header, TDirectory* directory);
  // A key whose list entry cannot be used: reading it throws `damage`.
  TKey(rootio::KeyHeader header, TDirectory* directory, std::string damage);

  static TClass* Class();
  TClass* IsA() const override;

  char const* GetClassName() const { return fHeader.className.c_str(); }
  Short_t GetCycle() const { return fHeader.cycle; }
  Int_t GetNbytes() const { return fHeader.nbytes; }
  Int_t GetObjlen() const { return fHeader.objlen; }
  Int_t GetKeylen() const { return fHeader.keylen; }
  Long64_t GetSeekKey() const { return fHeader.seekKey; }
  Long64_t GetSeekPdir() const { return fHeader.seekPdir; }
  Version_t GetVersion() const { return fHeader.version; }
  UInt_t GetDatime() const { return fHeader.datime; }
  rootio::KeyHeader const& GetHeader() const { return fHeader; }
  // Why the key cannot be read, when its list entry is damaged ("" if not).
  std::string const& GetDamage() const { return fDamage; }
  TDirectory* GetMotherDir() const { return fDirectory; }

  // Reads the object (caller owns it, unless its class attaches it to the
  // directory). Throws rootio::RootIOError naming the file, key and class
  // when the class is unknown or the data is inconsistent.
  TObject* ReadObj() const;
  // Reads an object of any registered class; *clOut receives its class.
  void* ReadObjectAny(TClass const* expected = nullptr, TClass const** clOut = nullptr) const;
  // The record's decompressed data bytes.
  std::vector<char> ReadData() const;

private:
  rootio::KeyHeader fHeader;
  std::string fDamage;
  TDirectory* fDirectory;
};
