/*
 * Shortens texts for messages; a cut result has shown + 3 bytes.
 */
#include "plugins/MessageText.h"

namespace pellix {

std::string excerpt(std::string_view text, std::size_t shown) {
  if (text.size() <= shown) return std::string(text);
  return std::string(text.substr(0, shown)) + "...";
}

}  // namespace pellix
