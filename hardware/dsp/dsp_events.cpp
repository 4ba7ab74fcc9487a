/*
 * Turns the raw words of processing and tone-detector records into typed events, and those events
 * into the LGCP signals sent to the controller. The *EventOf functions only pick words out of a
 * DSProcRecord by position. The *Signal functions decide what the controller is told; when an
 * event carries nothing usable they log and return nothing. Codes and flag bits are tested in the
 * order written, so the first match wins.
 */
#include "hardware/dsp/dsp_events.h"

#include <bit>
#include <cstdio>
#include <iostream>

namespace Hardware {

namespace {

// Tone codes: kCed and kCng are single codes, other codes up to kDtmfLast are DTMF, and then come
// two ranges, one for IVA and one for ring-off.
constexpr uint32_t kCed = 17;
constexpr uint32_t kCng = 18;
constexpr uint32_t kDtmfLast = 127;
constexpr uint32_t kIvaFirst = 256;
constexpr uint32_t kIvaLast = 5375;
constexpr uint32_t kRingoffFirst = 5376;
constexpr uint32_t kRingoffLast = 5631;
// The top three bits of a flags event. The bit in mask says whether that item is reported, and the
// same bit in values gives its state.
constexpr uint32_t kVadRxBit = 1u << 29;
constexpr uint32_t kVadTxBit = 1u << 30;
constexpr uint32_t kSelcalBit = 1u << 31;

}  // namespace

DSProcVADEvent VadEventOf(const Dsp::DSProcRecord& r) {
  DSProcVADEvent e;
  // Bit 0 of word 0 says word 1 holds the receive state, and bit 1 says word 2 holds the transmit
  // state. A clear bit leaves that field at -1.
  if (r.word[0] & 1) e.receive = int32_t(r.word[1]);
  if (r.word[0] & 2) e.transmit = int32_t(r.word[2]);
  return e;
}

DSProcSDEvent SdEventOf(const Dsp::DSProcRecord& r) { return DSProcSDEvent{int32_t(r.word[0])}; }

dsproc_bss_event BssEventOf(const Dsp::DSProcRecord& r) { return dsproc_bss_event{std::bit_cast<float>(r.word[0])}; }

dsproc_tone_event ToneEventOf(const Dsp::DSProcRecord& r) { return dsproc_tone_event{r.word[0], r.word[1]}; }

dsproc_flags_event FlagsEventOf(const Dsp::DSProcRecord& r) { return dsproc_flags_event{r.word[0], r.word[1]}; }

std::optional<LGCP::Signal> TonecSignal(uint32_t code, uint32_t timestamp) {
  LGCP::Signal signal;
  LGCP::TonecEvent& tonec = signal.get_tonec();
  tonec.get_timestamp() = int(timestamp);
  LGCP::TonecCode& event = tonec.get_event();
  // CED and CNG are tested before the DTMF range, which also contains their codes.
  if (code == kCed) {
    event.get_ced();
  } else if (code == kCng) {
    event.get_cng();
  } else if (code <= kDtmfLast) {
    event.get_dtmf() = int(code);
  } else if (code >= kIvaFirst && code <= kIvaLast) {
    // Only whole multiples of 256 are kept: code 512 gives IVA code 2, and so does 700.
    event.get_iva().get_code() = int(code / 256);
  } else if (code >= kRingoffFirst && code <= kRingoffLast) {
    event.get_iva().get_ringoff();
  } else {
    // Codes 128..255 and codes above 5631 end up here.
    std::cerr << "bad DTMF code, ignored." << std::endl;
    return std::nullopt;
  }
  return signal;
}

LGCP::Signal ToneGenDoneSignal() {
  LGCP::Signal signal;
  signal.get_tonec().get_timestamp() = 0;
  signal.get_tonec().get_event().get_dtmfDone();
  return signal;
}

LGCP::Signal ToneFilterSignal(const dsproc_tone_event& e) {
  LGCP::Signal signal;
  signal.get_tonec().get_timestamp() = 0;
  LGCP::TonePresence& presence = signal.get_tonec().get_event().get_tone_presence();
  presence.get_freq() = int(e.frequency);
  presence.get_presence() = e.presence != 0;
  return signal;
}

std::optional<LGCP::Signal> VadSignal(const DSProcVADEvent& e) {
  // With both directions unreported there is nothing to send. With one reported, the signal
  // carries only that direction.
  if (e.receive < 0 && e.transmit < 0) {
    std::cerr << "bad VAD event, ignored." << std::endl;
    return std::nullopt;
  }
  LGCP::Signal signal;
  LGCP::VADEvent& vad = signal.get_vad();
  if (e.receive >= 0) vad.set_vad_rx(e.receive != 0);
  if (e.transmit >= 0) vad.set_vad_tx(e.transmit != 0);
  return signal;
}

std::optional<LGCP::Signal> SdSignal(const DSProcSDEvent& e) {
  if (e.receive < 0) {
    std::cerr << "bad SD event, ignored." << std::endl;
    return std::nullopt;
  }
  LGCP::Signal signal;
  signal.get_sd().set_sd_rx(e.receive != 0);
  return signal;
}

LGCP::Signal BssSignal(const dsproc_bss_event& e) {
  // Wide enough for any float: a huge score must not be cut to a wrong number.
  char text[64];
  // Six decimals and a minimum width of 4: a score of 0.5 becomes "0.500000".
  std::snprintf(text, sizeof text, "%4.6f", double(e.score));
  LGCP::Signal signal;
  signal.get_bss().get_score() = text;
  return signal;
}

FlagsSignals FlagsSignalsOf(const dsproc_flags_event& e) {
  FlagsSignals out;
  // A single VAD signal is built when either VAD bit is in mask. A direction whose bit is absent
  // from mask is left unset in it.
  if (e.mask & (kVadRxBit | kVadTxBit)) {
    LGCP::Signal signal;
    LGCP::VADEvent& vad = signal.get_vad();
    if (e.mask & kVadRxBit) vad.set_vad_rx((e.values & kVadRxBit) != 0);
    if (e.mask & kVadTxBit) vad.set_vad_tx((e.values & kVadTxBit) != 0);
    out.vad = signal;
  }
  if (e.mask & kSelcalBit) {
    LGCP::Signal signal;
    signal.get_selcal().get_in_progress() = (e.values & kSelcalBit) != 0;
    out.selcal = signal;
  }
  return out;
}

}  // namespace Hardware
