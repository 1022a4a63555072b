/*
 * Turns the text of a compression option into one setting number, trying it in turn as the word
 * none, as a plain number and as NAME:LEVEL. Text that fits none of these ends in the same
 * exception, built once at the start.
 */
#include "CompressionOption.h"

#include "rootio/interface/Compression.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace {

using Algorithm = ROOT::RCompressionSetting::EAlgorithm;

constexpr std::array<std::pair<char const*, int>, 4> kAlgorithms{
    {{"ZLIB", Algorithm::kZLIB}, {"LZMA", Algorithm::kLZMA}, {"LZ4", Algorithm::kLZ4}, {"ZSTD", Algorithm::kZSTD}}};

bool parseNumber(std::string const& text, int& value) {
  char const* end = text.data() + text.size();
  auto const [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is not part of the number, so the test on ptr is
  // what rejects "109x".
  return ec == std::errc() && ptr == end && !text.empty();
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

int parseCompressionOption(std::string const& text) {
  const std::invalid_argument bad("unknown compression '" + text +
                                  "': use ZLIB:1-9, LZMA:1-9, LZ4:1-9, ZSTD:1-9, none, or a number such as 109");
  if (upper(text) == "NONE") return 0;
  int number = 0;
  if (parseNumber(text, number)) {
    // 109 splits into algorithm 1 and level 9.
    int const algorithm = number / 100, level = number % 100;
    if (number < 0 || algorithm < Algorithm::kZLIB || algorithm >= Algorithm::kUndefined ||
        algorithm == Algorithm::kOldCompressionAlgo || level > 9)
      throw bad;
    return number;
  }
  auto const colon = text.find(':');
  int level = 0;
  // The missing colon has to be tested first, because npos + 1 wraps to 0 and substr would then
  // return the whole text.
  if (colon == std::string::npos || !parseNumber(text.substr(colon + 1), level) || level < 1 || level > 9) throw bad;
  const std::string name = upper(text.substr(0, colon));
  for (auto const& [algorithmName, algorithm] : kAlgorithms)
    if (name == algorithmName) return ROOT::CompressionSettings(static_cast<Algorithm::EValues>(algorithm), level);
  throw bad;
}
