// kelvad-ctl: the operator's tool for a running kelvad. See
// doc/man/kelvad-ctl.1 and tools/ctl/subcommands.h.

#include <iostream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tools/ctl/inspect_client.h"
#include "tools/ctl/interactive.h"
#include "tools/ctl/subcommands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // This default applies unless --socket replaces it.
  std::string socket = ctl::InspectClient::kDefaultPath;
  // Options before the subcommand: --root DIR, --socket PATH (as the
  // daemon's "socket" key: taken inside the root).
  while (!args.empty()) {
    // Both forms are accepted: "--root DIR" and "--root=DIR", and the same for --socket.
    const bool root = args[0] == "--root" || args[0].rfind("--root=", 0) == 0;
    const bool sock = args[0] == "--socket" || args[0].rfind("--socket=", 0) == 0;
    if (!root && !sock) break;
    std::string value;
    // An '=' in the option word supplies the value after it; otherwise the next argument is the
    // value and both words are consumed.
    const size_t eq = args[0].find('=');
    if (eq != std::string::npos) {
      value = args[0].substr(eq + 1);
      args.erase(args.begin());
    } else if (args.size() >= 2) {
      value = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      std::cerr << "kelvad-ctl: " << args[0] << " needs a value\n";
      ctl::PutUsage(std::cerr);
      return 2;
    }
    // set_root runs before the socket path is resolved into the root when the context is built
    // below, so the root applies whichever option came first.
    if (root) platform::set_root(value);
    if (sock) socket = value;
  }
  // This checks the path as given, before it is resolved into the root.
  if (socket.empty() || socket[0] != '/') {
    std::cerr << "kelvad-ctl: the socket's path must be absolute (taken inside the root): " << socket << '\n';
    return 2;
  }
  ctl::Context context{platform::resolve(socket), std::cout, std::cerr};
  // With no subcommand left, the tool opens an interactive session instead.
  if (args.empty()) return ctl::RunInteractive(context);
  if (args[0] == "-h" || args[0] == "--help") {
    ctl::PutUsage(std::cout);
    return 0;
  }
  const ctl::Subcommand* sub = ctl::FindSubcommand(args[0]);
  if (!sub) {
    std::cerr << "kelvad-ctl: unknown subcommand \"" << args[0] << "\"\n";
    ctl::PutUsage(std::cerr);
    return 2;
  }
  // The subcommand gets the remaining arguments, without its own name.
  return sub->run(context, std::vector<std::string>(args.begin() + 1, args.end()));
}
