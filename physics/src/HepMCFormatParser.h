#pragma once
#include <cstdint>
#include <string>

#include "physics/src/HepMCEventBuilder.h"
#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// What is wrong with an event whose lines each passed the checker: the line
// to name and the problem.
struct EventProblem {
  std::uint64_t line = 0;
  std::string message;
};

// Reads the lines of one HepMC format into an EventBuilder. Each line comes
// after the checker passed it, and the checker holds its fields; `kind` is
// its first character. Unit lines are the reader's. Throws EventProblem for
// what spans lines.
class FormatParser {
public:
  virtual ~FormatParser() = default;
  // A line outside events: a header line or run information.
  virtual void readRunLine(char kind, LineChecker const& line) = 0;
  // The event line, the event's other lines, then the end of the event.
  virtual void beginEvent(LineChecker const& line, std::uint64_t lineNumber) = 0;
  virtual void readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) = 0;
  virtual void endEvent() = 0;
};

}  // namespace hepmc
