/*
 * Makes random UUIDs and their uppercase text through libuuid.
 */
#include "base/interface/Uuid.h"

#include <uuid/uuid.h>

namespace vorn {

Uuid randomUuid() {
  Uuid uuid{};
  uuid_generate_random(uuid.data());
  return uuid;
}

std::string uuidText(Uuid const& uuid) {
  // 36 characters and the terminator.
  char text[37];
  uuid_unparse_upper(uuid.data(), text);
  return text;
}

}  // namespace vorn
