/*
 * Builds the ElementSpec descriptions of class members, one factory function per kind of member.
 * The factories for basic types derive the type name and size from the two lookup functions, while
 * the object and container factories take them from the caller. Type codes for arrays and pointers
 * are the basic code plus an offset, so the lookups must be given the code before the offset is
 * added.
 */
#include "rootio/interface/ClassDescription.h"

#include "rootio/interface/RootIOError.h"

namespace rootio {

// Product of the dimensions: {2, 3} gives 6. No dimensions give 0, not 1, so callers that need an
// element count must handle scalars themselves.
Int_t ElementSpec::arrayLength() const {
  Int_t n = dims.empty() ? 0 : 1;
  for (Int_t d : dims) n *= d;
  return n;
}

// Counters and bit fields share the name of the integer type that holds them. Codes with an array
// or pointer offset throw.
char const* basicTypeName(Int_t type) {
  switch (type) {
    case kChar: return "char";
    case kShort: return "short";
    case kInt:
    case kCounter: return "int";
    case kLong: return "long";
    case kFloat: return "float";
    case kDouble: return "double";
    case kUChar: return "unsigned char";
    case kUShort: return "unsigned short";
    case kUInt:
    case kBits: return "unsigned int";
    case kULong: return "unsigned long";
    case kLong64: return "Long64_t";
    case kULong64: return "ULong64_t";
    case kBool: return "bool";
    case kDouble32: return "Double32_t";
    case kFloat16: return "Float16_t";
    default: throw RootIOError("not a basic type code: " + std::to_string(type));
  }
}

// Sizes are those of the values in memory: Double32_t counts as 8 bytes and Float16_t as 4, like
// double and float. The long types are fixed at 8 bytes whatever the platform's own long is.
Int_t basicTypeSize(Int_t type) {
  switch (type) {
    case kChar:
    case kUChar:
    case kBool: return 1;
    case kShort:
    case kUShort: return 2;
    case kInt:
    case kCounter:
    case kFloat:
    case kUInt:
    case kBits:
    case kFloat16: return 4;
    case kLong:
    case kULong:
    case kDouble:
    case kLong64:
    case kULong64:
    case kDouble32: return 8;
    default: throw RootIOError("not a basic type code: " + std::to_string(type));
  }
}

namespace elements {

ElementSpec base(std::string className, std::string title) {
  ElementSpec e;
  e.kind = ElementKind::Base;
  // These two base classes have type codes of their own; any other base gets the general one.
  e.type = className == "TObject" ? kTObject : className == "TNamed" ? kTNamed : kBase;
  e.name = std::move(className);
  e.title = std::move(title);
  e.typeName = "BASE";
  return e;
}

ElementSpec base(std::string className, Int_t version, UInt_t checksum, std::string title) {
  ElementSpec e = base(std::move(className), std::move(title));
  e.baseVersion = version;
  e.baseChecksum = checksum;
  return e;
}

ElementSpec basic(std::string name, EStreamerType type, std::string title, std::vector<Int_t> dims) {
  ElementSpec e;
  e.kind = ElementKind::BasicType;
  e.name = std::move(name);
  e.title = std::move(title);
  e.typeName = basicTypeName(type);
  e.dims = std::move(dims);
  // arrayLength() is 0 for a scalar, which would make the size 0.
  Int_t n = e.dims.empty() ? 1 : e.arrayLength();
  // An int array with dimensions {2, 3} gets kOffsetL + kInt and a size of 4 * 6 = 24 bytes.
  e.type = e.dims.empty() ? type : kOffsetL + type;
  e.size = basicTypeSize(type) * n;
  return e;
}

// Described as a plain int of 4 bytes; the type name is replaced afterwards because basic() sets
// it to "int".
ElementSpec enumeration(std::string name, std::string typeName, std::string title) {
  ElementSpec e = basic(std::move(name), kInt, std::move(title));
  e.typeName = std::move(typeName);
  e.isEnum = true;
  return e;
}

// Describes a pointer to basic values whose number is held by another member, identified by its
// name, class and class version.
ElementSpec basicPointer(std::string name, EStreamerType type, std::string countName, std::string countClass,
                         Int_t countVersion, std::string title) {
  ElementSpec e;
  e.kind = ElementKind::BasicPointer;
  e.name = std::move(name);
  e.title = std::move(title);
  e.type = kOffsetP + type;
  // The size of the pointer, not of the values it points to.
  e.size = 8;
  e.typeName = std::string(basicTypeName(type)) + "*";
  e.countName = std::move(countName);
  e.countClass = std::move(countClass);
  e.countVersion = countVersion;
  return e;
}

ElementSpec tstring(std::string name, std::string title) {
  ElementSpec e;
  e.kind = ElementKind::String;
  e.name = std::move(name);
  e.title = std::move(title);
  e.type = kTString;
  // A fixed figure rather than a sizeof, so it does not follow the local string class.
  e.size = 24;
  e.typeName = "TString";
  return e;
}

ElementSpec stdstring(std::string name, std::string title) {
  ElementSpec e;
  e.kind = ElementKind::STLstring;
  e.name = std::move(name);
  e.title = std::move(title);
  e.type = kSTL;
  e.size = 32;
  e.typeName = "string";
  // A string has no separate content type, so both fields carry the same code; stl() takes them
  // separately.
  e.stlType = kSTLstring;
  e.ctype = kSTLstring;
  return e;
}

namespace {
// Shared by the factories whose type name and size cannot be looked up; fields not set here keep
// their defaults.
ElementSpec objectLike(ElementKind kind, Int_t type, std::string name, std::string typeName, Int_t size,
                       std::string title) {
  ElementSpec e;
  e.kind = kind;
  e.type = type;
  e.name = std::move(name);
  e.typeName = std::move(typeName);
  e.size = size;
  e.title = std::move(title);
  return e;
}
}  // namespace

ElementSpec object(std::string name, std::string typeName, Int_t size, std::string title) {
  return objectLike(ElementKind::Object, kObject, std::move(name), std::move(typeName), size, std::move(title));
}

ElementSpec objectAny(std::string name, std::string typeName, Int_t size, std::string title) {
  return objectLike(ElementKind::ObjectAny, kAny, std::move(name), std::move(typeName), size, std::move(title));
}

// The two type codes differ only in the case of their last letter: kObjectp is for a pointer that
// is never null, kObjectP for one that may be.
ElementSpec objectPointer(std::string name, std::string typeName, bool notNull, std::string title) {
  return objectLike(ElementKind::ObjectPointer, notNull ? kObjectp : kObjectP, std::move(name), std::move(typeName), 8,
                    std::move(title));
}

// `stlType` names the container and `ctype` its content; neither is checked against `typeName`.
ElementSpec stl(std::string name, std::string typeName, ESTLType stlType, Int_t ctype, Int_t size, std::string title) {
  ElementSpec e = objectLike(ElementKind::STL, kSTL, std::move(name), std::move(typeName), size, std::move(title));
  e.stlType = stlType;
  e.ctype = ctype;
  return e;
}

}  // namespace elements
}  // namespace rootio
