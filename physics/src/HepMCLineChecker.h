#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hepmc {

enum class Format { Asciiv3, IOGenEvent };

char const* formatName(Format format);

// A line without its trailing blanks and carriage return; a blank line
// becomes empty.
std::string_view withoutTrailingBlanks(std::string_view line);

// An IO_GenEvent weight-name line after its 'N' (count "name" "name" ...,
// names may hold blanks): the count, then the names without their quotes,
// into `fields`; or what is wrong with it.
std::optional<std::string> splitWeightNames(std::string_view rest, std::vector<std::string_view>& fields);

// The first thing wrong with a file, as the checker saw it: the line it is
// on, the event it belongs to (counted from 1 in the file; a line between
// events belongs to the next one) and what is wrong.
struct Problem {
  std::uint64_t line = 0;
  std::uint64_t event = 0;
  std::string message;
};

// Checks the lines of a HepMC text file one at a time, before the parser
// uses them: the numbers of event, vertex, particle, weight and
// cross-section lines must be numbers (integers where the format says so),
// the counts an event or vertex line announces must match the lines that
// follow, references between particles and vertices must stay inside their
// event, particle ids must count 1, 2, 3, ..., unit names and line types
// must be known and the listing must end with its END_EVENT_LISTING line.
// The parser keeps the rules that span lines.
//
// A checked line's fields stay here until the next line is checked, with
// the value of every field checked as a number, so that the parser splits
// and converts nothing twice.
class LineChecker {
public:
  explicit LineChecker(Format format) : format_(format) {}

  // The problem of the line (numbered `lineNumber` in the file), if any.
  std::optional<Problem> check(std::string_view line, std::uint64_t lineNumber);
  // At the end of the file: the last event must be complete and the
  // listing closed by its END_EVENT_LISTING line (else the file was cut).
  std::optional<Problem> finish(std::uint64_t lineNumber);
  // The current event's lines are passed over unchecked.
  void abandonEvent() { inEvent_ = false; }
  // The current event ends on line `lineNumber` (the line after it, or the
  // file's last line): its problem, if any, of what spans its lines.
  std::optional<Problem> endEvent(std::uint64_t lineNumber);

  Format format() const { return format_; }
  // The event a problem on the next line would belong to.
  std::uint64_t nextLineEvent() const { return inEvent_ ? events_ : events_ + 1; }

  // The last line checked, split after its first character: the
  // whitespace-separated fields of event, unit, vertex, particle, weight,
  // cross-section and attribute lines; the count and then the names,
  // without their quotes, of an IO_GenEvent weight-name line.
  std::vector<std::string_view> const& fields() const { return fields_; }
  // The value of field i, checked as a number or an integer.
  double number(std::size_t i) const { return numbers_[i]; }
  int integer(std::size_t i) const { return static_cast<int>(numbers_[i]); }
  // The ids in the incoming list of the last Asciiv3 vertex line.
  std::vector<std::uint32_t> const& listedParticles() const { return listed_; }

private:
  std::vector<std::string_view> const& split(std::string_view text);
  std::optional<std::string> checkLine(char kind, std::string_view rest);
  std::optional<std::string> startEvent(std::string_view fields);
  std::optional<std::string> checkVertex(std::string_view fields);
  std::optional<std::string> checkParticle(std::string_view fields);
  std::optional<std::string> checkHeaderLine(std::string_view line);
  // The line types of the format; any other first character is damage.
  bool knownKind(char kind) const;
  std::optional<std::string> closeVertex();

  // Fields from `first` on must be numbers, those in `integers` (a bit per
  // field) integers; their values are kept.
  std::optional<std::string> numbers(std::size_t first, char const* what, std::uint32_t integers = 0);
  // A count announced in field i: a non-negative integer.
  std::optional<std::string> count(std::size_t i, char const* what, long long& value);
  // Asciiv3 "@ x y z t" position from field i on (optional).
  std::optional<std::string> position(std::size_t i, char const* what);

  Format format_;
  std::vector<std::string_view> fields_;
  std::vector<double> numbers_;
  std::vector<std::uint32_t> listed_;
  std::uint64_t line_ = 0;  // of the line being checked
  bool inEvent_ = false;
  // The file's reader has read the START_EVENT_LISTING line.
  bool listingOpen_ = true;
  std::uint64_t events_ = 0;
  std::uint64_t eventLine_ = 0;
  std::uint64_t particlesAnnounced_ = 0, particleLines_ = 0;
  // IO_GenEvent: each vertex line is followed by its particles.
  std::uint64_t vertexLine_ = 0;
  std::uint64_t vertexParticlesAnnounced_ = 0, vertexParticleLines_ = 0;
  std::uint64_t verticesAnnounced_ = 0, vertexLines_ = 0;
  std::vector<long long> vertexBarcodes_;
  std::vector<std::pair<long long, std::uint64_t>> endVertices_;  // barcode, line of the particle
};

}  // namespace hepmc
