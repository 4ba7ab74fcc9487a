#pragma once
// What every RTP-slot factory does before it makes its slot: check the
// payload, bind the RTCP socket, open the RTP engine, begin the session and
// add its channel; and the voice capacity query the factories share.

#include <array>
#include <netinet/in.h>

#include <optional>
#include <string>

#include "core/loop/fd.h"
#include "protocol/lgcp/LGCP.h"
#include "slots/rtp_records.h"

namespace RtpSetup {

struct Options {
  std::string prefix;          // of every log line
  bool reuseAddress = true;    // on the RTCP socket
  uint32_t bssEnable = 0;      // fourth word of the channel-add record
};

struct Session {
  Fd socket;  // RTCP, bound to the local RTP port + 1
  Fd engine;  // "/dev/rtp" with the begun session
  rtp_connection_params record;
  int channel = -1;  // the switch channel the engine returned
  sockaddr_in rtcpPeer{};
};

// The session, or nothing after a logged failure (everything opened is closed).
std::optional<Session> Begin(const LGCP::CreateRtpParams& create, const Options& options);

// Closes an engine descriptor through the device seam.
void CloseEngine(Fd& fd);

// g729, g723, g722, g711, g711mcc, universal, lin16.
using Counts = std::array<int, 7>;
void QueryCapacity(Counts& counts);
void Report(const Counts& counts, LGCP::Resources& resources);
// "NAME[g729,g723,g722,g711,universal,lin16]: "
std::string Prefix(const char* name, const Counts& counts);

}  // namespace RtpSetup

namespace RtpSetup {

int OpenEngine();
struct ChannelAdd {
  int32_t channel = -1;
  uint32_t bssEnable = 0;
};
// Session begin, then channel add; the channel the driver returns, or -1
// (*begun tells which of the two failed).
int BeginSession(int fd, const rtp_connection_params& record, ChannelAdd add, bool* begun);

}  // namespace RtpSetup
