#pragma once
// The basic value types a leaf-list branch can hold, keyed by the type letter
// of the leaf list ("x/F", "n/i", ...), and the parsed form of a one-leaf
// leaf list ("Jet_pt[nJet]/F", "m[3][4]/D").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rootio {

enum class LeafKind : std::uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float,
  Double,
  CString
};

struct LeafType {
  char code;  // leaf-list letter
  LeafKind kind;
  char const* className;  // leaf class written to the file
  char const* typeName;   // ROOT's name of the C++ type
  int size;               // bytes per value, in memory and on disk (1 for /C)
  bool isUnsigned;
  bool isInteger;
};

// The type of a leaf-list letter; nullptr when the letter is not supported.
LeafType const* findLeafType(char code);
// The type of a leaf class name ("TLeafF") and unsignedness; nullptr if unknown.
LeafType const* findLeafTypeByClass(std::string_view className, bool isUnsigned);

// "name[dim1][dim2]/T" or "name[counter]/T" split into its parts.
struct LeafListSpec {
  std::string name;            // leaf name, without dimensions
  std::string title;           // leaf title: name with its dimensions
  std::vector<int> fixedDims;  // fixed dimensions, in order
  std::string counterName;     // leaf giving the variable length; empty when fixed
  LeafType const* type = nullptr;

  // Values per entry from the fixed dimensions (the leaf's fLen).
  int fixedLength() const;
};

// Parses a one-leaf leaf list. A missing type letter means /F. Throws
// RootIOError with a message naming the leaf list when it is
// malformed, names several leaves, or uses an unsupported type.
LeafListSpec parseLeafList(std::string const& leafList);

}  // namespace rootio
