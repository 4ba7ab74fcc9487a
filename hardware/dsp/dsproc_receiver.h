#pragma once
// The processing block of a DSP channel ("/dev/dsp"): voice activity and
// signal detection, best-signal scoring, noise gate, selective-call squelch
// hold, muting, delays, receive gain and the tone filter. A slot with one
// inherits DSProcReceiver; the one DSProcReceiverService owns the device and
// hands each event to the receiver of its timeslot.

#include <cstdint>
#include <list>

#include "protocol/lgcp/LGCP.h"
#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "hardware/dsp/dsp_events.h"

namespace Hardware {

class DSProcReceiver {
 public:
  DSProcReceiver();
  DSProcReceiver(const DSProcReceiver&) = delete;
  DSProcReceiver& operator=(const DSProcReceiver&) = delete;
  virtual ~DSProcReceiver();
  virtual void dsproc_vad_event(const DSProcVADEvent& event) = 0;
  virtual void dsproc_bss_event(const ::dsproc_bss_event* event) = 0;
  virtual void dsproc_sd_event(const DSProcSDEvent& event) = 0;
  virtual void dsproc_tone_flt_event(const dsproc_tone_event* event) = 0;
  virtual void dsproc_flags_event(const ::dsproc_flags_event* event) = 0;
  virtual int dsproc_timeslot() const = 0;

  bool configureVAD(const LGCP::VADParams& params);
  bool enableVAD(bool on) { return EnableFeature(vad_, on, Dsp::Feature::vad, "VAD"); }
  bool disableVAD() { return enableVAD(false); }
  bool enableBSS(bool on) { return EnableFeature(bss_, on, Dsp::Feature::bss, "BSS"); }
  bool disableBSS() { return enableBSS(false); }
  bool enableNG(bool on) { return EnableFeature(ng_, on, Dsp::Feature::ng, "NG"); }
  bool disableNG() { return enableNG(false); }
  bool enableSelcalSh(bool on) { return EnableFeature(selcalSh_, on, Dsp::Feature::selcal_sh, "SELCAL_SH"); }
  bool disableSelcalSh() { return enableSelcalSh(false); }
  bool configureSD();
  bool enableSD(bool on) { return EnableFeature(sd_, on, Dsp::Feature::sd, "SD"); }
  bool disableSD() { return enableSD(false); }
  bool enableMute(bool receive, bool transmit);
  bool disableMute() { return enableMute(false, false); }
  bool configureDelays(uint32_t rx, uint32_t tx, uint32_t selcal);
  bool configureRxGain(int8_t gain);
  bool configureToneFilter(uint16_t freq, bool enable, uint16_t duration, int8_t level);
  bool disableToneAll();
  void CleanBeforeDestroy();

  // A feature's state (-1 unknown, 0 off, 1 on) and the id of its last enable.
  struct Feature {
    int32_t state = 0;
    uint32_t id = 0;
  };
  const Feature& vad() const { return vad_; }
  const Feature& sd() const { return sd_; }
  const Feature& bss() const { return bss_; }
  const Feature& ng() const { return ng_; }
  const Feature& selcal_sh() const { return selcalSh_; }

 private:
  bool EnableFeature(Feature& feature, bool on, uint32_t bit, const char* name);
  bool Configure(Driver::Record<20>& record, const char* what, const char* name);

  Feature vad_{-1, 0};
  Feature bss_;
  Feature ng_;
  Feature selcalSh_;
  Feature sd_{-1, 0};
  int32_t muteRx_ = -1;
  int32_t muteTx_ = -1;
  uint32_t muteId_ = 0;
  bool delaysSet_ = false;
  bool gainSet_ = false;
};

class DSProcReceiverService {
 public:
  static DSProcReceiverService& instance();

  bool CheckOpen();
  bool IsOpen() const { return device_.valid(); }
  int fd() const { return device_; }
  uint32_t NextId();
  DSProcReceiver* Find(int timeslot) const;
  void Add(DSProcReceiver* receiver) { receivers_.push_back(receiver); }
  void Remove(DSProcReceiver* receiver) { receivers_.remove(receiver); }
  void Close();
  // One record as read from the device (also the fuzz target's entry).
  void Dispatch(const Dsp::DSProcRecord& record);

 private:
  DSProcReceiverService();
  void OnEvent(int fd, short revents);

  Fd device_;
  Event event_;
  uint32_t lastId_ = 0;
  std::list<DSProcReceiver*> receivers_;
};

}  // namespace Hardware
