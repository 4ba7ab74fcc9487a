// The trace decoder of D-channel frames on real Q.931 messages: it shows the
// names and values tshark's q931 dissector shows for the same octets (the
// table was recorded from tshark, and a test keeps it honest against tshark
// where it is installed); 1TR6 causes, national display types, TEI
// management; malformed and cut frames come out as hex, never read past.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "signalling/isdn_trace/isdn_trace.h"
#include "tests/signalling/lapd_pcap.h"

namespace isdn_trace_test {

using ::testing::HasSubstr;
using IsdnTrace::Direction;
using Bytes = std::vector<uint8_t>;

// Each whitespace-separated token is parsed as base 16 and narrowed to one octet, so "00 01 7F"
// gives three bytes and an empty string gives an empty vector.
Bytes FromHex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(uint8_t(std::stoul(w, nullptr, 16)));
  return out;
}

// Maps the bool to a direction: true selects network_to_user and false selects user_to_network.
// The direction picks the prefix of the first output line.
std::string Decode(const Bytes& b, bool from_network) {
  return IsdnTrace::frame_text(b.data(), b.size(), from_network ? Direction::network_to_user : Direction::user_to_network);
}

// "Label: Value" without a trailing numeric value in brackets; an element's
// heading "Cause, length 2" as "Information element: Cause".
std::string Normal(std::string line) {
  // Only a bracketed number at the very end of a line is removed. For example, "Cause value: User
  // busy (59)" becomes "Cause value: User busy", while a bracket in the middle of a line is kept.
  static const std::regex number(R"( \((0x[0-9a-fA-F]+|\d+)\)$)");
  // Matches only a heading made entirely of letters, spaces and hyphens before ", length N".
  // "Cause, length 2" matches. "Information element 0x01 (codeset 6), length 2" has digits and
  // brackets in its name, so it is left unchanged.
  static const std::regex heading(R"(^([A-Za-z][A-Za-z -]*), length \d+$)");
  // The trailing number is stripped before the heading test, so a line that ends in a bracketed
  // value cannot be taken for a heading.
  line = std::regex_replace(line, number, "");
  std::smatch m;
  if (std::regex_match(line, m, heading)) return "Information element: " + m[1].str();
  return line;
}

// Builds a set of the decoded lines, with leading spaces removed and all-space lines skipped.
// Because it is a set, order and repeats are lost, and SETUP's two "Coding standard" lines count
// as one.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // If a line has only spaces, find_first_not_of returns npos and the line is skipped instead of
    // being passed to substr.
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) out.insert(Normal(line.substr(start)));
  }
  return out;
}

// from_network selects the direction for both the decoder and tshark. The tshark list must keep
// tshark's order, because the comparison with tshark's live output is exact.
struct Message {
  const char* name;
  const char* hex;
  bool from_network;
  std::vector<std::string> tshark;  // what tshark -V shows, numbers in brackets dropped
};

const std::vector<Message> messages = {
    {"SETUP", "00 01 00 00 08 01 01 05 04 03 80 90 A3 18 03 A9 83 81 70 05 81 31 32 33 34 6C 05 21 80 35 36 37", false,
     {"Call reference flag: Message sent from originating side",
      "Call reference value: 01",
      "Message type: SETUP",
      "Information element: Bearer capability",
      "Coding standard: ITU-T standardized coding",
      "Information transfer capability: Speech",
      "Transfer mode: Circuit mode",
      "Information transfer rate: 64 kbit/s",
      "User information layer 1 protocol: Recommendation G.711 A-law",
      "Information element: Channel identification",
      "Interface identifier present: False",
      "Interface type: Primary rate interface",
      "Indicated channel: Exclusive; only the indicated channel is acceptable",
      "D-channel indicator: False",
      "Information channel selection: Channel indicated in following octets",
      "Coding standard: ITU-T standardized coding",
      "Number/map: Channel indicated by number",
      "Element type: B-channel units",
      "Channel number: 1",
      "Information element: Called party number",
      "Numbering plan: E.164 ISDN/telephony numbering",
      "Number type: Unknown",
      "Called party number digits: 1234",
      "Information element: Calling party number",
      "Numbering plan: E.164 ISDN/telephony numbering",
      "Number type: National number",
      "Screening indicator: User-provided, not screened",
      "Presentation indicator: Presentation allowed",
      "Calling party number digits: 567"}},
    {"CALL PROCEEDING", "02 01 00 02 08 01 81 02 18 03 A9 83 81", true,
     {"Call reference flag: Message sent to originating side",
      "Call reference value: 01",
      "Message type: CALL PROCEEDING",
      "Information element: Channel identification",
      "Interface identifier present: False",
      "Interface type: Primary rate interface",
      "Indicated channel: Exclusive; only the indicated channel is acceptable",
      "D-channel indicator: False",
      "Information channel selection: Channel indicated in following octets",
      "Coding standard: ITU-T standardized coding",
      "Number/map: Channel indicated by number",
      "Element type: B-channel units",
      "Channel number: 1"}},
    {"ALERTING", "02 01 02 02 08 01 81 01 1E 02 82 88", true,
     {"Call reference flag: Message sent to originating side",
      "Call reference value: 01",
      "Message type: ALERTING",
      "Information element: Progress indicator",
      "Coding standard: ITU-T standardized coding",
      "Location: Public network serving the local user (LN)",
      "Progress description: In-band information or an appropriate pattern is now available"}},
    {"CONNECT", "02 01 04 02 08 01 81 07 28 04 4A 6F 68 6E", true,
     {"Call reference flag: Message sent to originating side",
      "Call reference value: 01",
      "Message type: CONNECT",
      "Information element: Display",
      "Display information: John"}},
    {"DISCONNECT", "02 01 06 02 08 01 81 45 08 02 80 90", true,
     {"Call reference flag: Message sent to originating side",
      "Call reference value: 01",
      "Message type: DISCONNECT",
      "Information element: Cause",
      "Cause location: User (U)",
      "Coding standard: ITU-T standardized coding",
      "Cause value: Normal call clearing"}},
    {"RELEASE", "00 01 02 08 08 01 01 4D", false,
     {"Call reference flag: Message sent from originating side",
      "Call reference value: 01",
      "Message type: RELEASE"}},
    {"RELEASE COMPLETE", "02 01 08 04 08 01 81 5A 08 02 82 90", true,
     {"Call reference flag: Message sent to originating side",
      "Call reference value: 01",
      "Message type: RELEASE COMPLETE",
      "Information element: Cause",
      "Cause location: Public network serving the local user (LN)",
      "Coding standard: ITU-T standardized coding",
      "Cause value: Normal call clearing"}},
};

// Each recorded pair must appear somewhere in the decoder's lines. Extra decoder lines and a
// different order are accepted here, unlike the live tshark check below.
TEST(IsdnTrace, ShowsWhatTsharkShowsForRealMessages) {
  for (const Message& m : messages) {
    SCOPED_TRACE(m.name);
    const std::string text = Decode(FromHex(m.hex), m.from_network);
    const std::set<std::string> lines = Lines(text);
    for (const std::string& pair : m.tshark) EXPECT_TRUE(lines.count(pair)) << pair << "\nin:\n" << text;
  }
}

TEST(IsdnTrace, RecordedTableIsTsharksReading) {
  // When tshark is absent the test is skipped rather than failed, so the recorded table is then
  // checked only against the decoder.
  if (!lapd_test::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  // These labels are dropped from tshark's output because the recorded table leaves them out.
  static const std::set<std::string> ignored = {"Length", "Extension indicator", "Call reference value length",
                                                "Layer identification", "Protocol discriminator"};
  for (const Message& m : messages) {
    SCOPED_TRACE(m.name);
    const std::string text = lapd_test::TsharkVerbose({{FromHex(m.hex), m.from_network}}, "-O q931");
    ASSERT_FALSE(text.empty());
    std::vector<std::string> pairs;
    // Everything before the first line that starts with "Q.931" is cut off, so the frame and
    // link-layer sections do not add pairs.
    std::istringstream in(text.substr(text.find("\nQ.931")));
    for (std::string line; std::getline(in, line);) {
      // The min with size turns an all-space line into an empty string instead of a substr past
      // the end.
      std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      // A bit-field line such as "..00 0001 = Label: value" keeps only the part after " = ", so it
      // reads like the decoder's "Label: value".
      if (const size_t eq = t.find(" = "); eq != std::string::npos) t = t.substr(eq + 3);
      const size_t colon = t.find(": ");
      if (colon == std::string::npos) continue;
      const std::string label = t.substr(0, colon);
      // Labels starting with "E.164" are skipped, as are values that start with a quote.
      if (ignored.count(label) || label.rfind("E.164", 0) == 0 || t[colon + 2] == '\'') continue;
      pairs.push_back(Normal(t));
    }
    // This is an exact, ordered comparison, so adding, removing or reordering a table entry must
    // follow what tshark prints.
    EXPECT_EQ(pairs, m.tshark);
  }
}

// Whole-output equality: these short frames must produce exactly one line, with fields in the
// fixed order direction, SAPI, TEI, C/R, kind, N(R), then P or F.
TEST(IsdnTrace, FrameLineNamesDirectionKindAndNumbers) {
  EXPECT_EQ(Decode(FromHex("00 01 7F"), false), "user->network SAPI=0 TEI=0 C/R=0 SABME command P=1");
  EXPECT_EQ(Decode(FromHex("00 01 73"), true), "network->user SAPI=0 TEI=0 C/R=0 UA response F=1");
  EXPECT_EQ(Decode(FromHex("02 81 01 0B"), false), "user->network SAPI=0 TEI=64 C/R=1 RR response N(R)=5 F=1");
  EXPECT_EQ(Decode(FromHex("02 01 09 04"), true), "network->user SAPI=0 TEI=0 C/R=1 REJ command N(R)=2 P=0");
  // The expected output shows a UI frame's TEI management message decoded on a second, indented
  // line.
  EXPECT_EQ(Decode(FromHex("FE FF 03 0F 12 34 02 81"), true),
            "network->user SAPI=63 TEI=127 C/R=1 UI command P=0\n"
            "  TEI management: Identity Assigned (2), Ri=4660, Ai=64");
}

// Each case is checked by substring only, so lines around the expected ones may change freely.
TEST(IsdnTrace, VariantsAndUnknownElements) {
  // 1TR6: its own cause texts and message names.
  std::string text = Decode(FromHex("02 01 00 00 41 01 81 45 08 01 BB"), true);
  EXPECT_THAT(text, HasSubstr("Protocol discriminator: 1TR6 (0x41)"));
  EXPECT_THAT(text, HasSubstr("Message type: DISCONNECT (0x45)"));
  EXPECT_THAT(text, HasSubstr("Cause value: User busy (59)"));
  // A second 1TR6 message whose cause element has length 0; the expected text still shows cause
  // value 0 as "Normal call clearing".
  text = Decode(FromHex("02 01 00 00 41 01 81 5A 08 00"), true);
  EXPECT_THAT(text, HasSubstr("Message type: RELEASE ACKNOWLEDGE (0x5A)"));
  EXPECT_THAT(text, HasSubstr("Cause value: Normal call clearing (0)"));
  // A national display with its type octet.
  text = Decode(FromHex("02 01 00 00 08 01 81 01 28 04 B1 42 6F 62"), true);
  EXPECT_THAT(text, HasSubstr("Display type (NI): 0xB1"));
  EXPECT_THAT(text, HasSubstr("Display information: Bob"));
  // ITU cause with diagnostics, shift to codeset 6, an unknown element, an
  // unknown message type, a dummy call reference.
  text = Decode(FromHex("02 01 00 00 08 00 77 08 03 81 A2 05 96 01 02 AB CD 33 01 EE"), true);
  EXPECT_THAT(text, HasSubstr("Call reference: dummy"));
  EXPECT_THAT(text, HasSubstr("Message type: unknown (0x77)"));
  EXPECT_THAT(text, HasSubstr("Cause value: No circuit/channel available (34)"));
  EXPECT_THAT(text, HasSubstr("Diagnostics: 05"));
  EXPECT_THAT(text, HasSubstr("Locking shift to codeset 6"));
  EXPECT_THAT(text, HasSubstr("Information element 0x01 (codeset 6), length 2"));
  EXPECT_THAT(text, HasSubstr("Octets: AB CD"));
  EXPECT_THAT(text, HasSubstr("Information element 0x33 (codeset 6), length 1"));
}

// Each input is checked by substring, so the direction prefix and any other output lines are not
// checked here.
TEST(IsdnTrace, MalformedFramesComeOutAsHex) {
  struct Case {
    const char* hex;
    const char* shows;
  } cases[] = {
      {"", "short frame: (empty)"},
      {"00", "short frame: 00"},
      {"00 01", "short frame: 00 01"},
      {"01 01 03", "bad address (EA bits): 01 01 03"},
      {"00 00 03", "bad address (EA bits): 00 00 03"},
      {"00 01 00", "short control field: 00"},
      {"00 01 0D 00", "S 0x0D"},
      {"00 01 E3 11", "U 0xE3 command P=0\n  Octets: 11"},
      {"00 01 00 00 08 05 01", "Truncated call reference: 05 01"},
      {"00 01 00 00 08 01 01 05 70 09 81 31", "Truncated information element 0x70, length 9\n      Octets: 81 31"},
      {"00 01 00 00 08 01 01 05 70", "Truncated information element 0x70"},
      {"00 01 00 00 03 01 02", "Protocol discriminator: 0x03\n  Octets: 01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_THAT(Decode(FromHex(c.hex), false), HasSubstr(c.shows));
  }
}

// Every cut of every message decodes without reading past the end (the
// sanitizers watch), and the frame line always comes first.
TEST(IsdnTrace, EveryPrefixOfEveryMessageDecodes) {
  // Each recorded message is cut to every length from 0 to its full size, so both the empty frame
  // and the whole frame are decoded.
  for (const Message& m : messages) {
    const Bytes full = FromHex(m.hex);
    for (size_t n = 0; n <= full.size(); ++n) {
      // n is converted to long for the iterator arithmetic; begin() plus the full size gives a
      // copy of the whole message.
      const Bytes cut(full.begin(), full.begin() + long(n));
      const std::string text = Decode(cut, m.from_network);
      // rfind with position 0 returns 0 only when the text starts with the direction, so this
      // checks that the direction comes first even for the shortest cuts.
      EXPECT_EQ(text.rfind(m.from_network ? "network->user" : "user->network", 0), 0u);
    }
  }
}

}  // namespace isdn_trace_test
