// PSTN slots without a board: what each kind of create makes, and the
// checks a connection from a trunk slot passes before any channel is tied.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "signalling/pstn/pstn_slot.h"

namespace {

using ::testing::HasSubstr;

// A trunk-like transmitter with chosen trunk, timeslot and channel.
class FakeTrunk : public Slot {
 public:
  FakeTrunk(int trunk, int timeslot, int channel) : trunk_(trunk), timeslot_(timeslot), channel_(channel) {}
  int GetTrunk() override { return trunk_; }
  int GetTrunkTimeSlot() override { return timeslot_; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "fake-trunk"; }

 private:
  int trunk_, timeslot_, channel_;
};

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

  LGCP::PstnParams cas;
  cas.get_cas().get_trunk() = 4;
  std::unique_ptr<PstnSlot> empty(PstnSlot::Create(cas));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->isdn_link(), nullptr);
  EXPECT_EQ(empty->trunk_index(), 0);

  std::unique_ptr<PstnSlot> bri_network(PstnSlot::Create(Isdn(LGCP::IsdnType::bri, true, 2)));
  ASSERT_NE(bri_network, nullptr);
  EXPECT_EQ(bri_network->link_mode(), PstnSlot::basic_rate_tei_network);
  EXPECT_EQ(bri_network->isdn_link(), nullptr);
  EXPECT_NE(bri_network->isdn_network_link(), nullptr);
  EXPECT_EQ(bri_network->channel().mode, HDLC::basic_rate);
  EXPECT_EQ(bri_network->trunk_index(), 1);

  ::testing::internal::CaptureStderr();
  LGCP::PstnParams ss7;
  ss7.get_ss7().get_trunk() = 1;
  EXPECT_EQ(PstnSlot::Create(ss7), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("pstn-slot: ss7 links are not supported"));
}

TEST(PstnSlotConnect, TrunkAndTimeslotOutOfRangeFailTheConnection) {
  struct Case {
    int trunk, timeslot;
    const char* log;
  } cases[] = {{4, 16, "pstn-slot: invalid trunk number: 4\n"},
               {-1, 16, "pstn-slot: invalid trunk number: -1\n"},
               {0, 32, "pstn-slot: invalid timeslot: 32\n"},
               {3, -1, "pstn-slot: invalid timeslot: -1\n"}};
  for (const Case& c : cases) {
    std::unique_ptr<PstnSlot> slot(PstnSlot::Create(Isdn(LGCP::IsdnType::pri, false)));
    FakeTrunk trunk(c.trunk, c.timeslot, 16);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(slot->IHwConnectReceiver(trunk)) << c.log;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_FALSE(slot->channel().is_open());
    EXPECT_EQ(slot->channel().tdm, -1) << "nothing tied";
  }
}

TEST(PstnSlotConnect, ABasicRateLinkWaitsForBothConnections) {
  std::unique_ptr<PstnSlot> slot(PstnSlot::Create(Isdn(LGCP::IsdnType::bri, false)));
  // A BRI line's trunk and timeslot are not checked: out of the E1 range is fine.
  FakeTrunk line(9, 40, 38);
  EXPECT_TRUE(slot->IHwConnectReceiver(line));
  EXPECT_EQ(slot->channel().tdm, 38);
  EXPECT_EQ(slot->channel().second, -1);
  EXPECT_FALSE(slot->channel().is_open()) << "no activation before the second connection";
}

}  // namespace
