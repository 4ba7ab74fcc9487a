/*
 * Converts ORVA states to and from sig_proto records and the ORVA choices of the TERM controller
 * values. A state's type picks which payload is read or written. DecodeProto and
 * EncodeGatewayProto handle records, EncodeASN and DecodeASN handle the controller side, and the
 * header flags travel in every case. Out-of-range and unset -1 enumerated values are reported as
 * 0, and floats cross the TERM side as text. Caller ids are cut to fit the state and kept
 * zero-terminated. Fields that a given type does not carry keep the value the target state already
 * had.
 */
#include "radio/control/orva_translate.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "radio/control/radio_control.h"

namespace RTPSignalling::Orva {

namespace {

using Params = TERM::OrvaRadioModifierParams;

// These are the highest values Enumerated reports as they are; anything above becomes 0.
constexpr int kSquelsheMax = 102;  // percent-100
constexpr int kRteMax = 7;         // j3e

// Copies at most 255 bytes and zeroes the rest, so the id stays terminated; a 300-byte id keeps
// its first 255.
void CopyCallerId(OrvaRadioState& state, const void* data, size_t length) {
  if (length > sizeof state.caller_id - 1) length = sizeof state.caller_id - 1;
  std::memset(state.caller_id, 0, sizeof state.caller_id);
  if (length > 0) std::memcpy(state.caller_id, data, length);
}

// The record's p flag becomes ptt; the other flags keep their names.
void FlagsFromHeader(const sig_proto& r, OrvaRadioState& s) {
  s.priority = int32_t(r.priority);
  s.ptt = r.flag_p;
  s.flag_b = r.flag_b;
  s.flag_r = r.flag_r;
  s.flag_t = r.flag_t;
  s.flag_s = r.flag_s;
  s.flag_sh = r.flag_sh;
  s.flag_pw = r.flag_pw;
  s.flag_rv = r.flag_rv;
  s.flag_rs = r.flag_rs;
  s.flag_c = r.flag_c;
  s.status = r.status;
}

// Selective call keeps two bits and the status nine, so a status of 0x3FF is reported as 511.
void EncodeFlags(const OrvaRadioState& s, TERM::RadioFlags& f) {
  f.set_prio(s.priority);
  f.set_ptt(s.ptt != 0);
  f.set_bss(s.flag_b != 0);
  f.set_vad_rx(s.flag_r != 0);
  f.set_vad_tx(s.flag_t != 0);
  f.set_sql(s.flag_s != 0);
  f.set_sh(s.flag_sh != 0);
  f.set_pwr(s.flag_pw != 0);
  f.set_rv(s.flag_rv != 0);
  f.set_resv(s.flag_rs != 0);
  f.get_selcall() = s.flag_c & 3;
  f.get_li() = s.status & 0x1FF;
}

// Masks the same way as EncodeFlags, so a decoded value re-encodes unchanged.
void DecodeFlags(const TERM::RadioFlags& f, OrvaRadioState& s) {
  s.priority = f.get_prio().getValue();
  s.ptt = f.get_ptt() ? 1 : 0;
  s.flag_b = f.get_bss() ? 1 : 0;
  s.flag_r = f.get_vad_rx() ? 1 : 0;
  s.flag_t = f.get_vad_tx() ? 1 : 0;
  s.flag_s = f.get_sql() ? 1 : 0;
  s.flag_sh = f.get_sh() ? 1 : 0;
  s.flag_pw = f.get_pwr() ? 1 : 0;
  s.flag_rv = f.get_rv() ? 1 : 0;
  s.flag_rs = f.get_resv() ? 1 : 0;
  s.flag_c = f.get_selcall().getValue() & 3;
  s.status = f.get_li().getValue() & 0x1FF;
}

// An unset (-1) or out-of-range value has no enumeration value of its own:
// it is reported as not configured, so that the report still encodes.
int Enumerated(int32_t value, int max) { return value >= 0 && value <= max ? value : 0; }

void EncodeFrequency(const OrvaRadioState& s, TERM::RadioFrequency& f) {
  f.set_channel(s.channel_id);
  // The frequency crosses as the text FloatText makes.
  f.get_frequency() = FloatText(s.frequency);
}

void DecodeFrequency(const TERM::RadioFrequency& f, OrvaRadioState& s) {
  s.channel_id = f.get_channel().getValue();
  // Text that does not parse leaves the state's frequency as it was.
  ParseFloatText(f.get_frequency(), s.frequency);
}

// Chooses the TERM alternative by the state's type; a type not listed leaves the parameters
// untouched.
void EncodeParams(const OrvaRadioState& s, Params& p) {
  switch (s.type) {
    case GW_FLAG: EncodeFlags(s, p.get_gw_set_flags().get_flags()); break;
    case GW_ADJUST_CHAN: EncodeFrequency(s, p.get_gw_set_freq().get_freq()); break;
    case GW_FLAG_PTT: EncodeFlags(s, p.get_gw_set_ptt().get_flags()); break;
    case GW_FLAG_BSS: EncodeFlags(s, p.get_gw_set_bss().get_flags()); break;
    case GW_FLAG_RV: EncodeFlags(s, p.get_gw_set_rv().get_flags()); break;
    case GW_FLAG_SH: EncodeFlags(s, p.get_gw_set_sh().get_flags()); break;
    case GW_FLAG_PW: EncodeFlags(s, p.get_gw_set_pwr().get_flags()); break;
    case GW_FLAG_RS: EncodeFlags(s, p.get_gw_set_resv().get_flags()); break;
    case GW_SEL_CALL: {
      auto& v = p.get_gw_set_selcall();
      EncodeFlags(s, v.get_flags());
      v.get_ip() = DottedAddress(s.session_addr);
      v.get_ssrc() = s.session_ssrc;
      // strnlen bounds the id by the array even when it has no terminator.
      v.get_cid() = std::string(s.caller_id, strnlen(s.caller_id, sizeof s.caller_id));
      break;
    }
    case GW_SELECT_RC_CHAN: {
      auto& r = p.get_gw_set_remote().get_remote();
      // Interface and channel travel as one byte each, so 0x1234 becomes 0x34.
      r.get_no() = s.interface & 0xFF;
      r.get_ch() = s.channel & 0xFF;
      break;
    }
    case GW_ADJUST_SQUELSHE: p.get_gw_set_squelshe().get_squelshe().setValue(Enumerated(s.squelch, kSquelsheMax)); break;
    case GW_ADJUST_RTE: p.get_gw_set_rte().get_rte().setValue(Enumerated(s.rte, kRteMax)); break;
    // The standby state is set as stored, without the Enumerated mapping used for squelch and RTE.
    case GW_ADJUST_STANDBY: p.get_gw_set_standby().get_state().setValue(s.standby_state); break;
    case WM_FLAG: EncodeFlags(s, p.get_wm_flags().get_flags()); break;
    case WM_TRANS: {
      auto& v = p.get_wm_trans();
      EncodeFlags(s, v.get_flags());
      v.get_ip() = DottedAddress(s.session_addr);
      v.get_ssrc() = s.session_ssrc;
      break;
    }
    case WM_RADIO_QUALITY: p.get_wm_quality().get_bss_val() = FloatText(s.radio_quality); break;
    case WM_CHAN: {
      auto& v = p.get_wm_chan();
      EncodeFrequency(s, v.get_freq());
      v.get_squelshe().setValue(Enumerated(s.squelch, kSquelsheMax));
      v.get_rte().setValue(Enumerated(s.rte, kRteMax));
      break;
    }
    case WM_SEL_CALL_TRANS: {
      auto& v = p.get_wm_selcall();
      EncodeFlags(s, v.get_flags());
      v.get_ip() = DottedAddress(s.session_addr);
      v.get_ssrc() = s.session_ssrc;
      v.get_cid() = std::string(s.caller_id, strnlen(s.caller_id, sizeof s.caller_id));
      break;
    }
    case WM_SELECT_RC_CHAN: {
      auto& r = p.get_wm_remote().get_remote();
      r.get_no() = s.interface & 0xFF;
      r.get_ch() = s.channel & 0xFF;
      break;
    }
    case WM_STANDBY: {
      auto& v = p.get_wm_standby();
      v.get_state_channel().setValue(s.standby_state);
      // Going through unsigned turns an unset -1 group into 255.
      v.get_group() = unsigned(s.standby_group) & 0xFF;
      v.get_state_receiver().setValue(s.standby_receiver_state);
      break;
    }
    default: break;
  }
}

// inet_addr gives INADDR_NONE for text that is not a dotted address.
uint32_t Address(const std::string& text) { return inet_addr(text.c_str()); }

}  // namespace

// Six decimals and a width of at least 4, so 118.5 gives 118.500000.
std::string FloatText(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.6f", double(value));
  return text;
}

// Returns false and leaves value untouched when no number starts the text, when the number is
// infinite or NaN, or when it exceeds the float range. Text after the number is ignored, so
// 121.5MHz gives 121.5.
bool ParseFloatText(const std::string& text, float& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double parsed = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(parsed) || std::fabs(parsed) > 3.4028234e38) return false;
  value = float(parsed);
  return true;
}

// Every record sets the type, sender and header flags, then the payload fields of its type; all
// other fields keep the state's values.
void DecodeProto(const sig_proto& r, OrvaRadioState& s) {
  const sig_proto_payload& v = r.payload;
  s.type = int32_t(r.type);
  s.source_addr = r.source[0];
  s.source_ssrc = r.source[1];
  FlagsFromHeader(r, s);
  switch (r.type) {
    case GW_ADJUST_CHAN:
      s.channel_id = int32_t(v.gw_adjust_chan.id);
      s.frequency = v.gw_adjust_chan.freq;
      break;
    case GW_SEL_CALL: CopyCallerId(s, v.gw_sel_call.callerID, v.gw_sel_call.callerID_length); break;
    case GW_SELECT_RC_CHAN:
      s.interface = v.gw_select_rc_chan.interface;
      s.channel = v.gw_select_rc_chan.channel;
      break;
    case WM_SELECT_RC_CHAN:
      s.interface = v.wm_select_rc_chan.interface;
      s.channel = v.wm_select_rc_chan.channel;
      break;
    case GW_ADJUST_SQUELSHE: s.squelch = v.gw_adjust_squelsh.squelsh; break;
    case GW_ADJUST_RTE: s.rte = v.gw_adjust_rte.rte; break;
    case GW_ADJUST_STANDBY: s.standby_state = v.gw_adjust_standby.state; break;
    case WM_TRANS:
      s.session_addr = v.wm_trans.session_addr.s_addr;
      s.session_ssrc = v.wm_trans.ssrc;
      break;
    case WM_RADIO_QUALITY: s.radio_quality = v.wm_radio_quality.radio_quality; break;
    case WM_CHAN:
      s.channel_id = int32_t(v.wm_chan.id);
      s.frequency = v.wm_chan.freq;
      s.squelch = v.wm_chan.squelsh;
      s.rte = v.wm_chan.rte;
      break;
    case WM_SEL_CALL_TRANS:
      s.session_addr = v.wm_sel_call_trans.session_addr.s_addr;
      s.session_ssrc = v.wm_sel_call_trans.ssrc;
      CopyCallerId(s, v.wm_sel_call_trans.caller.callerID, v.wm_sel_call_trans.caller.callerID_length);
      break;
    case WM_STANDBY:
      s.standby_state = v.wm_standby.state;
      s.standby_group = v.wm_standby.group;
      s.standby_receiver_state = v.wm_standby.receiver_state;
      break;
    default: break;
  }
}

int EncodeGatewayProto(const OrvaRadioState& s, sig_proto& r) {
  sig_proto_init(&r);
  r.type = uint32_t(s.type);
  r.source[0] = s.source_addr;
  r.source[1] = s.source_ssrc;
  // Priority keeps four bits, so 17 goes out as 1.
  sig_proto_set_base(&r, s.priority & 0xF, s.flag_t, s.ptt, s.flag_r, s.flag_s, s.flag_b, s.flag_rv, s.flag_sh,
                     s.flag_pw, s.flag_rs, s.flag_c, s.status);
  // Only WM record types encode; GW types and a whole status return -1.
  switch (s.type) {
    case WM_FLAG: return 0;
    case WM_TRANS: sig_proto_set_wm_transmite(&r, in_addr{s.session_addr}, s.session_ssrc); return 0;
    case WM_RADIO_QUALITY: sig_proto_set_wm_radio_quality(&r, s.radio_quality); return 0;
    case WM_CHAN:
      // An unset -1 squelch or RTE goes out as 255 through the byte cast.
      sig_proto_set_wm_chan(&r, uint32_t(s.channel_id), s.frequency, uint8_t(s.squelch), uint8_t(s.rte));
      return 0;
    case WM_SEL_CALL_TRANS:
      sig_proto_set_wm_selcall_transmite(&r, in_addr{s.session_addr}, s.session_ssrc, s.caller_id,
                                         strnlen(s.caller_id, sizeof s.caller_id));
      return 0;
    case WM_SELECT_RC_CHAN: sig_proto_set_wm_select_rc_chan(&r, uint8_t(s.interface), uint8_t(s.channel)); return 0;
    case WM_STANDBY:
      sig_proto_set_wm_standby(&r, uint8_t(s.standby_state), uint8_t(s.standby_group),
                               uint8_t(s.standby_receiver_state));
      return 0;
    default: return -1;
  }
}

// Reports every group at once: frequency, remote, squelch and RTE through Enumerated, and standby
// as stored.
void EncodeStatusASN(const OrvaRadioState& s, TERM::OrvaRadioStatus& status) {
  EncodeFlags(s, status.get_flags());
  EncodeFrequency(s, status.get_freq());
  status.get_remote().get_no() = s.interface & 0xFF;
  status.get_remote().get_ch() = s.channel & 0xFF;
  status.get_squelshe().setValue(Enumerated(s.squelch, kSquelsheMax));
  status.get_rte().setValue(Enumerated(s.rte, kRteMax));
  status.get_standby_state_channel().setValue(s.standby_state);
  status.get_standby_group() = unsigned(s.standby_group) & 0xFF;
  status.get_standby_state_receiver().setValue(s.standby_receiver_state);
}

void EncodeASN(const OrvaRadioState& radio, const OrvaRadioState& state, TERM::RtpRadioRequest& request) {
  EncodeStatusASN(radio, request.get_status().get_orva());
  TERM::RadioModifier wrapper;
  TERM::OrvaRadioModifier& modifier = wrapper.get_orva();
  // The modifier's address is the record's sender, not the session that transmits.
  modifier.get_addr().get_session_addr() = DottedAddress(state.source_addr);
  modifier.get_addr().get_session_ssrc() = state.source_ssrc;
  EncodeParams(state, modifier.get_params());
  request.set_request(wrapper);
}

void DecodeASN(const TERM::OrvaRadioStatus& status, OrvaRadioState& s) {
  // Type 0 marks a whole status; sender, session and caller id keep their values.
  s.type = 0;
  DecodeFlags(status.get_flags(), s);
  DecodeFrequency(status.get_freq(), s);
  s.interface = status.get_remote().get_no().getValue();
  s.channel = status.get_remote().get_ch().getValue();
  s.squelch = status.get_squelshe().asInt();
  s.rte = status.get_rte().asInt();
  s.standby_state = status.get_standby_state_channel().asInt();
  s.standby_group = int32_t(status.get_standby_group().getValue());
  s.standby_receiver_state = status.get_standby_state_receiver().asInt();
}

void DecodeASN(const TERM::OrvaRadioModifier& modifier, OrvaRadioState& s) {
  // Type starts at 0, so a choice not listed below decodes as a whole status, which the gateway
  // stores in full but does not send.
  s.type = 0;
  // The modifier's address fills the sender fields, which EncodeGatewayProto writes as the
  // record's source.
  s.source_addr = Address(modifier.get_addr().get_session_addr());
  s.source_ssrc = modifier.get_addr().get_session_ssrc().getValue();
  const Params& p = modifier.get_params();
  switch (p.selection()) {
    case Params::gw_set_flags::index: s.type = GW_FLAG; DecodeFlags(p.get_gw_set_flags().get_flags(), s); break;
    case Params::gw_set_freq::index: s.type = GW_ADJUST_CHAN; DecodeFrequency(p.get_gw_set_freq().get_freq(), s); break;
    case Params::gw_set_ptt::index: s.type = GW_FLAG_PTT; DecodeFlags(p.get_gw_set_ptt().get_flags(), s); break;
    case Params::gw_set_bss::index: s.type = GW_FLAG_BSS; DecodeFlags(p.get_gw_set_bss().get_flags(), s); break;
    case Params::gw_set_sh::index: s.type = GW_FLAG_SH; DecodeFlags(p.get_gw_set_sh().get_flags(), s); break;
    case Params::gw_set_pwr::index: s.type = GW_FLAG_PW; DecodeFlags(p.get_gw_set_pwr().get_flags(), s); break;
    case Params::gw_set_rv::index: s.type = GW_FLAG_RV; DecodeFlags(p.get_gw_set_rv().get_flags(), s); break;
    case Params::gw_set_resv::index: s.type = GW_FLAG_RS; DecodeFlags(p.get_gw_set_resv().get_flags(), s); break;
    case Params::gw_set_selcall::index: {
      const auto& v = p.get_gw_set_selcall();
      s.type = GW_SEL_CALL;
      DecodeFlags(v.get_flags(), s);
      s.session_addr = Address(v.get_ip());
      s.session_ssrc = v.get_ssrc().getValue();
      // CopyCallerId cuts the caller id to 255 bytes.
      CopyCallerId(s, v.get_cid().data(), v.get_cid().size());
      break;
    }
    case Params::gw_set_remote::index:
      s.type = GW_SELECT_RC_CHAN;
      s.interface = p.get_gw_set_remote().get_remote().get_no().getValue();
      s.channel = p.get_gw_set_remote().get_remote().get_ch().getValue();
      break;
    case Params::gw_set_squelshe::index:
      s.type = GW_ADJUST_SQUELSHE;
      s.squelch = p.get_gw_set_squelshe().get_squelshe().asInt();
      break;
    case Params::gw_set_rte::index: s.type = GW_ADJUST_RTE; s.rte = p.get_gw_set_rte().get_rte().asInt(); break;
    case Params::gw_set_standby::index:
      s.type = GW_ADJUST_STANDBY;
      s.standby_state = p.get_gw_set_standby().get_state().asInt();
      break;
    case Params::wm_flags::index: s.type = WM_FLAG; DecodeFlags(p.get_wm_flags().get_flags(), s); break;
    case Params::wm_trans::index: {
      const auto& v = p.get_wm_trans();
      s.type = WM_TRANS;
      DecodeFlags(v.get_flags(), s);
      s.session_addr = Address(v.get_ip());
      s.session_ssrc = v.get_ssrc().getValue();
      break;
    }
    case Params::wm_quality::index:
      s.type = WM_RADIO_QUALITY;
      // A value that does not parse leaves the quality as it was.
      ParseFloatText(p.get_wm_quality().get_bss_val(), s.radio_quality);
      break;
    case Params::wm_chan::index: {
      const auto& v = p.get_wm_chan();
      s.type = WM_CHAN;
      DecodeFrequency(v.get_freq(), s);
      s.squelch = v.get_squelshe().asInt();
      s.rte = v.get_rte().asInt();
      break;
    }
    case Params::wm_selcall::index: {
      const auto& v = p.get_wm_selcall();
      s.type = WM_SEL_CALL_TRANS;
      DecodeFlags(v.get_flags(), s);
      s.session_addr = Address(v.get_ip());
      s.session_ssrc = v.get_ssrc().getValue();
      CopyCallerId(s, v.get_cid().data(), v.get_cid().size());
      break;
    }
    case Params::wm_remote::index:
      s.type = WM_SELECT_RC_CHAN;
      s.interface = p.get_wm_remote().get_remote().get_no().getValue();
      s.channel = p.get_wm_remote().get_remote().get_ch().getValue();
      break;
    case Params::wm_standby::index: {
      const auto& v = p.get_wm_standby();
      s.type = WM_STANDBY;
      s.standby_state = v.get_state_channel().asInt();
      s.standby_group = int32_t(v.get_group().getValue());
      s.standby_receiver_state = v.get_state_receiver().asInt();
      break;
    }
    default: break;
  }
}

}  // namespace RTPSignalling::Orva
