#include "HistMessages.h"

#include <iostream>

namespace rootio {
namespace {
void print(const char* level, const std::string& where, const std::string& message) {
  std::cerr << level << " in <" << where << ">: " << message << std::endl;
}
}  // namespace

void histError(const std::string& where, const std::string& message) { print("Error", where, message); }
void histWarning(const std::string& where, const std::string& message) { print("Warning", where, message); }
void histInfo(const std::string& where, const std::string& message) { print("Info", where, message); }

}  // namespace rootio
