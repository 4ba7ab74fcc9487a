#pragma once
// `kelvad-ctl lgcp [--mon] [--octets] [--script FILE] [HOST:]PORT`: drives a
// gateway by hand as its controller (or, with --mon, an SNMP agent as the
// gateway does). Messages and steps are read as tools/ctl/lgcp_script.h
// describes, from the script or from standard input; every message sent and
// received is printed in value notation after a comment line with its
// wall-clock time stamp, so the output pastes back as input.
//
// Exit statuses: 0 done; 1 an expectation failed, a typed line was refused,
// or the connection was lost with steps left or responses due; 2 the session
// could not start (usage, a script that does not read, no connection, the
// gateway refused this controller).

#include <string>
#include <vector>

#include "tools/ctl/subcommands.h"

namespace ctl {

int RunLgcpConsole(const Context& context, const std::vector<std::string>& args);

}  // namespace ctl
