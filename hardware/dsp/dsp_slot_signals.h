#pragma once
// The slots' translators of detector and processing events: each sends the
// signal the event gives (if any) with the slot's number.

#include "hardware/dsp/dsp_events.h"
#include "hardware/dsp/tonec_receiver.h"
#include "slots/slot.h"

namespace Hardware {

void processTonecEvent(Slot& slot, const TonecReceiver::Params& params);
// A dialled DTMF string has ended.
void processToneGenEvent(Slot& slot);
void processVADEvent(Slot& slot, const DSProcVADEvent& event);
void processSDEvent(Slot& slot, const DSProcSDEvent& event);
void processBSSEvent(Slot& slot, const dsproc_bss_event* event);
void processToneFltEvent(Slot& slot, const dsproc_tone_event* event);
void processFlagsEvent(Slot& slot, const dsproc_flags_event* event);

}  // namespace Hardware
