/*
 * Turns argv into a CommandLine: each option is registered with a small callback that writes one
 * field of cl, and only then is argv parsed. A callback checks its own value and throws
 * std::invalid_argument naming the option when it is unusable. What depends on several options
 * together is checked after parsing. An option that is not given leaves its field untouched, so cl
 * should come in with its defaults.
 */
#include "CommandLine.h"

#include "ArgumentParser.h"

#include "framework/interface/JobDescription.h"

#include <charconv>
#include <stdexcept>

namespace pellix::run {

char const* const usage =
    "usage: pellix-run JOB [options] [-- job arguments]\n"
    "       pellix-run --list-plugins | --describe NAME\n"
    "Runs a job file (.py or .json).\n"
    "  -n, --events N     process at most N events (default: all the source has)\n"
    "  --skip-events K    pass over the source's first K events: with -n N, run events K ... K+N-1\n"
    "  -o, --output FILE  write the job's output module's file to FILE\n"
    "  -j, --threads N    run N events at once on N streams (default: the job's setting)\n"
    "  --job-report FILE  write the job report (JSON) to FILE\n"
    "  --no-progress      no progress line, even on a terminal\n"
    "  --overwrite-partial  replace the file a killed job left under the output's temporary name\n"
    "                     (OUT.partial with its recovery journal) instead of refusing to start\n"
    "  -v, --verbose      on an error, also the framework's trace of where it happened\n"
    "  --source-layout    run nothing; print (JSON) how many of the selected events the source has\n"
    "                     and every how many events it starts a luminosity block (null: it cannot say)\n"
    "  --list-plugins     list the modules and sources that can be used\n"
    "  --describe NAME    print the parameters of a module or source\n"
    "  -h, --help         this text\n";

namespace {
// The whole text must be the number: std::from_chars skips no blanks and takes no leading '+', and
// for an unsigned T no '-' either. Thus "-1" is refused for --skip-events instead of wrapping to a
// huge count.
template <class T>
T number(std::string const& option, std::string const& text) {
  T value{};
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Two ways to fail: ec is set for text without digits or a value too large for T, and end stops
  // short when something follows the digits. "10k" parses as 10 with end at the 'k', so it is
  // refused.
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("option " + option + " needs a whole number, not '" + text + "'");
  return value;
}
}  // namespace

std::optional<int> parseCommandLine(int argc, char const* const* argv, CommandLine& cl) {
  pellix::apps::ArgumentParser parser("pellix-run", usage);
  parser.option({"-n", "--events"}, [&](std::string const& name, std::string const& v) {
    cl.maxEvents = number<std::int64_t>(name, v);
    // The type is signed, so a negative count gets this far and is refused here; 0 is accepted.
    if (*cl.maxEvents < 0) throw std::invalid_argument("option " + name + " needs a number of events >= 0");
  });
  parser.option({"--skip-events"},
                [&](std::string const& name, std::string const& v) { cl.skipEvents = number<std::uint64_t>(name, v); });
  parser.option({"-o", "--output"}, [&](std::string const& name, std::string const& v) {
    if (v.empty()) throw std::invalid_argument("option " + name + " needs a file name");
    cl.outputFile = v;
  });
  parser.option({"-j", "--threads"}, [&](std::string const& name, std::string const& v) {
    cl.threads = number<unsigned int>(name, v);
    // 0 does not stand for the job's own setting: that is asked for by leaving the option out,
    // which keeps cl.threads empty.
    if (*cl.threads == 0 || *cl.threads > edm::kMaxThreads)
      throw std::invalid_argument("option " + name + " needs a number of threads from 1 to " +
                                  std::to_string(edm::kMaxThreads));
  });
  parser.option({"--job-report"}, [&](std::string const& v) { cl.jobReport = v; });
  parser.flag({"--no-progress"}, [&] { cl.progress = false; });
  parser.flag({"--overwrite-partial"}, [&] { cl.overwritePartial = true; });
  parser.flag({"-v", "--verbose"}, [&] { cl.verbose = true; });
  parser.flag({"--source-layout"}, [&] { cl.sourceLayout = true; });
  parser.flag({"--list-plugins"}, [&] { cl.listPlugins = true; });
  parser.option({"--describe"}, [&](std::string const& v) { cl.describe = v; });
  parser.positional("JOB", cl.jobFile, false);
  parser.passOn(cl.jobArguments);
  if (auto const done = parser.parse(argc, argv)) return done;
  // This has to follow parse, which fills the fields it reads. Only --list-plugins and --describe
  // go without a job file; --source-layout still needs one.
  if (!cl.listPlugins && !cl.describe && cl.jobFile.empty()) return parser.fail("no job file given");
  return std::nullopt;
}

}  // namespace pellix::run
