/*
 * Slots that add a radio signalling session (ORVA or ED-137) on top of an RTP slot, reached
 * through control_. The constructors of the concrete slots create the control object, point
 * control_ at it and register the slot for its notifications. The lifecycle hooks stop the
 * extension before the RTP session is torn down and send any stored radio status once the slot
 * exists. Ioctl routes extension commands to the control and restarts the extension around codec
 * mode changes. Notifications from the control are forwarded to the Slot handlers.
 */
#include "radio/slots/rtp_ext_slot.h"

RtpExtSlot::RtpExtSlot(int channel, const Fd& engine, const rtp_connection_params& record)
    : RtpSlot(channel, engine, record) {}

RtpExtSlot::~RtpExtSlot() = default;

// The status is only stored here; IAfterCreate sends it once the RTP session exists.
void RtpExtSlot::SetRadioStatus(const TERM::RadioStatus& status) {
  status_ = status;
  statusSet_ = true;
}

void RtpExtSlot::IAfterCreate() {
  RtpSlot::IAfterCreate();
  if (control_ != nullptr && statusSet_) control_->SendASNToChan(status_);
}

bool RtpExtSlot::IBeforeDestroy() {
  // The extension session goes before the RTP session it is tied to.
  if (control_ != nullptr) control_->RtpExtStop();
  RtpSlot::IBeforeDestroy();
  return true;
}

// Encoder or decoder mode changes stop the extension first, apply the RTP change, then rebind the
// control to the engine and start the extension again. If the RTP change fails, the extension
// stays stopped.
bool RtpExtSlot::Ioctl(const LGCP::IoctlParams& p) {
  if (control_ == nullptr) return RtpSlot::Ioctl(p);
  bool answer;
  if (p.is_rtpExt()) {
    answer = control_->SendASNToChan(p.get_rtpExt());
  } else if (p.is_encoder_mode() || p.is_decoder_mode()) {
    control_->RtpExtStop();
    answer = RtpSlot::Ioctl(p);
    if (answer) {
      control_->RebindRtp(engine());
      answer = control_->RtpExtStart(false);
    }
  } else {
    answer = RtpSlot::Ioctl(p);
  }
  // When reception is held to squelch (the ED-137 constructor sets this from
  // transmission_depends_on_squ), every ioctl brings the receiving state in line with the current
  // SQU, changing it only when the two differ.
  if (receptionHeld_) {
    const bool squ = control_->GetSQU();
    if (squ && !receiving())
      SetReceiving(true);
    else if (!squ && receiving())
      SetReceiving(false);
  }
  return answer;
}

// Both overloads hand control notifications to Slot: a radio request becomes a radio event, a bare
// code becomes an abort.
void RtpExtSlot::RadioControlNotify(const TERM::RtpRadioRequest& request) { Slot::OnRtpRadioEvent(request); }

void RtpExtSlot::RadioControlNotify(int code) { Slot::OnAbort(code); }

namespace {

// The attach names the slot's own engine descriptor: the factory's copy is
// closed once the slot is made, the slot's lives as long as the session.
rtp_ext_attach_session_params OnEngine(rtp_ext_attach_session_params attach, const Fd& engine) {
  attach.fd_rtp = engine.get();
  return attach;
}

}  // namespace

RtpORVARadioGWSlot::RtpORVARadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                                       const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init,
                                       bool timer)
    : RtpORVASlot(channel, engine, record) {
  orva_ = std::make_unique<RTPSignalling::OrvaRadioGWControl>(channel, OnEngine(attach, this->engine()), init);
  control_ = orva_.get();
  orva_->SetNotify(this);
  orva_->SetTimerEnable(timer);
}

RtpORVARadioGWSlot::RtpORVARadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                                       const rtp_attach_session_params& attach)
    : RtpORVASlot(channel, engine, record) {
  // This form attaches to the slot's own engine with plain RTP attach parameters and never runs
  // the timer.
  orva_ = std::make_unique<RTPSignalling::OrvaRadioGWControl>(channel, this->engine(), attach);
  control_ = orva_.get();
  orva_->SetNotify(this);
  orva_->SetTimerEnable(false);
}

// control_ is cleared before the control object is destroyed, so it never points at a freed object
// while the base parts are torn down.
RtpORVARadioGWSlot::~RtpORVARadioGWSlot() {
  control_ = nullptr;
  orva_.reset();
}

RtpED137RadioGWSlot::RtpED137RadioGWSlot(int channel, const Fd& engine, const rtp_connection_params& record,
                                         const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init,
                                         const RTPSignalling::ED137RadioParams& params)
    : RtpED137Slot(channel, engine, record) {
  receptionHeld_ = params.transmission_depends_on_squ;
  ed137_ = std::make_unique<RTPSignalling::ED137RadioGWControl>(channel, OnEngine(attach, this->engine()), init);
  control_ = ed137_.get();
  ed137_->SetParams(params);
  ed137_->SetNotify(this);
  // Twice per keep-alive time-out, so that one lost keep-alive does not time the peers out.
  ed137_->SetTimerInterval(params.keepalive_period * params.keepalive_multiplier / 2);
  ed137_->SetTimerEnable(true);
}

RtpED137RadioGWSlot::~RtpED137RadioGWSlot() {
  control_ = nullptr;
  ed137_.reset();
}
