// Aligned PER encode and decode, measured separately, of (a) the success
// response, (b) a create command, (c) a list of 100 entries, (d) the
// resources report of a full board, (e) an ED-137 radio request. Decoding
// makes a fresh value each time, as the control server does. Beside them
// the value notation of the same messages: printed (as a log line does) and
// read back into a fresh value.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "tests/asn1/LgcpSubset.h"
#include "tests/asn1/example_values.h"
#include "tests/protocol/example_messages.h"

namespace {

using namespace LgcpSubset;
using Bytes = std::vector<std::uint8_t>;

// Builds 100 entries with ids 100000 through 103663 in steps of 37 and weights 0 through 59400 in
// steps of 600. The labels cycle through ten values, and a note is set on 34 entries, those with i
// = 0, 3, ..., 99.
EntryList largeValue() {
  EntryList list;
  for (int i = 0; i < 100; ++i) {
    Entry e;
    e.set_name("entry-" + std::to_string(i));
    e.set_id(100000 + i * 37);
    e.set_weight(unsigned(i * 600));
    e.set_label("label " + std::to_string(i % 10));
    if (i % 3 == 0) e.set_note("every third one has a note");
    list.push_back(e);
  }
  return list;
}

template <class T>
void encodeBench(benchmark::State& state, const T& value) {
  // One environment is built outside the timed loop, so only encoding is measured.
  const ASN1::CoderEnv env;
  Bytes out;
  // Reserving up front and clearing keeps the capacity, so vector growth does not enter the
  // timing.
  out.reserve(4096);
  for (auto _ : state) {
    out.clear();
    if (!env.encode(value, std::back_inserter(out))) state.SkipWithError("encode failed");
    // DoNotOptimize keeps the compiler from discarding the encoded bytes.
    benchmark::DoNotOptimize(out.data());
  }
  // The size reported is that of the last encoding, which is the same on every pass.
  state.counters["bytes"] = double(out.size());
  // kIsRate divides the iteration count by the elapsed time, giving messages per second.
  state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// One fresh value decoded and destroyed, out of line so that
// bench/asn1/instructions_per_decode.sh can count it alone.
template <class T>
[[gnu::noinline]] bool decodeOnce(const ASN1::CoderEnv& env, const Bytes& wire) {
  // Constructing and destroying the value is part of each measured decode.
  T decoded;
  const bool ok = env.decode(wire.begin(), wire.end(), decoded);
  benchmark::DoNotOptimize(&decoded);
  return ok;
}

template <class T>
void decodeBench(benchmark::State& state, const T& value) {
  const ASN1::CoderEnv env;
  Bytes wire;
  // The wire form is encoded once, before the timed loop.
  env.encode(value, std::back_inserter(wire));
  for (auto _ : state)
    if (!decodeOnce<T>(env, wire)) state.SkipWithError("decode failed");
  state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class T>
void roundTripBench(benchmark::State& state, const T& value) {
  const ASN1::CoderEnv env;
  Bytes out;
  out.reserve(4096);
  for (auto _ : state) {
    out.clear();
    // Each pass encodes into the reused buffer and decodes into a new value, so both halves are
    // timed together.
    env.encode(value, std::back_inserter(out));
    T decoded;
    if (!env.decode(out.begin(), out.end(), decoded)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&decoded);
  }
  state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class T>
void printBench(benchmark::State& state, const T& value) {
  std::size_t length = 0;
  for (auto _ : state) {
    // A new string is built on every pass, so its allocation is included.
    const std::string text = value.asValueNotation();
    length = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["chars"] = double(length);
  state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class T>
void readBench(benchmark::State& state, const T& value) {
  // The text is printed once outside the loop, so only reading is measured.
  const std::string text = value.asValueNotation();
  for (auto _ : state) {
    // Reading into a fresh value each pass measures construction along with parsing.
    T read;
    if (!ASN1::readValueNotation(text, read)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(&read);
  }
  state.counters["chars"] = double(text.size());
  state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Each example value is built before the timed loop of its helper runs.
void BM_EncodeSuccessResponse(benchmark::State& s) { encodeBench(s, examples::SuccessResponse()); }
void BM_DecodeSuccessResponse(benchmark::State& s) { decodeBench(s, examples::SuccessResponse()); }
void BM_RoundTripSuccessResponse(benchmark::State& s) { roundTripBench(s, examples::SuccessResponse()); }
void BM_EncodeCreateCommand(benchmark::State& s) { encodeBench(s, examples::CreateTrunkCommand()); }
void BM_DecodeCreateCommand(benchmark::State& s) { decodeBench(s, examples::CreateTrunkCommand()); }
void BM_RoundTripCreateCommand(benchmark::State& s) { roundTripBench(s, examples::CreateTrunkCommand()); }
// The list is made again for each benchmark that uses it, outside the timing.
void BM_EncodeLargeList(benchmark::State& s) { encodeBench(s, largeValue()); }
void BM_DecodeLargeList(benchmark::State& s) { decodeBench(s, largeValue()); }
void BM_RoundTripLargeList(benchmark::State& s) { roundTripBench(s, largeValue()); }
void BM_EncodeQuerySignal(benchmark::State& s) { encodeBench(s, protocol_examples::ResourcesSignal()); }
void BM_DecodeQuerySignal(benchmark::State& s) { decodeBench(s, protocol_examples::ResourcesSignal()); }
void BM_RoundTripQuerySignal(benchmark::State& s) { roundTripBench(s, protocol_examples::ResourcesSignal()); }
void BM_EncodeRtpExtSignal(benchmark::State& s) { encodeBench(s, protocol_examples::RadioRequestSignal()); }
void BM_DecodeRtpExtSignal(benchmark::State& s) { decodeBench(s, protocol_examples::RadioRequestSignal()); }
void BM_RoundTripRtpExtSignal(benchmark::State& s) { roundTripBench(s, protocol_examples::RadioRequestSignal()); }

// The text benchmarks use the same five values as the PER benchmarks above, so their times can be
// compared.
void BM_PrintTextSuccessResponse(benchmark::State& s) { printBench(s, examples::SuccessResponse()); }
void BM_ReadTextSuccessResponse(benchmark::State& s) { readBench(s, examples::SuccessResponse()); }
void BM_PrintTextCreateCommand(benchmark::State& s) { printBench(s, examples::CreateTrunkCommand()); }
void BM_ReadTextCreateCommand(benchmark::State& s) { readBench(s, examples::CreateTrunkCommand()); }
void BM_PrintTextLargeList(benchmark::State& s) { printBench(s, largeValue()); }
void BM_ReadTextLargeList(benchmark::State& s) { readBench(s, largeValue()); }
void BM_PrintTextQuerySignal(benchmark::State& s) { printBench(s, protocol_examples::ResourcesSignal()); }
void BM_ReadTextQuerySignal(benchmark::State& s) { readBench(s, protocol_examples::ResourcesSignal()); }
void BM_PrintTextRtpExtSignal(benchmark::State& s) { printBench(s, protocol_examples::RadioRequestSignal()); }
void BM_ReadTextRtpExtSignal(benchmark::State& s) { readBench(s, protocol_examples::RadioRequestSignal()); }

// Registration makes each function a named benchmark run by the main below.
BENCHMARK(BM_EncodeSuccessResponse);
BENCHMARK(BM_DecodeSuccessResponse);
BENCHMARK(BM_RoundTripSuccessResponse);
BENCHMARK(BM_EncodeCreateCommand);
BENCHMARK(BM_DecodeCreateCommand);
BENCHMARK(BM_RoundTripCreateCommand);
BENCHMARK(BM_EncodeLargeList);
BENCHMARK(BM_DecodeLargeList);
BENCHMARK(BM_RoundTripLargeList);
BENCHMARK(BM_EncodeQuerySignal);
BENCHMARK(BM_DecodeQuerySignal);
BENCHMARK(BM_RoundTripQuerySignal);
BENCHMARK(BM_EncodeRtpExtSignal);
BENCHMARK(BM_DecodeRtpExtSignal);
BENCHMARK(BM_RoundTripRtpExtSignal);
BENCHMARK(BM_PrintTextSuccessResponse);
BENCHMARK(BM_ReadTextSuccessResponse);
BENCHMARK(BM_PrintTextCreateCommand);
BENCHMARK(BM_ReadTextCreateCommand);
BENCHMARK(BM_PrintTextLargeList);
BENCHMARK(BM_ReadTextLargeList);
BENCHMARK(BM_PrintTextQuerySignal);
BENCHMARK(BM_ReadTextQuerySignal);
BENCHMARK(BM_PrintTextRtpExtSignal);
BENCHMARK(BM_ReadTextRtpExtSignal);

} // namespace

// This supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
