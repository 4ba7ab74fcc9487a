#pragma once
// One command to the running daemon's inspection socket, as kelvad-ctl
// sends it; the answer, or "(no answer: why)".

#include <string>

#include "tests/e2e/harness.h"
#include "tools/ctl/inspect_client.h"

namespace e2e {

inline std::string InspectAnswer(Daemon& daemon, const std::string& line) {
  ctl::InspectClient client;
  std::string error, answer;
  if (!client.Connect(daemon.path("/var/run/kelvad.sock"), error) || !client.Ask(line, answer, error))
    return "(no answer: " + error + ")";
  return answer;
}

}  // namespace e2e
