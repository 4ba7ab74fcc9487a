// Bytes a gateway link brings to kelvad-mon-agent: TPKT frames of MON
// messages, cut at any point.

#include <cstddef>
#include <cstdint>

#include "tools/mon_agent/mon_agent_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MonAgent::Session session([](const std::string&) {});
  MonAgent::Bytes reply;
  const size_t half = size / 2;
  if (session.Feed(data, half, reply)) session.Feed(data + half, size - half, reply);
  return 0;
}
