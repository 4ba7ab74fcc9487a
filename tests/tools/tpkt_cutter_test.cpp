// The TPKT cutter of kelvad-ctl decode: frames from a stream fed in pieces,
// with missing octets and streams picked up midway.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl/tpkt_cutter.h"

namespace tpkt_cutter_test {

using Bytes = std::vector<uint8_t>;

Bytes Frame(const std::string& payload) {
  Bytes f = {3, 0, uint8_t((payload.size() + 4) >> 8), uint8_t(payload.size() + 4)};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A step: octets [from, to) of the stream fed, or (missing) left out.
struct Step {
  size_t from, to;
  bool missing = false;
};

// Frames as "payload@offset", notes as "note: text".
std::vector<std::string> Cut(const Bytes& stream, const std::vector<Step>& steps, bool synced = true) {
  std::vector<std::string> out;
  ctl::TpktCutter cutter(
      synced,
      [&](const Bytes& payload, uint64_t offset) {
        out.push_back(std::string(payload.begin(), payload.end()) + "@" + std::to_string(offset));
      },
      [&](const std::string& text) { out.push_back("note: " + text); });
  for (const Step& s : steps) {
    if (s.missing) cutter.Missing(s.from, s.to - s.from);
    else cutter.Feed(stream.data() + s.from, s.to - s.from, s.from);
  }
  cutter.End();
  return out;
}

// Whether each expected line begins one line of the output, in order, and
// nothing else is there.
void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].substr(0, want[i].size()), want[i]) << got[i];
}

// ABC at 0 (7 octets), DEFG at 7 (8), HI at 15 (6); 21 octets.
const Bytes kThree = Cat({Frame("ABC"), Frame("DEFG"), Frame("HI")});

TEST(TpktCutter, FramesWhateverTheReadsAre) {
  ExpectLines(Cut(kThree, {{0, 21}}), {"ABC@0", "DEFG@7", "HI@15"});
  ExpectLines(Cut(kThree, {{0, 2}, {2, 5}, {5, 7}, {7, 8}, {8, 20}, {20, 21}}), {"ABC@0", "DEFG@7", "HI@15"});
}

TEST(TpktCutter, MissingOctetsInsideAFrameCostThatFrameOnly) {
  // Two octets of DEFG's payload missing: its length is known, so HI is
  // still found where it starts.
  ExpectLines(Cut(kThree, {{0, 12}, {12, 14, true}, {14, 21}}),
              {"ABC@0", "note: the frame of 8 octets at stream offset 7 is lost: 2 octets of it missing", "HI@15"});
  // The missing octets end the frame exactly.
  ExpectLines(Cut(kThree, {{0, 12}, {12, 15, true}, {15, 21}}),
              {"ABC@0", "note: the frame of 8 octets at stream offset 7 is lost: 3 octets", "HI@15"});
}

TEST(TpktCutter, AMissingHeaderLosesTheBoundariesUntilTheyAreProved) {
  const Bytes four = Cat({kThree, Frame("JKL")});  // JKL at 21
  // The octets 5..9 hold the end of ABC and DEFG's header: the cutter says
  // it lost the boundaries and finds them again at HI, whose length leads
  // to JKL's header.
  ExpectLines(Cut(four, {{0, 5}, {5, 9, true}, {9, 28}}),
              {"note: the frame of 7 octets at stream offset 0 is lost: 2 octets",
               "note: missing octets from stream offset 7 may hold frame headers: frame boundaries lost",
               "note: frame boundaries found again at stream offset 15 after skipping", "HI@15", "JKL@21"});
  // The last frame after the hole is proved by the end of the stream.
  ExpectLines(Cut(kThree, {{0, 7}, {7, 15, true}, {15, 21}}),
              {"ABC@0", "note: missing octets from stream offset 7 may hold frame headers",
               "note: frame boundaries found again at stream offset 15, right after the missing octets: a header there whose "
               "length leads to the end of the stream",
               "HI@15"});
}

TEST(TpktCutter, ALookAlikeHeaderIsNotTaken) {
  // After the hole, the payload "\3\0\0\x09" looks like a header but its
  // length leads to no header; the real one follows.
  const Bytes stream = Cat({Frame("AB"), Frame(std::string("\3\0\0\x09", 4)), Frame("XY"), Frame("Z")});
  ExpectLines(Cut(stream, {{0, 6}, {6, 8, true}, {8, stream.size()}}),
              {"AB@0", "note: missing octets", "note: frame boundaries found again at stream offset 14", "XY@14",
               "Z@20"});
}

TEST(TpktCutter, GarbageWhereAHeaderShouldBe) {
  const Bytes stream = Cat({Frame("AB"), Bytes{5, 9}, Frame("CD"), Frame("E")});
  ExpectLines(Cut(stream, {{0, stream.size()}}),
              {"AB@0", "note: no frame header at stream offset 6 (05 09 03 00): frame boundaries lost",
               "note: frame boundaries found again at stream offset 8 after skipping 2 octets", "CD@8", "E@14"});
}

TEST(TpktCutter, TheStreamEndsInsideAFrame) {
  ExpectLines(Cut(kThree, {{0, 12}}),
              {"ABC@0", "note: the stream ends inside the frame of 8 octets at stream offset 7: 3 octets of it missing"});
  ExpectLines(Cut(kThree, {{0, 9}}), {"ABC@0", "note: the stream ends inside a frame header at stream offset 7"});
}

TEST(TpktCutter, AStreamPickedUpMidwayStartsWithoutBoundaries) {
  // The capture begins inside ABC: its tail is skipped, DEFG is proved by HI.
  const Bytes tail(kThree.begin() + 3, kThree.end());
  ExpectLines(Cut(tail, {{0, tail.size()}}, false),
              {"note: frame boundaries found again at stream offset 4 after skipping 4 octets", "DEFG@4", "HI@12"});
  // Nothing that proves a boundary: said, and nothing made up.
  const Bytes junk = {1, 2, 3, 0, 0, 40, 7, 8};
  ExpectLines(Cut(junk, {{0, junk.size()}}, false), {"note: the stream ends without frame boundaries: 8 octets skipped"});
}

TEST(TpktCutter, AnEmptyFrameIsStillAFrame) {
  const Bytes stream = Cat({Bytes{3, 0, 0, 4}, Frame("A")});
  ExpectLines(Cut(stream, {{0, stream.size()}}), {"@0", "A@4"});
}

}  // namespace tpkt_cutter_test
