/*
 * Turns the "set" lines of reweighting points into one row of coefficient values per point. The
 * card is first flattened into a numbered list of parameters, and a reader resolves each line to a
 * position in that list and a value. All points are read before any column is assigned, because
 * only a parameter that some point moves off its card value becomes a coefficient. Names and
 * reference values follow card order, and each point's row is the reference with that point's
 * changes laid over it.
 */
#include "physics/interface/ReweightingPoints.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "framework/interface/Exception.h"
#include "physics/src/LHEText.h"
#include "physics/src/NumberText.h"

using lhef::quoted;
using pellix::parseNumber;

namespace pellix::eft {

namespace {

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// A parameter of the card with its block; the card's parameters in card
// order (block by block, entries in file order) number them.
struct CardEntry {
  // Both pointers refer into the card, which has to stay alive and unchanged while the entries are
  // used.
  lhef::ParameterBlock const* block;
  lhef::Parameter const* parameter;
};

std::vector<CardEntry> cardEntries(lhef::ParameterCard const& card) {
  std::vector<CardEntry> entries;
  for (auto const& block : card.blocks())
    for (auto const& parameter : block.parameters) entries.push_back({&block, &parameter});
  return entries;
}

// An unnamed parameter is called after its block and indices: block "SMEFT" with index 2 gives
// "smeft_2".
std::string defaultName(CardEntry const& e) {
  if (!e.parameter->name.empty()) return e.parameter->name;
  std::string name = lowerCase(e.block->name);
  for (int i : e.parameter->indices) name += "_" + std::to_string(i);
  return name;
}

struct Change {
  std::size_t entry;  // position in cardEntries
  double value;
};

// Reads the "set" lines of a point against the card.
class PointReader {
public:
  PointReader(lhef::ParameterCard const& card, std::vector<CardEntry> const& entries, std::string const& context)
      : card_(card), entries_(entries), context_(context) {}

  // Anything after '#' is dropped, and lines left without words are skipped. Changes keep line
  // order, so when a point sets a parameter twice the later value wins as its row is filled.
  std::vector<Change> changes(lhef::WeightDeclaration const& point) const {
    std::vector<Change> out;
    std::istringstream lines(point.text);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> const w = words(std::string_view(line).substr(0, line.find('#')));
      if (!w.empty()) out.push_back(change(point, line, w));
    }
    return out;
  }

private:
  Change change(lhef::WeightDeclaration const& point, std::string const& line,
                std::vector<std::string> const& w) const {
    // The word "param_card" is optional. "set param_card smeft 2 1.5" gives first = 2 and args =
    // 3, while "set ctw 1.5" gives first = 1 and args = 2; fewer than two arguments cannot hold
    // both a key and a value.
    std::size_t const first = w.size() > 1 && lowerCase(w[1]) == "param_card" ? 2 : 1;
    std::size_t const args = w.size() - std::min(first, w.size());
    if (lowerCase(w[0]) != "set" || args < 2)
      fail(point, line, "expected 'set param_card BLOCK INDEX VALUE' or 'set NAME VALUE'");
    std::optional<double> const value = parseNumber<double>(w.back());
    if (!value) fail(point, line, "the value " + quoted(w.back()) + " is not a number");
    std::vector<std::string> const key(w.begin() + static_cast<std::ptrdiff_t>(first), w.end() - 1);
    // A single key word is a parameter name; with more, the first is the block and the rest are
    // its indices.
    return {key.size() == 1 ? byName(point, line, key.front()) : byIndices(point, line, key), *value};
  }

  std::size_t byIndices(lhef::WeightDeclaration const& point, std::string const& line,
                        std::vector<std::string> const& key) const {
    std::vector<int> indices;
    for (auto it = key.begin() + 1; it != key.end(); ++it) {
      std::optional<int> const i = parseNumber<int>(*it);
      if (!i) fail(point, line, "the parameter index " + quoted(*it) + " is not an integer");
      indices.push_back(*i);
    }
    lhef::ParameterBlock const* block = card_.block(key.front());
    lhef::Parameter const* parameter = block ? block->find(indices) : nullptr;
    if (!parameter) {
      std::string where;
      for (auto it = key.begin() + 1; it != key.end(); ++it) where += " " + *it;
      fail(point, line,
           "the parameter card has no parameter" + where.substr(0, 60) + " in block " + key.front().substr(0, 60));
    }
    // Entries are matched by address, not by content, so the entry list must have been built from
    // this same card.
    return position([&](CardEntry const& e) { return e.parameter == parameter; });
  }

  // Names are compared without regard to case over the whole card, and a name found more than once
  // is refused rather than resolved to the first match.
  std::size_t byName(lhef::WeightDeclaration const& point, std::string const& line, std::string const& name) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (lhef::equalIgnoringCase(entries_[i].parameter->name, name)) found.push_back(i);
    if (found.empty()) fail(point, line, "the parameter card has no parameter named " + quoted(name));
    if (found.size() > 1) {
      std::string blocks;
      for (std::size_t i : found) blocks += (blocks.empty() ? " " : ", ") + entries_[i].block->name;
      fail(point, line, quoted(name) + " names parameters of several blocks:" + blocks + "; set it by block and index");
    }
    return found.front();
  }

  // Gives entries_.size() when nothing matches, so callers pass a match they know to exist.
  template <class Match>
  std::size_t position(Match const& match) const {
    return static_cast<std::size_t>(std::find_if(entries_.begin(), entries_.end(), match) - entries_.begin());
  }

  [[noreturn]] void fail(lhef::WeightDeclaration const& point, std::string const& line,
                         std::string const& problem) const {
    edm::Exception error(edm::errors::Configuration);
    error << context_ << ": reweighting point " << quoted(point.id);
    if (point.line != 0) error << " (line " << point.line << ")";
    error << ", line " << quoted(lhef::trim(line)) << ": " << problem;
    throw error;
  }

  // The reader holds references only; the card, the entries and the context string must outlive
  // it.
  lhef::ParameterCard const& card_;
  std::vector<CardEntry> const& entries_;
  std::string const& context_;
};

}  // namespace

ReweightingPoints::ReweightingPoints(lhef::ParameterCard const& card,
                                     std::vector<lhef::WeightDeclaration> const& points,
                                     std::map<std::string, std::string> const& renames, std::string const& context) {
  std::vector<CardEntry> const entries = cardEntries(card);
  PointReader const reader(card, entries, context);
  std::vector<std::vector<Change>> changes;
  std::set<std::size_t> moved;  // card positions, so in card order
  for (lhef::WeightDeclaration const& point : points) {
    changes.push_back(reader.changes(point));
    ids_.push_back(point.id);
    // The comparison is exact. A parameter that every point sets to its card value does not vary
    // and gets no column.
    for (Change const& c : changes.back())
      if (c.value != entries[c.entry].parameter->value) moved.insert(c.entry);
  }

  std::map<std::size_t, std::size_t> column;  // card position -> coefficient
  std::map<std::string, std::string> renamesByLowerCase, unused;
  for (auto const& [from, to] : renames) {
    // Keys are lowered on both sides so renames match default names in any case; `unused` keeps
    // the original spelling for the message.
    renamesByLowerCase[lowerCase(from)] = to;
    unused[lowerCase(from)] = from;
  }
  for (std::size_t entry : moved) {
    std::string const name = defaultName(entries[entry]);
    auto const renamed = renamesByLowerCase.find(lowerCase(name));
    // Each coefficient strikes out its own rename, so whatever remains after the loop names no
    // coefficient.
    unused.erase(lowerCase(name));
    column[entry] = names_.size();
    names_.push_back(renamed == renamesByLowerCase.end() ? name : renamed->second);
    reference_.push_back(entries[entry].parameter->value);
  }
  if (!unused.empty()) {
    std::string list;
    for (auto const& n : names_) list += " " + n;
    throw edm::Exception(edm::errors::Configuration)
        << context << ": the renaming names '" << unused.begin()->second << "', which is not a coefficient of the fit"
        << " (coefficients:" << (list.empty() ? " none" : list) << ")";
  }
  // Starting with "sm" makes a coefficient of that name collide with the constant term just as a
  // duplicate would.
  std::set<std::string> seen{"sm"};
  for (auto const& n : names_)
    if (!seen.insert(n).second)
      throw edm::Exception(edm::errors::Configuration)
          << context << ": two coefficients of the fit are named '" << n << "' (\"sm\" is the constant term); "
          << "rename one";

  // Coefficients a point does not set stay at their card value: with reference {0, 1}, a point
  // setting only the second to 3 becomes {0, 3}. Changes to parameters that never moved have no
  // column and are passed over.
  for (auto const& pointChanges : changes) {
    std::vector<double> values = reference_;
    for (Change const& c : pointChanges)
      if (auto const it = column.find(c.entry); it != column.end()) values[it->second] = c.value;
    values_.push_back(std::move(values));
  }
}

}  // namespace pellix::eft
