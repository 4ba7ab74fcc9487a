#pragma once
// Radio RTP slots: an RTP slot whose radio control exchanges radio
// signalling with the RTP peers through the header-extension engine and
// reports it to the controller (signal rtpExt; abort for a silent ED-137
// channel). One gateway slot per family: ORVA and ED-137.

#include <memory>

#include "hardware/rtp/rtp_slot.h"
#include "radio/control/ed137_radio_control.h"
#include "radio/control/orva_radio_control.h"

class RtpExtSlot : public RtpSlot, public RTPSignalling::IRadioControlNotify {
 public:
  RtpExtSlot(int channel, const Fd& engine, const rtp_connection_params& record);
  ~RtpExtSlot() override;

  const char* GetName() const override { return "rtp ext"; }
  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  void RadioControlNotify(const TERM::RtpRadioRequest& request) override;
  void RadioControlNotify(int code) override;

  void SetRadioStatus(const TERM::RadioStatus& status);
  RTPSignalling::RadioControl* control() const { return control_; }
  bool receptionHeld() const { return receptionHeld_; }

  using RtpSlot::dspReceiver;

 protected:
  TERM::RadioStatus status_;
  bool statusSet_ = false;
  RTPSignalling::RadioControl* control_ = nullptr;  // owned by the concrete slot
};

class RtpORVASlot : public RtpExtSlot {
 public:
  using RtpExtSlot::RtpExtSlot;
  const char* GetName() const override { return "rtp ext ORVA"; }
};

class RtpORVARadioGWSlot : public RtpORVASlot {
 public:
  // Own extension session; the status timer runs when timer is true.
  RtpORVARadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                     const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init, bool timer);
  // The RTP session joins another process's extension session.
  RtpORVARadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                     const rtp_attach_session_params& attach);
  ~RtpORVARadioGWSlot() override;
  const char* GetName() const override { return "rtp ext ORVA (GW)"; }

 private:
  std::unique_ptr<RTPSignalling::OrvaRadioGWControl> orva_;
};

class RtpED137Slot : public RtpExtSlot {
 public:
  using RtpExtSlot::RtpExtSlot;
  const char* GetName() const override { return "rtp ext ed137"; }
};

class RtpED137RadioGWSlot : public RtpED137Slot {
 public:
  RtpED137RadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                      const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init,
                      const RTPSignalling::ED137RadioParams& params);
  ~RtpED137RadioGWSlot() override;
  const char* GetName() const override { return "rtp ext ED137 (GW)"; }
  RTPSignalling::ED137RadioGWControl* ed137() const { return ed137_.get(); }

 private:
  std::unique_ptr<RTPSignalling::ED137RadioGWControl> ed137_;
};
