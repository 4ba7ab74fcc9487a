#pragma once
// An RTP slot: one voice stream between a DSP channel and a remote RTP peer.
// The media runs in the kernel RTP engine ("/dev/rtp"); the slot holds the
// session, relays the engine's events as signals, restarts the session on a
// codec change, sends one RTCP SDES at start and one BYE at the end, and
// carries the DSP detectors of its channel.

#include <array>
#include <cstdint>
#include <netinet/in.h>

#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "hardware/dsp/dsproc_receiver.h"
#include "hardware/dsp/tonec_receiver.h"
#include "hardware/rtp/rtpc_msg.h"
#include "slots/rtp_records.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

class RtpSlot : public Slot, private Hardware::TonecReceiver, private Hardware::DSProcReceiver {
 public:
  // engine: a descriptor of "/dev/rtp" holding the begun session (the slot
  // keeps duplicates); channel: the switch channel the channel-add returned.
  RtpSlot(int channel, const Fd& engine, const rtp_connection_params& record);
  ~RtpSlot() override;

  // Stores the RTCP peer, keeps a duplicate of the socket, sends the SDES.
  void startRTPC(const Fd& socket, const sockaddr_in& peer);
  void send(const RTPC::Msg& msg);
  bool echoCancel(bool on) { return TonecReceiver::echoCancel(on); }

  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override;
  void IOnOutputRelease() override {}
  void IOnInputRelease() override;
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "rtp"; }
  void IDescribe(std::ostream& out) override;

  const rtp_connection_params& record() const { return record_; }
  bool receiving() const { return receiving_; }
  int channel() const { return channel_; }
  // The engine's events read so far, and the type of the last (-1 none).
  uint32_t driver_events() const { return driverEvents_; }
  int last_event_type() const { return lastEventType_; }
  const sockaddr_in& rtcp_peer() const { return rtcpPeer_; }

 protected:
  // The engine descriptor of the current session (a new one after a codec change).
  const Fd& engine() const { return engine_; }
  // Receive start or stop on the engine, unchecked, and the mark that follows.
  void SetReceiving(bool on);
  Hardware::DSProcReceiver& dspReceiver() { return *this; }

  bool receptionHeld_ = false;

 private:
  void OnRtpEvent(int fd, short events);
  void processRtpEvent(const uint8_t* bytes, size_t len);
  bool enablePD(const LGCP::PDParams& params);
  bool disablePD();
  bool restart();
  uint16_t translate_payload(LGCP::CodecMode::Value mode) const;
  bool ChangePayload(const LGCP::CodecMode& mode, bool transmit);
  bool Request(uint32_t request, uintptr_t arg);
  std::ostream& Log(std::ostream& out) const;

  void tonec_event(const Params& params) override;
  int tonec_timeslot() const override { return channel_; }
  void tone_gen_complete() override;
  void dsproc_vad_event(const Hardware::DSProcVADEvent& e) override;
  void dsproc_bss_event(const ::dsproc_bss_event* e) override;
  void dsproc_sd_event(const Hardware::DSProcSDEvent& e) override;
  void dsproc_tone_flt_event(const dsproc_tone_event* e) override;
  void dsproc_flags_event(const ::dsproc_flags_event* e) override;
  int dsproc_timeslot() const override { return channel_; }

  const int channel_;
  Fd engine_;
  Event event_;
  rtp_connection_params record_;
  sockaddr_in rtcpPeer_{};
  Fd rtcp_;
  bool receiving_ = false;
  uint16_t creationPayload_;
  uint32_t driverEvents_ = 0;
  int lastEventType_ = -1;
};

class RtpFactory : public SlotFactory {
 public:
  static RtpFactory* instance();

  const char* GetName() const override { return "RTP"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;
  void IQuery();

  // The engine's payload type of a codec; -1 for one that cannot be created.
  static int translateCodec(TERM::Payload::Value codec);
  static int translateCodec(TERM::Payload::Value codec, TERM::Payload::Value direction);
  // The RTP clock rate of a codec; 0 for one that cannot be created.
  static uint32_t clockRate(TERM::Payload::Value codec);

  // g729, g723, g722, g711, g711mcc, universal, lin16.
  const std::array<int, 7>& counts() const { return counts_; }

 private:
  RtpFactory();
  std::array<int, 7> counts_{};
};
