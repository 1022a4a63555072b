/*
 * Turns two kinds of header text into records, each in one forward pass that throws LineProblem at
 * the first damage. The weight scan jumps from one '<' to the next and remembers the index of the
 * open group, which goes along with each weight added. The card scan goes line by line and gathers
 * parameters into one pending block, handed over when the next BLOCK or DECAY line or the end of
 * the text completes it. Both write into the caller's object as they go, so what was added before
 * a throw stays there.
 */
#include "physics/src/LHEHeaderBlocks.h"

#include <algorithm>
#include <optional>

#include "physics/src/NumberText.h"

namespace lhef {

namespace {

// The tag starting at `open` ('<'): its name and text, and the position after it.
struct Tag {
  // Name and text are views into the block's text, so a Tag must not outlive the TextBlock it was
  // cut from.
  std::string_view name;
  std::string_view text;  // between '<' and '>'
  std::size_t end;        // after '>'
  bool selfClosing() const { return text.ends_with('/'); }
};

// "Q=" (any case) starts the scale of "BLOCK NAME Q= 91.1876".
bool isScale(std::string_view word) { return word.size() >= 2 && (word[0] == 'Q' || word[0] == 'q') && word[1] == '='; }

Tag tagAt(TextBlock const& block, std::size_t open) {
  std::string_view const all = block.text;
  std::size_t const close = tagEnd(all, open);
  if (close == std::string_view::npos)
    throw LineProblem{block.lineAt(open),
                      "weight declarations: tag " + quoted(trim(all.substr(open)), 40) + " is not closed"};
  std::string_view const text = all.substr(open + 1, close - open - 1);
  // The name ends at a blank or at the '/' of "<weight .../>" ("/weightgroup" keeps its own).
  return {text.substr(0, text.find_first_of(" \t\r\n/", 1)), text, close + 1};
}

std::vector<std::pair<std::string, std::string>> attributesOf(TextBlock const& block, std::size_t open,
                                                              Tag const& tag) {
  auto all = attributes(tag.text);
  if (!all)
    throw LineProblem{block.lineAt(open),
                      "weight declarations: an attribute of <" + std::string(tag.name) + "> is not closed"};
  // *all names the optional's content, which the return would copy without the move.
  return std::move(*all);
}

}  // namespace

namespace {

// The group being read: a group must declare weights, and its name must be
// its own, or a module asking for it by name would get the wrong one.
class GroupChecks {
public:
  explicit GroupChecks(WeightDeclarations const& declarations) : declarations_(declarations) {}

  // Compares with the groups before this one only, so a group never clashes with itself; unnamed
  // groups may repeat.
  void opened(std::size_t group) const {
    WeightGroup const& g = declarations_.groups()[group];
    if (g.name().empty()) return;
    for (std::size_t earlier = 0; earlier < group; ++earlier)
      if (declarations_.groups()[earlier].name() == g.name())
        throw LineProblem{g.line, "weight declarations: weight group " + quoted(g.name()) +
                                      " is declared twice (first on line " +
                                      std::to_string(declarations_.groups()[earlier].line) + ")"};
  }
  void closed(std::size_t group) const {
    WeightGroup const& g = declarations_.groups()[group];
    if (g.weights.empty())
      throw LineProblem{g.line, "weight declarations: weight group " + quoted(g.name()) + " declares no weights"};
  }

private:
  // A reference, so the checks see groups and weights added after this object was built.
  WeightDeclarations const& declarations_;
};

}  // namespace

void readWeightDeclarations(TextBlock const& initrwgt, WeightDeclarations& declarations) {
  std::string_view const all = initrwgt.text;
  GroupChecks const checks(declarations);
  std::optional<std::size_t> group;
  // Does nothing without an open group, so a stray end tag passes and the call can stand at each
  // place where a group may end.
  auto const closeGroup = [&] {
    if (group) checks.closed(*group);
    group.reset();
  };
  std::size_t pos = 0;
  while ((pos = all.find('<', pos)) != std::string_view::npos) {
    // Comments are handled before the tag test, since one may hold tags or a lone quote that
    // tagAt() would misread.
    if (all.substr(pos).starts_with("<!--")) {
      std::size_t const end = all.find("-->", pos);
      if (end == std::string_view::npos)
        throw LineProblem{initrwgt.lineAt(pos), "weight declarations: comment is not closed"};
      pos = end + 3;
      continue;
    }
    Tag const tag = tagAt(initrwgt, pos);
    if (tag.name == "weightgroup") {
      // Kept apart from `group`, which still holds the group before until closeGroup() has checked
      // and cleared it.
      std::size_t const next = declarations.addGroup(attributesOf(initrwgt, pos, tag), initrwgt.lineAt(pos));
      checks.opened(next);
      closeGroup();  // a group left open ends where the next begins
      group = next;
      if (tag.selfClosing()) closeGroup();
    } else if (tag.name == "/weightgroup") {
      closeGroup();
    } else if (tag.name == "weight") {
      auto const id = attribute(tag.text, "id");
      if (!id || id->empty()) throw LineProblem{initrwgt.lineAt(pos), "weight declarations: a <weight> has no id"};
      std::string text;
      std::size_t end = tag.end;
      if (!tag.selfClosing()) {
        std::size_t const close = all.find("</weight>", tag.end);
        if (close == std::string_view::npos)
          throw LineProblem{initrwgt.lineAt(pos),
                            "weight declarations: <weight id=" + quoted(*id) + "> has no </weight>"};
        // The text " muR=2 " becomes "muR=2", and the scan resumes 9 characters after `close`, the
        // length of the end tag; tags within the text are not read.
        text = trim(all.substr(tag.end, close - tag.end));
        end = close + 9;
      }
      if (!declarations.addWeight(*id, std::move(text), group, initrwgt.lineAt(pos)))
        throw LineProblem{initrwgt.lineAt(pos), "weight declarations: weight id " + quoted(*id) + " is declared twice"};
      pos = end;
      continue;
    }
    pos = tag.end;
  }
  closeGroup();
}

void readParameterCard(TextBlock const& text, ParameterCard& card) {
  std::optional<ParameterBlock> block;  // the block being read
  bool inDecay = false;                 // after a DECAY line: its branching ratios, not parameters
  // A block reaches the card only once complete; with none pending this does nothing.
  auto const finishBlock = [&] {
    if (block) card.add(std::move(*block));
    block.reset();
  };
  std::uint64_t line = text.firstLine;
  std::string_view rest = text.text;
  // The count rises in the loop header, so skipped lines are counted too.
  for (; !rest.empty(); ++line) {
    std::size_t const eol = rest.find('\n');
    std::string_view const whole = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    // The first word after '#' names the parameter: "3 6 1.5 # yt" gives indices {3, 6}, value 1.5
    // and name "yt".
    std::size_t const hash = whole.find('#');
    std::string_view const content = trim(whole.substr(0, hash));
    std::string_view const comment = hash == std::string_view::npos ? std::string_view() : whole.substr(hash + 1);
    if (content.empty() || content == "<![CDATA[" || content == "]]>") continue;
    auto const f = fields(content);
    auto const problem = [&](std::string const& what) {
      return LineProblem{line, "parameter card: " + what + " in " + quoted(content)};
    };
    auto const names = fields(comment);
    std::string const name = names.empty() ? std::string() : std::string(names.front());
    if (equalIgnoringCase(f[0], "BLOCK")) {
      if (f.size() < 2) throw problem("a block without a name");
      finishBlock();
      // "BLOCK SMEFT Q= 91.1876": the scale is no part of the name.
      std::string blockName(f[1]);
      for (std::size_t i = 2; i < f.size() && !isScale(f[i]); ++i) blockName += " " + std::string(f[i]);
      block = ParameterBlock{std::move(blockName), {}};
      inDecay = false;
      continue;
    }
    if (equalIgnoringCase(f[0], "DECAY")) {
      // The size test comes first, so f[1] and f[2] are not read past the end of a shorter line.
      auto const pdg = f.size() == 3 ? pellix::parseNumber<int>(f[1]) : std::nullopt;
      auto const width = f.size() == 3 ? pellix::parseNumber<double>(f[2]) : std::nullopt;
      if (!pdg || !width) throw problem("a decay line that is not 'DECAY PDG WIDTH'");
      finishBlock();
      card.set("DECAY", Parameter{{*pdg}, *width, name});
      // Later lines are passed over until the next BLOCK or DECAY; with no block pending they
      // would otherwise throw below.
      inDecay = true;
      continue;
    }
    if (inDecay) continue;
    if (!block) throw problem("a parameter outside any block");
    Parameter p{{}, 0, name};
    // The last field is the value, those before it the indices; a line of one field has none.
    for (std::size_t i = 0; i + 1 < f.size(); ++i) {
      auto const index = pellix::parseNumber<int>(f[i]);
      if (!index) throw problem("index " + quoted(f[i]) + " is not an integer");
      p.indices.push_back(*index);
    }
    auto const value = pellix::parseNumber<double>(f.back());
    if (!value) throw problem("value " + quoted(f.back()) + " is not a number");
    p.value = *value;
    // Indices given twice in a block: the later line holds, as for blocks.
    auto const same = std::ranges::find(block->parameters, p.indices, &Parameter::indices);
    if (same == block->parameters.end())
      block->parameters.push_back(std::move(p));
    else
      *same = std::move(p);
  }
  // The last block has no line after it to complete it.
  finishBlock();
}

}  // namespace lhef
