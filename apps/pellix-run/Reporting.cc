/*
 * Builds the texts a run shows its user. progressText, failureText and stopText return strings and
 * leave the printing to the caller, while printSummary writes straight to a stream. Of the
 * returned texts only failureText ends with a newline; the progress line has none, so it can be
 * redrawn in place. failureText works from the exception's message and its context list, innermost
 * entry first, and picks the module and event out of the wording of those entries, so a change to
 * that wording changes what it finds.
 */
#include "Reporting.h"

#include "framework/interface/Exception.h"

#include <cstdio>
#include <iomanip>

namespace pellix::run {

namespace {
// Rounds to the nearest second before splitting, so that 59.5 gives 00:01:00 and not 00:00:60;
// 3725.4 gives 01:02:05. Hours do not wrap into days: 360000 s is 100:00:00.
std::string clock(double seconds) {
  auto const s = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}
}  // namespace

std::string progressText(edm::Progress const& progress) {
  double const elapsed = progress.elapsed.count();
  // The average since the start, not the current speed. Before any time has passed it is 0, which
  // also drops the remaining time below.
  double const rate = elapsed > 0 ? static_cast<double>(progress.eventsDone) / elapsed : 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", rate);
  std::string line = std::to_string(progress.eventsDone);
  if (progress.eventsExpected) line += "/" + std::to_string(*progress.eventsExpected);
  line += " events, " + std::string(text) + " ev/s, elapsed " + clock(elapsed);
  // Without an expected total or a rate there is nothing to estimate from, and the comparison
  // keeps the difference from going below zero. With 1200 of 8000 events done in 2 s the rate is
  // 600 ev/s, and 6800 / 600 = 11.3 s shows as 00:00:11.
  if (progress.eventsExpected && rate > 0 && *progress.eventsExpected >= progress.eventsDone)
    line += ", remaining " + clock(static_cast<double>(*progress.eventsExpected - progress.eventsDone) / rate);
  return line;
}

void printSummary(edm::ProcessSummary const& s, std::ostream& out) {
  auto count = [](std::uint64_t n, char const* one, char const* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  out << "pellix-run summary: " << count(s.eventsRead, "event", "events") << " read, " << s.eventsAccepted
      << " accepted, " << count(s.luminosityBlocks, "luminosity block", "luminosity blocks") << ", "
      << count(s.runs, "run", "runs") << ", " << std::fixed << std::setprecision(2) << s.seconds << " s on "
      << s.streams << (s.streams == 1 ? " stream\n" : " streams\n");
  out << std::left << std::setw(28) << "module" << std::setw(32) << "type" << std::right << std::setw(12) << "calls"
      << std::setw(14) << "total [s]" << std::setw(16) << "per call [us]"
      << "\n";
  // The rows set only their precision and rely on the std::fixed that the summary line left on the
  // stream. std::setw holds for one value only, hence its repetition; a label longer than its
  // column is not cut but pushes the rest of its row to the right.
  auto row = [&](edm::ModuleTiming const& m) {
    // Microseconds per call: 0.5 s over 2000 calls gives 250.00. A module that was never called
    // shows 0 instead of a division by zero.
    double const perCall = m.calls ? m.seconds / static_cast<double>(m.calls) * 1e6 : 0.0;
    out << std::left << std::setw(28) << m.label << std::setw(32) << m.type << std::right << std::setw(12) << m.calls
        << std::setw(14) << std::setprecision(3) << m.seconds << std::setw(16) << std::setprecision(2) << perCall
        << "\n";
  };
  row(s.source);
  for (auto const& m : s.modules) row(m);
  for (auto const& m : s.outputs) row(m);
  for (auto const& m : s.outputs)
    if (!m.note.empty()) out << m.label << ": " << m.note << "\n";
}

namespace {
// "Constructing module VertexTableProducer/'vertexTable'" -> "VertexTableProducer/'vertexTable'"
std::string moduleIn(std::string const& context) {
  for (char const* marker : {"module ", "source "}) {
    auto const at = context.find(marker);
    if (at == std::string::npos) continue;
    std::string module = context.substr(at + std::string(marker).size());
    // The end is the second quote, the one that closes the label. Without any quote the inner find
    // gives npos, npos + 1 wraps to 0, and the outer find fails as well, so the rest of the
    // context is returned whole.
    auto const end = module.find('\'', module.find('\'') + 1);
    return end == std::string::npos ? module : module.substr(0, end + 1);
  }
  return {};
}
}  // namespace

std::string failureText(vorn::Exception const& error, bool verbose) {
  std::string message = error.message();
  // A cut or expression that does not compile: where it is and why.
  if (auto const* bad = dynamic_cast<edm::BadTextException const*>(&error)) {
    message = message + ": " + bad->problem();
    if (!bad->holder().empty()) message = bad->holder() + ": " + message;
  }
  // Split only now, because the problem text added above may itself bring in line breaks. Without
  // a line break firstEnd is npos and substr takes the whole message.
  auto const firstEnd = message.find('\n');
  std::string text = "pellix-run: " + message.substr(0, firstEnd);
  // The innermost module or source, unless the message names it already.
  for (std::string const& c : error.context()) {
    std::string const module = moduleIn(c);
    if (module.empty()) continue;
    // Only the quoted label is compared, so a message that says 'vertexTable' without the module's
    // type counts as naming it.
    auto const label = module.find('\'');
    if (label == std::string::npos || text.find(module.substr(label)) == std::string::npos)
      text += " (in " + std::string(c.find("source ") != std::string::npos ? "source " : "module ") + module + ")";
    // Stops at the first context that names a module, even if nothing was added: the outer ones
    // would point further from the cause.
    break;
  }
  text += "\n";
  if (firstEnd != std::string::npos) {
    std::string rest = message.substr(firstEnd + 1);
    // Ends the rest with a line break so that the "  at" lines start on a line of their own.
    if (!rest.empty() && rest.back() != '\n') rest += '\n';
    text += rest;
  }
  for (std::string const& c : error.context())
    if (c.starts_with("Processing ")) text += "  at " + c.substr(std::string("Processing ").size()) + "\n";
  if (verbose) {
    text += "  category: " + error.category() + "\n";
    for (std::string const& c : error.context()) text += "  while " + c + "\n";
  }
  return text;
}

// Files are joined with commas after one semicolon: "...after 1200 events; 1200 events written to
// a.root, 300 events written to b.root".
std::string stopText(std::string const& signal, std::uint64_t eventsRead,
                     std::vector<edm::JobReport::OutputFile> const& files) {
  std::string line = "pellix-run: stopped by " + signal + " after " + std::to_string(eventsRead) + " events";
  if (files.empty()) return line + " (no output files)";
  // Appended piece by piece: GCC 12 under LTO warns, wrongly, of an
  // overflow in the prepending operator+ this would otherwise use.
  for (std::size_t i = 0; i < files.size(); ++i) {
    line += i == 0 ? "; " : ", ";
    line += std::to_string(files[i].events);
    line += " events written to ";
    line += files[i].physicalFileName;
  }
  return line;
}

}  // namespace pellix::run
