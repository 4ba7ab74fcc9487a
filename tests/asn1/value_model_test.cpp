// Values made from descriptors: defaults, optional bits, ownership,
// comparison, names and the time text.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "asn1/per/coder_env.h"
#include "tests/asn1/Kinds.h"
#include "tests/asn1/LgcpSubset.h"

namespace value_model_test {

using Bytes = std::vector<std::uint8_t>;

// Setting a bit past the size is ignored, reading one past it gives false, and resizing keeps the
// bits that still fit in the new size.
TEST(BitMap, ReadsZeroPastTheEndAndKeepsBitsOnResize) {
  ASN1::BitMap map(3);
  map.set(0);
  map.set(2);
  map.set(3); // past the end: ignored
  EXPECT_TRUE(map.test(0));
  EXPECT_FALSE(map.test(3));
  // Bit 0 is the high bit of the first octet, so bits 0 and 2 give 1010 0000, that is 0xA0.
  EXPECT_EQ(0xA0, map.data()[0]);
  map.resize(200); // beyond the inline storage
  EXPECT_TRUE(map.test(2));
  EXPECT_FALSE(map.test(199));
  // Shrinking to one bit drops bit 2 for good: growing back to three reads it as zero, not as the
  // earlier 1.
  map.resize(1);
  map.resize(3);
  EXPECT_FALSE(map.test(2));
}

TEST(Sequence, MadeFromItsDescriptor) {
  Kinds::Inner inner;
  EXPECT_TRUE(inner.getField(0) != nullptr);
  EXPECT_FALSE(inner.has_label());
  // The absent optional label, component 1, has no object until it is set or included.
  EXPECT_EQ(nullptr, inner.getField(1));
  Bytes out;
  EXPECT_TRUE(ASN1::CoderEnv().encode(inner, std::back_inserter(out)));
  // A mandatory extension addition is there by default.
  Kinds::Structures s;
  // Optional bits of extension additions are numbered from the root's optionalCount on: bit
  // optionalCount + 1 is set from the start, bit optionalCount is not.
  EXPECT_TRUE(s.hasOptionalField(s.info()->optionalCount + 1));
  EXPECT_FALSE(s.hasOptionalField(s.info()->optionalCount));
}

TEST(Sequence, MadeWithAnotherDescriptorFollowsThatDescriptor) {
  // The class makes its own mandatory components only for its own descriptor.
  LgcpSubset::Message m(&LgcpSubset::BpcTestParams::theInfo);
  // The five components are BpcTestParams' fields, each made from that descriptor's field info,
  // not Message's own components.
  ASSERT_EQ(5u, m.fieldCount());
  for (unsigned i = 0; i < 5; ++i) {
    ASSERT_NE(nullptr, m.getField(i)) << i;
    EXPECT_EQ(LgcpSubset::BpcTestParams::fieldInfos[i], m.getField(i)->info()) << i;
  }
  LgcpSubset::BpcTestParams expected;
  expected.set_bus(3);
  expected.set_seed(-9);
  expected.get_mode().set_write(ASN1::Null());
  expected.set_timeslot_start(100);
  expected.set_timeslot_length(1);
  Bytes wire;
  ASSERT_TRUE(ASN1::CoderEnv().encode(expected, std::back_inserter(wire)));
  // The decode follows the descriptor the object holds, so BpcTestParams octets fill this
  // Message-class object, and it compares equal to the value sent.
  ASSERT_TRUE(ASN1::CoderEnv().decode(wire.begin(), wire.end(), m));
  EXPECT_EQ(0, expected.compare(m));
}

TEST(Sequence, UnselectedChoiceAnywhereFailsTheEncodeAndLeavesOutputAlone) {
  LgcpSubset::Message m; // pdu made but not chosen
  Bytes out{1, 2, 3};
  EXPECT_FALSE(ASN1::CoderEnv().encode(m, std::back_inserter(out)));
  m.get_pdu().get_command().get_create(); // nested CreateParams still unchosen
  EXPECT_FALSE(ASN1::CoderEnv(ASN1::CoderEnv::per_Unaligned).encode(m, std::back_inserter(out)));
  // Neither failed encode, aligned or unaligned, appended anything: only the three octets put in
  // first remain.
  EXPECT_EQ((Bytes{1, 2, 3}), out);
}

TEST(Sequence, RemovingAndIncludingAgainKeepsTheValue) {
  Kinds::Inner inner;
  inner.set_label("kept");
  inner.remove_label();
  EXPECT_FALSE(inner.has_label());
  EXPECT_EQ("kept", static_cast<const std::string&>(inner.get_label()));
  Kinds::Inner other;
  other.set_id(0);
  EXPECT_EQ(0, inner.compare(other)); // the removed value takes no part
  // Including the label again brings back the stored "kept" without setting it anew.
  inner.includeOptionalField(0, 1);
  EXPECT_EQ("kept", static_cast<const std::string&>(inner.get_label()));
}

TEST(Sequence, CloneIsDeepAndKeepsTheType) {
  LgcpSubset::Message m;
  m.set_seq(9);
  m.get_pdu().get_command().set_userData(ASN1::OCTET_STRING(2, 0x55));
  std::unique_ptr<ASN1::AbstractData> copy(m.clone());
  ASSERT_NE(nullptr, dynamic_cast<LgcpSubset::Message*>(copy.get()));
  EXPECT_EQ(0, copy->compare(m));
  m.get_pdu().get_command().get_userData()[0] = 0x56;
  // Changing the original's octet from 0x55 to 0x56 leaves the copy at 0x55, so the copy compares
  // lower: the clone shares no octets with the original.
  EXPECT_LT(copy->compare(m), 0);
}

TEST(Choice, DecodingTheSameAlternativeReusesItsObject) {
  // A removed optional component stays in its slot; it is still there after
  // the decode only if the decoder kept the alternative's object.
  LgcpSubset::Message target;
  // The target already holds command : create : map, the same alternatives the sent message
  // chooses, with a receiver of bus 9 that the sent value lacks.
  LgcpSubset::MapParams& kept = target.get_pdu().get_command().get_create().get_map();
  kept.get_receiver().set_bus(9);
  LgcpSubset::Message sent;
  sent.get_pdu().get_command().get_create().get_map().get_transmitter().set_bus(1);
  sent.get_pdu().get_command().get_create().get_map().includeOptionalField(0, 0);
  Bytes wire;
  ASSERT_TRUE(ASN1::CoderEnv().encode(sent, std::back_inserter(wire)));
  ASSERT_TRUE(ASN1::CoderEnv().decode(wire.begin(), wire.end(), target));
  const LgcpSubset::MapParams& after = target.get_pdu().get_command().get_create().get_map();
  // The same address shows the decoder kept the map object instead of replacing it.
  EXPECT_EQ(&kept, &after);
  EXPECT_FALSE(after.has_receiver());
  ASSERT_NE(nullptr, after.getField(1));
  // The absent receiver still holds bus 9, yet the messages compare equal because compare skips
  // absent components.
  EXPECT_EQ(9u, after.get_receiver().get_bus().getValue());
  EXPECT_EQ(0, target.compare(sent));
}

TEST(Choice, CompareLooksOnlyAtSelectionsWhenTheyDiffer) {
  LgcpSubset::Command a, b;
  a.set_connect(1000);
  b.set_ping(ASN1::Null());
  // With different selections the result is this selection's index minus the other's: connect 2
  // and ping 12 give 2 - 12 = -10, whatever the values inside.
  EXPECT_EQ(2 - 12, a.compare(b));
  EXPECT_EQ(12 - 2, b.compare(a));
}

TEST(Choice, CreateSelectionRefusesUnknownAlternatives) {
  LgcpSubset::Response r;
  EXPECT_FALSE(r.createSelection());
  EXPECT_EQ(-2, r.selection());
  // Index 2 is past the alternatives 0 and 1, so select refuses it and makes no alternative, while
  // select(1) succeeds.
  EXPECT_FALSE(r.select(2));
  EXPECT_EQ(nullptr, r.alternative());
  EXPECT_TRUE(r.select(1));
}

TEST(SequenceOf, ResizeAppendsDefaultsAndDropsElements) {
  LgcpSubset::EntryList list;
  list.resize(3);
  list[2].set_id(4);
  EXPECT_EQ(3u, list.size());
  list.resize(1);
  EXPECT_EQ(1u, list.size());
  // Growing again appends default elements, so the element that held id 4 before the shrink now
  // reads 0.
  list.resize(3);
  EXPECT_EQ(0, list[2].get_id());
  list.erase(list.begin());
  EXPECT_EQ(2u, list.size());
}

TEST(Enumerated, NamesWithExplicitValuesGapsAndAliases) {
  Kinds::Level level;
  EXPECT_TRUE(level.setFromName("high"));
  // Names map to their explicit values, not to their positions: high is 10 and beyond is 21.
  EXPECT_EQ(10, level.asInt());
  EXPECT_TRUE(level.setFromName("beyond"));
  EXPECT_EQ(21, level.asInt());
  EXPECT_TRUE(level.getName().empty()); // above the root maximum
  level.setValue(7);
  EXPECT_TRUE(level.getName().empty()); // a gap
  EXPECT_FALSE(level.setFromName("nothing"));
  Kinds::Alias alias;
  EXPECT_TRUE(alias.setFromName("count"));
  EXPECT_EQ(3, alias.asInt());
  // count and max both name 3, and getName gives max for it.
  EXPECT_EQ("max", alias.getName());
  EXPECT_EQ(3, alias.getMaximum());
  EXPECT_FALSE(alias.extendable());
}

TEST(GeneralizedTime, TextWithFractionAndZone) {
  ASN1::GeneralizedTime t;
  ASSERT_TRUE(t.set("20240102030405.250+0130"));
  EXPECT_EQ(250, t.millisec);
  // The zone +0130 is stored as minutes: 1 * 60 + 30 = 90.
  EXPECT_EQ(90, t.mindiff);
  EXPECT_EQ("20240102030405.250+0130", t.get());
  ASSERT_TRUE(t.set("20240102030405.289-0030"));
  EXPECT_EQ(289, t.millisec);
  EXPECT_EQ("20240102030405.289-0030", t.get());
  ASSERT_TRUE(t.set("19991231235959Z"));
  EXPECT_TRUE(t.utc);
  EXPECT_EQ("19991231235959Z", t.get());
  EXPECT_FALSE(t.set("2024"));
  t.set_time_t(0);
  EXPECT_EQ(1970, t.year);
  // After January 2038, where a 32-bit time_t ends: 2040-01-01T01:01:01Z.
  t.set_time_t(std::time_t(2208988800LL + 3661));
  // The 3661 seconds past midnight are one hour, one minute and one second.
  EXPECT_EQ((std::vector<int>{2040, 1, 1, 1, 1, 1}), (std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}));
  EXPECT_GT(int64_t(t.get_time_t()), int64_t(2208988800LL - 86400)) << "local time, within a day of UTC";
}

TEST(ObjectIdentifier, ContentsOctets) {
  const ASN1::OBJECT_IDENTIFIER oid({1, 2, 840, 113549});
  // The first two arcs join as 40 * 1 + 2 = 42 (0x2A); larger arcs take seven bits per octet, with
  // the high bit set on all but the last: 840 = 6 * 128 + 72 gives 0x86 0x48.
  EXPECT_EQ((Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}), oid.contents());
  ASN1::OBJECT_IDENTIFIER back;
  const Bytes c = oid.contents();
  ASSERT_TRUE(back.setContents(c.data(), c.size()));
  EXPECT_EQ(0, back.compare(oid));
  const Bytes unfinished{0x2A, 0x86};
  // 0x86 has its high bit set, so the last arc never ends and setContents refuses it.
  EXPECT_FALSE(back.setContents(unfinished.data(), unfinished.size()));
}

}  // namespace value_model_test
