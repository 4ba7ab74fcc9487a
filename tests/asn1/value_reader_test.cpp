// Value notation read back: whatever the printer writes reads to the same
// value, hand-typed notation reads too, and bad text is refused with the
// line, the column and what was expected there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "tests/asn1/Kinds.h"
#include "tests/asn1/KindsUser.h"
#include "tests/asn1/LgcpSubset.h"
#include "tests/asn1/MonSubset.h"
#include "tests/asn1/random_value.h"

namespace value_reader_test {

using ASN1::AVNError;

std::uint32_t baseSeed() {
  // KELVAD_ASN1_SEED replays a reported failure.
  const char* env = std::getenv("KELVAD_ASN1_SEED");
  // strtoul with base 0 takes the seed in decimal, 0x hexadecimal or leading-zero octal; without
  // the variable, the fixed seed makes every run the same.
  return env ? std::uint32_t(std::strtoul(env, nullptr, 0)) : 20241214u;
}

// Print, read into a fresh value and into the previous round's value (which
// the reader must overwrite entirely), compare, print again.
template <class T>
void readsBack(int count) {
  const std::uint32_t first = baseSeed();
  // reused lives across the rounds, so each read into it must replace everything the previous
  // value left behind.
  T reused;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t seed = first + std::uint32_t(i);
    T value;
    asn1_test::RandomValue filler(seed);
    // The filler walks the type's descriptors and picks values its constraints allow; a false
    // return stops the test and names the seed.
    ASSERT_TRUE(value.accept(filler)) << "seed " << seed;
    const std::string text = value.asValueNotation();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    // A null pointer stands for a fresh value; the second pass reads into reused.
    for (T* target : {static_cast<T*>(nullptr), &reused}) {
      T fresh;
      T& back = target ? *target : fresh;
      AVNError error;
      ASSERT_TRUE(ASN1::readValueNotation(text, back, &error)) << error.message();
      ASSERT_EQ(0, value.compare(back)) << "read back as\n" << back.asValueNotation();
      // Printing the value read must give the original text character for character, not merely an
      // equal value.
      ASSERT_EQ(text, back.asValueNotation());
    }
    // The filler keeps to fixed ranges, sizes and alphabets: the checks for
    // typed text must let all of it through.
    T checked;
    AVNError error;
    // WithinConstraints adds the range, size and alphabet checks, and a value the filler made must
    // pass them and read equal.
    ASSERT_TRUE(ASN1::readValueNotation(text, checked, &error, ASN1::AVNCheck::WithinConstraints)) << error.message();
    ASSERT_EQ(0, value.compare(checked));
  }
}

TEST(ValueReader, RandomValuesOfEveryKindReadBack) {
  // Every type starts from the same base seed, so a seed reported for any of them replays through
  // KELVAD_ASN1_SEED.
  readsBack<Kinds::Numbers>(1500);
  readsBack<Kinds::Strings>(1500);
  readsBack<Kinds::Structures>(1500);
  readsBack<Kinds::Wide>(500);
  readsBack<Kinds::Everything>(500);
  readsBack<KindsUser::Holder>(500);
  readsBack<LgcpSubset::Message>(1500);
  readsBack<MonSubset::Message>(1000);
  readsBack<LgcpSubset::EntryList>(200);
}

TEST(ValueReader, HandTypedNotationReads) {
  LgcpSubset::Message expected;
  expected.set_seq(-4);
  expected.set_slot(1023);
  // The expected value chooses command : create : trunk, and each text below must read to exactly
  // this value.
  expected.get_pdu().get_command().get_create().get_trunk().set_trunk(2);
  expected.get_pdu().get_command().get_create().get_trunk().set_timeslot(31);
  // One line, components out of order, blanks and tabs anywhere.
  const char* texts[] = {
      "{ slot 1023, seq -4, pdu command : create : trunk : { timeslot 31, trunk 2 } }",
      "{seq -4,slot 1023,pdu command:create:trunk:{trunk 2,timeslot 31}}",
      "\n\t{\tseq\n-4 ,\r\n slot 1023 , pdu command :create: trunk : {trunk 2, timeslot 31}\n}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    LgcpSubset::Message m;
    AVNError error;
    // Each text must read without error; on a failure, the message says where the reader stopped
    // and what it expected.
    ASSERT_TRUE(ASN1::readValueNotation(text, m, &error)) << error.message();
    EXPECT_EQ(0, expected.compare(m)) << m.asValueNotation();
  }
  // Upper-case hexadecimal digits, blanks between octets or none.
  ASN1::OCTET_STRING octets;
  ASSERT_TRUE(ASN1::readValueNotation("'0AfF 10'H", octets));
  // Hex digits read in either case, and blanks between octets are skipped: 0A, fF and 10 give
  // 0x0A, 0xFF and 0x10.
  EXPECT_EQ((std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}), static_cast<const std::vector<std::uint8_t>&>(octets));
  // Enumerations by any of their names or by number.
  Kinds::Alias alias;
  ASSERT_TRUE(ASN1::readValueNotation("count", alias));
  // The alias count reads to 3, the same value whose printed name is max.
  EXPECT_EQ(3, alias.asInt());
  Kinds::Level level;
  ASSERT_TRUE(ASN1::readValueNotation("extreme", level));
  EXPECT_EQ(20, level.asInt());
  // A bare number reads into the enumeration: -7, which has no name, is kept as is.
  ASSERT_TRUE(ASN1::readValueNotation("-7", level));
  EXPECT_EQ(-7, level.asInt());
}

TEST(ValueReader, QuotationMarksInsideStringsAreDoubledAndReadBack) {
  LgcpSubset::Message m;
  m.get_pdu().get_signal().set_number("say \"hi\",\n  pdu \"");
  const std::string text = m.asValueNotation();
  // Each inner quotation mark is doubled, and the newline and "pdu" stay inside the string, where
  // the reader must not mistake them for the next component.
  EXPECT_EQ("{\n  pdu signal : number : \"say \"\"hi\"\",\n  pdu \"\"\"\n}", text);
  LgcpSubset::Message back;
  AVNError error;
  ASSERT_TRUE(ASN1::readValueNotation(text, back, &error)) << error.message();
  // Reading undoubles the marks and keeps the newline.
  EXPECT_EQ("say \"hi\",\n  pdu \"", std::string(back.get_pdu().get_signal().get_number()));
}

TEST(ValueReader, OpenValuesReadAsThePrinterWroteThem) {
  // Contents never decoded print raw and read back raw, typed or not.
  Kinds::Structures value;
  asn1_test::RandomValue filler(7);
  ASSERT_TRUE(value.accept(filler));
  // The open component is given the raw octets 0x80 0x05 through grab, with no decoded value.
  auto* raw = new ASN1::OCTET_STRING(std::vector<std::uint8_t>{0x80, 0x05});
  value.set_typedOpen(Kinds::Structures_typedOpen());
  value.get_typedOpen().grab(raw);
  const std::string text = value.asValueNotation();
  // Undecoded contents print as an octet string.
  ASSERT_NE(text.find("typedOpen '80 05'H"), std::string::npos) << text;
  Kinds::Structures back;
  AVNError error;
  ASSERT_TRUE(ASN1::readValueNotation(text, back, &error)) << error.message();
  // Read back, the component has no decoded data, only the raw octets, and the whole value
  // compares equal to the original.
  EXPECT_FALSE(back.get_typedOpen().has_data());
  EXPECT_EQ(0, value.compare(back));
}

TEST(ValueReader, BmpStringsReadInBothPrintedForms) {
  ASN1::BMPString value;
  ASSERT_TRUE(ASN1::readValueNotation("{{ 0, 0, 1, 2}, { 0, 0, 0, 65}}", value));
  // Each quadruple is group, plane, row and cell: {0,0,1,2} is 0x102 and {0,0,0,65} is 'A'.
  EXPECT_EQ((std::wstring{wchar_t(0x102), L'A'}), static_cast<const std::wstring&>(value));
  ASSERT_TRUE(ASN1::readValueNotation("\"A\"\"b\"", value));
  // The quoted form doubles a quotation mark inside it: "A""b" reads as A"b.
  EXPECT_EQ(std::wstring(L"A\"b"), static_cast<const std::wstring&>(value));
  ASSERT_TRUE(ASN1::readValueNotation("{}", value));
  // {} reads as an empty string and empties the value that held A"b.
  EXPECT_TRUE(value.empty());
}

TEST(ValueReader, CoderEnvRuleZeroReadsTheWholeText) {
  const ASN1::CoderEnv env(ASN1::CoderEnv::avn);
  LgcpSubset::Message m;
  m.set_seq(5);
  m.get_pdu().get_response().get_success();
  std::vector<std::uint8_t> text;
  // Rule 0 writes the value-notation text as octets.
  ASSERT_TRUE(env.encode(m, std::back_inserter(text)));
  LgcpSubset::Message back;
  ASSERT_TRUE(env.decode(text.begin(), text.end(), back));
  EXPECT_EQ(0, m.compare(back));
  text.push_back('x');
  // One octet after the value makes the rule-0 decode fail: the text must end with the value.
  EXPECT_FALSE(env.decode(text.begin(), text.end(), back));
}

// One refusal case: the descriptor to make a value from, the text, the exact message expected, and
// the checking mode, which is AsPrinted unless a case asks for WithinConstraints.
struct ErrorCase {
  const ASN1::AbstractInfo* type;
  const char* text;
  const char* message;
  ASN1::AVNCheck check = ASN1::AVNCheck::AsPrinted;
};

TEST(ValueReader, BadTextNamesLineColumnAndWhatWasExpected) {
  // Most cases read a whole Message; the others give the descriptor of the type their text is
  // meant for.
  const ASN1::AbstractInfo* message = &LgcpSubset::Message::theInfo;
  const ASN1::AVNCheck within = ASN1::AVNCheck::WithinConstraints;
  const ErrorCase cases[] = {
      {message, "", "line 1, column 1: expected '{' opening a sequence, found end of text"},
      {message, "{\n  seq 5,\n  slot 3,\n  pdu respons : success : NULL\n}",
       "line 4, column 7: expected an alternative: command, response, signal, found \"respons\""},
      {message, "{ seq 5 slot 3 }", "line 1, column 9: expected ',' or '}', found \"slot\""},
      {message, "{ seq 5 }", "line 1, column 9: expected the mandatory component pdu before '}', found \"}\""},
      {message, "{ sequence 1 }", "line 1, column 3: expected a component: seq, slot, pdu, found \"sequence\""},
      {message, "{ seq 1, seq 2 }", "line 1, column 10: expected a component not given yet (seq was), found \"seq\""},
      {message, "{ slot -1 }", "line 1, column 8: expected a number in 0..4294967295, found \"-1\""},
      {message, "{ seq 2147483648 }",
       "line 1, column 7: expected a number in -2147483648..2147483647, found \"2147483648\""},
      {message, "{ pdu command ping : NULL }", "line 1, column 15: expected ':' after the alternative's name, found \"ping\""},
      {message, "{ pdu command : userData : '0a f'H }",
       "line 1, column 33: expected a second hexadecimal digit of the last octet, found \"'\""},
      {message, "{ pdu command : userData : '0g'H }", "line 1, column 30: expected a hexadecimal digit, found \"g\""},
      {message, "{ pdu command : userData : '0a }",
       "line 1, column 28: expected the closing ''H of the octet string that starts here, found \"'\""},
      {message, "{ pdu command : userData : '0a'B }", "line 1, column 32: expected 'H' after the octet string, found \"B\""},
      {message, "{ pdu command : trunkCfg : { trunk 1, mode boss } }",
       "line 1, column 44: expected a number or one of slave, master, found \"boss\""},
      {message, "{ pdu command : ping : NULL } trailing",
       "line 1, column 31: expected the end of the text after the value, found \"trailing\""},
      {message, "{ pdu signal : number : \"abc }",
       "line 1, column 25: expected the closing '\"' of the string that starts here, found \"\"\""},
      {message, "{\n  seq 5,\n  pdu command : testBpc : {\n    bus 0,\n    seed x",
       "line 5, column 10: expected a number in -2147483648..2147483647, found \"x\""},
      {message, "{ pdu command : ping : NULL,\x01 }", "line 1, column 29: expected a component: seq, slot, pdu, found the character 0x01"},
      {&ASN1::BOOLEAN::theInfo, "true", "line 1, column 1: expected TRUE or FALSE, found \"true\""},
      {&ASN1::Null::theInfo, " NUL", "line 1, column 2: expected NULL, found \"NUL\""},
      {&ASN1::OBJECT_IDENTIFIER::theInfo, "{ 1 x }",
       "line 1, column 5: expected an arc (a number in 0..4294967295) or '}', found \"x\""},
      {&ASN1::BIT_STRING::theInfo, "'0102'B", "line 1, column 5: expected '0' or '1', found \"2\""},
      {&ASN1::BMPString::theInfo, "{{ 0, 1, 0, 65}}",
       "line 1, column 7: expected 0 (group and plane of a Basic Multilingual Plane character), found \"1\""},
      {&ASN1::GeneralizedTime::theInfo, "\"20240102\"",
       "line 1, column 1: expected a time \"YYYYMMDDhhmmss[.fff][Z|+hhmm|-hhmm]\", found \"\"\""},
      {&ASN1::GeneralizedTime::theInfo, "\"20240102030405.Z\"",
       "line 1, column 1: expected a time \"YYYYMMDDhhmmss[.fff][Z|+hhmm|-hhmm]\", found \"\"\""},
      {&Kinds::Priority::theInfo, "soon", "line 1, column 1: expected a number or one of urgent, normal, lazy, found \"soon\""},
      {&Kinds::EmptyExt::theInfo, "{ x 1 }", "line 1, column 3: expected '}' (no components), found \"x\""},
      // What the printer may write but the encoder refuses, refused early
      // when the text was typed.
      {message, "{ slot 1024, pdu command : ping : NULL }",
       "line 1, column 8: expected a number in 0..1023, found \"1024\"", within},
      {&Kinds::Code::theInfo, "-129", "line 1, column 1: expected a number in -128..127, found \"-129\"", within},
      {&Kinds::Label::theInfo, "\"\"", "line 1, column 1: expected a size in 1..64 (this one has 0), found \"\"\"",
       within},
      {&ASN1::PrintableString::theInfo, "\"a_b\"",
       "line 1, column 1: expected characters of the string type's alphabet (not character code 95), found \"\"\"",
       within},
      {&Kinds::Color::theInfo, "7", "line 1, column 1: expected a number or one of red, green, blue, found \"7\"",
       within},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // create makes a default value of the case's type from its descriptor, so one loop covers
    // every type.
    std::unique_ptr<ASN1::AbstractData> value(c.type->create(c.type));
    AVNError error;
    EXPECT_FALSE(ASN1::readValueNotation(c.text, *value, &error, c.check));
    // The whole message is compared: the position, what was expected and what was found.
    EXPECT_EQ(c.message, error.message());
    if (c.check == within) {
      // As the printer could have written it, the text reads.
      std::unique_ptr<ASN1::AbstractData> printed(c.type->create(c.type));
      EXPECT_TRUE(ASN1::readValueNotation(c.text, *printed, &error)) << error.message();
    }
  }
}

}  // namespace value_reader_test
