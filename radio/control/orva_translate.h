#pragma once
// Translation between ORVA signalling records, ORVA radio states and the
// TERM radio values the controller speaks.

#include "protocol/term/TERM.h"
#include "radio/control/orva_radio_state.h"
#include "radio/formats/sig_proto.h"

namespace RTPSignalling::Orva {

// A record from the channel into a state (which starts with the initial values).
void DecodeProto(const sig_proto& record, OrvaRadioState& state);
// A state into a record of the state's type; -1 for a type the gateway does
// not send (it sends only WM_FLAG to WM_STANDBY).
int EncodeGatewayProto(const OrvaRadioState& state, sig_proto& record);

void EncodeStatusASN(const OrvaRadioState& state, TERM::OrvaRadioStatus& status);
// The report of a record from the channel: the radio state as status, the
// record's state as the request.
void EncodeASN(const OrvaRadioState& radio, const OrvaRadioState& state, TERM::RtpRadioRequest& request);

// Controller values into a state; type := 0, then what the value carries.
void DecodeASN(const TERM::OrvaRadioStatus& status, OrvaRadioState& state);
void DecodeASN(const TERM::OrvaRadioModifier& modifier, OrvaRadioState& state);

// Frequency and quality texts ("%4.6f"); a text that is not a finite number
// leaves the value as it was and returns false.
std::string FloatText(float value);
bool ParseFloatText(const std::string& text, float& value);

}  // namespace RTPSignalling::Orva
