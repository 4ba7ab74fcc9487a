/*
 * Runs an ORVA radio link between the controller and the channel. Records read from the channel
 * are unpacked and stamped with their sender, and each run of equal headers is reported once. Each
 * report passes an access check and goes to the controller together with the current radio state.
 * Controller values go the other way: they are decoded onto a copy of the radio state, folded into
 * radio_ by the gateway, encoded and written. Each write moves the stamp that spaces the periodic
 * records sent from ProcessRadioStatus. After both directions, access is updated from radio_'s PTT
 * and session.
 */
#include "radio/control/orva_radio_control.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>

#include "core/loop/mux_clock.h"
#include "radio/control/orva_translate.h"

namespace RTPSignalling {

namespace {

constexpr uint32_t kPeriodicSpacingMs = 999;  // a record of each kind at most once a second

}  // namespace

// The positive check comes first, so a negative type never reaches the unsigned conversion.
bool isPTTCommand(int type) { return type > 0 && sig_proto_is_ptt_command(uint32_t(type)); }
// Zero or a negative value marks a whole status rather than one packet type.
bool isDefaultInitCommand(int type) { return type <= 0; }

OrvaRadioControl::OrvaRadioControl(unsigned long id, const rtp_ext_attach_session_params& attach,
                                   const rtp_ext_init_params& init)
    : RadioControl(id, attach, init) {
  Start();
}

OrvaRadioControl::OrvaRadioControl(unsigned long id, const Fd& rtp, const rtp_attach_session_params& attach)
    : RadioControl(id, rtp, attach) {
  Start();
}

// Setting all four stamps to now holds back each spaced periodic record until a full spacing has
// passed after construction.
void OrvaRadioControl::Start() {
  const uint32_t now = Mux::milliseconds();
  sent_ = {now, now, now, now};
  sig_proto_init(&rx_);
  sig_proto_init(&previous_);
}

bool OrvaRadioControl::SendASNToChan(const TERM::RadioStatus& status) {
  if (!status.is_orva()) return false;
  // Working on a copy keeps the fields the status does not carry at radio_'s values, and leaves
  // updating radio_ to PutProtoFromRadioToChan.
  OrvaRadioState copy = radio_;
  Orva::DecodeASN(status.get_orva(), copy);
  SendRadioStateToChan(copy);
  return true;
}

bool OrvaRadioControl::SendASNToChan(const TERM::RadioModifier& modifier) {
  if (!modifier.is_orva()) return false;
  OrvaRadioState copy = radio_;
  Orva::DecodeASN(modifier.get_orva(), copy);
  SendRadioStateToChan(copy);
  return true;
}

void OrvaRadioControl::OnRtpExtEvent(int, short events) {
  if (!(events & POLLIN)) return;
  uint8_t buffer[kRecordBuffer];
  bool any = false;
  // Reads until no record is left. Example: headers A, A, B give two reports: the second A when B
  // arrives, and B after the loop.
  for (;;) {
    const ssize_t n = ReadRecord(buffer, sizeof buffer);
    if (n <= 0) break;
    // A record that does not unpack is skipped without ending the loop.
    if (sig_proto_unpack(&rx_, buffer, size_t(n)) != 0) continue;
    // The sender address is turned to network order, like an s_addr.
    rx_.source[0] = htonl(packetInfo_.address);
    rx_.source[1] = packetInfo_.ssrc;
    if (any && cmp_sig_proto_header(&rx_, &previous_) != 0) OnRtpProtoRXEvent(previous_);
    previous_ = rx_;
    any = true;
  }
  if (any) OnRtpProtoRXEvent(previous_);
}

void OrvaRadioControl::OnRtpProtoRXEvent(const sig_proto& record) {
  OrvaRadioState state;
  Orva::DecodeProto(record, state);
  // A denied record neither changes the channel state nor is reported, but access is still updated
  // below.
  if (AccessFormChanToRadio(state)) {
    PutProtoFromChanToRadio(state);
    TERM::RtpRadioRequest request;
    Orva::EncodeASN(radio_, state, request);
    if (notify_ != nullptr) notify_->RadioControlNotify(request);
  }
  UpdateAccess(radio_.ptt != 0, radio_.session_addr);
}

void OrvaRadioControl::SendRadioStateToChan(const OrvaRadioState& state) {
  sig_proto record;
  // Nothing is sent when the gateway returns -1 for a whole status or when the state does not
  // encode.
  if (PutProtoFromRadioToChan(state) == 0 && EncodeProto(state, record) == 0) {
    SendProtoToChan(record);
    const uint32_t now = Mux::milliseconds();
    lastActivity_ = now;
    // The stamp of the record's kind moves to now, which holds back the periodic record of that
    // kind for another spacing.
    switch (record.type) {
      case WM_FLAG:
      case WM_TRANS:
      case WM_SEL_CALL_TRANS: sent_.flags = now; break;
      case WM_CHAN: sent_.channel = now; break;
      case WM_SELECT_RC_CHAN: sent_.remote = now; break;
      case WM_STANDBY: sent_.standby = now; break;
      default: break;
    }
  }
  UpdateAccess(radio_.ptt != 0, radio_.session_addr);
}

ssize_t OrvaRadioControl::SendProtoToChan(const sig_proto& record) {
  uint8_t buffer[kRecordBuffer];
  const int n = sig_proto_pack(&record, buffer, sizeof buffer);
  if (n <= 0) return 0;
  return WriteRecord(buffer, size_t(n));
}

// The checks run in order. Example: the radio holds PTT for another session at priority 5. A PTT
// command at priority 3 with PTT set passes. One at priority 7 passes only if it comes from the
// session that holds PTT.
bool OrvaRadioGWControl::AccessFormChanToRadio(const OrvaRadioState& state) {
  if (radio_.ptt == 0) return true;
  if (radio_.session_addr == localAddress_) return true;
  if (isPTTCommand(state.type) && state.priority < radio_.priority && state.ptt != 0) return true;
  return state.source_addr == radio_.session_addr;
}

int OrvaRadioGWControl::PutProtoFromChanToRadio(const OrvaRadioState& s) {
  OrvaRadioState& c = channel_;
  // A whole status copies every group below; any other type copies only its own.
  const bool all = isDefaultInitCommand(s.type);
  c.session_addr = s.source_addr;
  c.session_ssrc = s.source_ssrc;
  c.type = s.type;
  c.priority = s.priority;
  auto is = [&](std::initializer_list<int> types) {
    if (all) return true;
    for (int t : types)
      if (t == s.type) return true;
    return false;
  };
  // GW_FLAG sets PTT and five flags; each single-flag type sets only its own, so GW_FLAG_PTT
  // changes only ptt.
  if (is({GW_FLAG, GW_FLAG_PTT})) c.ptt = s.ptt;
  if (is({GW_FLAG, GW_FLAG_BSS})) c.flag_b = s.flag_b;
  if (is({GW_FLAG, GW_FLAG_SH})) c.flag_sh = s.flag_sh;
  if (is({GW_FLAG, GW_FLAG_RV})) c.flag_rv = s.flag_rv;
  if (is({GW_FLAG, GW_FLAG_PW})) c.flag_pw = s.flag_pw;
  if (is({GW_FLAG, GW_FLAG_RS})) c.flag_rs = s.flag_rs;
  if (is({GW_ADJUST_CHAN})) {
    c.channel_id = s.channel_id;
    c.frequency = s.frequency;
  }
  if (is({GW_SEL_CALL})) std::copy(std::begin(s.caller_id), std::end(s.caller_id), std::begin(c.caller_id));
  if (is({GW_SELECT_RC_CHAN})) {
    c.interface = s.interface;
    c.channel = s.channel;
  }
  if (is({GW_ADJUST_SQUELSHE})) c.squelch = s.squelch;
  if (is({GW_ADJUST_RTE})) c.rte = s.rte;
  if (is({GW_ADJUST_STANDBY})) c.standby_state = s.standby_state;
  return 0;
}

int OrvaRadioGWControl::PutProtoFromRadioToChan(const OrvaRadioState& s) {
  OrvaRadioState& r = radio_;
  // Header flags are always taken; the groups below only for their own types or a whole status.
  const bool all = isDefaultInitCommand(s.type);
  r.type = s.type;
  r.priority = s.priority;
  r.status = s.status;
  r.ptt = s.ptt;
  r.flag_b = s.flag_b;
  r.flag_r = s.flag_r;
  r.flag_t = s.flag_t;
  r.flag_s = s.flag_s;
  r.flag_sh = s.flag_sh;
  r.flag_pw = s.flag_pw;
  r.flag_rv = s.flag_rv;
  r.flag_rs = s.flag_rs;
  r.flag_c = s.flag_c;
  if (all || s.type == WM_CHAN) {
    r.channel_id = s.channel_id;
    r.frequency = s.frequency;
    r.rte = s.rte;
    r.squelch = s.squelch;
  }
  if (all || s.type == WM_SELECT_RC_CHAN) {
    r.interface = s.interface;
    r.channel = s.channel;
  }
  if (all || s.type == WM_TRANS || s.type == WM_SEL_CALL_TRANS) {
    r.session_addr = s.session_addr;
    r.session_ssrc = s.session_ssrc;
  }
  if (all || s.type == WM_RADIO_QUALITY) r.radio_quality = s.radio_quality;
  if (all || s.type == WM_STANDBY) {
    r.standby_state = s.standby_state;
    r.standby_group = s.standby_group;
    r.standby_receiver_state = s.standby_receiver_state;
  }
  // A whole status is stored but not sent (-1), and the periodic records carry it later.
  return all ? -1 : 0;
}

int OrvaRadioGWControl::EncodeProto(const OrvaRadioState& state, sig_proto& record) {
  return Orva::EncodeGatewayProto(state, record);
}

bool OrvaRadioGWControl::SendPeriodic(int32_t type) {
  // The type stays in radio_ after the call.
  radio_.type = type;
  sig_proto record;
  if (EncodeProto(radio_, record) != 0) return false;
  SendProtoToChan(record);
  return true;
}

// Returns how long to wait before the next call.
unsigned long OrvaRadioGWControl::ProcessRadioStatus(unsigned long now_ms, unsigned long interval) {
  const uint32_t now = uint32_t(now_ms);
  if (Elapsed(now, sent_.flags) > kPeriodicSpacingMs) {
    // Without PTT the record is WM_FLAG; with PTT it is WM_SEL_CALL_TRANS when a caller id is set,
    // otherwise WM_TRANS.
    const int32_t type = radio_.ptt == 0 ? WM_FLAG : radio_.caller_id[0] != '\0' ? WM_SEL_CALL_TRANS : WM_TRANS;
    if (SendPeriodic(type)) sent_.flags = now;
  }
  if (Elapsed(now, sent_.channel) > kPeriodicSpacingMs && radio_.channel_id >= 0 && radio_.frequency >= 0.0f) {
    if (SendPeriodic(WM_CHAN)) sent_.channel = now;
  }
  // Sent on each call while both values are non-negative as signed numbers.
  if (int32_t(radio_.interface) >= 0 && int32_t(radio_.channel) >= 0) {
    if (SendPeriodic(WM_SELECT_RC_CHAN)) sent_.remote = now;
  }
  // The standby values start at -1, so this record waits until all three are set.
  if (Elapsed(now, sent_.standby) > kPeriodicSpacingMs && radio_.standby_state >= 0 && radio_.standby_group >= 0 &&
      radio_.standby_receiver_state >= 0) {
    if (SendPeriodic(WM_STANDBY)) sent_.standby = now;
  }
  uint32_t oldest = sent_.flags;
  for (uint32_t stamp : {sent_.channel, sent_.remote, sent_.standby})
    if (stamp < oldest) oldest = stamp;
  const uint32_t e = Elapsed(now, oldest);
  // Example: with interval 1000 and e of 400, the result is 610, the time left plus 10. When e is
  // 0 or at least the interval, the interval itself is returned.
  if (e > 0 && e < interval) return interval - e + 10;
  return interval;
}

}  // namespace RTPSignalling
