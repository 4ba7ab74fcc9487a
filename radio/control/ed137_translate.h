#pragma once
// Translation between R2S records, ED-137 radio states and the ED-137
// alternatives of the TERM radio values the controller speaks.

#include "protocol/term/TERM.h"
#include "radio/control/ed137_radio_state.h"
#include "radio/formats/r2s_proto.h"

namespace RTPSignalling::ED137 {

// A record from the channel into a state of zeros: its sender, and for a
// transmit-direction record its header.
void DecodeProto(const r2s_proto& record, ED137RadioState& state);
// The gateway's record of a state: receive direction (with SQI when held) or
// transmit direction; -1 for a state of neither direction.
int EncodeGatewayProto(const ED137RadioState& state, r2s_proto& record);

void EncodeStatusASN(const ED137RadioState& state, TERM::ED137RadioStatus& status);
// The report of a record from the channel: the radio state as status, the
// record's state as the request.
void EncodeASN(const ED137RadioState& radio, const ED137RadioState& state, TERM::RtpRadioRequest& request);

// Controller values into a state (address and SSRC of a status keep theirs).
void DecodeASN(const TERM::ED137RadioStatus& status, ED137RadioState& state);
void DecodeASN(const TERM::ED137RadioModifier& modifier, ED137RadioState& state);

}  // namespace RTPSignalling::ED137
