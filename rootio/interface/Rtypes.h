#pragma once
// ROOT's basic type names and the class-declaration macros (ClassDef family).

#include <cstdint>
#include <typeinfo>

using Char_t = char;
using UChar_t = unsigned char;
using Short_t = short;
using UShort_t = unsigned short;
using Int_t = int;
using UInt_t = unsigned int;
using Long_t = long;
using ULong_t = unsigned long;
using Long64_t = std::int64_t;
using ULong64_t = std::uint64_t;
using Float_t = float;
using Double_t = double;
using Bool_t = bool;
using Version_t = short;
using Option_t = char const;
using Ssiz_t = int;
using Color_t = short;
using Style_t = short;
using Width_t = short;
using Size_t = float;
using Stat_t = double;
using Axis_t = double;

constexpr Bool_t kTRUE = true;
constexpr Bool_t kFALSE = false;

class TClass;
class TBuffer;

namespace rootio {
template <class T>
struct Dictionary;
template <class T>
class ClassBuilder;
TClass* classForType(std::type_info const& type);
}  // namespace rootio

// Gives a class its persistent identity: class version, IsA, Streamer (member
// by member, from the description registered with rootio::ClassRegistrar),
// and lets its rootio::Dictionary specialisation reach private members.
// For classes deriving from TObject; use ClassDefNV for others.
#define ClassDef(name, id)                                                \
public:                                                                   \
  static Version_t Class_Version() { return id; }                         \
  static TClass* Class() { return ::rootio::classForType(typeid(name)); } \
  static char const* Class_Name();                                        \
  TClass* IsA() const override { return name::Class(); }                  \
  void Streamer(TBuffer& b) override;                                     \
  using ClassDefSelf_t = name;                                            \
  template <class>                                                        \
  friend struct ::rootio::Dictionary;                                     \
                                                                          \
private:

// Same as ClassDef, for the Streamer a class writes by hand.
#define ClassDefOverride(name, id) ClassDef(name, id)

// ClassDef for classes that do not derive from TObject (no virtual functions).
#define ClassDefNV(name, id)                                              \
public:                                                                   \
  static Version_t Class_Version() { return id; }                         \
  static TClass* Class() { return ::rootio::classForType(typeid(name)); } \
  static char const* Class_Name();                                        \
  TClass* IsA() const { return name::Class(); }                           \
  void Streamer(TBuffer& b);                                              \
  using ClassDefSelf_t = name;                                            \
  template <class>                                                        \
  friend struct ::rootio::Dictionary;                                     \
                                                                          \
private:

// Defines what ClassDef declared out of line: Class_Name and the member-wise
// Streamer. Put it in the class's source file, next to its ClassRegistrar.
#define ClassImp(name)                                                \
  char const* name::Class_Name() { return name::Class()->GetName(); } \
  void name::Streamer(TBuffer& b) { name::Class()->StreamMembers(b, this); }
