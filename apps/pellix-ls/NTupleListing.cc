/*
 * Prints RNTuples in two ways, both through an NTupleReader opened for the call. printNTuple()
 * describes the structure, walking the fields from the top level down, while printNTupleValues()
 * prints the entries of selected top-level fields, one line per field.
 */
#include "NTupleListing.h"

#include "rootio/ntuple/FieldValues.h"
#include "rootio/ntuple/NTupleReader.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace pellix::ls {
namespace {
using rootio::ntuple::NTupleReader;

// Searches all columns for those belonging to the field and joins their types with commas. A field
// without columns of its own gives "none".
std::string columnTypes(NTupleReader const& reader, std::uint32_t field) {
  std::string text;
  for (std::uint32_t c = 0; c < reader.Columns().size(); ++c) {
    auto const& column = reader.Columns()[c];
    if (column.fieldId != field) continue;
    auto const* info = rootio::ntuple::columnTypeInfo(column.type);
    // A type missing from the table is shown by its number, so the listing still works for it.
    text += (text.empty() ? "" : ",") + std::string(info ? info->name : "unknown type " + std::to_string(column.type));
    // A table width of 0 means that the type has no fixed width, so the width stored with this
    // column is added.
    if (info && info->bits == 0) text += "(" + std::to_string(column.bitsOnStorage) + " bits)";
  }
  return text.empty() ? "none" : text;
}

// The top-level field that `field` is part of.
std::uint32_t rootIdOf(NTupleReader const& reader, std::uint32_t field) {
  while (reader.Fields()[field].parentId != field) field = reader.Fields()[field].parentId;
  // A top-level field is its own parent, which ends the loop.
  return field;
}
}  // namespace

void printNTuple(TFile& file, std::string const& name, std::ostream& out, int depth) {
  const NTupleReader reader(file, name);
  const std::string pad(2 * static_cast<std::size_t>(depth), ' ');
  out << pad << "entries " << reader.Entries() << ", clusters " << reader.Clusters().size() << " in "
      << reader.ClusterGroups() << " cluster group" << (reader.ClusterGroups() == 1 ? "" : "s") << ", pages "
      << reader.CompressedPageBytes() << " bytes compressed, " << reader.UncompressedPageBytes()
      << " bytes uncompressed\n";
  // A std::function lets the lambda call itself. Each field is printed before its sub-fields, all
  // at the same indentation, since the qualified name shows the nesting.
  std::function<void(std::uint32_t)> list = [&](std::uint32_t field) {
    auto const& f = reader.Fields()[field];
    out << pad << "field " << reader.QualifiedName(field) << "  " << (f.typeName.empty() ? "(untyped)" : f.typeName)
        << "  columns " << columnTypes(reader, field) << "  \"" << f.description << "\"\n";
    for (std::uint32_t sub : reader.SubFields(field)) list(sub);
  };
  for (std::uint32_t field : reader.SubFields(NTupleReader::kTopLevel)) list(field);
}

void printNTupleValues(TFile& file, std::string const& name, std::ostream& out, std::vector<std::string> const& fields,
                       std::optional<std::uint64_t> maxEntries) {
  const NTupleReader reader(file, name);
  std::vector<std::uint32_t> selected;
  for (std::string const& field : fields) {
    // All requested fields are checked before the first output. Asking for a sub-field throws,
    // with the name of the enclosing top-level field to select instead.
    const std::uint32_t id = reader.FieldId(field);
    if (reader.Fields()[id].parentId != id)
      throw rootio::RootIOError(reader.Context() + ": '" + field + "' is not a top-level field; select '" +
                                reader.QualifiedName(rootIdOf(reader, id)) + "'");
    selected.push_back(id);
  }
  if (fields.empty()) selected = reader.SubFields(NTupleReader::kTopLevel);
  // The limit never exceeds the real count: with 10 entries and a limit of 3, three are shown and
  // the header says so, while a limit of 20 shows all 10.
  const std::uint64_t shown = std::min(reader.Entries(), maxEntries.value_or(reader.Entries()));
  out << "entries " << reader.Entries();
  if (shown < reader.Entries()) out << " (the first " << shown << " printed)";
  out << "\n";
  for (std::uint32_t field : selected) {
    out << reader.Fields()[field].name << ":";
    // An unsupported field costs only its own line, where the reason follows the name already
    // written. Other exceptions end the printing.
    try {
      const rootio::ntuple::FieldValues values(reader, field);
      for (std::uint64_t entry = 0; entry < shown; ++entry) out << " " << values.Text(entry);
      out << "\n";
    } catch (rootio::ntuple::UnsupportedField const& e) {
      out << " not read: " << e.what() << "\n";
    }
  }
}

}  // namespace pellix::ls
