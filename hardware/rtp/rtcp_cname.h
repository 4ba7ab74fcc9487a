#pragma once
// The canonical name (RTCP CNAME) of one RTP session of this gateway. Peers
// tie a participant's streams together by it, so no two sessions anywhere
// may share one: "kelvad-PORT@A.B.C.D", the numeric address the session's
// packets leave from and its local RTP port (one session per port and
// address at a time).

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace RTPC {

// `local_address` (host order) is the session's own address, 0 when it
// sends from any: then the address the system would send to `peer` from.
std::string CanonicalName(uint32_t local_address, uint16_t local_port, const sockaddr_in& peer);

}  // namespace RTPC
