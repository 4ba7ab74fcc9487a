// Whatever frames the daemon sends on a line, the built-in far ends answer
// with frames of their own format or not at all, and never read past a frame.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sim/lines/hdlc_peers.h"
#include "platform/sim/lines/line_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::sim::make_echo_peer;
  using platform::sim::make_hdlc_slot_peer;
  std::vector<std::vector<uint8_t>> answers;
  auto send = [&](std::vector<uint8_t> frame) { answers.push_back(std::move(frame)); };
  const std::vector<uint8_t> frame(data, data + size);  // exactly the frame: ASan sees any read past it

  auto echo = make_echo_peer(send);
  echo->receive(frame);
  if (answers.size() != 1 || answers[0] != frame) std::abort();

  answers.clear();
  auto peer = make_hdlc_slot_peer(0x0102, send);
  peer->receive(frame);
  const bool ours = size >= 3 && data[0] == 0x01 && data[1] == 0x02;
  if (answers.size() != (ours ? 1u : 0u)) std::abort();
  if (ours) {
    const auto& a = answers[0];
    if (a.size() != size || a[0] != 0x01 || a[1] != 0x02 || (a[2] & 0x07) != (data[2] >> 5)) std::abort();
    if (std::memcmp(a.data() + 3, data + 3, size - 3) != 0) std::abort();
  }
  if (peer->describe().empty()) std::abort();

  // Terminals of a BRI line: every answer is a frame of at least an address
  // and a control octet, whatever the network sent.
  answers.clear();
  auto terminals = platform::sim::make_bri_terminals_peer(3, send);
  terminals->receive(frame);
  terminals->receive(frame);
  for (const auto& a : answers)
    if (a.size() < 3) std::abort();
  if (terminals->describe().empty()) std::abort();
  return 0;
}
