// Addresses and address/prefix entries as written in the configuration file.

#include <gtest/gtest.h>

#include <string>

#include "core/config/inet4_prefix.h"

namespace inet4_prefix_test {

// One text and its expected canonical form, shared by the single-prefix and list tables; a nullptr
// parsed value means Parse must return an empty optional.
struct PrefixCase {
  const char* text;
  const char* parsed;  // Text() of the result, nullptr when rejected
};

TEST(Inet4Prefix, ParsesStrictAddressesAndPrefixes) {
  const PrefixCase cases[] = {
      {"10.0.0.1", "10.0.0.1/32"},
      {"0.0.0.0", "0.0.0.0/32"},
      {"255.255.255.255", "255.255.255.255/32"},
      {"192.168.1.0/24", "192.168.1.0/24"},
      {"192.168.1.77/24", "192.168.1.0/24"},  // host bits dropped
      {"10.1.2.3/8", "10.0.0.0/8"},
      {"172.16.0.0/12", "172.16.0.0/12"},
      {"1.2.3.4/0", "0.0.0.0/0"},
      {"1.2.3.4/32", "1.2.3.4/32"},
      {"1.2.3.4/31", "1.2.3.4/31"},
      {"1.2.3.5/31", "1.2.3.4/31"},
      // Forms other parsers accept with another meaning.
      {"10.1", nullptr},
      {"127.1", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"010.0.0.1", nullptr},
      {"2130706433", nullptr},
      {"1.2.3.04", nullptr},
      {"1.2.3.4/08", nullptr},
      // Plainly malformed.
      {"", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.", nullptr},
      {".1.2.3", nullptr},
      {"1..2.3", nullptr},
      {"256.0.0.1", nullptr},
      {"1.2.3.1000", nullptr},
      {"-1.2.3.4", nullptr},
      {"+1.2.3.4", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"1.2.3.4/", nullptr},
      {"1.2.3.4/33", nullptr},
      {"1.2.3.4/-1", nullptr},
      {"1.2.3.4/100", nullptr},
      {"1.2.3.4/8/8", nullptr},
      {"1.2.3.4:20001", nullptr},
      {"/8", nullptr},
      {"localhost", nullptr},
      {"::1", nullptr},
  };
  for (const PrefixCase& c : cases) {
    std::optional<INet4::Prefix> prefix = INet4::Prefix::Parse(c.text);
    if (c.parsed) {
      ASSERT_TRUE(prefix) << c.text;
      EXPECT_EQ(prefix->Text(), c.parsed) << c.text;
    } else {
      // The streamed message is evaluated only when the assertion fails, that is when prefix holds
      // a value, so Text() is reached only on a present result.
      EXPECT_FALSE(prefix) << c.text << " gave " << prefix->Text();
    }
  }
  // The strings are built with an explicit length of 8, so the NUL is part of the text and must
  // make the entry invalid rather than end it early.
  EXPECT_FALSE(INet4::Prefix::Parse(std::string("1.2.3.4\0", 8)));
  EXPECT_FALSE(INet4::Prefix::Parse(std::string("1.2\0.3.4", 8)));
}

TEST(Inet4Prefix, ContainsWhatItsLengthCovers) {
  const auto addr = [](const char* text) { return *INet4::ParseDottedQuad(text); };
  struct Case {
    const char* prefix;
    const char* address;
    bool inside;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},     {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.255.255.255", true}, {"10.0.0.0/8", "11.0.0.0", false},
      {"10.0.0.0/8", "9.255.255.255", false}, {"192.168.4.0/22", "192.168.7.1", true},
      {"192.168.4.0/22", "192.168.8.1", false}, {"0.0.0.0/0", "203.0.113.9", true},
      {"1.2.3.4/31", "1.2.3.5", true},      {"1.2.3.4/31", "1.2.3.6", false},
  };
  // Both Parse and ParseDottedQuad are dereferenced without a check, so every entry in the table
  // must be valid.
  for (const Case& c : cases)
    EXPECT_EQ(INet4::Prefix::Parse(c.prefix)->Contains(addr(c.address)), c.inside) << c.prefix << " " << c.address;
}

// Runs of blanks, tabs and commas separate entries and may also lead or trail; Text joins the
// entries with one space. A list needs at least one entry, and any invalid entry, including a
// semicolon-joined pair, rejects the whole list.
TEST(Inet4Prefix, ListsTakeBlanksAndCommasBetweenEntries) {
  const PrefixCase cases[] = {
      {"127.0.0.1", "127.0.0.1/32"},
      {"10.0.0.1 10.0.1.0/24", "10.0.0.1/32 10.0.1.0/24"},
      {"10.0.0.1,10.0.1.0/24", "10.0.0.1/32 10.0.1.0/24"},
      {"10.0.0.1, \t10.0.1.0/24 ,, 1.1.1.1", "10.0.0.1/32 10.0.1.0/24 1.1.1.1/32"},
      {" 10.0.0.1 ", "10.0.0.1/32"},
      {"", nullptr},
      {" , ", nullptr},
      {"10.0.0.1 any", nullptr},  // one bad entry spoils the list
      {"10.0.0.1;10.0.0.2", nullptr},
      {"10.0.0.1/24/", nullptr},
  };
  for (const PrefixCase& c : cases) {
    std::optional<INet4::PrefixList> list = INet4::PrefixList::Parse(c.text);
    if (c.parsed) {
      ASSERT_TRUE(list) << c.text;
      EXPECT_EQ(list->Text(), c.parsed) << c.text;
    } else {
      EXPECT_FALSE(list) << c.text << " gave " << list->Text();
    }
  }
  // A list contains an address when any one of its entries covers it.
  INet4::PrefixList list = *INet4::PrefixList::Parse("10.0.0.1 192.168.0.0/16");
  EXPECT_TRUE(list.Contains(*INet4::ParseDottedQuad("10.0.0.1")));
  EXPECT_TRUE(list.Contains(*INet4::ParseDottedQuad("192.168.200.3")));
  EXPECT_FALSE(list.Contains(*INet4::ParseDottedQuad("10.0.0.2")));
}

TEST(Inet4Prefix, ConfigConversionsLeaveTheTargetAloneOnFailure) {
  INet4::Host host{0x01020304};
  EXPECT_FALSE(INet4::ParseConfigValue("1.2.3.4/8", host));  // an address, not a prefix
  EXPECT_FALSE(INet4::ParseConfigValue("", host));
  EXPECT_EQ(host.address, 0x01020304u);
  EXPECT_TRUE(INet4::ParseConfigValue("127.0.0.1", host));
  EXPECT_EQ(host.address, 0x7f000001u);

  INet4::PrefixList list = *INet4::PrefixList::Parse("10.0.0.0/8");
  EXPECT_FALSE(INet4::ParseConfigValue("10.0.0.0/8 x", list));
  EXPECT_EQ(list.Text(), "10.0.0.0/8");
  // On success the new list replaces the old one rather than adding to it.
  EXPECT_TRUE(INet4::ParseConfigValue("1.1.1.1, 2.2.2.2", list));
  EXPECT_EQ(list.Text(), "1.1.1.1/32 2.2.2.2/32");
}

}  // namespace inet4_prefix_test
