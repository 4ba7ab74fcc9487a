// The E1 driver records byte by byte, as the big-endian board lays them out.

#include <gtest/gtest.h>

#include <vector>

#include "hardware/e1/e1_records.h"
#include "hardware/e1/e1_reports.h"

namespace e1_records_test {

// Bytes copies a record into a vector so that EXPECT_EQ can compare it and print it byte by byte.
template <size_t N>
std::vector<uint8_t> Bytes(const Driver::Record<N>& r) {
  return {r.begin(), r.end()};
}

TEST(E1Records, CasChannelAndItsOpenCloseRequest) {
  E1::CasChannel channel;
  channel.trunk = 2;
  channel.timeslot = 17;
  channel.rx = 0x0A;
  channel.tx = 0x05;
  // Trunk and timeslot are 4-byte big-endian words, rx and tx take one byte each, and two zero
  // bytes follow, giving 12 bytes in all.
  EXPECT_EQ(Bytes(E1::Pack(channel)), (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 17, 0x0A, 0x05, 0, 0}));
  // The request is the packed channel followed by the operation as a fourth big-endian word; close
  // is 1 here.
  EXPECT_EQ(Bytes(E1::PackChannelRequest(channel, E1::CasOperation::close)),
            (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 17, 0x0A, 0x05, 0, 0, 0, 0, 0, 1}));

  // The trunk bytes 0xFF 0xFF 0xFF 0xFF must read as -1, so the trunk is signed; 0,0,1,0 reads as
  // 256. The trailing 0x99 bytes reach none of the checked fields.
  Driver::Record<12> from_driver{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0x03, 0x0C, 0x99, 0x99};
  const E1::CasChannel read = E1::UnpackCasChannel(from_driver);
  EXPECT_EQ(read.trunk, -1);
  EXPECT_EQ(read.timeslot, 256);
  EXPECT_EQ(read.rx, 0x03);
  EXPECT_EQ(read.tx, 0x0C);
}

TEST(E1Records, SyncStatusRequestAndAnswer) {
  // For trunk 3 the request is 80 bytes, all zero except the low byte of the first big-endian
  // word.
  const auto request = E1::SyncStatusRequest(3);
  std::vector<uint8_t> expected(80, 0);
  expected[3] = 3;
  EXPECT_EQ(Bytes(request), expected);

  Driver::Record<80> answer{};
  // Each field gets its own offset written into the low byte of its word, so a field read from the
  // wrong place shows the wrong number. For example, state sits at 76 and reads 76.
  for (size_t offset : {36u, 40u, 44u, 48u, 52u, 76u}) answer[offset + 3] = uint8_t(offset);
  // Setting the top byte of the slips word makes it 0x01000024, which is 0x01 on top and 36 below,
  // and proves that all four bytes count.
  answer[36] = 0x01;  // a large slip count
  const E1::SyncStatus status = E1::UnpackSyncStatus(answer);
  EXPECT_EQ(status.slips, 0x01000024);
  EXPECT_EQ(status.lossBF, 40);
  EXPECT_EQ(status.lossCarrier, 44);
  EXPECT_EQ(status.ais, 48);
  EXPECT_EQ(status.rai, 52);
  EXPECT_EQ(status.state, 76);
}

}  // namespace e1_records_test

namespace e1_records_test {

// States the protocol cannot carry, such as 7, -1 and 1000, become unknown while the slip counter
// passes unchanged, even when negative; state 6 maps to disabled.
TEST(E1Reports, DriverValuesTheProtocolCannotCarryAreTamed) {
  E1::SyncStatus status;
  status.slips = -5;
  for (int state : {7, -1, 1000}) {
    status.state = state;
    ACP::TrunkStatus report;
    E1::FillTrunkStatus(report, 3, status);
    EXPECT_EQ(report.get_state().asInt(), int(ACP::TrunkState::unknown)) << state;
    EXPECT_EQ(int(report.get_slips()), -5) << "counters pass as they came";
  }
  status.state = 6;
  ACP::TrunkStatus report;
  E1::FillTrunkStatus(report, 3, status);
  EXPECT_EQ(report.get_state().asInt(), int(ACP::TrunkState::disabled));

  E1::CasChannel change;
  change.trunk = 1;
  change.timeslot = 9;
  // Only the low four bits of each CAS direction survive: 0xFA gives 0x0A and 0x31 gives 0x01.
  change.rx = 0xFA;
  change.tx = 0x31;
  LGCP::CasSignalling cas;
  E1::FillCasChange(cas, change);
  EXPECT_EQ(int(cas.get_rx()), 0x0A);
  EXPECT_EQ(int(cas.get_tx()), 0x01);
}

}  // namespace e1_records_test
