#pragma once
// The description of a class's persistent layout: one ElementSpec per base
// class and per data member, as they appear in the class's StreamerInfo.
// ROOT's own classes declare theirs with the helpers below; user classes get
// theirs from rootio::ClassBuilder (ClassDictionary.h).

#include "rootio/interface/Rtypes.h"

#include <optional>
#include <string>
#include <vector>

namespace rootio {

// TStreamerElement::fType codes.
enum EStreamerType : Int_t {
  kBase = 0,
  kChar = 1,
  kShort = 2,
  kInt = 3,
  kLong = 4,
  kFloat = 5,
  kCounter = 6,
  kCharStar = 7,
  kDouble = 8,
  kDouble32 = 9,
  kUChar = 11,
  kUShort = 12,
  kUInt = 13,
  kULong = 14,
  kBits = 15,
  kLong64 = 16,
  kULong64 = 17,
  kBool = 18,
  kFloat16 = 19,
  kOffsetL = 20,
  kOffsetP = 40,
  kObject = 61,
  kAny = 62,
  kObjectp = 63,
  kObjectP = 64,
  kTString = 65,
  kTObject = 66,
  kTNamed = 67,
  kAnyp = 68,
  kAnyP = 69,
  kSTLstring = 365,
  kSTL = 500,
  kStreamLoop = 501,
};

// TStreamerSTL::fSTLtype codes.
enum ESTLType : Int_t {
  kSTLvector = 1,
  kSTLlist = 2,
  kSTLdeque = 3,
  kSTLmap = 4,
  kSTLmultimap = 5,
  kSTLset = 6,
  kSTLmultiset = 7,
  kSTLunorderedmap = 12,
};

// Which TStreamerElement subclass describes the element.
enum class ElementKind {
  Base,
  BasicType,
  BasicPointer,
  Loop,
  String,
  Object,
  ObjectAny,
  ObjectPointer,
  STL,
  STLstring,
};

struct ElementSpec {
  ElementKind kind = ElementKind::BasicType;
  std::string name;         // member name, or base class name
  std::string title;        // member comment ("[fN] ..." for counted pointers)
  std::string typeName;     // normalised type name ("BASE" for bases)
  Int_t type = 0;           // EStreamerType
  Int_t size = 0;           // in-memory size on 64-bit Linux
  std::vector<Int_t> dims;  // fixed C-array dimensions
  bool isEnum = false;      // enum members count differently in the checksum
  // BasicPointer / Loop: the member holding the count.
  std::string countName;
  std::string countClass;
  Int_t countVersion = 0;
  // STL
  Int_t stlType = 0;
  Int_t ctype = 0;
  // Base classes: version and checksum come from the registry when needed;
  // set them here only for bases that are not registered.
  std::optional<Int_t> baseVersion;
  std::optional<UInt_t> baseChecksum;

  Int_t arrayLength() const;
};

// Helpers for declaring element lists, e.g. for TAttLine:
//   {basic("fLineColor", kShort, "Line color"), basic("fLineStyle", kShort), ...}
namespace elements {
// A base class; TObject and TNamed get their special type codes.
ElementSpec base(std::string className, std::string title = "");
// A base class that is not registered (e.g. TSeqCollection), with its version and checksum.
ElementSpec base(std::string className, Int_t version, UInt_t checksum, std::string title = "");
// A basic member (kInt, kDouble, ... kBool, kCounter); `dims` for fixed arrays.
ElementSpec basic(std::string name, EStreamerType type, std::string title = "", std::vector<Int_t> dims = {});
// An enum member, streamed as int.
ElementSpec enumeration(std::string name, std::string typeName, std::string title = "");
// `T* name; //[countName]`: a counted pointer to basic values.
ElementSpec basicPointer(std::string name, EStreamerType type, std::string countName, std::string countClass,
                         Int_t countVersion, std::string title = "");
// A TString member.
ElementSpec tstring(std::string name, std::string title = "");
// A std::string member.
ElementSpec stdstring(std::string name, std::string title = "");
// An object member deriving from TObject, streamed inline.
ElementSpec object(std::string name, std::string typeName, Int_t size, std::string title = "");
// An object member not deriving from TObject (or a TArray), streamed inline.
ElementSpec objectAny(std::string name, std::string typeName, Int_t size, std::string title = "");
// A pointer to a TObject-derived object: typeName is the pointer type ("TList*");
// notNull marks `//->` pointers, streamed inline (kObjectp) rather than tagged.
ElementSpec objectPointer(std::string name, std::string typeName, bool notNull, std::string title = "");
// An STL container member.
ElementSpec stl(std::string name, std::string typeName, ESTLType stlType, Int_t ctype, Int_t size,
                std::string title = "");
}  // namespace elements

// The name of a basic type code as ROOT writes it ("int", "Long64_t", ...).
char const* basicTypeName(Int_t type);
// Bytes on disk of a basic type code.
Int_t basicTypeSize(Int_t type);

}  // namespace rootio
