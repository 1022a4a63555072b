#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "physics/src/HepMCEventBuilder.h"
#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// The numbers a file gives an event's vertices (Asciiv3 ids, IO_GenEvent
// barcodes) and the graph's vertices they stand for.
class VertexNumbers {
public:
  explicit VertexNumbers(char const* what) : what_(what) {}
  void clear() { numbers_.clear(); }
  void add(int number, std::uint32_t vertex, std::uint64_t line) { numbers_.push_back(Number{number, vertex, line}); }
  // Once all are added: throws EventProblem for a number given twice.
  void index();
  // The vertex numbered `number`, EventGraph::kNone for none.
  std::uint32_t find(int number) const;

private:
  struct Number {
    int number;
    std::uint32_t vertex;
    std::uint64_t line;
    bool operator<(Number const& other) const {
      return number < other.number || (number == other.number && line < other.line);
    }
  };
  char const* what_;
  std::vector<Number> numbers_;
};

// Reads the event lines of one HepMC format into an EventBuilder. Each line
// comes after the checker passed it, and the checker holds its fields;
// `kind` is its first character. Unit and weight-name lines are the
// reader's. Throws EventProblem for what spans lines.
class FormatParser {
public:
  virtual ~FormatParser() = default;
  // The event line, the event's other lines, then the end of the event.
  virtual void beginEvent(LineChecker const& line, std::uint64_t lineNumber) = 0;
  virtual void readEventLine(char kind, LineChecker const& line, std::uint64_t lineNumber) = 0;
  virtual void endEvent() = 0;
};

}  // namespace hepmc
