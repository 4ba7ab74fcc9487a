// The declarative key reader: conversions and its fixed diagnostics.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "core/config/ini_file.h"
#include "core/config/ini_reader.h"

namespace ini_reader_test {

// Parses text and returns its first subsection of section "s".
class ReaderTest : public ::testing::Test {
 protected:
  // Each call streams into the fixture's file, replacing its tree, and returns a reference into it
  // that stays valid until file is read again.
  IniFile::SubSection& Sub(const std::string& text) {
    std::istringstream in(text);
    in >> file;
    return file["s"][0];
  }
  IniFile::File file;
  // Messages from every reader in one test collect here, so the checks on errors.str() see all of
  // them in order.
  std::ostringstream errors;
};

enum class Level { off = 0, low = 1, high = 2 };
const IniFile::Symbol<Level> kLevels[] = {{"low", Level::low}, {"high", Level::high}, {nullptr, Level::off}};

// Matching is exact and case-sensitive: only the five true and five false forms count, so "True",
// "2", an empty value or extra words are rejected.
TEST_F(ReaderTest, BoolAcceptsExactlyTheTenWords) {
  struct Case {
    const char* text;
    bool valid;
    bool value;
  } cases[] = {{"true", true, true},     {"yes", true, true},      {"enabled", true, true},
               {"enable", true, true},   {"1", true, true},        {"false", true, false},
               {"no", true, false},      {"disabled", true, false}, {"disable", true, false},
               {"0", true, false},       {"True", false, false},   {"YES", false, false},
               {"2", false, false},      {"maybe", false, false},  {"", false, false},
               {"yes please", false, false}};
  for (const Case& c : cases) {
    IniFile::File f;
    std::istringstream in(std::string("[s]\nflag=") + c.text + "\n");
    in >> f;
    bool target = !c.value;  // a rejected value must leave the target alone
    bool before = target;
    IniFile::Reader reader("r: ", errors);
    // add returns a reference to a flag that parse sets when the key is present and its value
    // converts.
    bool& found = reader.optional.add(&target, "flag");
    // An invalid optional key is reported but does not make parse fail.
    EXPECT_TRUE(reader.parse(f["s"][0]));
    EXPECT_EQ(found, c.valid) << c.text;
    EXPECT_EQ(target, c.valid ? c.value : before) << c.text;
  }
}

// Values go through strtol with base 0, so 0x1F is 31 and 010 is octal 8. The whole value must be
// consumed, so 12abc, 0x and 12 followed by a tab fail. The result must also fit int32_t, so
// 2147483648 fails while 2147483647 passes.
TEST_F(ReaderTest, IntegersUseStrtolBaseZeroAndMustFit) {
  struct Case {
    const char* text;
    bool valid;
    long long value;
  } cases[] = {{"10", true, 10},          {"0x1F", true, 31},   {"010", true, 8},     {"-5", true, -5},
               {"+7", true, 7},           {"", false, 0},       {"12abc", false, 0},  {"0x", false, 0},
               {"1.5", false, 0},         {"12\t", false, 0},    {"2147483647", true, 2147483647},
               {"2147483648", false, 0},  {"-2147483649", false, 0},
               {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    IniFile::File f;
    std::istringstream in(std::string("[s]\nn=") + c.text + "\n");
    in >> f;
    // 42 marks a target left untouched in the rejected cases.
    int32_t target = 42;
    IniFile::Reader reader("r: ", errors);
    bool& found = reader.optional.add(&target, "n");
    reader.parse(f["s"][0]);
    EXPECT_EQ(found, c.valid) << c.text;
    EXPECT_EQ(target, c.valid ? c.value : 42) << c.text;
  }
}

// The allowed range follows the target type: 256 exceeds uint8_t, -1 is refused for unsigned
// instead of wrapping, and 0xFFFFFFFF fits uint32_t even though it is above the int32_t limit.
TEST_F(ReaderTest, NarrowAndUnsignedTargetsRejectWhatDoesNotFit) {
  IniFile::SubSection& sub = Sub("[s]\nbyte=256\nsmall=255\nneg=-1\nbig=0xFFFFFFFF\n");
  uint8_t byte = 1, small = 1;
  unsigned neg = 1;
  uint32_t big = 1;
  IniFile::Reader reader("r: ", errors);
  bool& byteFound = reader.optional.add(&byte, "byte");
  reader.optional.add(&small, "small");
  bool& negFound = reader.optional.add(&neg, "neg");
  reader.optional.add(&big, "big");
  reader.parse(sub);
  EXPECT_FALSE(byteFound);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(small, 255);
  EXPECT_FALSE(negFound);
  EXPECT_EQ(big, 0xFFFFFFFFu);
}

// A value is tried first as a symbol of the table and then as a number. So high maps by name, 1
// gives Level::low, and medium, which is neither, is rejected and leaves c at high.
TEST_F(ReaderTest, SymbolsComeFirstThenNumbers) {
  IniFile::SubSection& sub = Sub("[s]\na=high\nb=1\nc=medium\n");
  Level a = Level::off, b = Level::off, c = Level::high;
  IniFile::Reader reader("r: ", errors);
  reader.optional.add(&a, "a", kLevels);
  reader.optional.add(&b, "b", kLevels);
  bool& cFound = reader.optional.add(&c, "c", kLevels);
  reader.parse(sub);
  EXPECT_EQ(a, Level::high);
  EXPECT_EQ(b, Level::low);
  EXPECT_FALSE(cFound);
  EXPECT_EQ(c, Level::high);
}

// A string takes the value left after the comment and trailing blanks are removed, so name is "a
// b". An empty value is valid and counts as found, and no message is written.
TEST_F(ReaderTest, StringsTakeTheWholeValue) {
  IniFile::SubSection& sub = Sub("[s]\nname = a b  #c\nempty=\n");
  std::string name, empty = "x";
  IniFile::Reader reader("r: ", errors);
  reader.required.add(&name, "name");
  bool& emptyFound = reader.required.add(&empty, "empty");
  EXPECT_TRUE(reader.parse(sub));
  EXPECT_EQ(name, "a b");
  EXPECT_TRUE(emptyFound);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(errors.str(), "");
}

// A component's own value type, converted by its own function.
struct Even {
  int value = 0;
};
// It is declared beside Even in this namespace, where a call with an Even argument finds it by
// argument-dependent lookup; returning false makes the reader reject the value.
bool ParseConfigValue(const std::string& text, Even& out) {
  if (text != "2" && text != "4") return false;
  // Only "2" and "4" reach this line, so the first character minus '0' is the number.
  out.value = text[0] - '0';
  return true;
}

TEST_F(ReaderTest, ComponentTypesConvertThroughTheirOwnFunction) {
  IniFile::SubSection& sub = Sub("[s]\ngood = 4\nbad = 3\n");
  Even good, bad{8};
  IniFile::Reader reader("r: ", errors);
  bool& goodFound = reader.optional.add(&good, "good");
  bool& badFound = reader.optional.add(&bad, "bad");
  EXPECT_TRUE(reader.parse(sub));
  EXPECT_TRUE(goodFound);
  EXPECT_EQ(good.value, 4);
  EXPECT_FALSE(badFound);
  EXPECT_EQ(bad.value, 8) << "a rejected value leaves the target alone";
  EXPECT_EQ(errors.str(), "r: optional key \"bad\" has invalid value=\"3\", line 3. Key will be ignored.\n");
}

struct MessageCase {
  const char* what;
  const char* text;  // the subsection; its header is on line 1
  bool required;
  bool parsed;
  const char* messages;
};

class ReaderMessages : public ReaderTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ReaderMessages, AreWordForWord) {
  const MessageCase& c = GetParam();
  IniFile::SubSection& sub = Sub(c.text);
  int target = 5;
  IniFile::Reader reader("traces: ", errors);
  // The same key k is registered as required or as optional according to the case, so one table
  // compares the wording of both kinds.
  bool& found = (c.required ? reader.required : reader.optional).add(&target, "k");
  EXPECT_EQ(reader.parse(sub), c.parsed);
  EXPECT_EQ(errors.str(), c.messages);
  // Only cases that print something reject the key, so only they check that found stays false and
  // target keeps 5.
  if (*c.messages) {
    EXPECT_FALSE(found);
    EXPECT_EQ(target, 5) << "a rejected key leaves its target alone";
  }
}

// Absence reports the subsection's header line, and an invalid value reports the key's own line.
// Two occurrences give a three-line message, while three or more give one line listing all of
// them. Optional messages add how the keys are ignored, and only required problems make parse
// return false.
const MessageCase kMessages[] = {
    {"required absent", "[s]\nother=1\n", true, false, "traces: required key \"k\" not present, line 1\n"},
    {"optional absent", "[s]\nother=1\n", false, true, ""},
    {"required invalid", "[s]\n\nk=x1\n", true, false, "traces: required key \"k\" has invalid value=\"x1\", line 3\n"},
    {"optional invalid", "[s]\n\nk=x1\n", false, true,
     "traces: optional key \"k\" has invalid value=\"x1\", line 3. Key will be ignored.\n"},
    {"required duplicated", "[s]\nk=1\n\nk=2\n", true, false,
     "traces: required key \"k\" is duplicated!\n"
     "traces:  first occurence at 2 line.\n"
     "traces:  second occurence at 4 line.\n"},
    {"optional duplicated", "[s]\nk=1\n\nk=2\n", false, true,
     "traces: optional key \"k\" is duplicated!\n"
     "traces:  first occurence at 2 line.\n"
     "traces:  second occurence at 4 line. Both keys will be ignored.\n"},
    {"required three times", "[s]\nk=1\nk=2\n\nk=3\n", true, false,
     "traces: required key \"k\" specified more than once: 2 3 5 lines\n"},
    {"optional four times", "[s]\nk=1\nk=2\nk=3\nk=4\n", false, true,
     "traces: optional key \"k\" specified more than once: 2 3 4 5 lines. All keys will be ignored.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReaderMessages, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Required keys are checked in the order they were added, and the first problem ends parse. Here a
// is already written and b is missing, so neither c nor the optional key also named c is looked
// at.
TEST_F(ReaderTest, FirstRequiredProblemStopsTheParse) {
  IniFile::SubSection& sub = Sub("[s]\na=1\nc=bad\n");
  int a = 0, b = 0, c = 0, d = 0;
  IniFile::Reader reader("r: ", errors);
  bool& aFound = reader.required.add(&a, "a");
  reader.required.add(&b, "b");
  reader.required.add(&c, "c");
  bool& dFound = reader.optional.add(&d, "c");
  EXPECT_FALSE(reader.parse(sub));
  EXPECT_TRUE(aFound);
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(dFound);
  EXPECT_EQ(errors.str(), "r: required key \"b\" not present, line 1\n") << "c is not checked after b failed";
}

// Optional problems are reported and skipped: both copies of a are ignored so a stays 0, b keeps
// 0, c is set, and the unregistered key unknown prints nothing.
TEST_F(ReaderTest, OptionalProblemsDoNotStopTheParse) {
  IniFile::SubSection& sub = Sub("[s]\na=x\na=y\nb=bad\nc=3\nunknown=1\n");
  int a = 0, b = 0, c = 0;
  IniFile::Reader reader("r: ", errors);
  reader.optional.add(&a, "a");
  reader.optional.add(&b, "b");
  bool& cFound = reader.optional.add(&c, "c");
  EXPECT_TRUE(reader.parse(sub));
  EXPECT_TRUE(cFound);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(errors.str(),
            "r: optional key \"a\" is duplicated!\n"
            "r:  first occurence at 2 line.\n"
            "r:  second occurence at 3 line. Both keys will be ignored.\n"
            "r: optional key \"b\" has invalid value=\"bad\", line 4. Key will be ignored.\n");
}

// Each parse clears the found flags first; k keeps the 1 written by the first parse because the
// second subsection lacks it.
TEST_F(ReaderTest, FoundFlagsAreClearedByEachParse) {
  IniFile::File f;
  std::istringstream in("[s]\nk=1\n[s]\nother=2\n");
  in >> f;
  int k = 0;
  IniFile::Reader reader("r: ", errors);
  bool& found = reader.optional.add(&k, "k");
  reader.parse(f["s"][0]);
  EXPECT_TRUE(found);
  reader.parse(f["s"][1]);
  EXPECT_FALSE(found);
  EXPECT_EQ(k, 1);
}

// A CheckEmpty placeholder has line -1, and that value appears as is in the absence message.
TEST_F(ReaderTest, PlaceholderSubsectionReportsLineMinusOne) {
  IniFile::Section& section = file["absent"];
  section.CheckEmpty();
  int k = 0;
  IniFile::Reader reader("r: ", errors);
  reader.required.add(&k, "k");
  EXPECT_FALSE(reader.parse(section[0]));
  EXPECT_EQ(errors.str(), "r: required key \"k\" not present, line -1\n");
}

}  // namespace ini_reader_test
