/*
 * Converts ED-137 radio states to and from R2S records and the ED-137 choices of the TERM
 * controller values, and compares and configures them. The record path carries only the sender
 * and, for transmit-direction records, the header. The TERM path masks each header and SQI field
 * to its wire width in both directions. The kind flags set by the decoders decide what the
 * encoders produce: the direction picks the record or modifier variant, and the SQI flag adds the
 * quality extension.
 */
#include "radio/control/ed137_translate.h"

#include <arpa/inet.h>

#include <string>

#include "radio/control/radio_control.h"

namespace RTPSignalling {

// Compares every field, kind included, so two states that differ only in direction or in the SQI
// flag count as different.
bool ED137RadioState::IsEqual(const ED137RadioState& o) const {
  return kind == o.kind && ptt_type == o.ptt_type && squ == o.squ && ptt_id == o.ptt_id && ptt_mute == o.ptt_mute &&
         ptt_summation == o.ptt_summation && sct == o.sct && bss_method == o.bss_method &&
         bss_quality == o.bss_quality && session_addr == o.session_addr && session_ssrc == o.session_ssrc;
}

// Only the optional values present in the response replace the defaults; the radio type and the
// transmit/receive mode are taken from every response.
void ED137RadioParams::Init(const TERM::ED137RadioResponse& r) {
  if (r.has_transmission_depend_on_squ()) transmission_depends_on_squ = bool(r.get_transmission_depend_on_squ());
  if (r.has_sigtime()) sigtime = uint32_t(r.get_sigtime().getValue());
  if (r.has_r2s_keepalive_period()) keepalive_period = uint32_t(r.get_r2s_keepalive_period().getValue());
  if (r.has_r2s_keepalive_multiplier()) keepalive_multiplier = uint32_t(r.get_r2s_keepalive_multiplier().getValue());
  radio_type = uint32_t(r.get_type().asInt());
  txrx_mode = uint32_t(r.get_txrxmode().asInt());
}

namespace ED137 {

namespace {

void EncodeHeader(const ED137RadioState& s, TERM::ED137RadioHeader& h) {
  // Three bits on the wire; values past the named ones travel as extension values.
  h.get_ptt().setValue(int(s.ptt_type & 7));
  h.get_squ().setValue(int(s.squ & 1));
  // Six bits of PTT id: an id of 70 is sent as 6.
  h.get_ptt_id() = s.ptt_id & 0x3F;
  h.get_ptt_mute() = s.ptt_mute != 0;
  h.get_ptt_summation() = s.ptt_summation != 0;
  h.get_sct() = s.sct != 0;
}

// Each field is masked to the width the encoder uses, so a decoded state re-encodes to the same
// header.
void DecodeHeader(const TERM::ED137RadioHeader& h, ED137RadioState& s) {
  s.ptt_type = uint32_t(h.get_ptt().asInt()) & 7;
  s.squ = uint32_t(h.get_squ().asInt()) & 1;
  s.ptt_id = uint32_t(h.get_ptt_id().getValue()) & 0x3F;
  s.ptt_mute = bool(h.get_ptt_mute()) ? 1 : 0;
  s.ptt_summation = bool(h.get_ptt_summation()) ? 1 : 0;
  s.sct = bool(h.get_sct()) ? 1 : 0;
}

TERM::ED137RadioExtensionSQI Sqi(const ED137RadioState& s) {
  TERM::ED137RadioExtensionSQI sqi;
  sqi.get_bss_method().setValue(int(s.bss_method & 7));
  sqi.get_bss_quality() = s.bss_quality & 0x1F;
  return sqi;
}

void DecodeSqi(const TERM::ED137RadioExtensionSQI& sqi, ED137RadioState& s) {
  // Reading an SQI marks the state as holding one, so a later encode carries it again.
  s.kind |= kED137RxSqi;
  s.bss_method = uint32_t(sqi.get_bss_method().asInt()) & 7;
  s.bss_quality = uint32_t(sqi.get_bss_quality().getValue()) & 0x1F;
}

}  // namespace

// A receive-direction record leaves kind and the header fields untouched; only its sender is
// copied.
void DecodeProto(const r2s_proto& record, ED137RadioState& state) {
  state.session_addr = record.source[0];
  state.session_ssrc = record.source[1];
  if (record.type != R2S_PROTO_TX) return;
  state.kind |= kED137TxHeader;
  state.ptt_type = record.ptt_type;
  state.ptt_id = record.ptt_id;
  state.ptt_mute = record.pm;
  state.ptt_summation = record.ptts;
}

int EncodeGatewayProto(const ED137RadioState& s, r2s_proto& record) {
  // Direction keeps only the top flag nibble. Kind 0x1003 gives 0x1000, the receive branch, and
  // holds SQI because 0x1003 & 0x1002 equals 0x1002. Kind 0 falls to the default and returns -1.
  switch (s.Direction()) {
    case kED137Rx:
      r2s_proto_init(&record, R2S_PROTO_RX);
      record.source[0] = s.session_addr;
      record.source[1] = s.session_ssrc;
      r2s_proto_set_rx_header(&record, s.ptt_type, s.squ, s.ptt_id, s.ptt_mute, s.ptt_summation, s.sct);
      if (s.HoldsSqi()) r2s_proto_add_rx_sqi(&record, s.bss_quality, s.bss_method);
      return 0;
    case kED137Tx:
      r2s_proto_init(&record, R2S_PROTO_TX);
      record.source[0] = s.session_addr;
      record.source[1] = s.session_ssrc;
      r2s_proto_set_tx_header(&record, s.ptt_type, s.ptt_id, s.ptt_mute, s.ptt_summation);
      return 0;
    default: return -1;
  }
}

void EncodeStatusASN(const ED137RadioState& s, TERM::ED137RadioStatus& status) {
  EncodeHeader(s, status.get_header());
  status.set_sqi(Sqi(s));
}

void EncodeASN(const ED137RadioState& radio, const ED137RadioState& state, TERM::RtpRadioRequest& request) {
  EncodeStatusASN(radio, request.get_status().get_ed_137());
  TERM::RadioModifier wrapper;
  TERM::ED137RadioModifier& modifier = wrapper.get_ed_137();
  modifier.get_addr().get_session_addr() = DottedAddress(state.session_addr);
  modifier.get_addr().get_session_ssrc() = state.session_ssrc;
  // Any state not in receive direction, kind 0 included, is reported as a transmit modifier.
  if (state.Direction() == kED137Rx) {
    TERM::ED137RadioRxCommand& rx = modifier.get_params().get_rx();
    EncodeHeader(state, rx.get_header());
    if (state.HoldsSqi()) rx.set_sqi(Sqi(state));
  } else {
    EncodeHeader(state, modifier.get_params().get_tx().get_header());
  }
  request.set_request(wrapper);
}

void DecodeASN(const TERM::ED137RadioStatus& status, ED137RadioState& s) {
  // A status is always taken as receive direction; its address and SSRC keep their values.
  s.kind = kED137RxHeader;
  DecodeHeader(status.get_header(), s);
  if (status.has_sqi()) DecodeSqi(status.get_sqi(), s);
}

void DecodeASN(const TERM::ED137RadioModifier& modifier, ED137RadioState& s) {
  // Clearing kind first means a modifier that is neither receive nor transmit leaves a state of no
  // direction, which EncodeGatewayProto rejects with -1.
  s.kind = 0;
  // inet_addr gives INADDR_NONE for text that is not a dotted address.
  s.session_addr = inet_addr(std::string(modifier.get_addr().get_session_addr()).c_str());
  s.session_ssrc = uint32_t(modifier.get_addr().get_session_ssrc().getValue());
  const TERM::ED137RadioModifierParams& p = modifier.get_params();
  if (p.is_rx()) {
    s.kind |= kED137RxHeader;
    DecodeHeader(p.get_rx().get_header(), s);
    if (p.get_rx().has_sqi()) DecodeSqi(p.get_rx().get_sqi(), s);
  } else if (p.is_tx()) {
    s.kind |= kED137TxHeader;
    DecodeHeader(p.get_tx().get_header(), s);
  }
}

}  // namespace ED137
}  // namespace RTPSignalling
