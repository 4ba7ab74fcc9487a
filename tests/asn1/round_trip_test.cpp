// Random values of every kind and constraint form: encode, decode, compare,
// encode again, in both PER variants. A failure names the seed and prints
// the value. The same encodings, whole and damaged, decode alike through the
// written decodes and through the descriptor walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "tests/asn1/Kinds.h"
#include "tests/asn1/KindsUser.h"
#include "tests/asn1/LgcpSubset.h"
#include "tests/asn1/MonSubset.h"
#include "tests/asn1/decode_both_ways.h"
#include "tests/asn1/random_value.h"

namespace round_trip_test {

using Bytes = std::vector<std::uint8_t>;

std::string hex(const Bytes& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (auto x : b) (s += d[x >> 4]) += d[x & 15], s += ' ';
  return s;
}

std::uint32_t baseSeed() {
  // KELVAD_ASN1_SEED replays a reported failure.
  const char* env = std::getenv("KELVAD_ASN1_SEED");
  return env ? std::uint32_t(std::strtoul(env, nullptr, 0)) : 20240501u;
}

// The encoding, some of its prefixes, and a few copies with octets changed:
// both decoders accept or refuse each alike, and accept the same value.
template <class T>
void expectSameDecodes(int rule, const Bytes& bytes, std::uint32_t seed) {
  std::vector<Bytes> inputs{bytes};
  const std::size_t cuts = bytes.size() < 8 ? bytes.size() : 8;
  for (std::size_t k = 0; k < cuts; ++k) {
    const std::size_t n = (seed + k * bytes.size()) / cuts % bytes.size();
    inputs.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
  }
  for (std::size_t k = 0; k < 4 && !bytes.empty(); ++k) {
    Bytes damaged = bytes;
    damaged[(seed + 7 * k) % damaged.size()] ^= std::uint8_t(1u << ((seed + k) % 8));
    inputs.push_back(damaged);
    damaged[(seed * 3 + k) % damaged.size()] = std::uint8_t(0xFF);
    inputs.push_back(damaged);
  }
  for (const Bytes& in : inputs) {
    T value;
    const asn1_test::BothWays r = asn1_test::decodeBothWays(rule, in.data(), in.size(), value);
    ASSERT_TRUE(r.agree) << "input " << hex(in) << "\nwritten decodes " << (r.written ? "accept" : "refuse")
                         << ", walk " << (r.walked ? "accepts" : "refuses");
  }
}

template <class T>
void roundTrips(int rule, int count) {
  const ASN1::CoderEnv env(rule);
  const std::uint32_t first = baseSeed();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t seed = first + std::uint32_t(i);
    T value;
    asn1_test::RandomValue filler(seed);
    ASSERT_TRUE(value.accept(filler)) << "seed " << seed;
    SCOPED_TRACE("seed " + std::to_string(seed) + " rule " + std::to_string(rule) + "\n" +
                 value.asValueNotation());
    Bytes bytes;
    ASSERT_TRUE(env.encode(value, std::back_inserter(bytes)));
    T decoded;
    ASSERT_TRUE(env.decode(bytes.begin(), bytes.end(), decoded)) << hex(bytes);
    ASSERT_EQ(0, value.compare(decoded)) << hex(bytes) << "\ndecoded:\n" << decoded.asValueNotation();
    Bytes again;
    ASSERT_TRUE(env.encode(decoded, std::back_inserter(again)));
    ASSERT_EQ(hex(bytes), hex(again));
    expectSameDecodes<T>(rule, bytes, seed);
  }
}

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, NumbersAndEnumerations) { roundTrips<Kinds::Numbers>(GetParam(), 3000); }
TEST_P(RoundTrip, StringKinds) { roundTrips<Kinds::Strings>(GetParam(), 2000); }
TEST_P(RoundTrip, Structures) { roundTrips<Kinds::Structures>(GetParam(), 2000); }
TEST_P(RoundTrip, WideOptionalMap) { roundTrips<Kinds::Wide>(GetParam(), 1000); }
TEST_P(RoundTrip, EverythingTogether) { roundTrips<Kinds::Everything>(GetParam(), 500); }
TEST_P(RoundTrip, ImportedTypes) { roundTrips<KindsUser::Holder>(GetParam(), 500); }
TEST_P(RoundTrip, ControlMessages) { roundTrips<LgcpSubset::Message>(GetParam(), 2000); }
TEST_P(RoundTrip, ManagementMessages) { roundTrips<MonSubset::Message>(GetParam(), 1000); }

INSTANTIATE_TEST_SUITE_P(PerVariants, RoundTrip, ::testing::Values(2, 3),
                         [](const auto& info) { return info.param == 2 ? "Aligned" : "Unaligned"; });

}  // namespace round_trip_test
