// PSTN slots without a board: what each kind of create makes, and the
// checks a connection from a trunk slot passes before any channel is tied.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "signalling/pstn/pstn_slot.h"

namespace pstn_slot_test {

using ::testing::HasSubstr;

// A trunk-like transmitter with chosen trunk, timeslot and channel.
class FakeTrunk : public Slot {
 public:
  // Each accessor returns the value given here, so a case can set the trunk and timeslot apart
  // from the channel; transmit and receive report the same channel.
  FakeTrunk(int trunk, int timeslot, int channel) : trunk_(trunk), timeslot_(timeslot), channel_(channel) {}
  int GetTrunk() override { return trunk_; }
  int GetTrunkTimeSlot() override { return timeslot_; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "fake-trunk"; }

 private:
  int trunk_, timeslot_, channel_;
};

// Builds ISDN parameters for Create. The side is picked by calling the network or user accessor
// alone, with no value assigned. The trunk defaults to 2, which the created slot reports as trunk
// index 1.
LGCP::PstnParams Isdn(LGCP::IsdnType::Value type, bool network, int trunk = 2, int log = 0) {
  LGCP::PstnParams params;
  LGCP::IsdnParams& p = params.get_isdn();
  p.get_type() = type;
  p.get_trunk() = trunk;
  p.get_log() = log;
  if (network)
    p.get_side().get_network();
  else
    p.get_side().get_user();
  return params;
}

TEST(PstnSlotCreate, EachKindOfLink) {
  // A configured trunk n becomes trunk_index n - 1 for ISDN and SS7: trunk 3 gives index 2 here,
  // and trunk 2 gives index 1 in the later cases.
  std::unique_ptr<PstnSlot> pri(PstnSlot::Create(Isdn(LGCP::IsdnType::pri, true, 3)));
  ASSERT_NE(pri, nullptr);
  EXPECT_EQ(pri->link_mode(), PstnSlot::primary_rate);
  EXPECT_EQ(pri->trunk_index(), 2);
  ASSERT_NE(pri->isdn_link(), nullptr);
  EXPECT_EQ(pri->isdn_link()->side(), ISDN::Side::network);
  EXPECT_EQ(pri->channel().mode, HDLC::primary_rate);
  EXPECT_STREQ(pri->GetName(), "pstn");

  std::unique_ptr<PstnSlot> bri(PstnSlot::Create(Isdn(LGCP::IsdnType::bri, false)));
  ASSERT_NE(bri, nullptr);
  EXPECT_EQ(bri->link_mode(), PstnSlot::basic_rate);
  EXPECT_EQ(bri->channel().mode, HDLC::basic_rate);

  // A CAS configuration gets no ISDN link, and its trunk_index stays 0 although trunk 4 is given,
  // unlike the n - 1 mapping above.
  LGCP::PstnParams cas;
  cas.get_cas().get_trunk() = 4;
  std::unique_ptr<PstnSlot> empty(PstnSlot::Create(cas));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->isdn_link(), nullptr);
  EXPECT_EQ(empty->trunk_index(), 0);

  // On the network side a BRI slot uses a separate network link and mode: isdn_link() is null and
  // isdn_network_link() is set, while the channel is still basic rate.
  std::unique_ptr<PstnSlot> bri_network(PstnSlot::Create(Isdn(LGCP::IsdnType::bri, true, 2)));
  ASSERT_NE(bri_network, nullptr);
  EXPECT_EQ(bri_network->link_mode(), PstnSlot::basic_rate_tei_network);
  EXPECT_EQ(bri_network->isdn_link(), nullptr);
  EXPECT_NE(bri_network->isdn_network_link(), nullptr);
  EXPECT_EQ(bri_network->channel().mode, HDLC::basic_rate);
  EXPECT_EQ(bri_network->trunk_index(), 1);
}

TEST(PstnSlotCreate, Ss7LinkTakesItsParameters) {
  LGCP::PstnParams params;
  LGCP::SS7Params& p = params.get_ss7();
  p.get_trunk() = 2;
  p.get_slc() = 5;
  p.get_dpc() = 1234;
  p.get_opc() = 4321;
  p.get_emergency() = true;
  std::unique_ptr<PstnSlot> slot(PstnSlot::Create(params));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->link_mode(), PstnSlot::ss7_or_cas);
  EXPECT_EQ(slot->trunk_index(), 1);
  EXPECT_EQ(slot->channel().mode, HDLC::ss7);
  // The channel id is the configured trunk (2), not the zero-based index (1) that trunk_index
  // reports.
  EXPECT_EQ(slot->channel().id, 2);
  EXPECT_EQ(slot->isdn_link(), nullptr);
  const SS7::SLC* link = slot->ss7_link();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->trunk, 2);
  EXPECT_EQ(link->slc, 5);
  EXPECT_EQ(link->dpc, 1234);
  EXPECT_EQ(link->opc, 4321);
  EXPECT_TRUE(link->emergency);
  // The link is only configured by Create, not started, so it is still idle.
  EXPECT_EQ(link->state(), SS7::SLC::idle);

  // Too short for an MSU: refused before it reaches the link.
  ::testing::internal::CaptureStderr();
  // IUserData rejects a 2-octet unit itself, logs it on stderr, and returns false.
  EXPECT_FALSE(slot->IUserData({0x03, 0x01}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("pstn-slot: ss7 user data of 2 octet(s) refused"));
}

// Each case puts one value just outside its range: trunk 4 or -1, or timeslot 32 or -1. The
// connection must fail with exactly one log line and leave the channel closed with no TDM channel
// tied.
TEST(PstnSlotConnect, TrunkAndTimeslotOutOfRangeFailTheConnection) {
  struct Case {
    int trunk, timeslot;
    const char* log;
  } cases[] = {{4, 16, "pstn-slot: invalid trunk number: 4\n"},
               {-1, 16, "pstn-slot: invalid trunk number: -1\n"},
               {0, 32, "pstn-slot: invalid timeslot: 32\n"},
               {3, -1, "pstn-slot: invalid timeslot: -1\n"}};
  for (const Case& c : cases) {
    // A fresh slot per case, so one failed connection cannot affect the next.
    std::unique_ptr<PstnSlot> slot(PstnSlot::Create(Isdn(LGCP::IsdnType::pri, false)));
    FakeTrunk trunk(c.trunk, c.timeslot, 16);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(slot->IHwConnectReceiver(trunk)) << c.log;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_FALSE(slot->channel().is_open());
    EXPECT_EQ(slot->channel().tdm, -1) << "nothing tied";
  }
}

// Connecting only the receiver of a BRI line ties its channel (38) as tdm, leaves second at -1,
// and does not open the channel until the other direction is connected too.
TEST(PstnSlotConnect, ABasicRateLinkWaitsForBothConnections) {
  std::unique_ptr<PstnSlot> slot(PstnSlot::Create(Isdn(LGCP::IsdnType::bri, false)));
  // A BRI line's trunk and timeslot are not checked: out of the E1 range is fine.
  FakeTrunk line(9, 40, 38);
  EXPECT_TRUE(slot->IHwConnectReceiver(line));
  EXPECT_EQ(slot->channel().tdm, 38);
  EXPECT_EQ(slot->channel().second, -1);
  EXPECT_FALSE(slot->channel().is_open()) << "no activation before the second connection";
}

}  // namespace pstn_slot_test

namespace pstn_slot_test {

// SS7 parameters where only the trunk varies; SLC, point codes and non-emergency mode are fixed.
LGCP::PstnParams Ss7OnTrunk(int trunk) {
  LGCP::PstnParams params;
  LGCP::SS7Params& p = params.get_ss7();
  p.get_trunk() = trunk;
  p.get_slc() = 0;
  p.get_dpc() = 1;
  p.get_opc() = 2;
  p.get_emergency() = false;
  return params;
}

// Wraps a bare enum value in a TrunkState by assignment, as OnTrunkStatus takes the wrapper.
ACP::TrunkState State(ACP::TrunkState::Value v) {
  ACP::TrunkState s;
  s = v;
  return s;
}

// Configured trunk 2 is trunk index 1, so only status for index 1 reaches the SS7 link. Stderr is
// captured only to keep the link's log lines out of the test output, and is then thrown away.
TEST(PstnSlotTrunkStatus, OnlyAChangeOfTheLinksOwnTrunkReachesTheLink) {
  ::testing::internal::CaptureStderr();
  std::unique_ptr<PstnSlot> slot(PstnSlot::Create(Ss7OnTrunk(2)));  // trunk index 1
  ASSERT_NE(slot, nullptr);
  slot->activate();
  ASSERT_EQ(slot->ss7_link()->state(), SS7::SLC::not_aligned);

  // Carrier loss on index 0 leaves the link aligning; the same loss on index 1 takes it back to
  // idle.
  slot->OnTrunkStatus(0, State(ACP::TrunkState::lossCarrier));  // another trunk
  EXPECT_EQ(slot->ss7_link()->state(), SS7::SLC::not_aligned);
  slot->OnTrunkStatus(1, State(ACP::TrunkState::lossCarrier));
  EXPECT_EQ(slot->ss7_link()->state(), SS7::SLC::idle);

  // The same state again does nothing: the link started anew stays up.
  slot->activate();
  slot->OnTrunkStatus(1, State(ACP::TrunkState::lossCarrier));
  EXPECT_EQ(slot->ss7_link()->state(), SS7::SLC::not_aligned);
  ::testing::internal::GetCapturedStderr();
}

// An ss7Log ioctl returns false on an ISDN slot. On an SS7 slot it sets exactly the flags given in
// the request and leaves every other log flag false.
TEST(PstnSlotIoctl, Ss7IoctlsNeedAnSs7Link) {
  std::unique_ptr<PstnSlot> isdn(PstnSlot::Create(Isdn(LGCP::IsdnType::pri, false)));
  LGCP::IoctlParams log;
  log.get_ss7Log().get_state() = true;
  EXPECT_FALSE(isdn->Ioctl(log));

  std::unique_ptr<PstnSlot> ss7(PstnSlot::Create(Ss7OnTrunk(1)));
  LGCP::IoctlParams all;
  LGCP::SS7L2Log& l = all.get_ss7Log();
  l.get_raw_transmit() = true;
  l.get_msu_processing() = true;
  EXPECT_TRUE(ss7->Ioctl(all));
  const SS7::SLC::Log& set = ss7->ss7_link()->log;
  EXPECT_TRUE(set.raw_transmit);
  EXPECT_TRUE(set.msu_processing);
  EXPECT_FALSE(set.state || set.raw_receive || set.mtp_transmit || set.mtp_receive || set.mtp_activate || set.timers);
}

}  // namespace pstn_slot_test
