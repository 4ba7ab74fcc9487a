#pragma once
// The tone detector and generator of a DSP channel ("/dev/dtmf"): a slot with
// one inherits TonecReceiver; the one TonecReceiverService owns the device
// and hands each detector event to the receiver of its timeslot.

#include <cstdint>
#include <list>

#include "protocol/lgcp/LGCP.h"
#include "protocol/term/TERM.h"
#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "core/loop/timer.h"

namespace Hardware {

class TonecReceiver {
 public:
  struct Params {
    uint32_t code = 0;
    uint32_t timestamp = 0;
  };

  TonecReceiver();
  TonecReceiver(const TonecReceiver&) = delete;
  TonecReceiver& operator=(const TonecReceiver&) = delete;
  virtual ~TonecReceiver();
  virtual void tonec_event(const Params& params) = 0;
  virtual int tonec_timeslot() const = 0;
  // A DTMF string has been dialled.
  virtual void tone_gen_complete() {}

  bool configureDTMF(const LGCP::DTMFParams& params);
  bool enableDTMF(bool on);
  bool disableDTMF() { return enableDTMF(false); }
  bool enableDTMFReject(bool on);
  bool echoCancel(bool on);
  bool enableIVA(bool on);
  bool configureIVA(const LGCP::IVAParams& params);
  bool translateDTMF(const LGCP::TranslateDtmfParams& params);
  bool translateSelcal(const TERM::SelcalCommand& command);
  bool activateAudibleCall();
  bool cancelAudibleCall();
  bool enableToneGenerator(uint16_t f1, uint16_t f2, uint16_t a1, uint16_t a2);
  bool enableSilence() { return enableToneGenerator(1000, 1000, 0, 0); }
  bool disableToneGenerator(bool force);
  void CleanBeforeDestroy();

  bool events_enabled() const { return eventsEnabled_; }
  uint32_t event_id() const { return eventId_; }
  bool dialling() const { return dialling_; }

 private:
  void NextDigit();
  void ToneEnd();
  void WaitToneOn();
  void WaitToneOff();

  bool eventsEnabled_ = false;
  Timer toneTimer_;
  bool dialling_ = false;
  uint32_t eventId_ = 0;
  LGCP::TranslateDtmfParams dialString_;
  bool ivaOn_ = false;
  bool dtmfOn_ = false;
  bool rejectOn_ = false;
};

class TonecReceiverService {
 public:
  static TonecReceiverService& instance();

  bool CheckOpen();
  bool IsOpen() const { return device_.valid(); }
  int fd() const { return device_; }
  uint32_t NextId();
  TonecReceiver* Find(int timeslot) const;
  void Add(TonecReceiver* receiver) { receivers_.push_back(receiver); }
  void Remove(TonecReceiver* receiver) { receivers_.remove(receiver); }
  // Closes the device (tests; the next configure opens it again).
  void Close();

 private:
  TonecReceiverService();
  void OnEvent(int fd, short revents);
  void Dispatch(uint32_t code, int32_t timeslot, uint32_t timestamp, uint32_t id);

  Fd device_;
  Event event_;
  uint32_t lastId_ = 0;
  std::list<TonecReceiver*> receivers_;
};

}  // namespace Hardware
