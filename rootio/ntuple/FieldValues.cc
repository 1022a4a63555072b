/*
 * Turns one field and its subfields into a tree of nodes, then prints single entries of that tree
 * as JSON text. The constructor runs build, which walks the reader's fields recursively, picks a
 * node kind for each and loads its columns whole into memory; the reader is not used after that.
 * Text then descends the tree: collections, arrays and strings turn an index into a range of items
 * or characters, while records hand the index on unchanged. A shape that build cannot represent
 * throws UnsupportedField, and an index past the loaded data throws RootIOError.
 */
#include "rootio/ntuple/FieldValues.h"

#include "rootio/ntuple/NTupleReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace rootio::ntuple {

namespace {
// JSON has no literal for NaN or infinity, so these become quoted strings. Callers pass 9 digits
// for a float and 17 for a double, enough to read back the same binary value.
std::string number(double v, int digits) {
  if (std::isnan(v)) return "\"nan\"";
  if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

std::string quoted(std::string const& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

bool startsWith(std::string const& s, char const* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

// The kind decides which members hold data: a Leaf uses info and values, a String offsets and
// values, a Collection offsets and children, an Array arraySize and children. The names run
// parallel to the children.
struct FieldValues::Node {
  enum class Kind { Leaf, String, Collection, Record, Array, Wrapper } kind = Kind::Leaf;
  ColumnTypeInfo const* info = nullptr;
  std::vector<char> values;   // leaf values, string characters
  std::vector<char> offsets;  // collection and string ends (uint64 each)
  std::uint64_t arraySize = 0;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<Node>> children;

  // Only ends are stored; a begin is the end before it. With ends 3, 3, 7, entry 0 covers 0 to 3,
  // entry 1 is empty and entry 2 covers 3 to 7.
  std::uint64_t end(std::uint64_t i) const {
    if ((i + 1) * 8 > offsets.size()) throw RootIOError("entry " + std::to_string(i) + " beyond the offsets read");
    std::uint64_t v = 0;
    std::memcpy(&v, offsets.data() + i * 8, 8);
    return v;
  }
  std::uint64_t begin(std::uint64_t i) const { return i == 0 ? 0 : end(i - 1); }

  std::string leaf(std::uint64_t i) const {
    const std::size_t width = info->memoryBytes;
    if ((i + 1) * width > values.size()) throw RootIOError("element " + std::to_string(i) + " beyond the values read");
    char const* p = values.data() + i * width;
    switch (info->kind) {
      case ValueKind::Bool: return *p ? "true" : "false";
      case ValueKind::Real:
        if (width == 4) {
          float f = 0;
          std::memcpy(&f, p, 4);
          return number(f, 9);
        } else {
          double d = 0;
          std::memcpy(&d, p, 8);
          return number(d, 17);
        }
      case ValueKind::Signed: {
        std::int64_t v = 0;
        std::memcpy(&v, p, width);
        // Only the low bytes were filled, so the sign bit is shifted to the top and back down. The
        // 16-bit value 0xFFFE moves by 48 bits each way and gives -2, not 65534.
        if (width < 8) v = (v << (64 - 8 * width)) >> (64 - 8 * width);
        return std::to_string(v);
      }
      // Byte and Char values also end here and print as numbers: the character 'A' gives 65.
      default: {
        std::uint64_t v = 0;
        std::memcpy(&v, p, width);
        return std::to_string(v);
      }
    }
  }

  std::string text(std::uint64_t i) const {
    switch (kind) {
      case Kind::Leaf: return leaf(i);
      case Kind::Wrapper: return children.front()->text(i);
      case Kind::String: {
        const std::uint64_t b = begin(i), e = end(i);
        if (e < b || e > values.size()) throw RootIOError("string offsets out of order");
        return quoted(std::string(values.data() + b, values.data() + e));
      }
      case Kind::Collection:
      case Kind::Array: {
        // Arrays have a fixed length and store no offsets: with arraySize 3, entry 2 covers items
        // 6 to 8.
        const std::uint64_t b = kind == Kind::Array ? i * arraySize : begin(i);
        const std::uint64_t e = kind == Kind::Array ? b + arraySize : end(i);
        if (e < b) throw RootIOError("collection offsets out of order");
        std::string out = "[";
        for (std::uint64_t k = b; k < e; ++k) out += (k == b ? "" : ", ") + item(k);
        return out + "]";
      }
      case Kind::Record: return item(i);
    }
    return {};
  }

  // One item of a collection: its only child, or all children as an object.
  std::string item(std::uint64_t k) const {
    // A record stays an object even with a single child, so its field name is kept. A collection
    // with several children prints each item as an object too.
    if (kind != Kind::Record && children.size() == 1) return children.front()->text(k);
    std::string out = "{";
    for (std::size_t c = 0; c < children.size(); ++c)
      out += (c == 0 ? "" : ", ") + quoted(names[c]) + ": " + children[c]->text(k);
    return out + "}";
  }
};

namespace {
using Node = FieldValues::Node;

// Deeper nesting than any table needs is refused rather than recursed into.
constexpr int kMaxDepth = 32;

// Builds the node for a field and, through addChildren, those below it. The field's role is tested
// before its type name, and the leaf case comes last, for what no earlier test has claimed.
std::unique_ptr<Node> build(NTupleReader const& r, std::uint32_t field, int depth = 0) {
  FieldRecord const& f = r.Fields().at(field);
  auto node = std::make_unique<Node>();
  auto unsupported = [&](char const* why) {
    return UnsupportedField("field '" + r.QualifiedName(field) + "' of type '" + f.typeName + "': " + why);
  };
  if (depth > kMaxDepth) throw unsupported("nested too deep");
  const std::vector<std::uint32_t> columns = r.FieldColumns(field);
  const std::vector<std::uint32_t> subs = r.SubFields(field);
  auto addChildren = [&] {
    for (std::uint32_t s : subs) {
      node->names.push_back(r.Fields()[s].name);
      node->children.push_back(build(r, s, depth + 1));
    }
  };
  if (f.flags & fieldflags::kProjected) throw unsupported("projected fields are not read");
  switch (f.role) {
    case FieldRole::Variant: throw unsupported("variants are not read");
    case FieldRole::Streamer: throw unsupported("objects streamed as a whole are not read");
    case FieldRole::Collection:
      if (columns.size() != 1) throw unsupported("a collection needs one offset column");
      node->kind = Node::Kind::Collection;
      node->offsets = r.ReadColumn(field, 0);
      addChildren();
      if (node->children.empty()) throw unsupported("a collection without items");
      return node;
    case FieldRole::Record:
      node->kind = Node::Kind::Record;
      addChildren();
      if (node->children.empty()) throw unsupported("a record without fields");
      return node;
    case FieldRole::Plain: break;
  }
  if (f.typeName == "std::string") {
    if (columns.size() != 2) throw unsupported("a string needs two columns");
    node->kind = Node::Kind::String;
    node->offsets = r.ReadColumn(field, 0);
    node->values = r.ReadColumn(field, 1);
    return node;
  }
  if (f.flags & fieldflags::kRepetitive) {
    if (!startsWith(f.typeName, "std::array<") || subs.size() != 1) throw unsupported("bitsets are not read");
    node->kind = Node::Kind::Array;
    node->arraySize = f.arraySize;
    addChildren();
    return node;
  }
  if (columns.empty() && subs.size() == 1) {  // std::atomic, enums
    node->kind = Node::Kind::Wrapper;
    addChildren();
    return node;
  }
  if (columns.size() != 1) throw unsupported("not a type of one column");
  // Set before the values are read, since leaf needs its memoryBytes as the stride and its kind to
  // choose the format.
  node->info = &r.ColumnInfo(field, 0);
  if (node->info->kind == ValueKind::Switch || node->info->kind == ValueKind::Index)
    throw unsupported("not a value column");
  node->values = r.ReadColumn(field, 0);
  return node;
}
}  // namespace

FieldValues::FieldValues(NTupleReader const& reader, std::uint32_t field) : root_(build(reader, field)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Node to delete
// it; the same holds for the move constructor.
FieldValues::~FieldValues() = default;
FieldValues::FieldValues(FieldValues&&) noexcept = default;

std::string FieldValues::Text(std::uint64_t index) const { return root_->text(index); }

}  // namespace rootio::ntuple
