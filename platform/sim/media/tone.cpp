/*
 * Implements the dBm0 scale, the sine generator and the tone estimate. A level and a 16-bit peak
 * are tied by one rule: a full-scale sine is +3.14 dBm0. The generator advances a phase kept in
 * [0, 2 pi) and evaluates it with the local series. The estimator first removes the mean. It then
 * rejects quiet audio through level_dbm0 and takes the frequency from the spacing of interpolated
 * upward zero crossings.
 */
#include "platform/sim/media/tone.h"

#include <cmath>
#include <numbers>

namespace platform::sim {

namespace {
constexpr double kFullScaleDbm0 = 3.14;
constexpr double kQuietDbm0 = -50;

// sin of a phase in [0, 2 pi). Computed here because the C library's sin
// uses an instruction that the emulator running the board's cross-built
// tests rejects. The series to x^11 on [-pi/2, pi/2] is within 6e-8.
double sine(double x) {
  constexpr double pi = std::numbers::pi;
  // The first step brings [0, 2 pi) into (-pi, pi]. The reflections then use sin(pi - x) = sin x
  // to land in [-pi/2, pi/2], the only range where the series is close.
  if (x > pi) x -= 2 * pi;
  if (x > pi / 2) x = pi - x;
  else if (x < -pi / 2) x = -pi - x;
  const double x2 = x * x;
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
}
}  // namespace

// For example, 0 dBm0 gives 32767 * 10^(-0.157), about 22825, and +3.14 dBm0 gives 32767.
double tone_peak(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - kFullScaleDbm0) / 20.0); }

double level_dbm0(double rms) {
  if (rms <= 0) return -200;
  // rms * sqrt 2 is the peak of a sine with that RMS, so for a sine this inverts tone_peak. The
  // -200 returned for silence stays below every threshold used here.
  return 20.0 * std::log10(rms * std::numbers::sqrt2 / 32767.0) + kFullScaleDbm0;
}

ToneGenerator::ToneGenerator(double hz, double dbm0)
    : step_(2 * std::numbers::pi * hz / kSampleRate), peak_(tone_peak(dbm0)) {}

int16_t ToneGenerator::next() {
  // The sample comes from the phase before the step, so the first sample is 0. The clamp matters
  // for levels above +3.14 dBm0, whose peak passes 32767.
  const double v = std::lround(peak_ * sine(phase_));
  phase_ = std::fmod(phase_ + step_, 2 * std::numbers::pi);
  return int16_t(std::fmax(-32768.0, std::fmin(32767.0, v)));
}

std::optional<ToneEstimate> estimate_tone(std::span<const int16_t> samples) {
  if (samples.size() < 2) return std::nullopt;
  double mean = 0;
  for (int16_t s : samples) mean += s;
  mean /= double(samples.size());
  double power = 0;
  for (int16_t s : samples) power += (s - mean) * (s - mean);
  const double rms = std::sqrt(power / double(samples.size()));
  if (level_dbm0(rms) < kQuietDbm0) return std::nullopt;

  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const double a = samples[i - 1] - mean, b = samples[i] - mean;
    if (a < 0 && b >= 0) {
      // Linear interpolation of the crossing point: a = -1, b = 3 gives i - 1 + 0.25.
      const double at = double(i - 1) + a / (a - b);
      if (crossings == 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // crossings - 1 whole periods lie between the first and last crossings. For example, 4 crossings
  // with the first at 0 and the last at 30 samples give 3 * 8000 / 30 = 800 Hz.
  if (crossings < 4 || last <= first) return std::nullopt;
  return ToneEstimate{double(crossings - 1) * kSampleRate / (last - first), level_dbm0(rms)};
}

}  // namespace platform::sim
