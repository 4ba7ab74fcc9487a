/*
 * Packs and unpacks the fixed-size byte records exchanged with the tone and processing drivers.
 * Each record starts zero-filled, so any field not written, such as the tail of a configure
 * request, reaches the driver as zeros. Fields go in with Driver::put8/16/32 at fixed byte offsets
 * and come out with get32/get32s, in the byte order the header gives as big-endian. The Pack and
 * Unpack of TonecRecord and of DSProcRecord use the same offsets.
 */
#include "hardware/dsp/dsp_records.h"

namespace Dsp {

// Timeslot at 0, then twist, ratio, noise and silence at 4, 8, 12 and 16, which fills all 20
// bytes.
Driver::Record<20> PackDtmfConfigure(int32_t timeslot, const DtmfThresholds& t) {
  Driver::Record<20> r{};
  // A negative timeslot is stored as its two's-complement bits; the unpackers read it back into an
  // int32_t with get32s.
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put32<4>(r, t.twist);
  Driver::put32<8>(r, t.ratio);
  Driver::put32<12>(r, t.noise);
  Driver::put32<16>(r, t.silence);
  return r;
}

Driver::Record<8> PackTimeslotId(int32_t timeslot, uint32_t id) {
  Driver::Record<8> r{};
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put32<4>(r, id);
  return r;
}

// The four 16-bit values follow the timeslot at 4, 6, 8 and 10, in argument order.
Driver::Record<12> PackDial(int32_t timeslot, uint16_t f1, uint16_t f2, uint16_t a1, uint16_t a2) {
  Driver::Record<12> r{};
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put16<4>(r, f1);
  Driver::put16<6>(r, f2);
  Driver::put16<8>(r, a1);
  Driver::put16<10>(r, a2);
  return r;
}

Driver::Record<12> PackSelcalDial(int32_t timeslot, uint16_t amp, std::string_view signs) {
  Driver::Record<12> r{};
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put16<4>(r, amp);
  // Up to four sign bytes go at 6..9. A shorter string leaves the rest at zero, and bytes 10 and
  // 11 always stay zero.
  for (size_t i = 0; i < 4 && i < signs.size(); ++i) r[6 + i] = uint8_t(signs[i]);
  return r;
}

TonecRecord UnpackTonecRecord(const Driver::Record<TonecRecord::kSize>& r) {
  TonecRecord t;
  t.code = Driver::get32<0>(r);
  t.timeslot = Driver::get32s<4>(r);
  t.timestamp = Driver::get32<8>(r);
  t.id = Driver::get32<12>(r);
  return t;
}

Driver::Record<TonecRecord::kSize> Pack(const TonecRecord& t) {
  Driver::Record<TonecRecord::kSize> r{};
  Driver::put32<0>(r, t.code);
  Driver::put32<4>(r, uint32_t(t.timeslot));
  Driver::put32<8>(r, t.timestamp);
  Driver::put32<12>(r, t.id);
  return r;
}

// Every DSPROC_CONFIGURE record starts with the timeslot and the kind; the packers below add their
// own fields from byte 8 on.
Driver::Record<20> PackConfigureHead(int32_t timeslot, ConfigureKind kind) {
  Driver::Record<20> r{};
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put32<4>(r, uint32_t(kind));
  return r;
}

// 16-bit voice and silence thresholds at 8 and 10 and a signed dB byte at 12; bytes 13..19 stay
// zero.
Driver::Record<20> PackVadV2(int32_t timeslot, uint16_t voice_ms, uint16_t silence_ms, int8_t energy_db) {
  auto r = PackConfigureHead(timeslot, ConfigureKind::vad);
  Driver::put16<8>(r, voice_ms);
  Driver::put16<10>(r, silence_ms);
  // The cast keeps the bits, so -40 dB goes out as the byte 0xD8.
  Driver::put8<12>(r, uint8_t(energy_db));
  return r;
}

// Fixed values, used when the driver does not report the version-2 VAD interface (configureVAD
// makes that choice).
Driver::Record<20> PackVadOther(int32_t timeslot) {
  auto r = PackConfigureHead(timeslot, ConfigureKind::vad);
  Driver::put32<8>(r, 3);
  Driver::put32<12>(r, 127);
  Driver::put32<16>(r, 0);
  return r;
}

Driver::Record<20> PackDelays(int32_t timeslot, uint32_t rx, uint32_t tx, uint32_t selcal) {
  auto r = PackConfigureHead(timeslot, ConfigureKind::delays);
  Driver::put32<8>(r, rx);
  Driver::put32<12>(r, tx);
  Driver::put32<16>(r, selcal);
  return r;
}

Driver::Record<20> PackRxGain(int32_t timeslot, int8_t gain_db) {
  auto r = PackConfigureHead(timeslot, ConfigureKind::rx_gain);
  Driver::put8<8>(r, uint8_t(gain_db));
  return r;
}

Driver::Record<20> PackToneFilter(int32_t timeslot, uint16_t freq, uint8_t enable, uint16_t duration_ms,
                                  int8_t level_db) {
  auto r = PackConfigureHead(timeslot, ConfigureKind::tone_filter);
  Driver::put16<8>(r, freq);
  Driver::put8<10>(r, enable);
  Driver::put16<12>(r, duration_ms);
  Driver::put8<14>(r, uint8_t(level_db));
  return r;
}

// The same layout serves both DSPROC_ENABLE and DSPROC_DISABLE: timeslot, request id and feature
// bits.
Driver::Record<12> PackFeatures(int32_t timeslot, uint32_t id, uint32_t bits) {
  Driver::Record<12> r{};
  Driver::put32<0>(r, uint32_t(timeslot));
  Driver::put32<4>(r, id);
  Driver::put32<8>(r, bits);
  return r;
}

// Timeslot, id and type, then three words at 12, 16 and 20, 24 bytes in all.
DSProcRecord UnpackDSProcRecord(const Driver::Record<DSProcRecord::kSize>& r) {
  DSProcRecord d;
  d.timeslot = Driver::get32s<0>(r);
  d.id = Driver::get32<4>(r);
  d.type = Driver::get32<8>(r);
  d.word[0] = Driver::get32<12>(r);
  d.word[1] = Driver::get32<16>(r);
  d.word[2] = Driver::get32<20>(r);
  return d;
}

Driver::Record<DSProcRecord::kSize> Pack(const DSProcRecord& d) {
  Driver::Record<DSProcRecord::kSize> r{};
  Driver::put32<0>(r, uint32_t(d.timeslot));
  Driver::put32<4>(r, d.id);
  Driver::put32<8>(r, d.type);
  Driver::put32<12>(r, d.word[0]);
  Driver::put32<16>(r, d.word[1]);
  Driver::put32<20>(r, d.word[2]);
  return r;
}

}  // namespace Dsp
