/*
 * Checks the lines of a HepMC file one by one, against the format and against what the event's
 * earlier lines announced. check() splits a line into fields_, stores the fields it converts in
 * numbers_ for the parser to read, and counts lines as it goes. What can be judged only when an
 * event is complete waits for endEvent(), which the next event line, a HepMC:: line or finish()
 * brings about. Lines have to come in file order, and the fields are views into the line's text,
 * so they last no longer than it does.
 */
#include "physics/src/HepMCLineChecker.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "physics/src/NumberText.h"

namespace hepmc {

using pellix::parseNumber;

char const* formatName(Format format) { return format == Format::Asciiv3 ? "Asciiv3" : "IO_GenEvent"; }

// Takes '\r' too, so that header lines of a file with \r\n line ends still compare equal to the
// expected texts.
std::string_view withoutTrailingBlanks(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The start of a line that may hold anything (NUL bytes, markup), quoted,
// with the bytes that do not print as \xNN.
std::string quotedStart(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (char const c : text.substr(0, kShown)) {
    // Where char is signed, a byte such as 0xff would otherwise be printed as ffffffff and cut by
    // the size of hex.
    auto const byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  return quoted(shown) + (text.size() > kShown ? "..." : "");
}

std::optional<std::string> fieldCount(std::vector<std::string_view> const& f, std::size_t expected, char const* what,
                                      char const* why) {
  if (f.size() == expected) return std::nullopt;
  return "the " + std::string(what) + " line has " + std::to_string(f.size()) + " fields, " + why + " " +
         std::to_string(expected);
}

// Asciiv3 list of incoming particles "[1,2,5]", ids from 1 to `particles`, into `ids`.
bool readParticleList(std::string_view text, std::uint64_t particles, std::vector<std::uint32_t>& ids) {
  ids.clear();
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  if (text.empty()) return true;
  for (std::size_t pos = 0;;) {
    std::size_t const comma = text.find(',', pos);
    auto const id = parseNumber<long long>(
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (!id || *id <= 0 || static_cast<std::uint64_t>(*id) > particles) return false;
    ids.push_back(static_cast<std::uint32_t>(*id));
    if (comma == std::string_view::npos) return true;
    pos = comma + 1;
  }
}

// One bit per field index, for numbers(): bits({0, 1, 2, 8}) is 1 + 2 + 4 + 256 = 263. An index
// has to be below 32.
constexpr std::uint32_t bits(std::initializer_list<unsigned> fields) {
  std::uint32_t mask = 0;
  for (unsigned i : fields) mask |= 1u << i;
  return mask;
}

}  // namespace

// The fields point into `text`, and each call replaces those of the line before, also for a caller
// that still holds the returned reference. numbers_ gets the same length but no new values for
// entries it had: an entry counts once numbers(), count() or the check itself has set it.
std::vector<std::string_view> const& LineChecker::split(std::string_view text) {
  fields_.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    std::size_t const begin = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    if (pos > begin) fields_.push_back(text.substr(begin, pos - begin));
  }
  numbers_.resize(fields_.size());
  return fields_;
}

// Converts the fields from `first` on, as int where the mask `integers` has their bit and as
// double elsewhere; the first that fails ends it with a message. The message counts fields from 1,
// after the line's letter.
std::optional<std::string> LineChecker::numbers(std::size_t first, char const* what, std::uint32_t integers) {
  for (std::size_t i = first; i < fields_.size(); ++i) {
    // A shift by 32 or more is undefined, so fields that far along, such as weights, are read as
    // double.
    bool const integer = i < 32 && (integers >> i & 1u);
    std::optional<double> value;
    if (!integer)
      value = parseNumber<double>(fields_[i]);
    else if (auto const n = parseNumber<int>(fields_[i]))
      value = *n;
    if (!value)
      return quoted(fields_[i]) + (integer ? " is not an integer" : " is not a number") + " (field " +
             std::to_string(i + 1) + " of the " + what + " line)";
    numbers_[i] = *value;
  }
  return std::nullopt;
}

// A field past the end is reported as missing, so a caller needs no size test first; `value` is
// set only on success.
std::optional<std::string> LineChecker::count(std::size_t i, char const* what, long long& value) {
  auto const n = i < fields_.size() ? parseNumber<long long>(fields_[i]) : std::nullopt;
  if (!n || *n < 0)
    return "the " + std::string(what) + " (field " + std::to_string(i + 1) +
           ") is not a count: " + (i < fields_.size() ? quoted(fields_[i]) : std::string("missing"));
  value = *n;
  numbers_[i] = static_cast<double>(*n);
  return std::nullopt;
}

// `i` is the first field after the fixed ones and at most the field count. With i = 3 a line has
// either 3 fields or 8: '@' at 3 and the numbers at 4 to 7.
std::optional<std::string> LineChecker::position(std::size_t i, char const* what) {
  if (i == fields_.size()) return std::nullopt;
  if (fields_[i] != "@" || fields_.size() != i + 5)
    return "the " + std::string(what) + " line ends in " + quoted(fields_[i]) +
           " where only a position '@ x y z t' may follow";
  return numbers(i + 1, what);
}

std::optional<Problem> LineChecker::check(std::string_view line, std::uint64_t lineNumber) {
  line_ = lineNumber;
  while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  auto problemHere = [&](std::string message) { return Problem{lineNumber, nextLineEvent(), std::move(message)}; };
  if (line.starts_with("HepMC::")) {
    // The event before ends here, so a wrong count in it is reported on this line before the line
    // itself is looked at.
    if (auto closed = endEvent(lineNumber)) return closed;
    if (auto message = checkHeaderLine(line)) return problemHere(std::move(*message));
    return std::nullopt;
  }
  if (!listingOpen_)
    return problemHere("the line " + quotedStart(line) + " follows the listing's END_EVENT_LISTING line");
  // Leading blanks are not skipped: a line that starts with one has no known kind and is refused.
  char const kind = line.front();
  if (!knownKind(kind))
    return problemHere("the line " + quotedStart(line) + " is not a line of the " + formatName(format_) + " format");
  if (kind == 'E') {
    // Has to come before ++events_ and startEvent(): endEvent() reports under the old event number
    // and compares counts that startEvent() sets back.
    if (auto closed = endEvent(lineNumber)) return closed;
    ++events_;
    inEvent_ = true;
    eventLine_ = lineNumber;
    if (auto message = startEvent(line.substr(1))) return problemHere(std::move(*message));
    return std::nullopt;
  }
  if (auto message = checkLine(kind, line.substr(1))) return problemHere(std::move(*message));
  return std::nullopt;
}

std::optional<Problem> LineChecker::finish(std::uint64_t lineNumber) {
  if (auto closed = endEvent(lineNumber)) return closed;
  if (!listingOpen_) return std::nullopt;
  return Problem{lineNumber, nextLineEvent(),
                 "the file ends after " + std::to_string(events_) + " events without its 'HepMC::" +
                     formatName(format_) + "-END_EVENT_LISTING' line: it is truncated"};
}

bool LineChecker::knownKind(char kind) const {
  std::string_view const kinds = format_ == Format::Asciiv3 ? "EUWATVP" : "EUNCHFVP";
  return kinds.find(kind) != std::string_view::npos;
}

std::optional<std::string> LineChecker::checkHeaderLine(std::string_view line) {
  if (line.starts_with("HepMC::Version")) return std::nullopt;
  std::string const listing = std::string("HepMC::") + formatName(format_);
  // Listings may follow one another, as long as each is closed before the next opens; an opening
  // line within a listing falls through to the message below.
  if (line == listing + "-START_EVENT_LISTING" && !listingOpen_) {
    listingOpen_ = true;
    return std::nullopt;
  }
  if (line == listing + "-END_EVENT_LISTING" && listingOpen_) {
    listingOpen_ = false;
    return std::nullopt;
  }
  return "unexpected line " + quoted(line) + " in a file of format " + formatName(format_);
}

std::optional<std::string> LineChecker::checkLine(char kind, std::string_view rest) {
  bool const v3 = format_ == Format::Asciiv3;
  if (kind == 'U') {
    auto const& f = split(rest);
    if (f.size() != 2 || (f[0] != "GEV" && f[0] != "MEV") || (f[1] != "MM" && f[1] != "CM")) {
      std::string units;
      for (auto const& field : f) units += (units.empty() ? "" : " ") + std::string(field);
      return "units must be GEV or MEV and MM or CM, not " + quoted(units);
    }
    return std::nullopt;
  }
  if (kind == 'V' || kind == 'P') {
    if (!inEvent_) return std::string(kind == 'V' ? "a vertex" : "a particle") + " line outside an event";
    return kind == 'V' ? checkVertex(rest) : checkParticle(rest);
  }
  if (!inEvent_) {
    // Run information before the first event: the weight names are read.
    if (v3 && kind == 'W') split(rest);
    return std::nullopt;
  }
  if (v3 && kind == 'W') {
    split(rest);
    // Every field has to be a number here, while outside an event the same letter names the
    // weights.
    return numbers(0, "weight");
  }
  if (v3 && kind == 'A') {
    auto const& f = split(rest);
    if (f.size() >= 2 && f[1] == "GenCrossSection") {
      if (f.size() < 4) return std::string("the cross-section attribute needs a value and an error");
      return numbers(2, "cross-section attribute");
    }
    return std::nullopt;
  }
  if (!v3 && (kind == 'C' || kind == 'F' || kind == 'H')) {
    auto const& f = split(rest);
    if (kind == 'C' && f.size() < 2) return std::string("the cross-section line needs a value and an error");
    return numbers(0, kind == 'C' ? "cross-section" : kind == 'F' ? "PDF" : "heavy-ion");
  }
  // split() would not do: a quoted name may hold blanks and has to stay one field.
  if (!v3 && kind == 'N') return splitWeightNames(rest, fields_);
  return std::nullopt;  // other attributes and tools are not read
}

// Makes the count the first field and each quoted name, without its quotes, one more: 2 "a b" "c"
// gives the fields 2, a b and c, and 3 - 1 names match the 2 announced.
std::optional<std::string> splitWeightNames(std::string_view rest, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t const begin = rest.find_first_not_of(" \t");
  std::size_t const end = rest.find_first_of(" \t\"", begin);
  std::string_view const announced =
      begin == std::string_view::npos ? std::string_view() : rest.substr(begin, end - begin);
  auto const names = parseNumber<long long>(announced);
  if (!names || *names < 0) return "the weight-name count is not a count: " + quoted(announced);
  fields.push_back(announced);
  for (std::size_t open = rest.find('"', end); open != std::string_view::npos; open = rest.find('"', open)) {
    std::size_t const close = rest.find('"', open + 1);
    // A name whose closing quote is missing is not added, and the comparison below then counts one
    // name fewer.
    if (close == std::string_view::npos) break;
    fields.push_back(rest.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  if (fields.size() - 1 != static_cast<std::uint64_t>(*names))
    return "the weight-name line announces " + std::to_string(*names) + " names and has " +
           std::to_string(fields.size() - 1) + " in quotes";
  return std::nullopt;
}

std::optional<std::string> LineChecker::startEvent(std::string_view rest) {
  auto const& f = split(rest);
  auto const number = f.empty() ? std::nullopt : parseNumber<int>(f[0]);
  if (!number) return "the event number is not an integer: " + quoted(f.empty() ? "" : f[0]);
  numbers_[0] = *number;
  particleLines_ = vertexLines_ = 0;
  // 0 stands for no vertex yet: closeVertex() then has nothing to close, and checkParticle()
  // refuses an IO_GenEvent particle line.
  vertexLine_ = 0;
  vertexBarcodes_.clear();
  endVertices_.clear();
  long long vertices = 0, particles = 0;
  if (format_ == Format::Asciiv3) {
    // E number vertices particles [@ x y z t]
    if (auto m = count(1, "vertex count", vertices)) return m;
    if (auto m = count(2, "particle count", particles)) return m;
    if (auto m = position(3, "event")) return m;
    particlesAnnounced_ = static_cast<std::uint64_t>(particles);
    verticesAnnounced_ = static_cast<std::uint64_t>(vertices);
  } else {
    // E number mpi scale alphaQCD alphaQED process signalVertex vertices beam1 beam2
    //   nRandom random... nWeights weight...
    if (auto m = numbers(1, "event")) return m;
    long long randoms = 0, weights = 0;
    if (auto m = count(7, "vertex count", vertices)) return m;
    if (auto m = count(10, "count of random states", randoms)) return m;
    // With 2 random states and 3 weights, the states are fields 11 and 12, the weight count is
    // field 13, and the line has 13 + 1 + 3 = 17 fields.
    auto const weightsAt = static_cast<std::size_t>(11 + randoms);
    if (auto m = count(weightsAt, "weight count", weights)) return m;
    if (auto m = fieldCount(f, weightsAt + 1 + static_cast<std::size_t>(weights), "event",
                            "its random states and weights make"))
      return m;
    verticesAnnounced_ = static_cast<std::uint64_t>(vertices);
  }
  return std::nullopt;
}

std::optional<std::string> LineChecker::checkVertex(std::string_view rest) {
  auto const& f = split(rest);
  if (format_ == Format::Asciiv3) {
    // V id status [incoming,...] [@ x y z t]
    auto const id = f.size() >= 2 && parseNumber<int>(f[1]) ? parseNumber<int>(f[0]) : std::nullopt;
    if (!id) return "a vertex line starts with its id and status, not " + quoted(rest);
    // Ids run from -1 down to minus the vertex count: with 3 vertices -3 passes and -4 does not.
    // The sign is changed as long long, for the lowest int has no positive counterpart.
    if (*id >= 0 || static_cast<std::uint64_t>(-static_cast<long long>(*id)) > verticesAnnounced_)
      return "vertex id " + std::to_string(*id) + " is not one of the event's " + std::to_string(verticesAnnounced_) +
             " vertices";
    numbers_[0] = *id;
    std::size_t next = 2;
    listed_.clear();
    if (next < f.size() && f[next].starts_with('[')) {
      if (!readParticleList(f[next], particlesAnnounced_, listed_))
        return "the vertex's incoming particles are not a list of the event's " + std::to_string(particlesAnnounced_) +
               " particles: " + quoted(f[next]);
      ++next;
    }
    return position(next, "vertex");
  }
  // V barcode id x y z t orphans outgoing nWeights weight...
  if (auto m = closeVertex()) return m;
  if (auto m = numbers(0, "vertex", bits({0, 1}))) return m;
  long long orphans = 0, outgoing = 0, weights = 0;
  if (auto m = count(6, "count of incoming orphans", orphans)) return m;
  if (auto m = count(7, "count of outgoing particles", outgoing)) return m;
  if (auto m = count(8, "weight count", weights)) return m;
  if (auto m = fieldCount(f, 9 + static_cast<std::size_t>(weights), "vertex", "its weight count makes")) return m;
  vertexBarcodes_.push_back(integer(0));
  ++vertexLines_;
  vertexLine_ = line_;
  // Orphans and outgoing particles both have their lines after the vertex, so closeVertex()
  // compares the lines with the sum.
  vertexParticlesAnnounced_ = static_cast<std::uint64_t>(orphans + outgoing);
  vertexParticleLines_ = 0;
  return std::nullopt;
}

std::optional<std::string> LineChecker::checkParticle(std::string_view rest) {
  auto const& f = split(rest);
  ++particleLines_;
  if (format_ == Format::Asciiv3) {
    // P id parent pdgId px py pz e m status
    if (auto m = fieldCount(f, 9, "particle", "the format has")) return m;
    if (auto m = numbers(0, "particle", bits({0, 1, 2, 8}))) return m;
    // The parser finds a particle by its id less 1, which holds just when the ids count up without
    // gaps.
    if (static_cast<std::uint64_t>(integer(0)) != particleLines_)
      return "the particle's id is " + std::string(f[0]) + " where " + std::to_string(particleLines_) +
             " comes next (ids count 1, 2, 3, ...)";
    int const parent = integer(1);
    // A parent may be a particle whose line is still to come, so it is compared with the announced
    // numbers. With 5 particles and 2 vertices, -2 to 5 pass, 0 meaning none.
    if (parent > static_cast<long long>(particlesAnnounced_) ||
        (parent < 0 && static_cast<std::uint64_t>(-static_cast<long long>(parent)) > verticesAnnounced_))
      return "the particle's parent " + quoted(f[1]) + " is none of the event's " +
             std::to_string(particlesAnnounced_) + " particles and " + std::to_string(verticesAnnounced_) + " vertices";
    return std::nullopt;
  }
  // P barcode pdgId px py pz e m status theta phi endVertex nFlows (index code)...
  if (vertexLine_ == 0) return std::string("a particle line before the event's first vertex line");
  ++vertexParticleLines_;
  if (auto m = numbers(0, "particle", bits({0, 1, 7}))) return m;
  long long flows = 0;
  if (auto m = count(11, "count of flow entries", flows)) return m;
  // Each flow entry is an index and a code: 1 entry makes 12 + 2 * 1 = 14 fields.
  if (auto m = fieldCount(f, 12 + 2 * static_cast<std::size_t>(flows), "particle", "its flow count makes")) return m;
  // Read again as an int, since numbers() above took it as a double and would let 2.5 pass.
  auto const endVertex = parseNumber<int>(f[10]);
  if (!endVertex) return "the particle's end vertex is not a barcode: " + quoted(f[10]);
  numbers_[10] = *endVertex;
  // The vertex may stand further down the file, so it is looked up in endEvent(); 0 means that the
  // particle goes into none.
  if (*endVertex != 0) endVertices_.push_back({*endVertex, line_});
  return std::nullopt;
}

// Both too few and too many particle lines show here, when the next vertex line or the end of the
// event is reached.
std::optional<std::string> LineChecker::closeVertex() {
  if (vertexLine_ == 0 || vertexParticleLines_ == vertexParticlesAnnounced_) return std::nullopt;
  return "the vertex on line " + std::to_string(vertexLine_) + " is followed by " +
         std::to_string(vertexParticleLines_) + " particle lines, it announces " +
         std::to_string(vertexParticlesAnnounced_);
}

std::optional<Problem> LineChecker::endEvent(std::uint64_t lineNumber) {
  if (!inEvent_) return std::nullopt;
  // Set before the tests, so an event with a problem is not reported a second time by finish() or
  // a later line.
  inEvent_ = false;
  auto problem = [&](std::string message) { return Problem{lineNumber, events_, std::move(message)}; };
  if (format_ == Format::Asciiv3) {
    // Vertex lines are not compared: some vertices have no line, so Asciiv3Parser::endEvent()
    // compares the vertices of the finished graph.
    if (particleLines_ != particlesAnnounced_)
      return problem("the event on line " + std::to_string(eventLine_) + " has " + std::to_string(particleLines_) +
                     " particle lines, it announces " + std::to_string(particlesAnnounced_));
    return std::nullopt;
  }
  if (auto m = closeVertex()) return problem(std::move(*m));
  if (vertexLines_ != verticesAnnounced_)
    return problem("the event on line " + std::to_string(eventLine_) + " has " + std::to_string(vertexLines_) +
                   " vertex lines, it announces " + std::to_string(verticesAnnounced_));
  // Sorted once for binary_search; endVertices_ stays in file order, so the first particle at
  // fault is the one reported.
  std::sort(vertexBarcodes_.begin(), vertexBarcodes_.end());
  for (auto const& [barcode, line] : endVertices_)
    if (!std::binary_search(vertexBarcodes_.begin(), vertexBarcodes_.end(), barcode))
      return problem("the particle on line " + std::to_string(line) + " ends in vertex " + std::to_string(barcode) +
                     ", which its event does not have");
  return std::nullopt;
}

}  // namespace hepmc
