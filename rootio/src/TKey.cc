/*
 * Reads and writes the header in front of each record of a file, and turns a record back into an
 * object. KeyHeader parses the fields and then checks them against each other and the file size. A
 * header met directly is refused through the buffer when it is damaged, while one from a key list
 * yields a description of the damage. TKey keeps that description and throws it when the data is
 * asked for, so one bad entry doesn't prevent the listing of the others.
 */
#include "rootio/interface/TKey.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"

#include <string_view>

namespace {

// The variable exists so that its initialiser registers the class during static initialisation.
bool const registered = [] {
  rootio::ClassRegistrar<TKey> reg("TKey", "Header description of a logical record on file", rootio::versions::kTKey);
  reg.get()->SetHasStreamerInfo(kFALSE);
  return true;
}();

}  // namespace

namespace rootio {

// The fixed part follows from write: 4 + 2 + 4 + 4 + 2 + 2 = 18 bytes, plus two seek positions of
// 4 bytes (26 in total) or 8 bytes (34). A change to the fields in write or parse has to be
// repeated here.
Int_t KeyHeader::lengthFor(std::string const& className, std::string const& name, std::string const& title, bool big) {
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
    // The short form holds 32 bits, so positions above 2147483647 need a header for which isBig is
    // true.
    b.WriteInt(static_cast<Int_t>(seekKey));
    b.WriteInt(static_cast<Int_t>(seekPdir));
  }
  b.WriteTString(className);
  b.WriteTString(name);
  b.WriteTString(title);
}

// Reads without judging the values and returns the number of bytes used, which check takes as the
// smallest possible keylen. isBig is asked after the version and the other leading fields have
// been read.
Int_t KeyHeader::parse(TBuffer& b) {
  Int_t start = b.Length();
  b.ReadInt(nbytes);
  b.ReadShort(version);
  b.ReadInt(objlen);
  b.ReadUInt(datime);
  b.ReadShort(keylen);
  b.ReadShort(cycle);
  if (isBig()) {
    b.ReadLong64(seekKey);
    b.ReadLong64(seekPdir);
  } else {
    // Signed locals keep a negative position negative when widened, so that check can refuse it.
    Int_t shortSeekKey = 0, shortSeekPdir = 0;
    b.ReadInt(shortSeekKey);
    b.ReadInt(shortSeekPdir);
    seekKey = shortSeekKey;
    seekPdir = shortSeekPdir;
  }
  b.ReadTString(className);
  b.ReadTString(name);
  b.ReadTString(title);
  return b.Length() - start;
}

// An empty result means that no damage was found. keylen may exceed the parsed length, because a
// record can carry extra header bytes, as the baskets of a tree do.
std::string KeyHeader::check(Int_t parsed, Long64_t fileSize) const {
  if (nbytes <= 0 || keylen < parsed || keylen > nbytes || objlen < 0)
    return "inconsistent key header for '" + name + "' (nbytes " + std::to_string(nbytes) + ", keylen " +
           std::to_string(keylen) + ", objlen " + std::to_string(objlen) + ")";
  // The range of seekKey is tested first, and the subtraction then avoids a sum that could
  // overflow. In a file of 1000 bytes, a record at 900 may have 100 bytes but not 101.
  if (seekKey < 0 || seekKey >= fileSize || nbytes > fileSize - seekKey)
    return "key '" + name + "' points outside the file (seek " + std::to_string(seekKey) + ", " +
           std::to_string(nbytes) + " bytes, file size " + std::to_string(fileSize) + ")";
  if (seekPdir < 0 || seekPdir >= fileSize) return "key '" + name + "' has a parent directory outside the file";
  return {};
}

KeyHeader KeyHeader::read(TBuffer& b, Long64_t fileSize) {
  KeyHeader h;
  const Int_t parsed = h.parse(b);
  if (std::string const damage = h.check(parsed, fileSize); !damage.empty()) b.Fail(damage);
  return h;
}

KeyHeader KeyHeader::readListed(TBuffer& b, Long64_t fileSize, std::string& damage) {
  KeyHeader h;
  const Int_t parsed = h.parse(b);
  // ROOT 5 listed sub-directories as "TDirectoryFile" with the length of a
  // "TDirectory" header; the record itself has the right length, and it is
  // what the data is read by.
  static auto const kDirectoryQuirk =
      static_cast<Int_t>(std::string_view("TDirectoryFile").size() - std::string_view("TDirectory").size());
  // The names differ by 14 - 10 = 4 characters, so a header parsed as 60 bytes with keylen 56 gets
  // 60. This must come before check, which would report a keylen below the parsed length.
  if (h.className == "TDirectoryFile" && h.keylen == parsed - kDirectoryQuirk) h.keylen = static_cast<Short_t>(parsed);
  damage = h.check(parsed, fileSize);
  return h;
}

}  // namespace rootio

// Bases are initialised before members, so TNamed has taken name and title before the header is
// moved from.
TKey::TKey(rootio::KeyHeader header, TDirectory* directory)
    : TNamed(header.name, header.title), fHeader(std::move(header)), fDirectory(directory) {}

TKey::TKey(rootio::KeyHeader header, TDirectory* directory, std::string damage) : TKey(std::move(header), directory) {
  fDamage = std::move(damage);
}

TClass* TKey::Class() {
  static TClass* const cl = rootio::classForType(typeid(TKey));
  return cl;
}
TClass* TKey::IsA() const { return Class(); }

// The bytes are copied into a vector of the caller's, since the record ends with this call.
std::vector<char> TKey::ReadData() const {
  if (!fDamage.empty())
    throw rootio::RootIOError(fDirectory->GetFile()->Context() + ": key '" + fHeader.name +
                              "': damaged key list entry: " + fDamage);
  rootio::RawRecord record = fDirectory->GetFile()->ReadRecord(fHeader.seekKey, fHeader.nbytes);
  auto data = record.data();
  return std::vector<char>(data.begin(), data.end());
}

// Returns a new object, or throws with the file, key and class in the message. clOut is written
// last and stays untouched on failure. With a null expected, any class is accepted.
void* TKey::ReadObjectAny(TClass const* expected, TClass const** clOut) const {
  TFile* file = fDirectory->GetFile();
  std::string context = file->Context() + ": key '" + fHeader.name + ";" + std::to_string(fHeader.cycle) + "' (class " +
                        fHeader.className + ")";
  return rootio::withErrorContext(context, [&]() -> void* {
    // Tested first, because the position and size used below can't be relied on in a damaged
    // entry.
    if (!fDamage.empty()) throw rootio::RootIOError("damaged key list entry: " + fDamage);
    TClass* cl = TClass::GetClass(fHeader.className);
    if (!cl) throw rootio::RootIOError("unknown class");
    if (!cl->HasFactory())
      throw rootio::RootIOError(cl->IsFromFile() ? "class known only from the file's StreamerInfo cannot be read"
                                                 : "class cannot be created");
    if (expected && !cl->InheritsFrom(expected)) throw rootio::RootIOError(std::string("not a ") + expected->GetName());
    rootio::RawRecord record = file->ReadRecord(fHeader.seekKey, fHeader.nbytes);
    // The size is taken before the bytes are moved into the buffer.
    const std::size_t end = record.bytes.size();
    TBuffer b(TBuffer::kRead, std::move(record.bytes));
    // The record starts with its key header, so the object begins at keylen. With keylen 60 and
    // 500 bytes in all, the streamer has to use exactly 440.
    b.SetBufferOffset(fHeader.keylen);
    void* obj = cl->New();
    try {
      cl->Streamer(obj, b);
      if (static_cast<std::size_t>(b.Length()) != end)
        b.Fail("object used " + std::to_string(b.Length() - fHeader.keylen) + " of its " +
               std::to_string(fHeader.objlen) + " bytes");
    } catch (...) {
      cl->Destructor(obj);
      throw;
    }
    // Runs outside the try block, so a directory gets to see only objects that were read
    // completely.
    if (const auto& autoAdd = cl->GetDirectoryAutoAdd()) autoAdd(obj, fDirectory);
    if (clOut) *clOut = cl;
    return obj;
  });
}

TObject* TKey::ReadObj() const {
  TClass const* cl = nullptr;
  void* obj = ReadObjectAny(nullptr, &cl);
  // The conversion goes through the class because the TObject part need not lie at the object's
  // own address.
  TObject* tobj = cl->ToTObject(obj);
  if (!tobj) {
    cl->Destructor(obj);
    throw rootio::RootIOError(fDirectory->GetFile()->Context() + ": key '" + fHeader.name + "' (class " +
                              fHeader.className + "): not a TObject; use ReadObjectAny");
  }
  return tobj;
}
