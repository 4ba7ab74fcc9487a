// The user half of TEI management on a basic-rate line: identity request
// and its retries on T202, assignment (with and without a pending
// establishment), check, remove, denial; the TEI filter; broadcast UI frames.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/signalling/lapd_fixture.h"

namespace lapd_test {
namespace lapd_tei_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ISDN::LAPD;
using ISDN::LAPDState;
using ISDN::Side;

enum : uint8_t { request = 1, assigned = 2, denied = 3, check_request = 4, check_response = 5, remove_ = 6 };

class Tei : public LapdTest {
 protected:
  void SetUp() override { Build(Side::user, true); }
  // The identity request just sent: its Ri (least significant octet first).
  uint16_t LastRequestRi() {
    const Bytes& f = channel.sent.back();
    EXPECT_EQ(f.size(), 8u);
    EXPECT_EQ(f[6], request);
    return uint16_t(f[4] | f[5] << 8);
  }
  std::string RequestLine(uint16_t ri) {
    return "tx: UI P=0 sapi=63 tei=127 [0F " + HexRi(ri) + " 01 FF]";
  }
  static std::string HexRi(uint16_t ri) {
    const uint8_t b[2] = {uint8_t(ri), uint8_t(ri >> 8)};
    return Hex(b, 2);
  }
};

TEST_F(Tei, RemoveStartsRequestsThatT202RepeatsFiveTimesInAll) {
  EXPECT_EQ(link->state(), LAPDState::tei_assigned) << "a basic-rate link starts with TEI 0";
  TeiMessage(remove_, 0, 0);
  ASSERT_EQ(link->state(), LAPDState::assign_awaiting_tei);
  std::vector<uint16_t> ris{LastRequestRi()};
  EXPECT_THAT(Take(), ElementsAre(RequestLine(ris[0])));
  EXPECT_TRUE(link->full_state().t202_running);
  for (int i = 0; i < 4; ++i) {
    Advance(LAPD::T202 - 1);
    EXPECT_THAT(Take(), ElementsAre());
    Advance(1);
    ris.push_back(LastRequestRi());
    EXPECT_THAT(Take(), ElementsAre(RequestLine(ris.back())));
  }
  EXPECT_EQ(link->full_state().RC, 4u);
  Advance(LAPD::T202);
  EXPECT_THAT(Take(), ElementsAre("up: released error link error (T202 expired N202 times)"));
  EXPECT_EQ(link->state(), LAPDState::tei_unassigned);
  EXPECT_EQ(link->stats().t202_expiries, 5u);
}

TEST_F(Tei, AssignmentWithTheOwnRiGivesTheTei) {
  TeiMessage(remove_, 0, 127);
  const uint16_t ri = LastRequestRi();
  Take();
  // Another terminal's assignment is not ours.
  TeiMessage(assigned, uint16_t(ri + 1), 70);
  EXPECT_EQ(link->state(), LAPDState::assign_awaiting_tei);
  TeiMessage(assigned, ri, 127);
  EXPECT_EQ(link->state(), LAPDState::assign_awaiting_tei) << "127 is never an own TEI";
  TeiMessage(assigned, ri, 64);
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
  EXPECT_EQ(link->full_state().TEI, 64u);
  EXPECT_FALSE(link->full_state().t202_running);
  EXPECT_THAT(Take(), ElementsAre());

  // The new TEI is used, and frames for other TEIs are filtered out.
  link->local_activate();
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1 sapi=0 tei=64"));
  U(0x63, false, true, 65);
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  U(0x63, false, true, 64);
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
}

TEST_F(Tei, EstablishmentRequestedWithoutTeiWaitsForTheAssignment) {
  TeiMessage(remove_, 0, 0);
  for (int i = 0; i < 5; ++i) Advance(LAPD::T202);
  ASSERT_EQ(link->state(), LAPDState::tei_unassigned);
  Take();
  link->local_activate();
  const uint16_t ri = LastRequestRi();
  EXPECT_THAT(Take(), ElementsAre(RequestLine(ri)));
  EXPECT_EQ(link->state(), LAPDState::establish_awaiting_tei);
  TeiMessage(assigned, ri, 80);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1 sapi=0 tei=80"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  EXPECT_TRUE(link->full_state().t200_running);
  EXPECT_FALSE(link->full_state().t202_running);
}

TEST_F(Tei, MessageWithoutTeiStartsARequest) {
  TeiMessage(remove_, 0, 0);
  for (int i = 0; i < 5; ++i) Advance(LAPD::T202);
  Take();
  Send({0x08, 0x01, 0x01, 0x05});
  EXPECT_EQ(link->state(), LAPDState::assign_awaiting_tei);
  EXPECT_EQ(Take().size(), 1u) << "one identity request";
  EXPECT_EQ(link->queued_out(), 1u);
}

TEST_F(Tei, CheckIsAnsweredWithTheOwnTei) {
  TeiMessage(check_request, 0x1234, 127);
  ASSERT_EQ(channel.sent.size(), 1u);
  const Bytes& f = channel.sent.back();
  EXPECT_EQ(f[6], check_response);
  EXPECT_EQ(f[7], 0x01) << "Ai = TEI 0";
  TeiMessage(check_request, 0x1234, 0);
  EXPECT_EQ(channel.sent.size(), 2u);
  TeiMessage(check_request, 0x1234, 66);
  EXPECT_EQ(channel.sent.size(), 2u) << "another terminal's TEI";
}

TEST_F(Tei, RemoveOfAnEstablishedLinkReleasesItFirst) {
  Establish();
  Send({0x01});
  Take();
  StreamCapture log(std::clog);
  TeiMessage(remove_, 0, 5);
  EXPECT_THAT(Take(), ElementsAre()) << "another TEI";
  TeiMessage(remove_, 0, 0);
  Transcript t = Take();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "up: released error error (MDL-REMOVE received)");
  EXPECT_EQ(t[1], RequestLine(LastRequestRi()));
  EXPECT_EQ(link->queued_out() + link->queued_ack(), 0u);
  EXPECT_THAT(log.text(), HasSubstr("MDL-REMOVE\n"));
  EXPECT_FALSE(link->full_state().t203_running);
  EXPECT_FALSE(link->full_state().t200_running);
}

TEST_F(Tei, DenialIsReportedAndT202KeepsAsking) {
  TeiMessage(remove_, 0, 0);
  const uint16_t ri = LastRequestRi();
  Take();
  StreamCapture log(std::clog);
  TeiMessage(denied, ri, 127);
  EXPECT_THAT(Take(), ElementsAre("status: Tei Assign - Tei denied"));
  EXPECT_THAT(log.text(), HasSubstr("ASP returned: All TEI's used\n"));
  TeiMessage(denied, ri, 70);
  EXPECT_THAT(log.text(), HasSubstr("ASP returned: TEI 70 denied\n"));
  Take();
  EXPECT_EQ(link->state(), LAPDState::assign_awaiting_tei);
  Advance(LAPD::T202);
  EXPECT_EQ(Take().size(), 1u) << "the next request";
}

TEST_F(Tei, BroadcastUiCarriesLayer3AndBringsTheLinkUp) {
  const Bytes setup{0x08, 0x01, 0x01, 0x05, 0xA1};
  Bytes ui{0x02, 0xFF, 0x03};
  ui.insert(ui.end(), setup.begin(), setup.end());
  Receive(ui);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1", "up: data [08 01 01 05 A1]"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  // While the link is being established another broadcast changes nothing.
  Receive(ui);
  EXPECT_THAT(Take(), ElementsAre("up: data [08 01 01 05 A1]"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  EXPECT_EQ(link->full_state().RC, 0u);
  // Short and empty management frames are ignored.
  Receive({0x02, 0xFF, 0x03});
  Receive({0x02, 0xFF, 0x03, 0x0F, 0x01});
  EXPECT_THAT(Take(), ElementsAre());
}

}  // namespace lapd_tei_test
}  // namespace lapd_test
