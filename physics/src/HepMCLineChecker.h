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

// The first thing wrong with a file, as the checker saw it: the line it is
// on, the event it belongs to (counted from 1 in the file; a line between
// events belongs to the next one) and what is wrong.
struct Problem {
  std::uint64_t line = 0;
  std::uint64_t event = 0;
  std::string message;
};

// Checks the lines of a HepMC text file one at a time, before the parser
// sees them, for what the parser would let through as wrong values: the
// numbers of event, vertex and particle lines must be numbers (it would read
// "2x0" as 2), the counts an event or vertex line announces must match the
// lines that follow, references between particles and vertices must stay
// inside their event (it would drop or orphan particles), and unit names must
// be known. The parser keeps the rest of the format's rules.
class LineChecker {
public:
  explicit LineChecker(Format format) : format_(format) {}

  // The problem of the line (numbered `lineNumber` in the file), if any.
  std::optional<Problem> check(std::string_view line, std::uint64_t lineNumber);
  // At the end of the file: the last event must be complete.
  std::optional<Problem> finish(std::uint64_t lineNumber);
  // The current event's lines are passed over unchecked.
  void abandonEvent() { inEvent_ = false; }

  Format format() const { return format_; }
  // The event a problem on the next line would belong to.
  std::uint64_t nextLineEvent() const { return inEvent_ ? events_ : events_ + 1; }
  // Events begun so far.
  std::uint64_t eventsBegun() const { return events_; }
  // The line on which event `index` begins, for the last two events begun
  // (a parser looks one line ahead at most).
  std::uint64_t eventLine(std::uint64_t index) const { return index == events_ ? eventLine_ : previousEventLine_; }

private:
  // The whitespace-separated fields of a line, in a list kept from line to line.
  std::vector<std::string_view> const& split(std::string_view text);
  std::optional<std::string> checkLine(char kind, std::string_view rest);
  std::optional<std::string> startEvent(std::string_view fields);
  std::optional<std::string> checkVertex(std::string_view fields);
  std::optional<std::string> checkParticle(std::string_view fields);
  std::optional<std::string> checkHeaderLine(std::string_view line);
  // Closes the current vertex and event; the problem is on the event's own lines.
  std::optional<Problem> closeEvent(std::uint64_t lineNumber);
  std::optional<std::string> closeVertex();

  Format format_;
  std::vector<std::string_view> fields_;
  std::uint64_t line_ = 0;  // of the line being checked
  bool inEvent_ = false;
  std::uint64_t events_ = 0;
  std::uint64_t eventLine_ = 0, previousEventLine_ = 0;
  std::uint64_t particlesAnnounced_ = 0, particleLines_ = 0;
  // IO_GenEvent: each vertex line is followed by its particles.
  std::uint64_t vertexLine_ = 0;
  std::uint64_t vertexParticlesAnnounced_ = 0, vertexParticleLines_ = 0;
  std::uint64_t verticesAnnounced_ = 0, vertexLines_ = 0;
  std::vector<long long> vertexBarcodes_;
  std::vector<std::pair<long long, std::uint64_t>> endVertices_;  // barcode, line of the particle
};

}  // namespace hepmc
