/*
 * Reads the run's beam and process numbers line by line and picks one setting out of the run card.
 * readInitBlock hands a callback to forEachNumberLine: its first call takes the beam line, which
 * says how many process lines the later calls collect. A returned false ends the walk, so lines
 * past the declared count are not examined.
 */
#include "physics/src/LHEInitBlock.h"

#include "physics/src/NumberText.h"

namespace lhef {

namespace {

// Both are minimum counts: further fields on a line are ignored.
constexpr std::size_t kBeamFields = 10;    // IDBMUP(2) EBMUP(2) PDFGUP(2) PDFSUP(2) IDWTUP NPRUP
constexpr std::size_t kProcessFields = 4;  // XSECUP XERRUP XMAXUP LPRUP

// The number lines of `text` with their file line numbers: those after the
// opening tag's line, up to the first tag (<generator>, </init>), blank and
// comment lines left out; `f` returns false once it has read enough.
template <typename F>
void forEachNumberLine(TextBlock const& text, F&& f) {
  std::string_view rest = text.text;
  // Skipped lines still count, as `continue` runs ++line.
  for (std::uint64_t line = text.firstLine; !rest.empty(); ++line) {
    std::size_t const eol = rest.find('\n');
    std::string_view const content = trim(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line == text.firstLine || content.empty() || content.starts_with('#')) continue;
    if (content.starts_with('<') || !f(line, content)) return;
  }
}

}  // namespace

void readInitBlock(TextBlock const& init, Header& header) {
  std::size_t processes = 0;
  bool haveBeams = false;
  std::vector<ProcessInit> read;
  forEachNumberLine(init, [&](std::uint64_t line, std::string_view content) {
    auto const f = fields(content);
    auto const problem = [&](std::string const& what) {
      return LineProblem{line, "<init> block: " + what + " in '" + std::string(content) + "'"};
    };
    auto const number = [&](std::size_t i, char const* name) {
      auto value = pellix::parseNumber<double>(f[i]);
      if (!value) throw problem(std::string(name) + " is not a number");
      return *value;
    };
    auto const integer = [&](std::size_t i, char const* name) {
      auto value = pellix::parseNumber<int>(f[i]);
      if (!value) throw problem(std::string(name) + " is not an integer");
      return *value;
    };
    if (!haveBeams) {
      if (f.size() < kBeamFields) throw problem("the beam line has fewer than 10 fields");
      header.weightingStrategy = integer(8, "IDWTUP");
      int const nprup = integer(9, "NPRUP");
      if (nprup < 0) throw problem("NPRUP is negative");
      processes = static_cast<std::size_t>(nprup);
      haveBeams = true;
      // NPRUP 0 stops here; with 2, the callback below stops after the second process line.
      return processes > 0;
    }
    if (f.size() < kProcessFields) throw problem("a process line has fewer than 4 fields");
    read.push_back({number(0, "XSECUP"), number(1, "XERRUP"), number(2, "XMAXUP"), integer(3, "LPRUP")});
    return read.size() < processes;
  });
  if (!haveBeams) throw LineProblem{init.firstLine, "<init> block without its beam line"};
  // Too many cannot occur, as the callback stops at the declared count; too few means the walk met
  // a tag or the end of the text.
  if (read.size() < processes)
    throw LineProblem{init.firstLine, "<init> block declares " + std::to_string(processes) + " processes but lists " +
                                          std::to_string(read.size())};
  // Set once the count is right, so a failed read leaves the old process list, though the
  // weighting strategy may have changed.
  header.processes = std::move(read);
}

std::string eventNormOf(std::string_view runCard) {
  while (!runCard.empty()) {
    std::size_t const eol = runCard.find('\n');
    std::string_view line = runCard.substr(0, eol);
    runCard = eol == std::string_view::npos ? std::string_view() : runCard.substr(eol + 1);
    // Cut before the search for '=', which a remark may hold too: " average = event_norm ! a=b"
    // gives "average".
    line = line.substr(0, line.find('!'));
    std::size_t const equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(equals + 1)) != "event_norm") continue;
    return std::string(trim(line.substr(0, equals)));
  }
  return {};
}

}  // namespace lhef
