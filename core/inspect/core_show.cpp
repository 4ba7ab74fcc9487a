/*
 * Registers the three read-only inspection commands of the process core. None takes arguments;
 * given some, it writes the first one and returns false, and the registry turns that into an error
 * reply with the usage line. "show loop" writes the version line before the loop's own dump. "show
 * children" lists the pids the child-wait service watches, each with its program name.
 */
#include "core/inspect/core_show.h"

#include <ostream>

#include "core/inspect/show_registry.h"
#include "core/loop/child_wait.h"
#include "core/loop/multiplexer.h"
#include "core/process/version.h"
#include "platform/child_programs.h"

namespace Inspect {
namespace {

bool NoArguments(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) return true;
  out << "unexpected \"" << args[0] << "\"";
  return false;
}

bool ShowVersion(const std::vector<std::string>& args, std::ostream& out) {
  if (!NoArguments(args, out)) return false;
  const Version& v = Version::current;
  out << "version : " << v << '\n'
      << "type    : " << v.type() << '\n'
      << "built   : " << v.date() << " by " << v.user() << '\n'
      << "arch    : " << v.arch() << '\n';
  return true;
}

bool ShowLoop(const std::vector<std::string>& args, std::ostream& out) {
  if (!NoArguments(args, out)) return false;
  out << "version : " << Version::current << '\n';
  multiplexer.dump(out);
  return true;
}

bool ShowChildren(const std::vector<std::string>& args, std::ostream& out) {
  if (!NoArguments(args, out)) return false;
  const ChildWaitService* service = ChildWaitService::childWaitService;
  // When no child-wait service exists, the list is empty and the reply reads "children: 0".
  const std::vector<int> pids = service ? service->watched() : std::vector<int>();
  out << "children: " << pids.size() << '\n';
  for (int pid : pids) {
    const std::string program = platform::child_program(pid);
    out << "  pid " << pid << "  " << (program.empty() ? "(unknown program)" : program) << '\n';
  }
  return true;
}

}  // namespace

void AddCoreShowCommands(Registry& registry) {
  registry.Add("show version", "", "the build", ShowVersion);
  registry.Add("show loop", "", "the event loop's descriptors, timers and timings (as the status dump)", ShowLoop);
  registry.Add("show children", "", "child programs running", ShowChildren);
}

}  // namespace Inspect
