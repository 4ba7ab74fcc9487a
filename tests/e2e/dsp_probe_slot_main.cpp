// kelvad with one more slot kind, for the whole-daemon tests: a trunk create
// for trunk 250 or above makes a "dsp-probe" slot on the DSP channel given
// as the timeslot, with the tone detector and the processing block; its
// ioctls switch them and its events reach the controller as signals.

#include "daemon/kelvad_main.h"
#include "hardware/dsp/dsp_slot_signals.h"
#include "hardware/dsp/dsproc_receiver.h"
#include "hardware/dsp/tonec_receiver.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

namespace {

// The slot is both tone-detector receiver and processing-block receiver. Both timeslot accessors
// return the same timeslot_, which ties the two to one DSP channel.
class DspProbeSlot : public Slot, public Hardware::TonecReceiver, public Hardware::DSProcReceiver {
 public:
  explicit DspProbeSlot(int timeslot) : timeslot_(timeslot) {}
  const char* GetName() const override { return "dsp-probe"; }
  // Cleans each receiver base in turn. The dsp test checks that after destroy the channel's
  // detector is off and its features read 0x0.
  bool IBeforeDestroy() override {
    TonecReceiver::CleanBeforeDestroy();
    DSProcReceiver::CleanBeforeDestroy();
    return true;
  }
  // The first matching ioctl kind wins and returns the result of the inherited helper; any other
  // kind returns false.
  bool Ioctl(const LGCP::IoctlParams& p) override {
    if (p.is_dtmf_enable()) return enableDTMF(p.get_dtmf_enable());
    if (p.is_dtmf_disable()) return disableDTMF();
    if (p.is_dtmf_params()) return configureDTMF(p.get_dtmf_params());
    if (p.is_translateDTMF()) return translateDTMF(p.get_translateDTMF());
    if (p.is_iva_enable()) return enableIVA(p.get_iva_enable());
    if (p.is_selcal()) return translateSelcal(p.get_selcal());
    if (p.is_vad_params()) return configureVAD(p.get_vad_params());
    if (p.is_vad_enable()) return enableVAD(p.get_vad_enable());
    if (p.is_vad_disable()) return disableVAD();
    if (p.is_sd_enable()) return enableSD(p.get_sd_enable());
    return false;
  }

  // Each event callback hands *this and the event to a shared Hardware handler.
  void tonec_event(const Params& params) override { Hardware::processTonecEvent(*this, params); }
  int tonec_timeslot() const override { return timeslot_; }
  void tone_gen_complete() override { Hardware::processToneGenEvent(*this); }
  void dsproc_vad_event(const Hardware::DSProcVADEvent& e) override { Hardware::processVADEvent(*this, e); }
  void dsproc_bss_event(const ::dsproc_bss_event* e) override { Hardware::processBSSEvent(*this, e); }
  void dsproc_sd_event(const Hardware::DSProcSDEvent& e) override { Hardware::processSDEvent(*this, e); }
  void dsproc_tone_flt_event(const dsproc_tone_event* e) override { Hardware::processToneFltEvent(*this, e); }
  void dsproc_flags_event(const ::dsproc_flags_event* e) override { Hardware::processFlagsEvent(*this, e); }
  int dsproc_timeslot() const override { return timeslot_; }

 private:
  int timeslot_;
};

class DspProbeFactory : public SlotFactory {
 public:
  const char* GetName() const override { return "DspProbe"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override {
    // For example, trunk 250 with timeslot 21 makes a probe slot on channel 21; trunk 249 or a
    // non-trunk create returns nullptr.
    if (!params.is_trunk() || params.get_trunk().get_trunk().getValue() < 250) return nullptr;
    return new DspProbeSlot(params.get_trunk().get_timeslot().getValue());
  }
  void Query(LGCP::Resources&) override {}
};

// One instance at namespace scope, constructed before main runs.
DspProbeFactory probe;

}  // namespace

// main only calls KelvadMain, so this binary differs from kelvad only by the factory object above.
int main(int argc, char** argv) { return KelvadMain(argc, argv); }
