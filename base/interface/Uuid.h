#pragma once
// Random (version 4) UUIDs from the system's UUID library, for file and job
// identifiers.

#include <array>
#include <string>

namespace vorn {

using Uuid = std::array<unsigned char, 16>;

Uuid randomUuid();
// "8-4-4-4-12" upper-case hexadecimal digits.
std::string uuidText(Uuid const& uuid);

}  // namespace vorn
