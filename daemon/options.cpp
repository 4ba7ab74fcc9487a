/*
 * Parses the daemon's command line with getopt_long into an Options value and tells the caller
 * whether to run or exit. Only -D and -h have short forms; --port, --disable-clock and --version
 * are matched by long name. Help and any unknown option print the usage text and return at once,
 * so later arguments are not read. --version is acted on only after the whole line has been
 * parsed.
 */
#include "daemon/options.h"

#include <cstdlib>
#include <getopt.h>

#include "core/process/version.h"
#include "hardware/clock/bus_ctl.h"

const char sUsageText[] =
    "Usage:\n"
    " kelvad -Dh\n"
    "  -D --daemon                      run as daemon\n"
    "  -p --port                        use this port\n"
    "     --disable-clock               disable clock control\n"
    "     --version                     print version\n"
    "  -h --help                        display this information\n";

// getopt_long sets this to 1 itself, through the flag pointer of the "version" entry, and then
// returns 0.
int print_version = 0;

namespace {
// A value that is not a printable option letter, so this long-only option cannot be confused with
// a short one.
constexpr int kDisableClock = 10;
const struct option long_options[] = {
    {"daemon", no_argument, nullptr, 'D'},
    {"port", required_argument, nullptr, 'p'},
    {"disable-clock", no_argument, nullptr, kDisableClock},
    {"version", no_argument, &print_version, 1},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
}  // namespace

OptionsOutcome ParseOptions(int argc, char** argv, Options& options, std::ostream& out) {
  // Lets getopt print its own message for an unknown option; the default case then adds the usage
  // text.
  opterr = 1;
  int c;
  while ((c = getopt_long(argc, argv, "Dh", long_options, nullptr)) != -1) {
    switch (c) {
      case 0:
        break;  // --version: the flag is set by getopt_long
      case 'D':
        options.daemon = true;
        break;
      case 'p':
        // There is no end pointer and no error check: a non-number gives 0, and "12ab" gives 12.
        options.port = std::strtol(optarg, nullptr, 10);
        break;
      case kDisableClock:
        // Takes effect at once on the shared bus singleton rather than being stored in Options.
        BusCtl::instance()->DisableControl();
        break;
      case 'h':
        out << sUsageText << std::endl;
        return OptionsOutcome::exit_help;
      default:
        out << sUsageText << std::endl;
        return OptionsOutcome::exit_usage;
    }
  }
  if (print_version) {
    out << "server version: " << Version::current << std::endl;
    return OptionsOutcome::exit_version;
  }
  return OptionsOutcome::run;
}
