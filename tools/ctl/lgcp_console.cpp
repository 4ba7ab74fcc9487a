/*
 * Entry point of the lgcp subcommand. It parses the arguments into LgcpOptions, answers help, and
 * resolves the target to "A.B.C.D:PORT". It reads and checks the whole script, if one is given,
 * and hands the steps to RunLgcpSession. Without a script the session takes its steps from
 * standard input, named "input" in its reports.
 */
#include "tools/ctl/lgcp_console.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include "tools/ctl/lgcp_link.h"
#include "tools/ctl/lgcp_session.h"

namespace ctl {
namespace {

const char* kLgcpUsage = "usage: kelvad-ctl lgcp [--mon] [--octets] [--script FILE] [HOST:]PORT";
const char* kLgcpHelp =
    "  Connects to the gateway's control port (HOST 127.0.0.1 by default) as its\n"
    "  controller, sends the messages read in value notation and prints every\n"
    "  message sent and received. Steps, one a line (standard input or FILE):\n"
    "    send VALUE          a message; a line starting with '{' is one too; a value\n"
    "                        goes on over lines until its braces balance\n"
    "    wait MS             a pause\n"
    "    expect TEXT         the first response or signal not yet taken must hold TEXT\n"
    "    expect \"TEXT\" MS    ... within MS ms (else 5000); signals without it are skipped\n"
    "    # ...               a comment\n"
    "  --octets  also print each message's aligned PER octets\n"
    "  --mon     speak MON to an SNMP agent's port, as the gateway does\n";

// Arguments are scanned left to right. -h or --help returns at once, so later arguments and a
// missing target are not checked.
bool ParseLgcpOptions(const std::vector<std::string>& args, LgcpOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      return true;
    }
    if (a == "--mon") {
      // --mon switches every message read and sent to the MON dialect.
      o.dialect = &MonDialect();
    } else if (a == "--octets") {
      o.octets = true;
    } else if (a == "--script" || a.rfind("--script=", 0) == 0) {
      if (a != "--script") {
        // "--script=" is nine characters, so this takes what follows; "--script=" alone leaves the
        // name empty and fails below.
        o.script = a.substr(9);
      } else if (i + 1 < args.size()) {
        o.script = args[++i];
      } else {
        error = "--script needs a file";
        return false;
      }
      if (o.script.empty()) {
        error = "--script needs a file";
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option \"" + a + "\"";
      return false;
    } else if (o.target.empty()) {
      o.target = a;
    } else {
      error = "one [HOST:]PORT only";
      return false;
    }
  }
  // A missing target is reported through error and makes the parse fail.
  if (o.target.empty()) error = "give the [HOST:]PORT to connect to";
  return !o.target.empty();
}

}  // namespace

int RunLgcpConsole(const Context& context, const std::vector<std::string>& args) {
  LgcpOptions options;
  std::string error, address;
  const bool parsed = ParseLgcpOptions(args, options, error);
  // Help is answered only when parsing succeeded: with "--bad -h" the unknown option is reached
  // first, and the status is 2.
  if (parsed && options.help) {
    context.out << kLgcpUsage << '\n' << kLgcpHelp << std::flush;
    return 0;
  }
  if (!parsed || !ParseTarget(options.target, address, error)) {
    context.err << "kelvad-ctl: " << error << '\n' << kLgcpUsage << std::endl;
    return 2;
  }
  // With SIGPIPE ignored, writing to a connection the peer closed gives an error rather than
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<ScriptStep> steps;
  if (!options.script.empty()) {
    std::ifstream file(options.script);
    std::stringstream text;
    if (!file || !(text << file.rdbuf())) {
      context.err << "kelvad-ctl: cannot read the script " << options.script << std::endl;
      return 2;
    }
    // The whole script must read before anything is sent.
    ScriptError bad;
    // ReadScript also encodes every message, so a value that does not encode, or needs too many
    // octets, stops here too.
    if (!ReadScript(text.str(), *options.dialect, steps, bad)) {
      context.err << "kelvad-ctl: " << options.script << ": " << bad.text() << " (nothing sent)" << std::endl;
      return 2;
    }
  }
  // The last argument names the steps' source in the session's reports.
  return RunLgcpSession(context, options, address, std::move(steps),
                        options.script.empty() ? "input" : options.script);
}

}  // namespace ctl
