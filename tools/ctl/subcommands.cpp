/*
 * Holds kelvad-ctl's subcommand table and the runners for show, help and shell. show and help send
 * one line to the daemon's inspection socket through AskDaemon, which maps the outcome onto exit
 * statuses 0, 1 or 2. The usage text is built from the same table, so each entry appears both in
 * the usage text and in lookup.
 */
#include "tools/ctl/subcommands.h"

#include "tools/ctl/decode_command.h"
#include "tools/ctl/inspect_client.h"
#include "tools/ctl/interactive.h"
#include "tools/ctl/lgcp_console.h"

namespace ctl {
namespace {

// Example: "show" with {"slot", "10"} gives "show slot 10".
std::string Joined(const std::string& first, const std::vector<std::string>& words) {
  std::string line = first;
  for (const std::string& w : words) line += " " + w;
  return line;
}

int RunShow(const Context& context, const std::vector<std::string>& args) {
  if (args.empty()) {
    context.err << "kelvad-ctl: show what? (kelvad-ctl help lists the objects)" << std::endl;
    return 2;
  }
  return AskDaemon(context, Joined("show", args));
}

// Prints the local usage first; the exit status is the daemon's answer to "help".
int RunHelp(const Context& context, const std::vector<std::string>& args) {
  if (!args.empty()) {
    context.err << "kelvad-ctl: help takes nothing after it" << std::endl;
    return 2;
  }
  PutUsage(context.out);
  context.out << "\nthe daemon's commands:\n";
  return AskDaemon(context, "help");
}

int RunShell(const Context& context, const std::vector<std::string>& args) {
  if (!args.empty()) {
    context.err << "kelvad-ctl: shell takes nothing after it" << std::endl;
    return 2;
  }
  return RunInteractive(context);
}

}  // namespace

// Built once, on first use; its order is the order of the usage listing.
const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> all = {
      {"show", "show OBJECT [ARGS]", "one inspection command, e.g. show slots, show slot 10", RunShow},
      {"help", "help", "this text and the daemon's commands", RunHelp},
      {"shell", "shell", "the interactive mode (also with no subcommand)", RunShell},
      {"decode", "decode [--port N] [--mon PORT]... FILE", "the gateway's messages in a pcap or pcapng capture", RunDecode},
      {"lgcp", "lgcp [...] [HOST:]PORT",
       "be the gateway's controller by hand, in value notation (kelvad-ctl lgcp --help)", RunLgcpConsole},
  };
  return all;
}

// Exact, case-sensitive match on the first word; null when no entry has that name.
const Subcommand* FindSubcommand(const std::string& name) {
  for (const Subcommand& s : Subcommands())
    if (name == s.name) return &s;
  return nullptr;
}

// Usage strings are padded to 22 columns so the summaries line up; a longer one is not cut and
// pushes its summary right.
void PutUsage(std::ostream& out) {
  out << "usage: kelvad-ctl [--root DIR] [--socket PATH] [SUBCOMMAND [ARGS]]\n"
         "  The daemon's inspection socket, /var/run/kelvad.sock or PATH, lives under\n"
         "  its root: --root DIR, else $KELVAD_ROOT, else \"/\". Without a subcommand\n"
         "  kelvad-ctl is interactive.\n"
         "subcommands:\n";
  for (const Subcommand& s : Subcommands()) {
    std::string left = s.usage;
    if (left.size() < 22) left.resize(22, ' ');
    out << "  " << left << "  " << s.summary << '\n';
  }
}

// Returns 2 when connecting or asking fails, 1 when the daemon's answer is an error (printed on
// err), and 0 otherwise, with the answer printed on out as it came.
int AskDaemon(const Context& context, const std::string& line) {
  InspectClient client;
  std::string error, answer;
  if (!client.Connect(context.socket_path, error) || !client.Ask(line, answer, error)) {
    context.err << "kelvad-ctl: " << error << std::endl;
    return 2;
  }
  if (IsErrorAnswer(answer)) {
    context.err << answer << std::flush;
    return 1;
  }
  context.out << answer << std::flush;
  return 0;
}

}  // namespace ctl
