#include "CommandLine.h"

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
    "  -v, --verbose      on an error, also the framework's trace of where it happened\n"
    "  --source-layout    run nothing; print (JSON) how many of the selected events the source has\n"
    "                     and every how many events it starts a luminosity block (null: it cannot say)\n"
    "  --list-plugins     list the modules and sources that can be used\n"
    "  --describe NAME    print the parameters of a module or source\n"
    "  -h, --help         this text\n";

namespace {
template <class T>
T number(std::string const& option, std::string const& text) {
  T value{};
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("option " + option + " needs a whole number, not '" + text + "'");
  return value;
}
}  // namespace

CommandLine parseCommandLine(std::vector<std::string> const& args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string const& a = args[i];
    auto value = [&]() -> std::string const& {
      if (i + 1 >= args.size()) throw std::invalid_argument("option " + a + " needs a value");
      return args[++i];
    };
    if (a == "--") {
      cl.jobArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a == "-n" || a == "--events") {
      cl.maxEvents = number<std::int64_t>(a, value());
      if (*cl.maxEvents < 0) throw std::invalid_argument("option " + a + " needs a number of events >= 0");
    } else if (a == "--skip-events") {
      cl.skipEvents = number<std::uint64_t>(a, value());
    } else if (a == "-o" || a == "--output") {
      cl.outputFile = value();
      if (cl.outputFile->empty()) throw std::invalid_argument("option " + a + " needs a file name");
    } else if (a == "-j" || a == "--threads") {
      cl.threads = number<unsigned int>(a, value());
      if (*cl.threads == 0 || *cl.threads > edm::kMaxThreads)
        throw std::invalid_argument("option " + a + " needs a number of threads from 1 to " +
                                    std::to_string(edm::kMaxThreads));
    } else if (a == "--job-report") {
      cl.jobReport = value();
    } else if (a == "--no-progress") {
      cl.progress = false;
    } else if (a == "-v" || a == "--verbose") {
      cl.verbose = true;
    } else if (a == "--source-layout") {
      cl.sourceLayout = true;
    } else if (a == "--list-plugins") {
      cl.listPlugins = true;
    } else if (a == "--describe") {
      cl.describe = value();
    } else if (a == "-h" || a == "--help") {
      cl.help = true;
    } else if (!a.empty() && a[0] == '-') {
      throw std::invalid_argument("unknown option " + a);
    } else if (cl.jobFile.empty()) {
      cl.jobFile = a;
    } else {
      throw std::invalid_argument("more than one job file: " + cl.jobFile + " and " + a);
    }
  }
  if (!cl.help && !cl.listPlugins && !cl.describe && cl.jobFile.empty())
    throw std::invalid_argument("no job file given");
  return cl;
}

}  // namespace pellix::run
