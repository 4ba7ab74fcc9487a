// The simulated framers, CAS driver and BRI line chips, driven directly:
// their answers to bad requests and to bad board commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/sim/lines/bri_lines.h"
#include "platform/sim/lines/e1_cas.h"
#include "platform/sim/system/maintenance.h"

using namespace platform::sim;
using ::testing::StartsWith;

namespace e1_board_test {

// Builds Args from the words and returns the model's one-line reply to that board command.
std::string Say(DeviceModel& model, std::initializer_list<std::string_view> words) { return model.command(Args(words)); }

TEST(E1Board, FramerStatusRecordAndItsFailures) {
  MaintenanceModel e1(2);
  OpenFile file;
  // Setting trunk 1 to rai and its slips counter to 7 gives the status record known values to read
  // back.
  ASSERT_EQ(Say(e1, {"1", "state", "rai"}), "ok");
  ASSERT_EQ(Say(e1, {"1", "counter", "slips", "7"}), "ok");
  // The record is read and written as big-endian 32-bit words. The trunk goes in at offset 0, and
  // the model fills the rest: the slips counter at 36 and the rai entry count at 52.
  uint8_t record[80] = {};
  platform::be::put32(record, 1);
  ASSERT_EQ(e1.ioctl(file, MaintenanceModel::kSyncStatus, uintptr_t(record)), 0);
  EXPECT_EQ(platform::be::get32(record + 36), 7u);
  EXPECT_EQ(platform::be::get32(record + 52), 1u) << "entering rai counts one";
  EXPECT_EQ(platform::be::get32(record + 76), 4u);

  // A null record gives EFAULT, and a request number the model does not know gives ENOTTY. errno
  // is cleared before each call, so a stale value cannot pass.
  struct Case {
    uint32_t request;
    uintptr_t arg;
    int error;
  } cases[] = {
      {MaintenanceModel::kSyncStatus, 0, EFAULT},
      {0xC0504D99, uintptr_t(record), ENOTTY},
  };
  for (const Case& k : cases) {
    errno = 0;
    EXPECT_EQ(e1.ioctl(file, k.request, k.arg), -1);
    EXPECT_EQ(errno, k.error);
  }
  // With two framers only trunks 0 and 1 exist. 2, -1 (sent as 0xFFFFFFFF) and 1<<30 all give
  // ENXIO.
  for (int32_t trunk : {2, -1, 1 << 30}) {
    platform::be::put32(record, uint32_t(trunk));
    errno = 0;
    EXPECT_EQ(e1.ioctl(file, MaintenanceModel::kSyncStatus, uintptr_t(record)), -1) << trunk;
    EXPECT_EQ(errno, ENXIO);
  }
  // kSetTclk takes its value in the argument itself, not through a pointer. show prints it back in
  // hex after the trunk count.
  EXPECT_EQ(e1.ioctl(file, MaintenanceModel::kSetTclk, 0x80000003u), 0);
  EXPECT_EQ(e1.tclk(), 0x80000003u);
  EXPECT_THAT(Say(e1, {"show"}), StartsWith("ok trunks=2 tclk=0x80000003 0:normal/slips=0,"));
  // Here open returns the error code itself rather than -1 with errno.
  EXPECT_EQ(MaintenanceModel(0).open(file), ENODEV) << "no framers, no driver";
}

TEST(E1Board, BadBoardCommandsAreAnsweredWithAnError) {
  MaintenanceModel e1(4);
  E1CasModel cas(4);
  BriLinesModel bri(8, true);
  // Among the cases, CAS timeslots 0, 16 and 32 are refused while 5 is accepted. A counter N of -1
  // or 2147483648 (one past the largest int32) is bad. junk N must lie in 1..64, and a BRI
  // register must lie in 0..255.
  struct Case {
    DeviceModel* model;
    std::initializer_list<std::string_view> words;
    const char* reply;
  } cases[] = {
      {&e1, {"4", "state", "normal"}, "error no trunk 4 (the board has 4)"},
      {&e1, {"0", "state", "sideways"}, "error no such state \"sideways\""},
      {&e1, {"0", "counter", "frogs", "1"}, "error no such counter \"frogs\""},
      {&e1, {"0", "counter", "slips", "-1"}, "error bad N"},
      {&e1, {"0", "counter", "slips", "2147483648"}, "error bad N"},
      {&e1, {"fail", "status", "x"}, "error bad COUNT"},
      {&e1, {}, "error usage: e1"},
      {&cas, {"show", "4"}, "error no trunk \"4\""},
      {&cas, {"0", "16", "rx", "1010"}, "error no CAS timeslot \"16\""},
      {&cas, {"0", "0", "rx", "1010"}, "error no CAS timeslot \"0\""},
      {&cas, {"0", "32", "rx", "1010"}, "error no CAS timeslot \"32\""},
      {&cas, {"0", "5", "rx", "12"}, "error bad ABCD"},
      {&cas, {"0", "5", "rx", "10102"}, "error bad ABCD"},
      {&cas, {"refuse", "everything"}, "error no such request \"everything\""},
      {&cas, {"junk", "0"}, "error bad N (1..64)"},
      {&cas, {"junk", "65"}, "error bad N (1..64)"},
      {&bri, {"8", "slip"}, "error no line \"8\" (the board has 8)"},
      {&bri, {"0", "state", "sleepy"}, "error no such state \"sleepy\""},
      {&bri, {"reg", "0", "256"}, "error bad REGISTER (0..255)"},
      {&bri, {"fail", "sideways"}, "error usage: bri"},
  };
  for (const Case& k : cases) {
    const std::string reply = k.model->command(Args(k.words));
    EXPECT_THAT(reply, StartsWith(k.reply)) << k.model->name();
    // A reply must carry no newline, so every answer stays exactly one line of board output.
    EXPECT_EQ(reply.find('\n'), std::string::npos);
  }
}

TEST(E1Board, CasDriverRefusesWhatIsNotOpenOrNotThere) {
  E1CasModel cas(2);
  OpenFile file;
  // Builds the 16-byte channel record: trunk at 0, timeslot at 4, the byte 0x1F at 9 and the
  // operation word at 12. op defaults to 0.
  auto channel = [](int32_t trunk, int32_t timeslot, uint32_t op = 0) {
    std::array<uint8_t, 16> r{};
    platform::be::put32(r.data(), uint32_t(trunk));
    platform::be::put32(r.data() + 4, uint32_t(timeslot));
    platform::be::put8(r.data() + 9, 0x1F);
    platform::be::put32(r.data() + 12, op);
    return r;
  };
  auto expect_error = [&](uint32_t request, uintptr_t arg, int error) {
    errno = 0;
    EXPECT_EQ(cas.ioctl(file, request, arg), -1) << std::hex << request;
    EXPECT_EQ(errno, error);
  };
  // Order matters. A channel request before its trunk is open gives EBADF. Trunk 2 of a two-trunk
  // model gives ENXIO. Closing a trunk never opened gives EBADF, and kGet with a null record gives
  // EFAULT.
  auto r = channel(0, 5);
  expect_error(E1CasModel::kChannel, uintptr_t(r.data()), EBADF);  // trunk not open
  expect_error(E1CasModel::kOpenTrunk, 2, ENXIO);
  expect_error(E1CasModel::kCloseTrunk, 0, EBADF);
  expect_error(E1CasModel::kGet, 0, EFAULT);
  ASSERT_EQ(cas.ioctl(file, E1CasModel::kOpenTrunk, 0), 0);
  // Trunk 0 is open now, but timeslot 5 has not been opened by kChannel, so kGet still gives
  // EBADF.
  expect_error(E1CasModel::kGet, uintptr_t(r.data()), EBADF);  // channel not open
  auto sixteen = channel(0, 16);
  expect_error(E1CasModel::kChannel, uintptr_t(sixteen.data()), EINVAL);
  auto bad_op = channel(0, 5, 7);
  expect_error(E1CasModel::kChannel, uintptr_t(bad_op.data()), EINVAL);
  ASSERT_EQ(cas.ioctl(file, E1CasModel::kChannel, uintptr_t(r.data())), 0);
  // Of the 0x1F written at offset 9, only the low four bits, 0x0F, end up in tx.
  EXPECT_EQ(cas.trunks()[0].slots[5].tx, 0x0F) << "four bits kept";
  ASSERT_EQ(cas.ioctl(file, E1CasModel::kCloseTrunk, 0), 0);
  EXPECT_FALSE(cas.trunks()[0].slots[5].open) << "closing the trunk closes its channels";
}

TEST(E1Board, SpiReachesOnlyChipsThatExist) {
  // `none` has eight lines but the false flag, so every SPI request to it fails with ENODEV.
  // `lines` has two chips.
  BriLinesModel none(8, false), lines(2, true);
  uint8_t record[3] = {0, BriLinesModel::kStatusRegister, 0xFF};
  errno = 0;
  EXPECT_EQ(none.spi(BriLinesModel::kSpiRead, record), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(lines.spi(BriLinesModel::kSpiRead, record), 0x00) << "a chip held in reset sees no line";
  uint8_t run[3] = {0, BriLinesModel::kModeRegister, 0x00};
  // Writing 0 to the mode register takes the chip out of reset; only then does a slip show in the
  // status.
  ASSERT_EQ(lines.spi(BriLinesModel::kSpiWrite, run), 0);
  ASSERT_EQ(lines.command(Args{"0", "slip"}), "ok");
  EXPECT_EQ(lines.spi(BriLinesModel::kSpiRead, record), 0xE5);
  // 0xE5 and 0xC5 differ only in 0x20, the bit the first read cleared.
  EXPECT_EQ(lines.spi(BriLinesModel::kSpiRead, record), 0xC5) << "the read cleared the slip";
  // The first byte selects the chip, and chip 2 of a two-line model gives ENXIO.
  uint8_t third[3] = {2, 0x32, 0};
  errno = 0;
  EXPECT_EQ(lines.spi(BriLinesModel::kSpiWrite, third), -1);
  EXPECT_EQ(errno, ENXIO);
}

}  // namespace e1_board_test
