// kelvad-isdn [--network|--user] [HEX...]: an operator's decoder for the
// D-channel frames of the daemon's HDLC dumps and of captures.
#include <iostream>
#include <string>
#include <vector>

#include "tools/kelvad-isdn-app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return isdntool::run(args, std::cin, std::cout, std::cerr);
}
