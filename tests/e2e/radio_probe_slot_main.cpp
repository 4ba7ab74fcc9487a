// kelvad with one more slot kind, for the whole-daemon tests: a trunk create
// for trunk 251 or above makes a "radio-probe" slot, the signalling half of
// an ORVA radio slot without its voice: an RTP session of its own (to
// 127.0.0.1:4000) with an ORVA gateway control on it. Its rtpExt ioctls go
// to the control; the control's reports reach the controller as rtpExt
// signals. A timeslot of 1 enables the status timer.

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "core/loop/fd.h"
#include "daemon/kelvad_main.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "radio/control/orva_radio_control.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

namespace {

constexpr uint32_t kRtpBegin = 0xC0445200;
constexpr uint32_t kRtpAddChannel = 0xC0105202;

class RadioProbeSlot : public Slot, public RTPSignalling::IRadioControlNotify {
 public:
  explicit RadioProbeSlot(bool timer) {
    namespace be = platform::be;
    platform::DeviceIo& io = platform::devices();
    rtp_ = Fd(io.open("/dev/rtp", O_RDWR | O_NONBLOCK));
    uint8_t begin[68] = {};
    be::put32(begin, 0x7F000001);
    be::put16(begin + 4, 4000);
    be::put16(begin + 14, 8);
    be::put16(begin + 16, 8);
    be::put32(begin + 40, uint32_t(-1));
    uint8_t add[16];
    be::put32(add, uint32_t(-1));
    be::put32(add + 4, uint32_t(-1));
    be::put32(add + 8, uint32_t(-1));
    be::put32(add + 12, 0);
    io.ioctl(rtp_.get(), kRtpBegin, begin);
    const int channel = io.ioctl(rtp_.get(), kRtpAddChannel, add) == 0 ? int(be::get32(add)) : 0;
    rtp_ext_attach_session_params attach;
    attach.fd_rtp = rtp_.get();
    attach.pid_rtp = ::getpid();
    rtp_ext_init_params init;
    init.etype = RtpExt::kProfileOrva;
    control_ = std::make_unique<RTPSignalling::OrvaRadioGWControl>(channel, attach, init);
    control_->SetNotify(this);
    // What a radio slot's creation parameters give: a whole status first.
    TERM::RadioStatus status;
    auto& o = status.get_orva();
    o.get_freq().get_frequency() = "0.0";
    o.get_standby_state_channel().setValue(0);
    o.get_standby_state_receiver().setValue(0);
    control_->SendASNToChan(status);
    control_->SetTimerEnable(timer);
  }
  const char* GetName() const override { return "radio-probe"; }
  bool IBeforeDestroy() override {
    control_->RtpExtStop();
    return true;
  }
  bool Ioctl(const LGCP::IoctlParams& p) override {
    if (p.is_rtpExt()) return control_->SendASNToChan(p.get_rtpExt());
    return false;
  }
  void RadioControlNotify(const TERM::RtpRadioRequest& request) override {
    LGCP::Signal signal;
    signal.get_rtpExt() = request;
    SendSignal(signal);
  }
  void RadioControlNotify(int) override {}

 private:
  Fd rtp_;
  std::unique_ptr<RTPSignalling::OrvaRadioGWControl> control_;
};

class RadioProbeFactory : public SlotFactory {
 public:
  const char* GetName() const override { return "RadioProbe"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override {
    if (!params.is_trunk() || params.get_trunk().get_trunk().getValue() < 251) return nullptr;
    return new RadioProbeSlot(params.get_trunk().get_timeslot().getValue() == 1);
  }
  void Query(LGCP::Resources&) override {}
};

RadioProbeFactory probe;

}  // namespace

int main(int argc, char** argv) { return KelvadMain(argc, argv); }
