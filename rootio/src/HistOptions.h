#pragma once
// Case-insensitive test of a histogram option string ("width", "nosw2", ...).

#include "rootio/interface/Rtypes.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace rootio {

inline bool hasOption(Option_t* option, std::string const& word) {
  std::string text = option ? option : "";
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find(word) != std::string::npos;
}

}  // namespace rootio
