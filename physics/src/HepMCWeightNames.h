#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "physics/interface/GenEventInfo.h"
#include "physics/src/HepMCLineChecker.h"

namespace hepmc {

// The weight names of a file as its reading goes on: Asciiv3 "W name ..."
// lines before the events, IO_GenEvent "N count "name" ..." lines inside
// them, each holding to the next such line. One list, shared by the events
// it names.
class WeightNames {
public:
  explicit WeightNames(Format format) : format_(format) {}

  // A line outside events that the checker passed; `kind` is its first
  // character.
  void readRunLine(char kind, LineChecker const& line);
  // The lines of an event from its event line on, unchecked. A weight-name line that is not well
  // formed names nothing: the event's own checking fails it.
  void readEventLines(std::string_view text);

  std::shared_ptr<GenEventInfo::Names const> const& current() const { return names_; }

private:
  void name(std::vector<std::string_view>::const_iterator first, std::vector<std::string_view>::const_iterator last);

  Format format_;
  std::shared_ptr<GenEventInfo::Names const> names_;
  std::vector<std::string_view> fields_;
};

}  // namespace hepmc
