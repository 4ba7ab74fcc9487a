// Whatever bytes the tone and processing drivers hand back, the events read
// from them give signals that can be sent: they encode, and decode to the
// values reported.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "asn1/per/coder_env.h"
#include "hardware/dsp/dsp_events.h"
#include "hardware/dsp/dsp_records.h"

namespace {

// An absent signal means nothing is sent, so there is nothing to check. Otherwise the signal must
// encode in aligned PER, decode back as a signal, and print the same value notation; any failure
// aborts, which the fuzzer reports.
void RoundTrip(const std::optional<LGCP::Signal>& signal) {
  if (!signal) return;
  LGCP::Message message;
  message.get_pdu().set_signal(*signal);
  std::vector<uint8_t> bytes;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) std::abort();
  LGCP::Message back;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes.data(), bytes.data() + bytes.size(), back)) std::abort();
  if (!back.get_pdu().is_signal() || back.get_pdu().get_signal().asValueNotation() != signal->asValueNotation())
    std::abort();
}

template <size_t N>
Driver::Record<N> Take(const uint8_t* data) {
  Driver::Record<N> record{};
  for (size_t i = 0; i < N; ++i) record[i] = data[i];
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The tone record is read from the start of the input and the processing record from its end, so
  // short inputs share bytes between the two and longer ones give each its own.
  if (size >= Dsp::TonecRecord::kSize) {
    const Dsp::TonecRecord tone = Dsp::UnpackTonecRecord(Take<Dsp::TonecRecord::kSize>(data));
    RoundTrip(Hardware::TonecSignal(tone.code, tone.timestamp));
  }
  if (size >= Dsp::DSProcRecord::kSize) {
    const Dsp::DSProcRecord r = Dsp::UnpackDSProcRecord(Take<Dsp::DSProcRecord::kSize>(data + size - Dsp::DSProcRecord::kSize));
    const Hardware::DSProcVADEvent vad = Hardware::VadEventOf(r);
    // A receive value below -1 is only accepted when bit 0 of the first word is set; otherwise the
    // run aborts.
    if (vad.receive < -1 && !(r.word[0] & 1)) std::abort();
    RoundTrip(Hardware::VadSignal(vad));
    RoundTrip(Hardware::SdSignal(Hardware::SdEventOf(r)));
    RoundTrip(Hardware::BssSignal(Hardware::BssEventOf(r)));
    RoundTrip(Hardware::ToneFilterSignal(Hardware::ToneEventOf(r)));
    // One flags event can give both a VAD and a selcal signal, and each is round-tripped on its
    // own.
    const Hardware::FlagsSignals flags = Hardware::FlagsSignalsOf(Hardware::FlagsEventOf(r));
    RoundTrip(flags.vad);
    RoundTrip(flags.selcal);
  }
  return 0;
}
