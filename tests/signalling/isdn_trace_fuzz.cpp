// Arbitrary octets as D-channel frames and as layer-3 messages into the trace
// decoder: it never reads past the input (the sanitizers watch) and always
// names the direction first.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "signalling/isdn_trace/isdn_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string a = IsdnTrace::frame_text(data, size, IsdnTrace::Direction::network_to_user);
  const std::string b = IsdnTrace::frame_text(data, size, IsdnTrace::Direction::user_to_network);
  if (a.rfind("network->user", 0) != 0 || b.rfind("user->network", 0) != 0) std::abort();
  (void)IsdnTrace::message_text(data, size);
  return 0;
}
