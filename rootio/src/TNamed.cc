/*
 * Registers TNamed and TObjString in the class dictionary and supplies their type lookup,
 * streaming, copying and hashing. A Streamer works in the direction the buffer is set to: a
 * version header, the TObject part, then the strings, with a byte count that covers the record.
 * The read and write branches must handle the strings in the same order, or a title would come
 * back as a name.
 */
#include "TNamed.h"

#include "ClassDictionary.h"
#include "TBuffer.h"
#include "TObjString.h"

namespace {
using namespace rootio::elements;

const rootio::ClassRegistrar<TNamed> registerTNamed =
    rootio::ClassRegistrar<TNamed>("TNamed", "The basis for a named object (name, title)", rootio::versions::kTNamed)
        .elements({base("TObject"), tstring("fName", "object identifier"), tstring("fTitle", "object title")});

const rootio::ClassRegistrar<TObjString> registerTObjString =
    rootio::ClassRegistrar<TObjString>("TObjString", "Collectable string class", rootio::versions::kTObjString)
        .elements({base("TObject"), tstring("fString", "wrapped TString")});
}  // namespace

TClass* TNamed::Class() {
  // The lookup by typeid runs on the first call; the local static keeps the result for later ones.
  static TClass* const cl = rootio::classForType(typeid(TNamed));
  return cl;
}
TClass* TNamed::IsA() const { return Class(); }

void TNamed::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    b.ReadVersion(&start, &count, Class());
    TObject::Streamer(b);
    b.ReadTString(fName);
    b.ReadTString(fTitle);
    b.CheckByteCount(start, count, Class());
  } else {
    // kTRUE asks for a byte count, which SetByteCount fills in at pos once the record's length is
    // known.
    UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TObject::Streamer(b);
    b.WriteTString(fName);
    b.WriteTString(fTitle);
    b.SetByteCount(pos);
  }
}

void TNamed::Copy(TObject& object) const {
  TObject::Copy(object);
  // A reference cast throws std::bad_cast if the target is not a TNamed.
  auto& named = dynamic_cast<TNamed&>(object);
  named.fName = fName;
  named.fTitle = fTitle;
}

// The title plays no part, so objects that differ in title alone hash alike.
ULong_t TNamed::Hash() const { return std::hash<std::string>{}(fName); }

TClass* TObjString::Class() {
  static TClass* const cl = rootio::classForType(typeid(TObjString));
  return cl;
}
TClass* TObjString::IsA() const { return Class(); }

void TObjString::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    b.ReadVersion(&start, &count, Class());
    TObject::Streamer(b);
    b.ReadTString(fString);
    b.CheckByteCount(start, count, Class());
  } else {
    UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TObject::Streamer(b);
    b.WriteTString(fString);
    b.SetByteCount(pos);
  }
}

void TObjString::Copy(TObject& object) const {
  TObject::Copy(object);
  dynamic_cast<TObjString&>(object).fString = fString;
}

ULong_t TObjString::Hash() const { return std::hash<std::string>{}(fString); }

Bool_t TObjString::IsEqual(const TObject* obj) const {
  // The cast gives null for a null pointer or another class, and the result is then false.
  auto* other = dynamic_cast<const TObjString*>(obj);
  return other && other->fString == fString;
}
