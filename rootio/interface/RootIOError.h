#pragma once
// The exception type of rootio: unreadable or inconsistent files, objects
// that cannot be streamed, files that cannot be created or written. Messages
// name the file and the object (key, class) when they are known.

#include <stdexcept>
#include <string>

namespace rootio {

class RootIOError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file opened for reading that its writer never closed (killed, or still
// writing): it has no key list or StreamerInfo yet.
class UnclosedFileError : public RootIOError {
public:
  using RootIOError::RootIOError;
};

// Runs f, prefixing the message of any RootIOError it throws with `context`
// (e.g. "f.root: key 'h1'"), so low layers need not know file or key names.
template <class F>
decltype(auto) withErrorContext(std::string const& context, F&& f) {
  try {
    return f();
  } catch (RootIOError const& e) {
    throw RootIOError(context + ": " + e.what());
  }
}

}  // namespace rootio
