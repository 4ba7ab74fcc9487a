#pragma once
// The factories of the radio RTP slots: an rtp create whose parameters
// carry `radio` is theirs (ORVA or ED-137 by the status's alternative).
// Registered after RtpFactory, so that they are asked before it.

#include "hardware/rtp/rtp_session_setup.h"
#include "radio/control/ed137_radio_state.h"
#include "slots/rtp_records.h"
#include "slots/slot_factory.h"

class RtpRadioFactory : public SlotFactory {
 public:
  void Query(LGCP::Resources& resources) override;
  void IQuery() { RtpSetup::QueryCapacity(counts_); }
  static int translateCodec(TERM::Payload::Value codec);
  static int translateCodec(TERM::Payload::Value codec, TERM::Payload::Value direction);
  const RtpSetup::Counts& counts() const { return counts_; }

 protected:
  RtpRadioFactory() { IQuery(); }
  // The radio part of an rtp create of this family, or null.
  static const TERM::RtpRadioRequest* RadioOf(const LGCP::CreateParams& params);
  // Creation from the begun session on: the family's slot, the status stored,
  // RTCP started, echo and the radio DSP options applied.
  Slot* Create(const LGCP::CreateRtpParams& create, const char* prefixName, const char* what);
  virtual class RtpExtSlot* MakeSlot(const TERM::RtpParams& rtp, RtpSetup::Session& session) = 0;

  RtpSetup::Counts counts_{};
};

class RtpORVAFactory : public RtpRadioFactory {
 public:
  static RtpORVAFactory* instance();
  const char* GetName() const override { return "RTP Ext ORVA"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;

 private:
  RtpORVAFactory() = default;
  RtpExtSlot* MakeSlot(const TERM::RtpParams& rtp, RtpSetup::Session& session) override;
};

class RtpED137Factory : public RtpRadioFactory {
 public:
  static RtpED137Factory* instance();
  const char* GetName() const override { return "RTP Ext ED137"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;

  // The engine's keep-alive words for the parameters and the session's packet factor.
  static rtp_ext_init_params InitRecord(const RTPSignalling::ED137RadioParams& params, uint16_t packetFactor);

 private:
  RtpED137Factory() = default;
  RtpExtSlot* MakeSlot(const TERM::RtpParams& rtp, RtpSetup::Session& session) override;
};
