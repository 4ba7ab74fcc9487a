#pragma once
// G.711 companding for the simulated board's audio. The TDM bus carries
// A-law bytes; RTP sessions speak A-law or µ-law as their codec says.

#include <cstdint>

namespace platform::sim::g711 {

// A-law silence: what an idle timeslot carries.
inline constexpr uint8_t kAlawSilence = 0xD5;
inline constexpr uint8_t kUlawSilence = 0xFF;

uint8_t alaw_from_linear(int16_t sample);
int16_t linear_from_alaw(uint8_t code);
uint8_t ulaw_from_linear(int16_t sample);
int16_t linear_from_ulaw(uint8_t code);

inline uint8_t ulaw_from_alaw(uint8_t a) { return ulaw_from_linear(linear_from_alaw(a)); }
inline uint8_t alaw_from_ulaw(uint8_t u) { return alaw_from_linear(linear_from_ulaw(u)); }

}  // namespace platform::sim::g711
