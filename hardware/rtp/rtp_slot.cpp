/*
 * Drives one RTP voice session held by the kernel engine, and builds such sessions from create
 * requests. The constructor binds event_ to the engine descriptor. OnRtpEvent then drains event
 * records, and processRtpEvent turns them into slot signals. Ioctl routes controller requests to
 * the DSP receivers, to packet detection or to payload changes; a payload change restarts the
 * session on a fresh descriptor and watches that one instead. RtpFactory::INewSlot begins the
 * session, builds the slot and starts RTCP. At the end, IBeforeDestroy tears the engine session
 * down and the destructor sends the BYE.
 */
#include "hardware/rtp/rtp_slot.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "core/config/inet4_addr.h"
#include "hardware/dsp/dsp_slot_signals.h"
#include "hardware/rtp/rtcp_cname.h"
#include "hardware/rtp/rtp_events.h"
#include "hardware/rtp/rtp_session_setup.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "slots/hw_mux.h"

namespace be = platform::be;

namespace {

// Engine request codes, passed unchanged to ioctl through Request; IBeforeDestroy issues the three
// teardown codes in this order.
constexpr uint32_t kTeardown1 = 0x2000520A;
constexpr uint32_t kTeardown2 = 0x20005203;
constexpr uint32_t kTeardown3 = 0x2000520B;
constexpr uint32_t kReceiveStart = 0x20005204;
constexpr uint32_t kReceiveStop = 0x20005205;
// kEventSet takes a 36-byte block and kEventReset a 4-byte event kind, both built big-endian by
// the callers below.
constexpr uint32_t kEventSet = 0xC024520C;
constexpr uint32_t kEventReset = 0x8004520D;

void CloseDevice(Fd& fd) { RtpSetup::CloseEngine(fd); }

}  // namespace

// ---- the slot ----

RtpSlot::RtpSlot(int channel, const Fd& engine, const rtp_connection_params& record)
    : channel_(channel), engine_(engine), record_(record), creationPayload_(record.rx_pt) {
  // The handler is bound before the descriptor is scheduled, so the first readable event already
  // reaches OnRtpEvent.
  event_.Bind("RtpSlot::OnRtpEvent", &RtpSlot::OnRtpEvent, this);
  event_.Schedule(engine, POLLIN);
}

// The BYE goes out before rtcp_ is closed, since send drops messages once the socket is invalid;
// the watch is released before the engine descriptor is closed.
RtpSlot::~RtpSlot() {
  send(RTPC::BYE(record_.ssrc, "session end"));
  rtcp_.close();
  TonecReceiver::CleanBeforeDestroy();
  DSProcReceiver::CleanBeforeDestroy();
  event_.Release();
  CloseDevice(engine_);
}

std::ostream& RtpSlot::Log(std::ostream& out) const { return out << "rtp[" << channel_ << "]: "; }

void RtpSlot::startRTPC(const Fd& socket, const sockaddr_in& peer) {
  rtcpPeer_ = peer;
  rtcp_ = socket;
  // The CNAME item is built from the local address and port and the RTCP peer.
  send(RTPC::ProductSDES(record_.ssrc, RTPC::CanonicalName(record_.local_addr, record_.local_port, peer)));
}

void RtpSlot::send(const RTPC::Msg& msg) {
  // Before startRTPC, or after the socket is closed, nothing is sent.
  if (!rtcp_.valid()) return;
  uint8_t buffer[RTPC::Msg::kBufferSize];
  // Encode gives 0 when the compound packet does not fit the 1024-byte buffer; then nothing goes
  // out.
  const size_t size = msg.Encode(buffer, sizeof buffer);
  if (size == 0) return;
  // Failures are of no consequence to the call: RTCP is advisory.
  (void)::sendto(rtcp_, buffer, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&rtcpPeer_), sizeof rtcpPeer_);
}

void RtpSlot::IAfterCreate() {
  OnChangeOutputStream(true);
  OnChangeInputStream(true);
}

bool RtpSlot::Request(uint32_t request, uintptr_t arg) {
  // Fails with errno set to EBADF, so the callers' strerror logs still name a cause.
  if (!engine_.valid()) {
    errno = EBADF;
    return false;
  }
  return platform::devices().ioctl(engine_, request, arg) != -1;
}

bool RtpSlot::IOnInputStream() {
  // receptionHeld_ is set from subclasses; while it is set, this method neither starts reception
  // nor marks receiving_, and SetReceiving takes over.
  if (!receptionHeld_) {
    if (!Request(kReceiveStart, 0)) Log(std::cerr) << "receive start fail: " << std::strerror(errno) << std::endl;
    receiving_ = true;
  }
  return true;
}

void RtpSlot::SetReceiving(bool on) {
  Request(on ? kReceiveStart : kReceiveStop, 0);
  receiving_ = on;
}

void RtpSlot::IOnInputRelease() {
  if (!Request(kReceiveStop, 0)) Log(std::cerr) << "receive stop fail: " << std::strerror(errno) << std::endl;
  receiving_ = false;
}

bool RtpSlot::IBeforeDestroy() {
  // A failed teardown request is logged and the next one is still issued.
  for (uint32_t request : {kTeardown1, kTeardown2, kTeardown3})
    if (!Request(request, 0)) Log(std::cerr) << "teardown fail: " << std::strerror(errno) << std::endl;
  uint8_t kind[4];
  // The packet-detection event is reset before the descriptor is closed and the switch channel
  // disabled.
  be::put32(kind, Rtp::kEventPacketDetection);
  if (!Request(kEventReset, reinterpret_cast<uintptr_t>(kind)))
    Log(std::cerr) << "RTP RESET EVENT PD fail:" << " errno=\"" << std::strerror(errno) << "\"" << std::endl;
  CloseDevice(engine_);
  HwMux::instance()->Disable(channel_);
  return true;
}

void RtpSlot::OnRtpEvent(int fd, short events) {
  // Without POLLIN, a hangup, error or invalid descriptor releases the watch so a lost device is
  // not polled again; other events are ignored.
  if (!(events & POLLIN)) {
    if (events & (POLLHUP | POLLERR | POLLNVAL)) {
      Log(std::cerr) << "fail to read from rtp: device lost" << std::endl;
      event_.Release();
    }
    return;
  }
  // Drains the queue until read fails or returns 0; EAGAIN or EWOULDBLOCK mean the queue is empty
  // and are not logged.
  for (;;) {
    // One byte more than a record, so that a longer record is seen as bad.
    uint8_t buffer[Rtp::kEventSize + 1];
    const ssize_t got = platform::devices().read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) Log(std::cerr) << "fail to read from rtp: " << std::strerror(errno) << std::endl;
      return;
    }
    if (got == 0) return;
    processRtpEvent(buffer, size_t(got));
  }
}

void RtpSlot::processRtpEvent(const uint8_t* bytes, size_t len) {
  // ReadEvent gives nothing for a record of the wrong length; such a record is neither counted nor
  // signalled.
  const auto record = Rtp::ReadEvent(bytes, len);
  if (!record) {
    Log(std::cerr) << "rtp event of " << len << " bytes, not " << Rtp::kEventSize << ": skipped" << std::endl;
    return;
  }
  ++driverEvents_;
  lastEventType_ = int(record->type);
  Log(std::clog) << "rtp event: " << " type=" << record->type << std::endl;
  // Only records that SignalOf maps to a signal reach the slot's listeners; the counters above
  // include the others.
  if (auto signal = Rtp::SignalOf(*record)) Slot::OnRtpEvent(*signal);
}

bool RtpSlot::enablePD(const LGCP::PDParams& params) {
  const auto timeout = uint32_t(params.get_timeout().getValue());
  // Layout: event kind at offset 0, the timeout at offsets 8 and 20, every other byte zero; a
  // timeout of 500 puts 00 00 01 F4 at both places.
  uint8_t words[36] = {};
  be::put32(words, Rtp::kEventPacketDetection);
  be::put32(words + 8, timeout);
  be::put32(words + 20, timeout);
  if (!Request(kEventSet, reinterpret_cast<uintptr_t>(words))) {
    Log(std::cerr) << "RTP SET EVENT PD fail:" << " errno=\"" << std::strerror(errno) << "\"" << std::endl;
    return false;
  }
  Log(std::clog) << "RTP SET EVENT PD " << "timeout=" << params.get_timeout().getValue() << std::endl;
  return true;
}

bool RtpSlot::disablePD() {
  uint8_t kind[4];
  be::put32(kind, Rtp::kEventPacketDetection);
  if (!Request(kEventReset, reinterpret_cast<uintptr_t>(kind))) {
    Log(std::cerr) << "RTP RESET EVENT PD fail:" << " errno=\"" << std::strerror(errno) << "\"" << std::endl;
    return false;
  }
  Log(std::clog) << "RTP RESET EVENT PD" << std::endl;
  return true;
}

bool RtpSlot::restart() {
  // The new session is begun from record_, so ChangePayload stores the new payload there before
  // calling.
  CloseDevice(engine_);
  const int fd = RtpSetup::OpenEngine();
  if (fd < 0) return false;
  Fd fresh(fd);
  bool begun = false;
  // The session is begun on the same switch channel.
  if (RtpSetup::BeginSession(fresh, record_, {channel_, 0}, &begun) < 0) {
    CloseDevice(fresh);
    return false;
  }
  // engine_ is replaced only after BeginSession succeeds; a failed descriptor is closed here
  // instead.
  engine_ = std::move(fresh);
  // Watch the new session: its events are the ones that count now, and the
  // old session must not stay open behind the watch.
  event_.Schedule(engine_, POLLIN);
  return true;
}

// A-law and mu-law map to the static RTP payload types 8 and 0; any other mode falls back to the
// receive payload the slot was created with.
uint16_t RtpSlot::translate_payload(LGCP::CodecMode::Value mode) const {
  switch (mode) {
    case LGCP::CodecMode::alaw: return 8;
    case LGCP::CodecMode::ulaw: return 0;
    default: return creationPayload_;
  }
}

bool RtpSlot::ChangePayload(const LGCP::CodecMode& mode, bool transmit) {
  const uint16_t payload = translate_payload(LGCP::CodecMode::Value(mode.asInt()));
  Log(std::clog) << "do restart RTP session (change tx payload):" << mode;
  // A reference into record_, so restart sees the new value. Example: rx_pt 0 and mode alaw give
  // 8, rx_pt becomes 8 and the session restarts; if the restart fails, rx_pt goes back to 0.
  uint16_t& current = transmit ? record_.tx_pt : record_.rx_pt;
  // The same payload needs no restart and counts as success.
  if (payload == current) {
    std::clog << " - Nothing to do" << std::endl;
    return true;
  }
  const uint16_t before = current;
  current = payload;
  if (!restart()) {
    std::clog << std::endl;
    current = before;
    Log(std::cerr) << "fail to restart RTP session!" << std::endl;
    return false;
  }
  // Ends the log line begun above; only the transmit side adds " - OK".
  std::clog << (transmit ? " - OK" : "") << std::endl;
  return true;
}

bool RtpSlot::Ioctl(const LGCP::IoctlParams& p) {
  // The first field present decides; for handlers that return nothing the request counts as done,
  // and a request with no known field returns false.
  if (p.is_echoSuppressor()) return TonecReceiver::echoCancel(p.get_echoSuppressor());
  if (p.is_activateWaitTone()) return activateAudibleCall(), true;
  if (p.is_deactivateWaitTone()) return cancelAudibleCall(), true;
  if (p.is_translateDTMF()) return translateDTMF(p.get_translateDTMF()), true;
  if (p.is_dtmf_params()) return configureDTMF(p.get_dtmf_params());
  if (p.is_dtmf_enable()) return enableDTMF(p.get_dtmf_enable());
  if (p.is_dtmf_reject_enable()) return enableDTMFReject(p.get_dtmf_reject_enable());
  if (p.is_encoder_mode()) return ChangePayload(p.get_encoder_mode(), true);
  if (p.is_decoder_mode()) return ChangePayload(p.get_decoder_mode(), false);
  if (p.is_vad_params()) return configureVAD(p.get_vad_params());
  if (p.is_vad_enable()) return enableVAD(p.get_vad_enable());
  if (p.is_vad_disable()) return disableVAD();
  if (p.is_sd_params()) return configureSD();
  if (p.is_sd_enable()) return enableSD(p.get_sd_enable());
  if (p.is_sd_disable()) return disableSD();
  if (p.is_pd_enable()) return enablePD(p.get_pd_enable());
  if (p.is_pd_disable()) return disablePD();
  // The gain in dB is narrowed to int8_t.
  if (p.is_rx_gain()) return configureRxGain(int8_t(p.get_rx_gain().get_gainDB().getValue())), true;
  if (p.is_tone_filter()) {
    const auto& f = p.get_tone_filter();
    return configureToneFilter(uint16_t(f.get_freq().getValue()), bool(f.get_enable()),
                               uint16_t(f.get_duration_th_msec().getValue()), int8_t(f.get_det_level_dB().getValue())),
           true;
  }
  if (p.is_selcal()) return translateSelcal(p.get_selcal()), true;
  return false;
}

void RtpSlot::tonec_event(const Params& params) { Hardware::processTonecEvent(*this, params); }
void RtpSlot::tone_gen_complete() { Hardware::processToneGenEvent(*this); }
void RtpSlot::dsproc_vad_event(const Hardware::DSProcVADEvent& e) { Hardware::processVADEvent(*this, e); }
void RtpSlot::dsproc_bss_event(const ::dsproc_bss_event* e) { Hardware::processBSSEvent(*this, e); }
void RtpSlot::dsproc_sd_event(const Hardware::DSProcSDEvent& e) { Hardware::processSDEvent(*this, e); }
void RtpSlot::dsproc_tone_flt_event(const dsproc_tone_event* e) { Hardware::processToneFltEvent(*this, e); }
void RtpSlot::dsproc_flags_event(const ::dsproc_flags_event* e) { Hardware::processFlagsEvent(*this, e); }

// ---- the factory ----

RtpFactory* RtpFactory::instance() {
  // A function-local static is built on the first call, which also runs IQuery.
  static RtpFactory factory;
  return &factory;
}

RtpFactory::RtpFactory() { IQuery(); }

// Payload type numbers for the engine; all four L16 rates share 255, and any other codec gives -1.
int RtpFactory::translateCodec(TERM::Payload::Value codec) {
  using P = TERM::Payload;
  switch (codec) {
    case P::ptG711_Alaw: return 8;
    case P::ptG711_Ulaw: return 0;
    case P::ptG723: return 4;
    case P::ptG729: return 18;
    case P::ptG711mcc_Alaw: return 136;
    case P::ptG711mcc_Ulaw: return 128;
    case P::ptG728: return 15;
    case P::ptG722: return 9;
    case P::ptL16_8000:
    case P::ptL16_16000:
    case P::ptL16_32000:
    case P::ptL16_48000: return 255;
    default: return -1;
  }
}

int RtpFactory::translateCodec(TERM::Payload::Value codec, TERM::Payload::Value direction) {
  using P = TERM::Payload;
  // The direction overrides only when it is G.711 A-law or mu-law and differs from the codec: G729
  // with Ulaw gives 0, G729 with G723 gives 18.
  if ((direction == P::ptG711_Alaw || direction == P::ptG711_Ulaw) && direction != codec)
    return translateCodec(direction);
  return translateCodec(codec);
}

uint32_t RtpFactory::clockRate(TERM::Payload::Value codec) {
  using P = TERM::Payload;
  // A codec that cannot be created gives 0; ptL16_16000 gives 16000, and G722 gives 8000 like
  // every other creatable codec.
  if (translateCodec(codec) < 0) return 0;
  switch (codec) {
    case P::ptL16_16000: return 16000;
    case P::ptL16_32000: return 32000;
    case P::ptL16_48000: return 48000;
    default: return 8000;
  }
}

void RtpFactory::IQuery() { RtpSetup::QueryCapacity(counts_); }

void RtpFactory::Query(LGCP::Resources& r) {
  // Counts are refreshed before each report so it reflects the engine now.
  IQuery();
  RtpSetup::Report(counts_, r);
}

Slot* RtpFactory::INewSlot(const LGCP::CreateParams& params) {
  // Requests that are not RTP, or that carry radio parameters, get nullptr.
  if (!params.is_rtp()) return nullptr;
  const LGCP::CreateRtpParams& create = params.get_rtp();
  const TERM::RtpParams& rtp = create.get_codecRTP();
  if (rtp.has_radio()) return nullptr;
  // The log prefix is built from the current counts.
  const std::string prefix = RtpSetup::Prefix("rtp", counts_);
  std::clog << prefix << "do create rtp: " << create << std::endl;

  std::optional<RtpSetup::Session> session = RtpSetup::Begin(create, {prefix, true, 0});
  if (!session) return nullptr;
  auto* slot = new RtpSlot(session->channel, session->engine, session->record);
  // RTCP starts right after construction, so the SDES precedes any echo setting.
  slot->startRTPC(session->socket, session->rtcpPeer);
  // The canceller flag is applied only when the request asks for the suppressor.
  if (rtp.has_echo() && bool(rtp.get_echo().get_suppressor())) slot->echoCancel(bool(rtp.get_echo().get_canceller()));
  // The factory's descriptor is closed once the slot is built; the slot goes on through its own
  // engine_.
  RtpSetup::CloseEngine(session->engine);
  return slot;
}
