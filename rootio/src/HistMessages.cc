/*
 * Writes histogram diagnostics as single lines to standard error: each public function supplies
 * its severity word to one shared printer, which flushes at once, and control then returns to the
 * caller.
 */
#include "rootio/src/HistMessages.h"

#include <iostream>

namespace rootio {
namespace {
void print(char const* level, std::string const& where, std::string const& message) {
  std::cerr << level << " in <" << where << ">: " << message << std::endl;
}
}  // namespace

void histError(std::string const& where, std::string const& message) { print("Error", where, message); }
void histWarning(std::string const& where, std::string const& message) { print("Warning", where, message); }
void histInfo(std::string const& where, std::string const& message) { print("Info", where, message); }

}  // namespace rootio
