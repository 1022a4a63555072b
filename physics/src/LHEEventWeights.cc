/*
 * Collects one event's weights into header order from either of two block forms. The <rwgt> form
 * names each weight by id and is parsed as it is read, while the <weights> form lists bare values
 * and is only kept until take(), which picks the form, checks completeness and gives up the
 * values. Problems are thrown with a line number.
 */
#include "physics/src/LHEEventWeights.h"

#include "physics/src/NumberText.h"

namespace lhef {

EventWeights::EventWeights(WeightDeclarations const& declarations)
    : declarations_(declarations), values_(declarations.size()), seen_(declarations.size()) {}

void EventWeights::readRwgt(TextBlock const& block) {
  std::string_view const all = block.text;
  haveRwgt_ = true;
  std::size_t pos = 0;
  while ((pos = all.find("<wgt", pos)) != std::string_view::npos) {
    std::uint64_t const line = block.lineAt(pos);
    std::size_t const close = tagEnd(all, pos);
    std::size_t const end = close == std::string_view::npos ? close : all.find("</wgt>", close);
    if (end == std::string_view::npos) throw LineProblem{line, "a <wgt> without </wgt>"};
    auto const id = attribute(all.substr(pos + 1, close - pos - 1), "id");
    if (!id) throw LineProblem{line, "a <wgt> without id"};
    // The ids come in header order, so the next position is the usual one.
    std::optional<std::size_t> position = found_ < values_.size() && declarations_.weights()[found_].id == *id
                                              ? std::optional(found_)
                                              : declarations_.position(*id);
    if (!position) throw LineProblem{line, "weight " + quoted(*id) + " is not declared in the header"};
    if (seen_[*position]) throw LineProblem{line, "weight " + quoted(*id) + " appears twice"};
    std::string_view const text = trim(all.substr(close + 1, end - close - 1));
    auto const value = pellix::parseNumber<double>(text);
    if (!value) throw LineProblem{line, "weight " + quoted(*id) + ": value " + quoted(text) + " is not a number"};
    values_[*position] = *value;
    seen_[*position] = true;
    ++found_;
    pos = end;
  }
}

void EventWeights::readWeights(TextBlock const& block) {
  if (positional_) throw LineProblem{block.firstLine, "a second <weights> block"};
  positional_ = block;
}

std::vector<double> EventWeights::take(std::uint64_t line) {
  // Any <rwgt> block, even one without weights, takes precedence, and the <weights> values are
  // then not looked at.
  if (positional_ && !haveRwgt_) {
    std::string_view const all = positional_->text;
    std::size_t const open = all.find('>');
    std::size_t const close = all.rfind("</weights>");
    auto const f = fields(all.substr(open + 1, close - open - 1));
    if (f.size() != values_.size())
      throw LineProblem{positional_->firstLine, "<weights> holds " + std::to_string(f.size()) +
                                                    " values where the header declares " +
                                                    std::to_string(values_.size()) + " weights"};
    for (std::size_t i = 0; i < f.size(); ++i) {
      auto const value = pellix::parseNumber<double>(f[i]);
      if (!value)
        throw LineProblem{positional_->firstLine, "weight " + quoted(declarations_.weights()[i].id) + ": value " +
                                                      quoted(f[i]) + " is not a number"};
      values_[i] = *value;
    }
    return std::move(values_);
  }
  // Reached with no block at all too, so a header that declares weights then fails on its first
  // one.
  for (std::size_t i = 0; i < values_.size(); ++i)
    if (!seen_[i]) throw LineProblem{line, "weight " + quoted(declarations_.weights()[i].id) + " is missing"};
  // The values are moved out, so take() is meant to be called once, after the event's blocks are
  // read.
  return std::move(values_);
}

}  // namespace lhef
