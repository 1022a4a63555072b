#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/interface/ProductID.h"
#include "physics/interface/GenEventInfo.h"
#include "physics/interface/GenParticle.h"

namespace hepmc {

// Mothers and daughters of an event's particles, as positions in its list.
class ParticleRelations {
public:
  void reserve(std::size_t particles, std::size_t relations);
  void addMother(std::uint32_t position) { mothers_.push_back(position); }
  void addDaughter(std::uint32_t position) { daughters_.push_back(position); }
  // Closes the lists of the next particle.
  void endParticle() {
    motherEnds_.push_back(static_cast<std::uint32_t>(mothers_.size()));
    daughterEnds_.push_back(static_cast<std::uint32_t>(daughters_.size()));
  }

  // Gives each particle references to its mothers and daughters;
  // `particles` is the collection put with product `id`, or to be put.
  void link(reco::GenParticleCollection& particles, edm::ProductID id) const;

private:
  std::vector<std::uint32_t> mothers_, daughters_;
  std::vector<std::uint32_t> motherEnds_, daughterEnds_;
};

// One event of a HepMC file: its particles in file order (GeV; vertices in
// cm), their relations, weights and cross section.
struct Event {
  int number = 0;          // the event number the file gives
  std::uint64_t line = 0;  // where the event begins in the file
  reco::GenParticleCollection particles;
  ParticleRelations relations;
  GenEventInfo info;
};

// What is wrong with an event: the line to name and the problem.
struct EventProblem {
  std::uint64_t line = 0;
  std::string message;
};

struct FileDescription;

// One event of a HepMC file as the reading thread passes it on: its lines,
// unchecked, as the file has them, and what the file said before them that
// they need. An EventParser, on any thread, makes it into an Event.
struct RawEvent {
  int number = 0;          // the event number its event line gives
  std::uint64_t line = 0;  // its event line
  // The line that ends it: the next event or listing line, or the last
  // line of the file.
  std::uint64_t endLine = 0;
  std::string text;  // its lines from the event line on, each ended by '\n'
  // What stopped the reading inside the event (a read error, a line too
  // long), to be reported unless one of its lines has a problem first.
  std::optional<EventProblem> problem;
  std::shared_ptr<GenEventInfo::Names const> weightNames;  // those in force at its end
  std::shared_ptr<FileDescription const> file;
};

// Checks and parses raw events. Keeps the buffers one event needs from one
// event to the next: one parser per thread.
class EventParser {
public:
  EventParser();
  ~EventParser();
  EventParser(EventParser const&) = delete;
  EventParser& operator=(EventParser const&) = delete;

  // The event, or edm::Exception (FileReadError) naming the file, the line
  // and the problem.
  Event parse(RawEvent const& raw);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Streams the events of a HepMC file, plain or gzip-compressed, in the
// Asciiv3 or the IO_GenEvent format (read from the file's header). A
// malformed file throws edm::Exception (FileReadError) naming the file, the
// line and the problem when the reader reaches the event it is in; the
// events before it have been returned.
class Reader {
public:
  explicit Reader(std::string path);  // throws FileOpenError, or FileReadError for a file that is not HepMC
  ~Reader();
  Reader(Reader const&) = delete;
  Reader& operator=(Reader const&) = delete;

  // The next event; nothing at the end of the file.
  std::optional<Event> next();
  // The next event's lines, unparsed, for an EventParser: next() is
  // nextRaw() then parse(). Throws for what is wrong before the event or on
  // its event line, or for what stopped the reading in an event before;
  // the problems of its other lines are the parser's.
  std::optional<RawEvent> nextRaw();
  // Passes over the next n events line by line, without parsing them
  // (the weight names before them are read), fewer at the end of the file;
  // returns how many.
  std::uint64_t skip(std::uint64_t n);

  std::string const& path() const;
  // "Asciiv3" or "IO_GenEvent".
  char const* formatName() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hepmc
