/*
 * Passes the receivers' event callbacks on to a slot: each function builds the signal with the
 * dsp_events translators and hands it to the slot's SendSignal. Events that give no signal, and
 * null event pointers, send nothing. A flags event can send two signals, VAD before selcal.
 */
#include "hardware/dsp/dsp_slot_signals.h"

namespace Hardware {

namespace {
// An empty optional is dropped here without any further log.
void Send(Slot& slot, const std::optional<LGCP::Signal>& signal) {
  if (signal) slot.SendSignal(*signal);
}
}  // namespace

void processTonecEvent(Slot& slot, const TonecReceiver::Params& p) { Send(slot, TonecSignal(p.code, p.timestamp)); }
void processToneGenEvent(Slot& slot) { slot.SendSignal(ToneGenDoneSignal()); }
void processVADEvent(Slot& slot, const DSProcVADEvent& e) { Send(slot, VadSignal(e)); }
void processSDEvent(Slot& slot, const DSProcSDEvent& e) { Send(slot, SdSignal(e)); }
void processBSSEvent(Slot& slot, const dsproc_bss_event* e) {
  if (e) slot.SendSignal(BssSignal(*e));
}
void processToneFltEvent(Slot& slot, const dsproc_tone_event* e) {
  if (e) slot.SendSignal(ToneFilterSignal(*e));
}
void processFlagsEvent(Slot& slot, const dsproc_flags_event* e) {
  if (!e) return;
  const FlagsSignals signals = FlagsSignalsOf(*e);
  Send(slot, signals.vad);
  Send(slot, signals.selcal);
}

}  // namespace Hardware
