// Locating the slot and a connect command's target in raw messages, including
// ones too short or odd to hold them.

#include <gtest/gtest.h>

#include <optional>

#include "protocol/ctrl/envelope.h"

namespace envelope_test {

// Offsets of -1 mean the number cannot be located in the bytes.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  long slot_offset;
  long target_offset;
  bool slot_out_of_range;
  std::optional<unsigned> target;  // an out-of-range target as sent
};

// Reading "seq and slot": C0 sets both presence bits, 01 is the seq length, 05 the seq, so the
// slot starts at offset 3; without seq it starts at offset 1.
TEST(Envelope, FindsTheNumbersOnlyWhereTheyCanBe) {
  const Case cases[] = {
      {"empty", {}, -1, -1, false, {}},
      {"no slot", {0x80, 0x01, 0x09, 0x06, 0x00}, -1, -1, false, {}},
      {"slot, no seq", {0x40, 0x00, 0x05, 0x06, 0x00}, 1, -1, false, {}},
      {"slot 1024, no seq", {0x40, 0x04, 0x00, 0x06, 0x00}, 1, -1, true, {}},
      {"seq and slot", {0xC0, 0x01, 0x05, 0x00, 0x03, 0x40}, 3, -1, false, {}},
      {"seq of two octets, slot 65535", {0xC0, 0x02, 0x01, 0x00, 0xFF, 0xFF, 0x40}, 4, -1, true, {}},
      {"slot cut short", {0x40, 0x04}, -1, -1, false, {}},
      {"seq length runs past the end", {0xC0, 0x7F, 0x00}, -1, -1, false, {}},
      {"long seq length form", {0xC0, 0x81, 0x00, 0x00, 0x04, 0x00}, -1, -1, false, {}},
      {"connect 11 from slot 10", {0xC0, 0x01, 0x09, 0x00, 0x0A, 0x04, 0x00, 0x0B}, 3, 6, false, {}},
      {"connect 1024 from slot 10", {0xC0, 0x01, 0x09, 0x00, 0x0A, 0x04, 0x04, 0x00}, 3, 6, false, 1024u},
      {"connect 65535 without slot", {0x00, 0x04, 0xFF, 0xFF}, -1, 2, false, 65535u},
      {"both out of range", {0x40, 0x05, 0x00, 0x04, 0x10, 0x00}, 1, 4, true, 4096u},
      {"connect cut short", {0x00, 0x04, 0x04}, -1, -1, false, {}},
      {"ping is no connect", {0x00, 0x18, 0x04, 0x00}, -1, -1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both offsets are relative to the start of the buffer, and a missing number gives -1 even
    // when the bytes are shorter than its two octets.
    EXPECT_EQ(CtrlSrv::SlotOffset(c.bytes.data(), c.bytes.size()), c.slot_offset);
    EXPECT_EQ(CtrlSrv::ConnectTargetOffset(c.bytes.data(), c.bytes.size()), c.target_offset);
    // found.slot flags an out-of-range slot, and found.connect_target holds an out-of-range target
    // as it was sent.
    const auto found = CtrlSrv::ClearOutOfRangeNumbers(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(found.slot, c.slot_out_of_range);
    EXPECT_EQ(found.connect_target, c.target);
    auto expected = c.bytes;
    // Each out-of-range number is expected as two zero octets at its offset in the cleared copy.
    if (c.slot_out_of_range) expected[size_t(c.slot_offset)] = expected[size_t(c.slot_offset) + 1] = 0;
    if (c.target) expected[size_t(c.target_offset)] = expected[size_t(c.target_offset) + 1] = 0;
    // cleared stays empty when both numbers are in range, so a caller can tell nothing was
    // changed.
    EXPECT_EQ(found.cleared, c.slot_out_of_range || c.target ? expected : std::vector<uint8_t>{});
  }
}

}  // namespace envelope_test
