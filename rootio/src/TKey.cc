/*
 * Reads and writes the header that describes a record in a file, and turns such a record into a
 * live object. TKey holds a header plus its directory, through which it reaches the file. ReadObj
 * goes through ReadObjectAny, which resolves the class, fetches the record, streams the object and
 * passes it to the class's directory hook if there is one.
 */
#include "TKey.h"

#include "ClassDictionary.h"
#include "TBuffer.h"
#include "TClass.h"
#include "TDirectory.h"
#include "TFile.h"

namespace {

const bool registered = [] {
  rootio::ClassRegistrar<TKey> reg("TKey", "Header description of a logical record on file", rootio::versions::kTKey);
  reg.get()->SetHasStreamerInfo(kFALSE);
  return true;
}();

}  // namespace

namespace rootio {

Int_t KeyHeader::lengthFor(const std::string& className, const std::string& name, const std::string& title, bool big) {
  // The fixed fields take 18 bytes, and the two seek positions add 4 bytes each (26) or 8 each
  // (34).
  return (big ? 34 : 26) + TBuffer::TStringSize(className) + TBuffer::TStringSize(name) + TBuffer::TStringSize(title);
}

void KeyHeader::write(TBuffer& b) const {
  b.WriteInt(nbytes);
  b.WriteShort(version);
  b.WriteInt(objlen);
  b.WriteUInt(datime);
  b.WriteShort(keylen);
  b.WriteShort(cycle);
  if (isBig()) {
    b.WriteLong64(seekKey);
    b.WriteLong64(seekPdir);
  } else {
    // The short form keeps only 32 bits, so both positions must fit in an Int_t.
    b.WriteInt(static_cast<Int_t>(seekKey));
    b.WriteInt(static_cast<Int_t>(seekPdir));
  }
  b.WriteTString(className);
  b.WriteTString(name);
  b.WriteTString(title);
}

KeyHeader KeyHeader::read(TBuffer& b, Long64_t fileSize) {
  KeyHeader h;
  Int_t start = b.Length();
  b.ReadInt(h.nbytes);
  b.ReadShort(h.version);
  b.ReadInt(h.objlen);
  b.ReadUInt(h.datime);
  b.ReadShort(h.keylen);
  b.ReadShort(h.cycle);
  if (h.isBig()) {
    b.ReadLong64(h.seekKey);
    b.ReadLong64(h.seekPdir);
  } else {
    Int_t seekKey = 0, seekPdir = 0;
    b.ReadInt(seekKey);
    b.ReadInt(seekPdir);
    h.seekKey = seekKey;
    h.seekPdir = seekPdir;
  }
  b.ReadTString(h.className);
  b.ReadTString(h.name);
  b.ReadTString(h.title);
  Int_t parsed = b.Length() - start;
  // keylen may exceed the parsed bytes but not fall short of them, and the header must fit inside
  // nbytes.
  if (h.nbytes <= 0 || h.keylen < parsed || h.keylen > h.nbytes || h.objlen < 0)
    b.Fail("inconsistent key header for '" + h.name + "' (nbytes " + std::to_string(h.nbytes) + ", keylen " +
           std::to_string(h.keylen) + ", objlen " + std::to_string(h.objlen) + ")");
  // Subtracting avoids overflow in seekKey + nbytes. In a file of 1000 bytes, a key at 900 may
  // have 100 bytes, not 101.
  if (h.seekKey < 0 || h.seekKey >= fileSize || h.nbytes > fileSize - h.seekKey)
    b.Fail("key '" + h.name + "' points outside the file (seek " + std::to_string(h.seekKey) + ", " +
           std::to_string(h.nbytes) + " bytes, file size " + std::to_string(fileSize) + ")");
  if (h.seekPdir < 0 || h.seekPdir >= fileSize)
    b.Fail("key '" + h.name + "' has a parent directory outside the file");
  return h;
}

}  // namespace rootio

// TNamed is a base, so it takes name and title before the header is moved into fHeader.
TKey::TKey(rootio::KeyHeader header, TDirectory* directory)
    : TNamed(header.name, header.title), fHeader(std::move(header)), fDirectory(directory) {}

TClass* TKey::Class() {
  static TClass* const cl = rootio::classForType(typeid(TKey));
  return cl;
}
TClass* TKey::IsA() const { return Class(); }

std::vector<char> TKey::ReadData() const {
  rootio::RawRecord record = fDirectory->GetFile()->ReadRecord(fHeader.seekKey, fHeader.nbytes);
  auto data = record.data();
  return std::vector<char>(data.begin(), data.end());
}

void* TKey::ReadObjectAny(const TClass* expected, const TClass** clOut) const {
  TFile* file = fDirectory->GetFile();
  std::string context = file->Context() + ": key '" + fHeader.name + ";" + std::to_string(fHeader.cycle) +
                        "' (class " + fHeader.className + ")";
  return rootio::withErrorContext(context, [&]() -> void* {
    TClass* cl = TClass::GetClass(fHeader.className);
    if (!cl) throw rootio::RootIOError("unknown class");
    if (!cl->HasFactory())
      throw rootio::RootIOError(cl->IsFromFile() ? "class known only from the file's StreamerInfo cannot be read"
                                                 : "class cannot be created");
    if (expected && !cl->InheritsFrom(expected))
      throw rootio::RootIOError(std::string("not a ") + expected->GetName());
    rootio::RawRecord record = file->ReadRecord(fHeader.seekKey, fHeader.nbytes);
    // Taken before the next line moves record.bytes away.
    const std::size_t end = record.bytes.size();
    TBuffer b(TBuffer::kRead, std::move(record.bytes));
    // Positions count from the start of the record, so the object begins at keylen.
    b.SetBufferOffset(fHeader.keylen);
    void* obj = cl->New();
    try {
      cl->Streamer(obj, b);
      // Streaming must consume the record exactly: with keylen 60 and 160 bytes in all, the object
      // has to end at 160, having used 100.
      if (static_cast<std::size_t>(b.Length()) != end)
        b.Fail("object used " + std::to_string(b.Length() - fHeader.keylen) + " of its " +
               std::to_string(fHeader.objlen) + " bytes");
    } catch (...) {
      // The caller has not received the object yet, so a failed read must destroy it here.
      cl->Destructor(obj);
      throw;
    }
    // Only a fully read object reaches the directory, and clOut stays untouched when reading
    // fails.
    if (const auto& autoAdd = cl->GetDirectoryAutoAdd()) autoAdd(obj, fDirectory);
    if (clOut) *clOut = cl;
    return obj;
  });
}

TObject* TKey::ReadObj() const {
  const TClass* cl = nullptr;
  void* obj = ReadObjectAny(nullptr, &cl);
  TObject* tobj = cl->ToTObject(obj);
  if (!tobj) {
    cl->Destructor(obj);
    throw rootio::RootIOError(fDirectory->GetFile()->Context() + ": key '" + fHeader.name + "' (class " +
                              fHeader.className + "): not a TObject; use ReadObjectAny");
  }
  return tobj;
}
