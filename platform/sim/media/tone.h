#pragma once
// Test tones for the simulated board's lines: a sine generator at a level in
// dBm0, and an estimate of the tone in a stretch of received audio.

#include <cstdint>
#include <optional>
#include <span>

namespace platform::sim {

inline constexpr int kSampleRate = 8000;

// Peak of a 16-bit sine at the given level: a full-scale sine is +3.14 dBm0.
double tone_peak(double dbm0);
// Level in dBm0 of audio with this RMS on the same scale.
double level_dbm0(double rms);

class ToneGenerator {
 public:
  ToneGenerator(double hz, double dbm0);
  // The next sample; the phase runs on from call to call.
  int16_t next();

 private:
  double step_;  // radians per sample
  double peak_;
  double phase_ = 0;
};

struct ToneEstimate {
  double hz = 0;
  double dbm0 = 0;
};

// The frequency of the dominant tone, from the timing of the upward zero
// crossings (interpolated between samples) of the audio with its mean taken
// away, and its level. Nothing when the audio is quieter than -50 dBm0 or
// holds fewer than three periods.
std::optional<ToneEstimate> estimate_tone(std::span<const int16_t> samples);

}  // namespace platform::sim
