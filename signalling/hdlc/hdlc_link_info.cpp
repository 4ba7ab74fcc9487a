/*
 * Copies a channel's five counters into an hdlcLinkInfo ioctl response, with sent as txSU and
 * received as rxSU.
 */
#include "signalling/hdlc/hdlc_link_info.h"

LGCP::IoctlResponse HdlcLinkInfoResponse(const HDLC::Counters& c) {
  LGCP::HdlcLinkInfo info;
  info.set_txSU(c.sent);
  info.set_txDiscard(c.discarded);
  info.set_txError(c.write_errors);
  info.set_txOverflow(c.overflows);
  info.set_rxSU(c.received);
  LGCP::IoctlResponse response;
  response.set_hdlcLinkInfo(info);
  return response;
}
