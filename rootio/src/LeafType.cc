/*
 * Turns a branch's leaf list, such as "x[n][3]/F", into a LeafListSpec and checks its syntax on
 * the way. One constant table ties each one-letter code to its class, type name, size and
 * signedness; both lookups scan it and return pointers into it, so nobody has to free them. The
 * parser takes the type code off the end first, then the name off the front, then the dimensions
 * from left to right. Input it can't accept ends in a RootIOError that quotes the whole list.
 */
#include "rootio/interface/LeafType.h"

#include <array>
#include <cctype>
#include <charconv>
#include "rootio/interface/RootIOError.h"

namespace rootio {
namespace {

constexpr std::array<LeafType, 12> kLeafTypes{{
    {'O', LeafKind::Bool, "TLeafO", "Bool_t", 1, false, true},
    {'B', LeafKind::Int8, "TLeafB", "Char_t", 1, false, true},
    {'b', LeafKind::UInt8, "TLeafB", "UChar_t", 1, true, true},
    {'S', LeafKind::Int16, "TLeafS", "Short_t", 2, false, true},
    {'s', LeafKind::UInt16, "TLeafS", "UShort_t", 2, true, true},
    {'I', LeafKind::Int32, "TLeafI", "Int_t", 4, false, true},
    {'i', LeafKind::UInt32, "TLeafI", "UInt_t", 4, true, true},
    {'L', LeafKind::Int64, "TLeafL", "Long64_t", 8, false, true},
    {'l', LeafKind::UInt64, "TLeafL", "ULong64_t", 8, true, true},
    {'F', LeafKind::Float, "TLeafF", "Float_t", 4, false, false},
    {'D', LeafKind::Double, "TLeafD", "Double_t", 8, false, false},
    {'C', LeafKind::CString, "TLeafC", "Char_t", 1, false, false},
}};

[[noreturn]] void malformed(std::string const& leafList, std::string const& why) {
  throw RootIOError("leaf list '" + leafList + "': " + why);
}

// A leaf (and branch) name may hold any printable character but the leaf-list
// syntax itself: physicists name branches after generator models such as
// "SMS-T1tttt_mGluino-1500". Counter names inside brackets stay identifiers.
bool isLeafName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (std::iscntrl(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '/' || c == ':') return false;
  return true;
}

bool isIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  return true;
}

}  // namespace

LeafType const* findLeafType(char code) {
  for (auto const& t : kLeafTypes)
    if (t.code == code) return &t;
  return nullptr;
}

// TLeafB, TLeafS, TLeafI and TLeafL each have a signed and an unsigned row, so the flag chooses:
// TLeafI gives 'i' when it is true and 'I' when it is false. For rows not marked as integer it is
// ignored, so TLeafF is found either way.
LeafType const* findLeafTypeByClass(std::string_view className, bool isUnsigned) {
  for (auto const& t : kLeafTypes)
    if (className == t.className && (t.isUnsigned == isUnsigned || !t.isInteger)) return &t;
  return nullptr;
}

// The product starts at 1, so a leaf without fixed dimensions has one element. The counter is left
// out: "x[n][3]" gives 3, the elements for each step of n.
int LeafListSpec::fixedLength() const {
  int n = 1;
  for (int d : fixedDims) n *= d;
  return n;
}

LeafListSpec parseLeafList(std::string const& leafList) {
  if (leafList.find(':') != std::string::npos) malformed(leafList, "only one leaf per branch is supported");
  LeafListSpec desc;
  std::string_view body = leafList;
  auto const slash = body.rfind('/');
  // Kept when the list has no slash, so a bare "x" is a Float_t.
  char code = 'F';
  if (slash != std::string_view::npos) {
    // In "x/F" the slash is at 1 and the size is 3, which fits; "x/" and "x/Fl" are refused here.
    if (slash + 2 != body.size()) malformed(leafList, "type must be one letter after '/'");
    code = body[slash + 1];
    body = body.substr(0, slash);
  }
  desc.type = findLeafType(code);
  if (!desc.type) malformed(leafList, std::string("unsupported leaf type '") + code + "'");

  auto const bracket = body.find('[');
  desc.name = std::string(body.substr(0, bracket));
  // Also catches an earlier slash: "a/b/F" leaves "a/b" here, since just the last slash was cut
  // off.
  if (!isLeafName(desc.name)) malformed(leafList, "bad leaf name '" + desc.name + "'");
  desc.title = std::string(body);

  for (auto rest = body.substr(bracket == std::string_view::npos ? body.size() : bracket); !rest.empty();) {
    auto const close = rest.find(']');
    if (rest.front() != '[' || close == std::string_view::npos || close == 1)
      malformed(leafList, "bad dimension in '" + std::string(rest) + "'");
    auto const dim = rest.substr(1, close - 1);
    int value = 0;
    auto const [end, ec] = std::from_chars(dim.data(), dim.data() + dim.size(), value);
    // The whole text must be a number. "3a" stops early and falls through to the identifier test,
    // which refuses a leading digit; a number too large for int ends the same way.
    if (ec == std::errc() && end == dim.data() + dim.size()) {
      if (value <= 0) malformed(leafList, "dimension must be positive");
      desc.fixedDims.push_back(value);
    } else if (isIdentifier(dim) && desc.counterName.empty() && desc.fixedDims.empty()) {
      desc.counterName = std::string(dim);
    } else {
      malformed(leafList, "only the first dimension may name a counter leaf, got '" + std::string(dim) + "'");
    }
    rest = rest.substr(close + 1);
  }
  if (desc.type->kind == LeafKind::CString && (!desc.fixedDims.empty() || !desc.counterName.empty()))
    malformed(leafList, "a /C leaf holds one string and takes no dimensions");
  return desc;
}

}  // namespace rootio
