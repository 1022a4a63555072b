#pragma once
// The one exception type of rootio: unreadable or inconsistent files, objects
// that cannot be streamed, files that cannot be created. Messages name the
// file and the object (key, class) when they are known.

#include <stdexcept>
#include <string>

namespace rootio {

class RootIOError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs f, prefixing the message of any RootIOError it throws with `context`
// (e.g. "f.root: key 'h1'"), so low layers need not know file or key names.
template <class F>
decltype(auto) withErrorContext(const std::string& context, F&& f) {
  try {
    return f();
  } catch (const RootIOError& e) {
    throw RootIOError(context + ": " + e.what());
  }
}

}  // namespace rootio
