/*
 * Implements the two mixer slot kinds on top of the tone and DSP receivers each inherits. Ioctls
 * pass first through the shared CommonIoctl, then through the kind's own cases. Events go to the
 * shared Hardware handlers together with the slot. Teardown disables the switch channel, then
 * hands the slot back to its unit.
 */
#include "hardware/mixer/mixer_slots.h"

#include <iostream>

#include "core/diagnostics/ext.h"
#include "hardware/dsp/dsp_slot_signals.h"
#include "hardware/mixer/mixer.h"
#include "slots/hw_mux.h"

namespace Mixer {

std::ostream& MixerSlot::Log(std::ostream& out) const { return out << ext::header(&mixer_); }

std::optional<bool> MixerSlot::CommonIoctl(const LGCP::IoctlParams& p, Hardware::TonecReceiver& tonec,
                                           Hardware::DSProcReceiver& dsproc) {
  // For calls whose result is not used, the comma expression makes the ioctl count as handled,
  // with true.
  if (p.is_translateDTMF()) return tonec.translateDTMF(p.get_translateDTMF()), true;
  if (p.is_dtmf_params()) return tonec.configureDTMF(p.get_dtmf_params());
  if (p.is_vad_params()) return dsproc.configureVAD(p.get_vad_params());
  if (p.is_vad_enable()) return dsproc.enableVAD(p.get_vad_enable());
  if (p.is_vad_disable()) return dsproc.disableVAD();
  if (p.is_sd_params()) return dsproc.configureSD();
  if (p.is_sd_enable()) return dsproc.enableSD(p.get_sd_enable());
  if (p.is_sd_disable()) return dsproc.disableSD();
  if (p.is_iva_enable()) return tonec.enableIVA(p.get_iva_enable());
  if (p.is_tone_filter()) {
    const auto& f = p.get_tone_filter();
    // Frequency and duration are narrowed to 16 bits and the detection level to a signed byte, so
    // larger values wrap.
    return dsproc.configureToneFilter(uint16_t(f.get_freq().getValue()), bool(f.get_enable()),
                                      uint16_t(f.get_duration_th_msec().getValue()),
                                      int8_t(f.get_det_level_dB().getValue())),
           true;
  }
  if (p.is_delays()) {
    const LGCP::Delays& d = p.get_delays();
    if (d.has_selcal())
      Log(std::cerr) << "error: selcal delay isn't supported for mixer!!! Set to zero." << std::endl;
    // An absent rx or tx delay is 0 and the third delay is always 0, so a requested selcal delay
    // is only logged.
    dsproc.configureDelays(d.has_rx() ? uint32_t(d.get_rx().getValue()) : 0,
                           d.has_tx() ? uint32_t(d.get_tx().getValue()) : 0, 0);
    return true;
  }
  // nullopt lets the caller go on to its own cases instead of answering false.
  return std::nullopt;
}

// ---- input ----

TdmInput::~TdmInput() {
  // Both receiver bases are cleaned here, before the base destructors run.
  TonecReceiver::CleanBeforeDestroy();
  DSProcReceiver::CleanBeforeDestroy();
}

bool TdmInput::IBeforeDestroy() {
  // The channel is disabled first, and Release comes last: a gone unit is deleted once it has no
  // slot left, so mixer_ may not be valid after it.
  HwMux::instance()->Disable(channel_);
  mixer_.Release(*this);
  return true;
}

void TdmInput::StopDialling() {
  if (!dialling()) return;
  enableSilence();
  disableToneGenerator(true);
}

bool TdmInput::Ioctl(const LGCP::IoctlParams& p) {
  if (auto common = CommonIoctl(p, *this, *this)) return *common;
  // Called on TonecReceiver directly, since the slot's own public echoCancel only forwards to it.
  if (p.is_echoSuppressor()) return TonecReceiver::echoCancel(p.get_echoSuppressor());
  if (p.is_dtmf_enable()) return enableDTMF(p.get_dtmf_enable());
  if (p.is_dtmf_reject_enable()) return enableDTMFReject(p.get_dtmf_reject_enable());
  if (p.is_iva_params()) return configureIVA(p.get_iva_params());
  // The gain in dB is narrowed to a signed byte, and setting it always counts as handled.
  if (p.is_rx_gain()) return configureRxGain(int8_t(p.get_rx_gain().get_gainDB().getValue())), true;
  return false;
}

// Each event is handed to the shared Hardware handler together with this slot.
void TdmInput::tonec_event(const Params& params) { Hardware::processTonecEvent(*this, params); }
void TdmInput::dsproc_vad_event(const Hardware::DSProcVADEvent& e) { Hardware::processVADEvent(*this, e); }
void TdmInput::dsproc_bss_event(const ::dsproc_bss_event* e) { Hardware::processBSSEvent(*this, e); }
void TdmInput::dsproc_sd_event(const Hardware::DSProcSDEvent& e) { Hardware::processSDEvent(*this, e); }
void TdmInput::dsproc_tone_flt_event(const dsproc_tone_event* e) { Hardware::processToneFltEvent(*this, e); }
void TdmInput::dsproc_flags_event(const ::dsproc_flags_event* e) { Hardware::processFlagsEvent(*this, e); }

// ---- output ----

TdmOutput::~TdmOutput() {
  TonecReceiver::CleanBeforeDestroy();
  DSProcReceiver::CleanBeforeDestroy();
}

bool TdmOutput::IBeforeDestroy() {
  HwMux::instance()->Disable(channel_);
  mixer_.Release(*this);
  return true;
}

void TdmOutput::StopDialling() {
  if (!dialling()) return;
  enableSilence();
  disableToneGenerator(true);
}

bool TdmOutput::Ioctl(const LGCP::IoctlParams& p) {
  if (auto common = CommonIoctl(p, *this, *this)) return *common;
  // dtmf_disable and tone_gen_disable differ only in the flag passed to disableToneGenerator.
  if (p.is_dtmf_disable()) return disableToneGenerator(false);
  if (p.is_dtmf_reject_disable()) return enableDTMFReject(false);
  if (p.is_tone_gen_enable()) {
    const LGCP::ToneGenerator& g = p.get_tone_gen_enable();
    // Any running tone is turned off before the new one starts. Frequency and amplitude are
    // narrowed to 16 bits, and the other two arguments are 0.
    disableToneGenerator(false);
    enableToneGenerator(uint16_t(g.get_freq().getValue()), 0, uint16_t(g.get_amp().getValue()), 0);
    return true;
  }
  if (p.is_tone_gen_disable()) return disableToneGenerator(true), true;
  return false;
}

void TdmOutput::tonec_event(const Params& params) { Hardware::processTonecEvent(*this, params); }
void TdmOutput::tone_gen_complete() { Hardware::processToneGenEvent(*this); }
void TdmOutput::dsproc_vad_event(const Hardware::DSProcVADEvent& e) { Hardware::processVADEvent(*this, e); }
void TdmOutput::dsproc_bss_event(const ::dsproc_bss_event* e) { Hardware::processBSSEvent(*this, e); }
void TdmOutput::dsproc_sd_event(const Hardware::DSProcSDEvent& e) { Hardware::processSDEvent(*this, e); }
void TdmOutput::dsproc_tone_flt_event(const dsproc_tone_event* e) { Hardware::processToneFltEvent(*this, e); }
void TdmOutput::dsproc_flags_event(const ::dsproc_flags_event* e) { Hardware::processFlagsEvent(*this, e); }

void MixerSlot::IDescribe(std::ostream& out) {
  // Prints the endpoint number within the unit and its switch channel, e.g. "mixer endpoint: 3,
  // channel 40".
  out << "mixer endpoint: " << number_ << ", channel " << channel_ << '\n';
}

}  // namespace Mixer
