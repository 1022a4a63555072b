#pragma once
// A new random (version 4) UUID in upper-case text form,
// "8-4-4-4-12" hexadecimal digits.

#include <string>

namespace edm {
std::string createGlobalIdentifier();
}
