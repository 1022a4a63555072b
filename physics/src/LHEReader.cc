#include "physics/interface/LHEReader.h"

#include <charconv>
#include <vector>

#include "framework/interface/Exception.h"
#include "physics/src/GzipFile.h"

namespace lhef {

namespace {

std::string_view trim(std::string_view s) {
  std::size_t const b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  std::size_t const e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool startsWithTag(std::string_view line, std::string_view tag) {
  // "<event" must not match "<eventgroup".
  if (!line.starts_with(tag)) return false;
  if (line.size() == tag.size()) return true;
  char const c = line[tag.size()];
  return c == '>' || c == ' ' || c == '\t' || c == '/';
}

// Whitespace-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    pos = line.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string_view::npos) return out;
    std::size_t const end = line.find_first_of(" \t\r\n", pos);
    out.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return out;
    pos = end;
  }
}

template <class T>
std::optional<T> parseNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Value of attribute `name` in a tag such as <event npLO=" -1 " npNLO=" 1 ">.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string_view::npos) {
    bool const wordStart = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t');
    std::size_t eq = tag.find_first_not_of(" \t", pos + name.size());
    pos += name.size();
    if (!wordStart || eq == std::string_view::npos || tag[eq] != '=') continue;
    std::size_t const open = tag.find_first_not_of(" \t", eq + 1);
    if (open == std::string_view::npos || (tag[open] != '"' && tag[open] != '\'')) return std::nullopt;
    std::size_t const close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return trim(tag.substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

constexpr std::size_t kParticleFields = 13;

}  // namespace

LHEReader::LHEReader(std::string path)
    : path_(std::move(path)), file_(std::make_unique<pellix::GzipFile>(path_, "LHE", 1 << 16)) {}

LHEReader::~LHEReader() = default;

void LHEReader::fail(std::string const& problem) const {
  throw edm::Exception(edm::errors::FileReadError) << "LHE file " << path_ << ", line " << line_ << ": " << problem;
}

bool LHEReader::readLine() {
  current_.clear();
  char buffer[4096];
  for (;;) {
    if (!gzgets(file_->handle(), buffer, sizeof buffer)) {
      if (file_->failed()) {
        ++line_;
        fail(file_->errorText());
      }
      if (current_.empty()) return false;
      break;
    }
    current_ += buffer;
    if (!current_.empty() && current_.back() == '\n') break;
  }
  ++line_;
  return true;
}

void LHEReader::skipBlock(std::string_view closingTag) {
  std::uint64_t const opened = line_;
  while (trim(current_).find(closingTag) == std::string_view::npos) {
    if (!readLine())
      fail("file ends inside the block opened on line " + std::to_string(opened) + ", no " + std::string(closingTag));
  }
}

bool LHEReader::toNextEvent() {
  while (!finished_) {
    if (!readLine()) {
      if (!started_) fail("not a Les Houches event file: no <LesHouchesEvents> tag");
      fail("file ends without </LesHouchesEvents>");
    }
    std::string_view const line = trim(current_);
    if (line.empty() || line.starts_with("<?xml")) continue;
    if (!started_) {
      if (line.starts_with("<!--")) {
        skipBlock("-->");
        continue;
      }
      if (!startsWithTag(line, "<LesHouchesEvents")) fail("not a Les Houches event file: no <LesHouchesEvents> tag");
      started_ = true;
      continue;
    }
    if (line.starts_with("<!--")) {
      skipBlock("-->");
    } else if (startsWithTag(line, "<header")) {
      skipBlock("</header>");
    } else if (startsWithTag(line, "<init")) {
      skipBlock("</init>");
    } else if (startsWithTag(line, "<event")) {
      return true;
    } else if (startsWithTag(line, "</LesHouchesEvents")) {
      finished_ = true;
    }
    // Anything else at top level (LHEF 3 blocks, stray text) carries nothing we keep.
  }
  return false;
}

std::optional<LHEEventProduct> LHEReader::next() {
  if (!toNextEvent()) return std::nullopt;
  return readEvent(trim(current_));
}

bool LHEReader::skip() {
  if (!toNextEvent()) return false;
  std::uint64_t const opened = line_;
  while (readEventLine(opened)) {}
  return true;
}

bool LHEReader::readEventLine(std::uint64_t opened) {
  auto truncated = [&] { fail("truncated event (opened on line " + std::to_string(opened) + "): no </event>"); };
  if (!readLine()) truncated();
  std::string_view const l = trim(current_);
  if (startsWithTag(l, "</event")) return false;
  if (startsWithTag(l, "<event") || startsWithTag(l, "</LesHouchesEvents")) truncated();
  return true;
}

LHEEventProduct LHEReader::readEvent(std::string_view openingTag) {
  std::uint64_t const opened = line_;
  auto count = [&](std::string_view tag, char const* name) {
    auto value = attribute(tag, name);
    if (!value) return -1;
    auto number = parseNumber<int>(*value);
    if (!number) fail(std::string("attribute ") + name + " is not an integer: '" + std::string(*value) + "'");
    return *number;
  };
  int const npLO = count(openingTag, "npLO");
  int const npNLO = count(openingTag, "npNLO");

  auto nextEventLine = [&](char const* what) {
    if (!readLine()) fail("truncated event (opened on line " + std::to_string(opened) + "): file ends before " + what);
    std::string_view const l = trim(current_);
    if (startsWithTag(l, "</event")) fail(std::string("event ends before ") + what);
    return l;
  };
  auto number = [&](std::string_view text, char const* field) {
    auto value = parseNumber<double>(text);
    if (!value) fail(std::string(field) + " is not a number: '" + std::string(text) + "'");
    return *value;
  };
  auto integer = [&](std::string_view text, char const* field) {
    auto value = parseNumber<int>(text);
    if (!value) fail(std::string(field) + " is not an integer: '" + std::string(text) + "'");
    return *value;
  };

  HEPEUP e;
  {
    auto const f = fields(nextEventLine("its first line"));
    if (f.size() < 6)
      fail("event line needs 6 numbers (NUP IDPRUP XWGTUP SCALUP AQEDUP AQCDUP), found " + std::to_string(f.size()));
    e.NUP = integer(f[0], "NUP");
    if (e.NUP < 0) fail("negative particle count NUP " + std::to_string(e.NUP));
    e.IDPRUP = integer(f[1], "IDPRUP");
    e.XWGTUP = number(f[2], "XWGTUP");
    e.SCALUP = number(f[3], "SCALUP");
    e.AQEDUP = number(f[4], "AQEDUP");
    e.AQCDUP = number(f[5], "AQCDUP");
  }
  // NUP comes from the file: the lists grow with the lines read, never by the
  // count alone.
  auto const n = static_cast<std::size_t>(e.NUP);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view const l = [&] {
      if (!readLine())
        fail("truncated event (opened on line " + std::to_string(opened) + "): file ends after " + std::to_string(i) +
             " of " + std::to_string(n) + " particles");
      return trim(current_);
    }();
    if (startsWithTag(l, "</event") || l.starts_with('<') || l.starts_with('#'))
      fail("wrong particle count: NUP is " + std::to_string(n) + " but the event has " + std::to_string(i) +
           " particle lines");
    auto const f = fields(l);
    if (f.size() < kParticleFields)
      fail("particle line needs 13 numbers (IDUP ISTUP MOTHUP(2) ICOLUP(2) PUP(5) VTIMUP SPINUP), found " +
           std::to_string(f.size()));
    e.IDUP.push_back(integer(f[0], "IDUP"));
    e.ISTUP.push_back(integer(f[1], "ISTUP"));
    e.MOTHUP.emplace_back(integer(f[2], "MOTHUP"), integer(f[3], "MOTHUP"));
    e.ICOLUP.emplace_back(integer(f[4], "ICOLUP"), integer(f[5], "ICOLUP"));
    e.PUP.push_back(
        {number(f[6], "PUP"), number(f[7], "PUP"), number(f[8], "PUP"), number(f[9], "PUP"), number(f[10], "PUP")});
    e.VTIMUP.push_back(number(f[11], "VTIMUP"));
    e.SPINUP.push_back(number(f[12], "SPINUP"));
    int const mother1 = e.MOTHUP.back().first, mother2 = e.MOTHUP.back().second;
    if (mother1 < 0 || mother2 < 0 || mother1 > e.NUP || mother2 > e.NUP)
      fail("mother position out of range 0.." + std::to_string(n) + ": " + std::to_string(mother1) + " " +
           std::to_string(mother2));
  }
  // Optional information up to the closing tag; another full particle line
  // means NUP was too small.
  while (readEventLine(opened)) {
    std::string_view const l = trim(current_);
    if (l.starts_with('<') || l.starts_with('#')) continue;
    auto const f = fields(l);
    if (f.size() == kParticleFields && parseNumber<int>(f[0]) && parseNumber<int>(f[1]) && parseNumber<double>(f[6]))
      fail("wrong particle count: NUP is " + std::to_string(n) + " but the event has more particle lines");
  }
  return LHEEventProduct(std::move(e), npLO, npNLO);
}

}  // namespace lhef
