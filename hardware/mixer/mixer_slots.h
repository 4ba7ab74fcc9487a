#pragma once
// The two slot kinds of a conference mixer unit: a TDM input feeds audio into
// the unit, a TDM output carries a sum the unit makes. Both are switch
// endpoints on the channel the driver gives for their number, and both carry
// the DSP detectors and generators of that channel.

#include <optional>
#include <ostream>

#include "hardware/dsp/dsproc_receiver.h"
#include "hardware/dsp/tonec_receiver.h"
#include "slots/slot.h"

namespace Mixer {

class Mixer;

class MixerSlot : public Slot {
 public:
  MixerSlot(Mixer& mixer, int number, int channel) : mixer_(mixer), number_(number), channel_(channel) {}

  Mixer& mixer() const { return mixer_; }
  int endpoint() const { return number_; }
  int channel() const { return channel_; }
  void IDescribe(std::ostream& out) override;
  // Stops a DTMF string being dialled: silence, then the generator off.
  virtual void StopDialling() = 0;

 protected:
  // The unit's log prefix.
  std::ostream& Log(std::ostream& out) const;
  // The ioctls both kinds answer the same way; nullopt for the others.
  std::optional<bool> CommonIoctl(const LGCP::IoctlParams& p, Hardware::TonecReceiver& tonec,
                                  Hardware::DSProcReceiver& dsproc);

  Mixer& mixer_;
  const int number_;
  const int channel_;
};

class TdmInput : public MixerSlot, private Hardware::TonecReceiver, private Hardware::DSProcReceiver {
 public:
  TdmInput(Mixer& mixer, int number, int channel) : MixerSlot(mixer, number, channel) {}
  ~TdmInput() override;

  bool IBeforeDestroy() override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  bool IOnInputStream() override { return true; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "mixer tdm input"; }
  void StopDialling() override;

  void SetSummator(int summator) { summator_ = summator, hasSummator_ = summator >= 0; }
  int summator() const { return summator_; }
  bool hasSummator() const { return hasSummator_; }
  bool echoCancel(bool on) { return TonecReceiver::echoCancel(on); }

 private:
  void tonec_event(const Params& params) override;
  int tonec_timeslot() const override { return channel_; }
  void dsproc_vad_event(const Hardware::DSProcVADEvent& e) override;
  void dsproc_bss_event(const ::dsproc_bss_event* e) override;
  void dsproc_sd_event(const Hardware::DSProcSDEvent& e) override;
  void dsproc_tone_flt_event(const dsproc_tone_event* e) override;
  void dsproc_flags_event(const ::dsproc_flags_event* e) override;
  int dsproc_timeslot() const override { return channel_; }

  bool hasSummator_ = false;
  int summator_ = -1;
};

class TdmOutput : public MixerSlot, private Hardware::TonecReceiver, private Hardware::DSProcReceiver {
 public:
  TdmOutput(Mixer& mixer, int number, int channel) : MixerSlot(mixer, number, channel) {}
  ~TdmOutput() override;

  bool IBeforeDestroy() override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  bool IOnOutputStream() override { return true; }
  int IGetTransmitChannel() override { return channel_; }
  const char* GetName() const override { return "mixer tdm output"; }
  void StopDialling() override;

 private:
  void tonec_event(const Params& params) override;
  int tonec_timeslot() const override { return channel_; }
  void tone_gen_complete() override;
  void dsproc_vad_event(const Hardware::DSProcVADEvent& e) override;
  void dsproc_bss_event(const ::dsproc_bss_event* e) override;
  void dsproc_sd_event(const Hardware::DSProcSDEvent& e) override;
  void dsproc_tone_flt_event(const dsproc_tone_event* e) override;
  void dsproc_flags_event(const ::dsproc_flags_event* e) override;
  int dsproc_timeslot() const override { return channel_; }
};

}  // namespace Mixer
