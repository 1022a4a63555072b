#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pellix {

// The start of `text` for an error message, "..." marking a cut: texts from
// input files (weight descriptions, term lists) can run to megabytes.
std::string excerpt(std::string_view text, std::size_t shown = 120);

}  // namespace pellix
