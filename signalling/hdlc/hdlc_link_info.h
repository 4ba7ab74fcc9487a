#pragma once
// The statistics of a channel as the controller receives them.

#include "protocol/lgcp/LGCP.h"
#include "signalling/hdlc/hdlc.h"

LGCP::IoctlResponse HdlcLinkInfoResponse(const HDLC::Counters& counters);
