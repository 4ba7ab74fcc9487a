#pragma once
// One session of `kelvad-ctl lgcp` on the project's event loop: the
// connection (TPKT over TCP through transport/), the steps run in order, and
// every message sent and received printed in value notation after a comment
// line with its wall-clock time stamp.

#include <string>
#include <vector>

#include "tools/ctl/lgcp_dialect.h"
#include "tools/ctl/lgcp_script.h"
#include "tools/ctl/subcommands.h"

namespace ctl {

struct LgcpOptions {
  const Dialect* dialect = &LgcpDialect();
  bool octets = false;  // print each message's octets too
  bool help = false;
  std::string script;   // empty: standard input
  std::string target;   // [HOST:]PORT as given
};

// Connects to address ("A.B.C.D:PORT") and runs the script's steps, or
// those read from standard input when options.script is empty; source names
// them in messages. Returns the exit status (lgcp_console.h).
int RunLgcpSession(const Context& context, const LgcpOptions& options, const std::string& address,
                   std::vector<ScriptStep> script_steps, const std::string& source);

// "HH:MM:SS.mmm" of the current wall-clock time, local.
std::string WallClockStamp();

}  // namespace ctl
