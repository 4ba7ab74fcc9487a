// The wire examples of the control and management protocols, byte for
// byte, encoded and decoded back.
#include <gtest/gtest.h>

#include <vector>

#include "asn1/per/coder_env.h"
#include "tests/asn1/Kinds.h"
#include "tests/asn1/LgcpSubset.h"
#include "tests/asn1/example_values.h"
#include "tests/asn1/MonSubset.h"

namespace per_examples_test {

using Bytes = std::vector<std::uint8_t>;
using namespace LgcpSubset;

// Encodes with the given rule, aligned by default. A failed encode marks the test failed without
// stopping it.
Bytes encode(const ASN1::AbstractData& v, int rule = ASN1::CoderEnv::per_Aligned) {
  Bytes out;
  EXPECT_TRUE(ASN1::CoderEnv(rule).encode(v, std::back_inserter(out)));
  return out;
}

// A failed decode is recorded by EXPECT_TRUE, and the value is returned as decode left it.
template <class T>
T decodeAs(const Bytes& bytes, int rule = ASN1::CoderEnv::per_Aligned) {
  T value;
  EXPECT_TRUE(ASN1::decode(bytes.begin(), bytes.end(), ASN1::CoderEnv(rule), value, true));
  return value;
}

// 0x01 0x05 is seq as length 1 and value 5, and 0x00 0x03 is slot 3 in two aligned octets. The top
// two bits of 0xC0 are set here and clear in the ping example, which has neither field.
TEST(PerExamples, SuccessResponseIsSixOctets) {
  const Message m = examples::SuccessResponse();
  const Bytes wire{0xC0, 0x01, 0x05, 0x00, 0x03, 0x40};
  EXPECT_EQ(wire, encode(m));
  const auto back = decodeAs<Message>(wire);
  EXPECT_EQ(m, back);
  EXPECT_EQ(5, back.get_seq());
  EXPECT_EQ(3u, back.get_slot().getValue());
  EXPECT_TRUE(back.get_pdu().is_response() && back.get_pdu().get_response().is_success());
}

// With seq and slot both absent, the message is only its choice bits, two octets.
TEST(PerExamples, PingWithoutSeqAndSlot) {
  Message m;
  m.get_pdu().get_command().set_ping(ASN1::Null());
  const Bytes wire{0x06, 0x00};
  EXPECT_EQ(wire, encode(m));
  const auto back = decodeAs<Message>(wire);
  EXPECT_FALSE(back.has_seq());
  EXPECT_FALSE(back.has_slot());
  EXPECT_TRUE(back.get_pdu().get_command().is_ping());
}

// The same seq and slot layout as the success response, with the command's choices and the trunk
// parameters after slot.
TEST(PerExamples, CreateTrunkCommand) {
  const Message m = examples::CreateTrunkCommand();
  const Bytes wire{0xC0, 0x01, 0x07, 0x00, 0x0A, 0x08, 0x38, 0x00, 0x28};
  EXPECT_EQ(wire, encode(m));
  const auto back = decodeAs<Message>(wire);
  EXPECT_EQ(m, back);
  EXPECT_EQ(5u, back.get_pdu().get_command().get_create().get_trunk().get_timeslot().getValue());
}

TEST(PerExamples, ManagementPingIsOneOctet) {
  MonSubset::Message m;
  m.get_pdu().get_command().set_ping(ASN1::Null());
  EXPECT_EQ(Bytes{0x18}, encode(m));
  EXPECT_TRUE(decodeAs<MonSubset::Message>(Bytes{0x18}).get_pdu().get_command().is_ping());
}

// An unconstrained integer is a length octet, then the shortest two's-complement octets. 128 needs
// 0x00 0x80 to keep the sign bit clear, and -129 needs 0xFF 0x7F.
TEST(PerExamples, UnconstrainedIntegers) {
  const struct {
    int value;
    Bytes wire;
  } cases[] = {
      {-1, {0x01, 0xFF}}, {-129, {0x02, 0xFF, 0x7F}}, {128, {0x02, 0x00, 0x80}}, {0, {0x01, 0x00}},
      {127, {0x01, 0x7F}}, {-128, {0x01, 0x80}}, {2147483647, {0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
      {-2147483647 - 1, {0x04, 0x80, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.wire, encode(ASN1::INTEGER(c.value)));
    EXPECT_EQ(c.value, decodeAs<ASN1::INTEGER>(c.wire).getValue());
  }
}

// This range is too wide for a fixed-size field, so the value is a 2-bit octet count minus one,
// then its octets. 70000 = 0x011170 takes 3 octets after 0x80; 4294967295 takes 4 after 0xC0; 0
// takes one octet after 0x00.
TEST(PerExamples, ConstrainedIntegers) {
  using Wide = ASN1::Constrained_INTEGER<ASN1::Fixed, 0, 4294967295u>;
  using Signed = ASN1::Constrained_INTEGER<ASN1::Fixed, -128, 127u>;
  EXPECT_EQ((Bytes{0x00, 0x00}), encode(Wide(0u)));
  EXPECT_EQ((Bytes{0x80, 0x01, 0x11, 0x70}), encode(Wide(70000u)));
  EXPECT_EQ((Bytes{0xC0, 0xFF, 0xFF, 0xFF, 0xFF}), encode(Wide(4294967295u)));
  EXPECT_EQ(70000u, decodeAs<Wide>(Bytes{0x80, 0x01, 0x11, 0x70}).getValue());
  EXPECT_EQ(4294967295u, decodeAs<Wide>(Bytes{0xC0, 0xFF, 0xFF, 0xFF, 0xFF}).getValue());
  Signed minusOne;
  minusOne.setValue(-1);
  // -1 is encoded as its offset from the lower bound -128, which is 127, in one octet, 0x7F.
  EXPECT_EQ(Bytes{0x7F}, encode(minusOne));
  EXPECT_EQ(-1, decodeAs<Signed>(Bytes{0x7F}).INTEGER::getValue());
}

// A bounded IA5String is a length field padded to an octet, then its characters as aligned octets;
// "ab" gives 0x04, 0x61, 0x62.
TEST(PerExamples, BoundedIa5StringIsLengthThenAlignedOctets) {
  const Kinds::Label two("ab");
  EXPECT_EQ((Bytes{0x04, 0x61, 0x62}), encode(two));
  EXPECT_EQ("ab", static_cast<const std::string&>(decodeAs<Kinds::Label>(Bytes{0x04, 0x61, 0x62})));
  Bytes out{0xAA};
  // The empty label is refused, and out keeps only its earlier 0xAA, so a failed encode writes
  // nothing to the iterator.
  EXPECT_FALSE(ASN1::CoderEnv().encode(Kinds::Label(""), std::back_inserter(out)));
  EXPECT_EQ(Bytes{0xAA}, out);
}

// An older Inner that decodes a NewInner skips the unknown addition's open type and keeps id.
TEST(PerExamples, UnknownExtensionAdditionAtTheVeryEnd) {
  Kinds::NewInner newer;
  newer.set_id(5);
  newer.set_more(7);
  const Bytes wire = encode(newer);
  // Extension bit, optional bit 0, id in two aligned octets; map size 2 - 1
  // and the map 1 0; the one open type last.
  EXPECT_EQ((Bytes{0x80, 0x00, 0x05, 0x03, 0x00, 0x02, 0x01, 0x07}), wire);
  Kinds::Inner older;
  ASSERT_TRUE(ASN1::CoderEnv().decode(wire.begin(), wire.end(), older));
  EXPECT_EQ(5u, older.get_id().getValue());
  // Sent on, the older type claims no additions it cannot encode.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x05}), encode(older));
}

// After set_most and remove_most the extension map keeps two entries but none is set. The value
// must still encode like one that never had extensions, with the extension bit clear.
TEST(PerExamples, ClearedExtensionBitsEncodeAsNoExtension) {
  Kinds::NewInner v;
  v.set_id(5);
  const Bytes plain = encode(v);
  v.set_most("x");
  v.remove_most();
  EXPECT_EQ(2u, v.extensionMap().size());
  EXPECT_EQ(plain, encode(v));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x05}), plain);
}

// The extension alternative travels as an open type behind the extension bit, and OldPick, which
// lacks it, refuses the input.
TEST(PerExamples, ExtensionAlternativeIsAnOpenType) {
  Kinds::Pick pick;
  pick.set_later(true);
  const Bytes wire = encode(pick);
  EXPECT_EQ((Bytes{0x80, 0x01, 0x80}), wire);
  EXPECT_TRUE(decodeAs<Kinds::Pick>(wire).get_later());
  Kinds::OldPick older;
  EXPECT_FALSE(ASN1::CoderEnv().decode(wire.begin(), wire.end(), older));
}

// The input stops after slot's first octet, so slot is incomplete.
TEST(PerExamples, TruncatedConstrainedIntegerFails) {
  const Bytes cut{0xC0, 0x01, 0x05, 0x00};
  Message m;
  EXPECT_FALSE(ASN1::CoderEnv().decode(cut.begin(), cut.end(), m));
}

// Every prefix from empty up to one octet short must be refused, so a shortened frame never yields
// a value.
TEST(PerExamples, EveryProperPrefixFailsToDecode) {
  for (const Message& m : {examples::SuccessResponse(), examples::CreateTrunkCommand()}) {
    const Bytes wire = encode(m);
    for (std::size_t n = 0; n < wire.size(); ++n) {
      Message partial;
      EXPECT_FALSE(ASN1::CoderEnv().decode(wire.begin(), wire.begin() + std::ptrdiff_t(n), partial)) << n;
    }
  }
}

// Decoding stops after the value and does not require the input to end there, so the two extra
// octets are left unread.
TEST(PerExamples, TrailingBytesAreIgnored) {
  const Bytes wire{0xC0, 0x01, 0x05, 0x00, 0x03, 0x40, 0xDE, 0xAD};
  EXPECT_EQ(examples::SuccessResponse(), decodeAs<Message>(wire));
}

TEST(PerExamples, UnalignedVariantLeavesOutAlignmentOfBoundedFields) {
  // seq still has its aligned general length; slot takes 10 bits, the
  // response index 2 bits and the success index 1 bit, without padding.
  const Message m = examples::SuccessResponse();
  // Compared with the aligned form, 0x00 0x03 0x40 becomes 0x00 0xD0: slot's 10 bits 0000000011,
  // then 01, then 0, then padding.
  EXPECT_EQ((Bytes{0xC0, 0x01, 0x05, 0x00, 0xD0}), encode(m, ASN1::CoderEnv::per_Unaligned));
  EXPECT_EQ(m, decodeAs<Message>(Bytes{0xC0, 0x01, 0x05, 0x00, 0xD0}, ASN1::CoderEnv::per_Unaligned));
}

}  // namespace per_examples_test
