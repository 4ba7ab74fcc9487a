#pragma once
// The detector and processing events handed to the slots, and their
// translation into the signals the controller receives.

#include <cstdint>
#include <optional>

#include "protocol/lgcp/LGCP.h"
#include "hardware/dsp/dsp_records.h"

namespace Hardware {

struct DSProcVADEvent {
  int32_t receive = -1;  // -1 not reported, else 0/1
  int32_t transmit = -1;
};
struct DSProcSDEvent {
  int32_t receive = -1;
};

}  // namespace Hardware

struct dsproc_bss_event {
  float score = 0;
};
struct dsproc_tone_event {
  uint32_t frequency = 0;
  uint32_t presence = 0;
};
struct dsproc_flags_event {
  uint32_t values = 0;
  uint32_t mask = 0;
};

namespace Hardware {

// The events a processing record carries, by its type.
DSProcVADEvent VadEventOf(const Dsp::DSProcRecord& record);
DSProcSDEvent SdEventOf(const Dsp::DSProcRecord& record);
dsproc_bss_event BssEventOf(const Dsp::DSProcRecord& record);
dsproc_tone_event ToneEventOf(const Dsp::DSProcRecord& record);
dsproc_flags_event FlagsEventOf(const Dsp::DSProcRecord& record);

// Each gives the signal to send, or nothing (with the reason on the error
// stream) when the event carries nothing the controller can be told.
std::optional<LGCP::Signal> TonecSignal(uint32_t code, uint32_t timestamp);
LGCP::Signal ToneGenDoneSignal();
LGCP::Signal ToneFilterSignal(const dsproc_tone_event& event);
std::optional<LGCP::Signal> VadSignal(const DSProcVADEvent& event);
std::optional<LGCP::Signal> SdSignal(const DSProcSDEvent& event);
LGCP::Signal BssSignal(const dsproc_bss_event& event);
// A flags event gives up to two signals: vad first, then selcal.
struct FlagsSignals {
  std::optional<LGCP::Signal> vad;
  std::optional<LGCP::Signal> selcal;
};
FlagsSignals FlagsSignalsOf(const dsproc_flags_event& event);

}  // namespace Hardware
