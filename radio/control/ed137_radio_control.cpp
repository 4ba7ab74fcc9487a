/*
 * Bridges ED-137 radio state between the channel's RTP extension records and the gateway's ASN.1
 * messages. Incoming records are read in a burst, grouped by source, decoded, copied into channel_
 * and reported to notify_ unless they are unchanged and recently reported. Outgoing status is
 * decoded over a copy of radio_ and packed to the channel. ProcessRadioStatus raises the missing
 * keep-alive notice and resends radio_ after an idle interval. stamps_ holds the receive, report
 * and send times that these paths share.
 */
#include "radio/control/ed137_radio_control.h"

#include <arpa/inet.h>
#include <poll.h>

#include "core/loop/mux_clock.h"
#include "radio/control/ed137_translate.h"

namespace RTPSignalling {

namespace {

// The signal quality pair is copied only when the source holds one, so an absent quality leaves
// the previous one in place.
void CopyHeader(const ED137RadioState& from, ED137RadioState& to) {
  to.session_addr = from.session_addr;
  to.session_ssrc = from.session_ssrc;
  to.kind = from.kind;
  to.ptt_type = from.ptt_type;
  to.squ = from.squ;
  to.ptt_id = from.ptt_id;
  to.ptt_mute = from.ptt_mute;
  to.ptt_summation = from.ptt_summation;
  to.sct = from.sct;
  if (from.HoldsSqi()) {
    to.bss_method = from.bss_method;
    to.bss_quality = from.bss_quality;
  }
}

}  // namespace

ED137RadioControl::ED137RadioControl(unsigned long id, const rtp_ext_attach_session_params& attach,
                                     const rtp_ext_init_params& init)
    : RadioControl(id, attach, init) {
  const uint32_t now = Mux::milliseconds();
  // Starting every stamp at now means the keep-alive timeout and the resend interval count from
  // construction.
  stamps_ = {now, now, now};
  r2s_proto_init(&rx_, R2S_PROTO_TX);
  r2s_proto_init(&previous_, R2S_PROTO_TX);
}

bool ED137RadioControl::SendASNToChan(const TERM::RadioStatus& status) {
  if (!status.is_ed_137()) return false;
  // Decoding over a copy keeps any field the message leaves out at its current radio_ value.
  ED137RadioState copy = radio_;
  ED137::DecodeASN(status.get_ed_137(), copy);
  SendRadioStateToChan(copy);
  return true;
}

bool ED137RadioControl::SendASNToChan(const TERM::RadioModifier& modifier) {
  if (!modifier.is_ed_137()) return false;
  ED137RadioState copy = radio_;
  ED137::DecodeASN(modifier.get_ed_137(), copy);
  SendRadioStateToChan(copy);
  return true;
}

void ED137RadioControl::OnRtpExtEvent(int, short events) {
  if (!(events & POLLIN)) return;
  lastActivity_ = Mux::milliseconds();
  uint8_t buffer[kRecordBuffer];
  bool any = false;
  for (;;) {
    const ssize_t n = ReadRecord(buffer, sizeof buffer);
    if (n <= 0) break;
    // The peers speak gateway to radio: only transmit-direction records.
    if (r2s_proto_unpack_tx(&rx_, buffer, size_t(n)) != 0) continue;
    rx_.source[0] = htonl(packetInfo_.address);
    rx_.source[1] = packetInfo_.ssrc;
    stamps_.receive = lastActivity_;
    // Only the last record of each run from one source is reported: records A, A, B give a report
    // for the second A and then one for B.
    if (any && cmp_r2s_proto_source(&rx_, &previous_) != 0) OnRtpProtoRXEvent(previous_);
    previous_ = rx_;
    any = true;
  }
  if (any) OnRtpProtoRXEvent(previous_);
}

void ED137RadioControl::OnRtpProtoRXEvent(const r2s_proto& record) {
  ED137RadioState state;
  ED137::DecodeProto(record, state);
  if (!AccessFormChanToRadio(state)) return;
  // An unchanged state is reported again only once timerInterval_ has passed since the last
  // report.
  if (state.IsEqual(channel_) && Elapsed(lastActivity_, stamps_.report) < timerInterval_) return;
  PutProtoFromChanToRadio(state);
  TERM::RtpRadioRequest request;
  ED137::EncodeASN(radio_, state, request);
  stamps_.report = lastActivity_;
  if (notify_ != nullptr) notify_->RadioControlNotify(request);
}

bool ED137RadioControl::NeedSendProto(const ED137RadioState& state) const {
  // While the engine repeats the state in its keep-alives, an unchanged one need not go again.
  if (init_.ka_packets > 0 && init_.ka_sigtime > 0) return !state.IsEqual(radio_);
  return true;
}

void ED137RadioControl::SendRadioStateToChan(const ED137RadioState& state) {
  if (!NeedSendProto(state)) return;
  r2s_proto record;
  if (PutProtoFromRadioToChan(state) == 0 && EncodeProto(state, record) == 0) {
    SendProtoToChan(record);
    const uint32_t now = Mux::milliseconds();
    lastActivity_ = now;
    if (state.kind & kED137Rx) stamps_.send = now;
  }
  // Access is updated even when nothing was sent.
  UpdateAccess(radio_.ptt_type != 0, radio_.session_addr);
}

ssize_t ED137RadioControl::SendProtoToChan(const r2s_proto& record) {
  uint8_t buffer[kRecordBuffer];
  const int n = r2s_proto_pack(&record, buffer, sizeof buffer);
  if (n <= 0) return 0;
  return WriteRecord(buffer, size_t(n));
}

bool ED137RadioGWControl::AccessFormChanToRadio(const ED137RadioState&) {
  // radio-txrx, radio or coupling, in tx or txrx mode: a radio that may transmit.
  const bool transmits = params_.radio_type >= 2 && params_.radio_type <= 4;
  const bool mode = params_.txrx_mode == 0 || params_.txrx_mode == 2;
  return transmits && mode;
}

int ED137RadioGWControl::PutProtoFromChanToRadio(const ED137RadioState& state) {
  CopyHeader(state, channel_);
  return 0;
}

int ED137RadioGWControl::PutProtoFromRadioToChan(const ED137RadioState& state) {
  CopyHeader(state, radio_);
  return 0;
}

int ED137RadioGWControl::EncodeProto(const ED137RadioState& state, r2s_proto& record) {
  return ED137::EncodeGatewayProto(state, record);
}

unsigned long ED137RadioGWControl::ProcessRadioStatus(unsigned long now_ms, unsigned long interval) {
  const uint32_t now = uint32_t(now_ms);
  const uint32_t timeout = params_.keepalive_period * params_.keepalive_multiplier;
  // The signed check ignores a receive stamp that lies ahead of now. With a period of 1000 and a
  // multiplier of 3, the notice is raised on every call from 3000 ms after the last receive until
  // a record arrives.
  if (timeout != 0 && int32_t(now - stamps_.receive) >= 0 && now - stamps_.receive >= timeout) {
    if (notify_ != nullptr) notify_->RadioControlNotify(kED137MissingKeepAlive);
  }
  if (Elapsed(now, stamps_.send) >= interval) {
    // The rx header flag is set on radio_ itself and stays set.
    radio_.kind |= kED137RxHeader;
    r2s_proto record;
    if (EncodeProto(radio_, record) == 0) {
      SendProtoToChan(record);
      stamps_.send = now;
    }
  }
  const uint32_t e = Elapsed(now, stamps_.send);
  // The next call is due when the interval runs out, plus a 10 ms margin: an interval of 1000 with
  // 300 elapsed gives 710.
  if (e > 0 && e < interval) return interval - e + 10;
  return interval;
}

}  // namespace RTPSignalling
