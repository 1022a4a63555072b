#pragma once
// The --compression option of pellix-merge: "ALGORITHM:LEVEL" (ZLIB, LZMA,
// LZ4 or ZSTD, any case; level 1 to 9), "none", or ROOT's number
// algorithm * 100 + level (e.g. 109, 404).

#include <string>

// The compression setting (algorithm * 100 + level; 0 for none). Throws
// std::invalid_argument with a message naming the text when it is not one.
int parseCompressionOption(std::string const& text);
