/*
 * Converts between 16-bit linear samples and G.711 A-law and µ-law bytes. Each direction finds the
 * magnitude's segment in a table of segment ends and packs or unpacks segment and mantissa bits. A
 * sign-dependent mask then sets the sign bit and inverts the bits the law requires.
 */
#include "platform/sim/media/g711.h"

namespace platform::sim::g711 {

namespace {

// Upper ends of the eight segments, on 13-bit (A-law) and 14-bit biased
// (µ-law) magnitudes.
constexpr int kAlawSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

// Returns the first segment whose end is at least the magnitude, or 8 when it is above all of
// them.
int segment(const int (&ends)[8], int magnitude) {
  for (int s = 0; s < 8; ++s)
    if (magnitude <= ends[s]) return s;
  return 8;
}

}  // namespace

uint8_t alaw_from_linear(int16_t sample) {
  // Example: 1000 >> 3 = 125, which lies in segment 2, so the code is 0x20 | 15 = 0x2F, and 0x2F ^
  // 0xD5 gives 0xFA.
  int magnitude = sample >> 3;
  int mask = 0xD5;  // sign bit set for positive samples, even bits inverted
  if (magnitude < 0) {
    mask = 0x55;
    // Negative magnitudes are mirrored one below zero, so -1 maps to 0 and not to 1.
    magnitude = -magnitude - 1;
  }
  const int seg = segment(kAlawSegmentEnd, magnitude);
  if (seg >= 8) return uint8_t(0x7F ^ mask);
  int code = seg << 4;
  code |= seg < 2 ? (magnitude >> 1) & 0x0F : (magnitude >> seg) & 0x0F;
  return uint8_t(code ^ mask);
}

int16_t linear_from_alaw(uint8_t code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int seg = (code & 0x70) >> 4;
  // Example: 0xFA ^ 0x55 = 0xAF; mantissa 15 gives t = 240, segment 2 gives (240 + 0x108) << 1 =
  // 1008, and the sign bit makes it +1008.
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return int16_t((code & 0x80) ? t : -t);
}

uint8_t ulaw_from_linear(int16_t sample) {
  int magnitude = sample >> 2;
  int mask = 0xFF;
  if (magnitude < 0) {
    magnitude = -magnitude;
    mask = 0x7F;
  }
  if (magnitude > kUlawClip) magnitude = kUlawClip;
  // Example: 1000 >> 2 = 250, plus 33 gives 283 in segment 3, so (283 >> 4) & 15 = 1 gives 0x31,
  // and 0x31 ^ 0xFF = 0xCE.
  magnitude += kUlawBias >> 2;
  const int seg = segment(kUlawSegmentEnd, magnitude);
  if (seg >= 8) return uint8_t(0x7F ^ mask);
  return uint8_t(((seg << 4) | ((magnitude >> (seg + 1)) & 0x0F)) ^ mask);
}

int16_t linear_from_ulaw(uint8_t code) {
  code = uint8_t(~code);
  int t = ((code & 0x0F) << 3) + kUlawBias;
  t <<= (code & 0x70) >> 4;
  // Example: ~0xCE = 0x31, t = (8 + 132) << 3 = 1120, and with the sign bit clear the result is
  // 1120 - 132 = 988.
  return int16_t((code & 0x80) ? kUlawBias - t : t - kUlawBias);
}

}  // namespace platform::sim::g711
