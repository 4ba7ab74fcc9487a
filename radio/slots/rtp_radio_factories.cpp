/*
 * Builds the radio RTP slots for rtp creates that carry a radio part, one factory per radio status
 * alternative (ORVA or ED-137). INewSlot claims the create, and the shared Create begins the
 * session through RtpSetup. It then gets the family's slot from MakeSlot, stores the status,
 * starts RTCP and applies the echo and DSP options. ORVA slots either own an extension session or
 * attach to another process's; ED-137 slots always own one, with keep-alive words from InitRecord.
 */
#include "radio/slots/rtp_radio_factories.h"

#include <unistd.h>

#include <iostream>

#include "hardware/rtp/rtp_slot.h"
#include "radio/control/rtp_ext_requests.h"
#include "radio/slots/rtp_ext_slot.h"

namespace {

// Payload type the engine gives to ED-137 keep-alive packets; only InitRecord uses it.
constexpr uint32_t kED137KeepAlivePayloadType = 123;

}  // namespace

// Capacity is queried again before each report, so the counts sent are current.
void RtpRadioFactory::Query(LGCP::Resources& r) {
  IQuery();
  RtpSetup::Report(counts_, r);
}

// Both overloads delegate to RtpFactory, so radio slots share the plain RTP codec numbers.
int RtpRadioFactory::translateCodec(TERM::Payload::Value codec) { return RtpFactory::translateCodec(codec); }

int RtpRadioFactory::translateCodec(TERM::Payload::Value codec, TERM::Payload::Value direction) {
  return RtpFactory::translateCodec(codec, direction);
}

// Null for a create that is not rtp or has no radio part, which makes INewSlot decline and leave
// the create to other factories.
const TERM::RtpRadioRequest* RtpRadioFactory::RadioOf(const LGCP::CreateParams& params) {
  if (!params.is_rtp()) return nullptr;
  const TERM::RtpParams& rtp = params.get_rtp().get_codecRTP();
  return rtp.has_radio() ? &rtp.get_radio() : nullptr;
}

Slot* RtpRadioFactory::Create(const LGCP::CreateRtpParams& create, const char* prefixName, const char* what) {
  const TERM::RtpParams& rtp = create.get_codecRTP();
  const TERM::RtpRadioRequest& radio = rtp.get_radio();
  const std::string prefix = RtpSetup::Prefix(prefixName, counts_);
  std::clog << prefix << what << create << std::endl;

  const uint32_t bss = radio.has_bss_enable() && bool(radio.get_bss_enable()) ? 1 : 0;
  std::optional<RtpSetup::Session> session = RtpSetup::Begin(create, {prefix, false, bss});
  if (!session) return nullptr;
  RtpExtSlot* slot = MakeSlot(rtp, *session);
  // Null from MakeSlot means an unsupported rtp_e2m mode; the engine is closed because no slot
  // takes it.
  if (slot == nullptr) {
    std::clog << prefix << "rtp do not created: rtp-e2m mode not supported" << std::endl;
    RtpSetup::CloseEngine(session->engine);
    return nullptr;
  }
  slot->SetRadioStatus(radio.get_status());
  slot->startRTPC(session->socket, session->rtcpPeer);
  if (rtp.has_echo() && bool(rtp.get_echo().get_suppressor())) slot->echoCancel(bool(rtp.get_echo().get_canceller()));

  Hardware::DSProcReceiver& dsp = slot->dspReceiver();
  // The delays are set together, so a create giving only tx_delay 40 passes 0, 40, 0.
  if (radio.has_rx_delay() || radio.has_tx_delay() || radio.has_selcal_delay())
    dsp.configureDelays(radio.has_rx_delay() ? uint32_t(radio.get_rx_delay().getValue()) : 0,
                        radio.has_tx_delay() ? uint32_t(radio.get_tx_delay().getValue()) : 0,
                        radio.has_selcal_delay() ? uint32_t(radio.get_selcal_delay().getValue()) : 0);
  if (radio.has_bss_enable()) dsp.enableBSS(bool(radio.get_bss_enable()));
  if (radio.has_ng_enable()) dsp.enableNG(bool(radio.get_ng_enable()));
  if (radio.has_selcal_sh_enable()) dsp.enableSelcalSh(bool(radio.get_selcal_sh_enable()));
  RtpSetup::CloseEngine(session->engine);
  return slot;
}

// ---- ORVA ----

RtpORVAFactory* RtpORVAFactory::instance() {
  static RtpORVAFactory factory;
  return &factory;
}

Slot* RtpORVAFactory::INewSlot(const LGCP::CreateParams& params) {
  const TERM::RtpRadioRequest* radio = RadioOf(params);
  if (radio == nullptr || !radio->get_status().is_orva()) return nullptr;
  return Create(params.get_rtp(), "rtp ext ORVA", "do create rtp ext ORVA: ");
}

RtpExtSlot* RtpORVAFactory::MakeSlot(const TERM::RtpParams& rtp, RtpSetup::Session& s) {
  // Without an rtp_e2m mode the slot owns its extension session. only_rtp attaches to another
  // process's session named by fd and pid, both_rtp_and_rtp_ext falls through to the owned
  // session, and any other mode returns null.
  if (rtp.has_rtp_e2m() && rtp.get_rtp_e2m().has_mode()) {
    const TERM::RtpExtMode& mode = rtp.get_rtp_e2m().get_mode();
    if (mode.is_only_rtp()) {
      rtp_attach_session_params attach;
      attach.fd_rtp = int32_t(mode.get_only_rtp().get_fd().getValue());
      attach.pid_rtp = int32_t(mode.get_only_rtp().get_pid().getValue());
      return new RtpORVARadioGWSlot(s.channel, s.engine, s.record, attach);
    }
    if (!mode.is_both_rtp_and_rtp_ext()) return nullptr;
  }
  rtp_ext_init_params init;
  init.etype = RtpExt::kProfileOrva;
  rtp_ext_attach_session_params attach;
  attach.fd_rtp = s.engine.get();
  // The owned session names this process and the engine descriptor; true starts the status timer.
  attach.pid_rtp = ::getpid();
  return new RtpORVARadioGWSlot(s.channel, s.engine, s.record, attach, init, true);
}

// ---- ED-137 ----

RtpED137Factory* RtpED137Factory::instance() {
  static RtpED137Factory factory;
  return &factory;
}

Slot* RtpED137Factory::INewSlot(const LGCP::CreateParams& params) {
  const TERM::RtpRadioRequest* radio = RadioOf(params);
  if (radio == nullptr || !radio->get_status().is_ed_137()) return nullptr;
  return Create(params.get_rtp(), "rtp ext ED137", "do create rtp ext ED137: ");
}

rtp_ext_init_params RtpED137Factory::InitRecord(const RTPSignalling::ED137RadioParams& params, uint16_t packetFactor) {
  // A zero packet factor counts as 2 and a zero sigtime as 1. Example: keepalive_period 200 with
  // factor 0 gives 200 / 20 = 10 packets, and sigtime 3 makes ka_packets 30. The division
  // truncates, so 205 also gives 10.
  const uint32_t factor = packetFactor != 0 ? packetFactor : 2;
  const uint32_t sigtime = params.sigtime != 0 ? params.sigtime : 1;
  // The keep-alive period in voice packets of 10 ms × factor.
  const uint32_t packets = params.keepalive_period / (factor * 10);
  rtp_ext_init_params init;
  init.etype = RtpExt::kProfileED137;
  init.ka_enable = 1;
  init.ka_payload_type = kED137KeepAlivePayloadType;
  init.ka_sigtime = sigtime;
  init.ka_packets = packets * sigtime;
  return init;
}

RtpExtSlot* RtpED137Factory::MakeSlot(const TERM::RtpParams& rtp, RtpSetup::Session& s) {
  RTPSignalling::ED137RadioParams params;
  const TERM::ED137RadioStatus& status = rtp.get_radio().get_status().get_ed_137();
  // Without a radio_response the parameters keep their defaults for both InitRecord and the slot.
  if (status.has_radio_response()) params.Init(status.get_radio_response());
  rtp_ext_attach_session_params attach;
  attach.fd_rtp = s.engine.get();
  attach.pid_rtp = -1;
  return new RtpED137RadioGWSlot(s.channel, s.engine, s.record, attach, InitRecord(params, s.record.packet_factor),
                                 params);
}
