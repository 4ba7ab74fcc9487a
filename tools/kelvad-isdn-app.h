#pragma once
// kelvad-isdn: prints one ISDN D-channel frame (Q.921 address and control,
// the Q.931 message inside) as the daemon's link traces show it. The whole
// program as a function of its arguments and streams, so tests run it
// in-process.
#include <iosfwd>
#include <string>
#include <vector>

namespace isdntool {

// args excludes the program name: [--network|--user] [HEX...]; without HEX
// the octets are read from the input. --network: the network side sent the
// frame (the default is the user side). Exit status: 0 printed, 1 the input
// is not hexadecimal or empty, 2 usage error.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// Octets from text: hex groups separated by blanks, commas or line ends,
// with or without "0x"; on each line, text up to the daemon's " rx " / " tx "
// marker of a frame dump is skipped. False with a message when a group is
// not hex.
bool parse_hex(const std::string& text, std::vector<unsigned char>& out, std::string& error);

}  // namespace isdntool
