#pragma once
// The values of one field of an RNTuple, entry by entry, as JSON text:
// numbers, booleans, strings, collections (std::vector, untyped
// collections) as arrays, records as objects, std::array as arrays. Other
// types (std::variant, streamed classes, bitsets...) are not read: the
// constructor throws UnsupportedField, whose message names the field and
// its type.

#include "rootio/interface/RootIOError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rootio::ntuple {

class NTupleReader;

class UnsupportedField : public RootIOError {
public:
  using RootIOError::RootIOError;
};

class FieldValues {
public:
  FieldValues(NTupleReader const& reader, std::uint32_t field);
  ~FieldValues();
  FieldValues(FieldValues&&) noexcept;
  // The value of entry (or, under a collection, item) `index`.
  std::string Text(std::uint64_t index) const;
  struct Node;

private:
  std::unique_ptr<Node> root_;
};

}  // namespace rootio::ntuple
