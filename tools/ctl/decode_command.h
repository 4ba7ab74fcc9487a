#pragma once
// kelvad-ctl decode [--port N] [--mon PORT]... FILE: the messages of the
// gateway's links in a capture file. Exit status: 0 every message decoded
// and nothing missing, 1 the capture lacks octets, is cut short or holds
// frames that do not decode, 2 usage or a file that cannot be read.

#include <string>
#include <vector>

#include "tools/ctl/subcommands.h"

namespace ctl {

int RunDecode(const Context& context, const std::vector<std::string>& args);

}  // namespace ctl
