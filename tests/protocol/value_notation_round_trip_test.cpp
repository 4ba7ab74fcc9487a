// Random values of every type of the carried modules, printed as value
// notation, read back to the same value that encodes to the same octets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "protocol/registry.h"
#include "tests/protocol/random_value.h"

namespace protocol_test {
namespace value_notation_round_trip_test {

// Seeds run from 1 to this count, so each type gets this many reproducible random values. Raising
// it lengthens every module's run in proportion.
constexpr unsigned valuesPerType = 60;

// Runs all checks for one registered type. An ASSERT failure returns from this helper only, so the
// test goes on to the module's remaining types.
void readsBack(const protocol::TypeEntry& type) {
  const ASN1::CoderEnv per(ASN1::CoderEnv::per_Aligned);
  for (unsigned seed = 1; seed <= valuesPerType; ++seed) {
    std::unique_ptr<ASN1::AbstractData> value(type.info->create(type.info));
    ASSERT_TRUE(RandomFiller(seed).fill(*value));
    // The printed text goes into the trace below, so a failure shows the exact notation that was
    // read back.
    const std::string text = value->asValueNotation();
    SCOPED_TRACE(std::string(type.module) + "." + std::string(type.name) + " seed " + std::to_string(seed) + "\n" +
                 text);
    std::unique_ptr<ASN1::AbstractData> back(type.info->create(type.info));
    ASN1::AVNError error;
    ASSERT_TRUE(ASN1::readValueNotation(text, *back, &error)) << error.message();
    ASSERT_EQ(0, value->compare(*back)) << "read back as\n" << back->asValueNotation();
    // Checks that printing is stable as well as reversible: the read-back value must print to the
    // same text.
    EXPECT_EQ(text, back->asValueNotation());
    std::vector<std::uint8_t> wire, again;
    if (!per.encode(*value, std::back_inserter(wire))) continue; // a value the codec refuses either way
    ASSERT_TRUE(per.encode(*back, std::back_inserter(again)));
    EXPECT_EQ(wire, again);
  }
}

class ValueNotationRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(ValueNotationRoundTrip, RandomValuesOfEveryTypeReadBack) {
  unsigned types = 0;
  // Only types whose module matches the parameter are run. The counter makes sure the module
  // actually contributed types.
  for (const auto& type : protocol::allTypes()) {
    if (type.module != GetParam()) continue;
    ++types;
    readsBack(type);
  }
  // Without this, a misspelt module name would match nothing and pass vacuously.
  EXPECT_GT(types, 0u) << "no types registered for " << GetParam();
}

// The name generator uses the module name as the instance suffix, for example
// Carried/ValueNotationRoundTrip.RandomValuesOfEveryTypeReadBack/LGCP.
INSTANTIATE_TEST_SUITE_P(Carried, ValueNotationRoundTrip,
                         ::testing::Values("LGCP", "MON", "TERM", "ORVAGW", "ACP", "BASE", "HSP"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace value_notation_round_trip_test
}  // namespace protocol_test
