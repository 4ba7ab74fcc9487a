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
  if (args.size() >= 2 && args[0] == "--root") {
    platform::set_root(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  } else if (!args.empty() && args[0].rfind("--root=", 0) == 0) {
    platform::set_root(args[0].substr(7));
    args.erase(args.begin());
  }
  ctl::Context context{platform::resolve(ctl::InspectClient::kDefaultPath), std::cout, std::cerr};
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
  return sub->run(context, std::vector<std::string>(args.begin() + 1, args.end()));
}
