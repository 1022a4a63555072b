// Errors of handles, references, views and value maps.
#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"
#include "framework/interface/Ptr.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/View.h"

namespace edm {

// Builds the whole message in the constructor and keeps the request in the exception. The text
// reads request_ because the parameter has been moved from by then.
ProductNotFoundException::ProductNotFoundException(ProductRequest request)
    : Exception(errors::ProductNotFound), request_(std::move(request)) {
  *this << "Found no product matching all criteria\n"
        << "Looking for type: " << request_.className << "\n"
        << "Looking for module label: " << request_.tag.label() << "\n"
        << "Looking for productInstanceName: " << request_.tag.instance() << "\n";
  // The process line appears only when the request names a process.
  if (!request_.tag.process().empty()) *this << "Looking for process: " << request_.tag.process() << "\n";
  *this << "in the " << request_.where << "\n";
}

// The exception takes its own copy, so it does not depend on the caller's request while it
// propagates.
void throwProductNotFound(ProductRequest const& request) { throw ProductNotFoundException(request); }

void throwEmptyHandle() {
  throw Exception(errors::InvalidReference) << "Attempt to use an empty handle (never filled by getByToken or put)\n";
}

// kind is put into the text as given, so it should read as a noun after "a null".
void throwNullReference(char const* kind) {
  throw Exception(errors::InvalidReference) << "Attempt to dereference a null " << kind << "\n";
}

// Throws without comparing key and size; the caller makes that test. With 5 elements the last
// valid index is 4, so key 5 gives "index 5 is beyond the collection's 5 elements".
void throwReferenceOutOfRange(char const* kind, ProductID id, std::size_t key, std::size_t size) {
  throw Exception(errors::InvalidReference)
      << kind << " to product " << id << ": index " << key << " is beyond the collection's " << size << " elements\n";
}

// Uses its own error category, ProductDoesNotSupportViews, so a handler can tell an unsupported
// view from an invalid reference.
void throwNotViewable(std::string const& productClass, std::string const& viewClass) {
  throw Exception(errors::ProductDoesNotSupportViews)
      << "The product of class " << productClass << " cannot be seen as " << viewClass << "\n";
}

namespace valuemap {
void throwNoAssociatedValue() {
  throw Exception(errors::InvalidReference) << "ValueMap: no associated value for given product and index\n";
}
void throwIndexOutOfBound() { throw Exception(errors::InvalidReference) << "ValueMap: index out of upper boundary\n"; }
void throwSizeMismatch() {
  throw Exception(errors::InvalidReference)
      << "ValueMap::Filler: handle and reference collections should the same size\n";
}
// Names the product whose index map was filled before, so that the repeated fill can be traced.
void throwAlreadyFilled(ProductID id) {
  throw Exception(errors::InvalidReference) << "index map has already been filled for id: " << id << "\n";
}
}  // namespace valuemap

}  // namespace edm
