// The user half of TEI management on a basic-rate line: identity request
// and its retries on T202, assignment (with and without a pending
// establishment), check, remove, denial; the TEI filter; broadcast UI frames;
// the request that replaces TEI 0 when nobody answers on it; removes that
// find no TEI to take.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/signalling/lapd_fixture.h"

namespace lapd_test {
namespace lapd_tei_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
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


// A point-to-multipoint network serves only the TEIs it assigns: when the
// SABME on TEI 0 goes unanswered N200 + 1 times, the link asks for a TEI
// instead of giving up, and comes up on it with what layer 3 queued.
TEST_F(Tei, UnansweredTei0GivesWayToARequestThatKeepsTheEstablishment) {
  link->local_activate();
  Send({0x08, 0x01, 0x01, 0x05});
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1"));
  for (unsigned i = 0; i < LAPD::N200; ++i) {
    Advance(LAPD::T200);
    EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1"));
  }
  Advance(LAPD::T200);
  const uint16_t ri = LastRequestRi();
  EXPECT_THAT(Take(), ElementsAre("status: Unsuccessful retransmission (N200 times) - SABME", RequestLine(ri)))
      << "no release: the establishment waits for the TEI";
  EXPECT_EQ(link->state(), LAPDState::establish_awaiting_tei);
  EXPECT_TRUE(link->full_state().t202_running);
  EXPECT_FALSE(link->full_state().t200_running);
  EXPECT_EQ(link->queued_out(), 1u);

  TeiMessage(assigned, ri, 64);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1 sapi=0 tei=64"));
  U(0x63, false, true, 64);
  EXPECT_THAT(Take(), ElementsAre("up: established", "tx: I N(S)=0 N(R)=0 P=0 [08 01 01 05] sapi=0 tei=64"));
}

// Once the network has answered on TEI 0 it is a point-to-point network that
// serves it: a later silence ends in a release, as on a primary-rate trunk.
TEST_F(Tei, Tei0AnsweredOnceIsKeptWhenTheNetworkFallsSilent) {
  Establish();
  U(0x43, true, true);  // DISC
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=1", "up: released error remote error (DISC received)"));
  link->local_activate();
  for (unsigned i = 0; i <= LAPD::N200; ++i) Advance(LAPD::T200);
  Transcript t = Take();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), "up: released error link error (T200 expired N200 times)");
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
  EXPECT_EQ(link->full_state().TEI, 0u);
  for (const std::string& line : t) EXPECT_THAT(line, Not(HasSubstr("sapi=63"))) << "no identity request";
}

// With no network at all, neither TEI 0 nor the requests get an answer: the
// link reports the failure and goes back to TEI 0, so that the next
// establishment tries a point-to-point network first again.
TEST_F(Tei, FallbackWithoutAnyAnswerReturnsToTei0) {
  link->local_activate();
  for (unsigned i = 0; i <= LAPD::N200; ++i) Advance(LAPD::T200);
  for (unsigned i = 0; i <= LAPD::N202_retries; ++i) Advance(LAPD::T202);
  Transcript t = Take();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), "up: released error link error (T202 expired N202 times)");
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
  EXPECT_EQ(link->full_state().TEI, 0u);
  EXPECT_FALSE(link->full_state().t202_running);
  link->local_activate();
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1"));
}

// An identity remove (for all TEIs, as a starting network sends it, twice)
// by the link's state: only a TEI held is given up and asked for again; a
// pending request, or none, lets the remove pass, so that the two removes
// cost no extra TEI.
struct RemoveCase {
  const char* name;
  std::function<void()> reach;
  LAPDState::type before;
  bool asks_again;
};

TEST_F(Tei, RemoveIsAnsweredWithARequestOnlyWhenATeiIsHeld) {
  const std::vector<RemoveCase> cases = {
      {"TEI assigned", [] {}, LAPDState::tei_assigned, true},
      {"Multiple frame established", [this] { Establish(); }, LAPDState::multiple_frame_established, true},
      {"Assign awaiting TEI", [this] { TeiMessage(remove_, 0, 127); }, LAPDState::assign_awaiting_tei, false},
      {"Establish awaiting TEI",
       [this] {
         link->local_activate();
         for (unsigned i = 0; i <= LAPD::N200; ++i) Advance(LAPD::T200);
       },
       LAPDState::establish_awaiting_tei, false},
      {"TEI unassigned",
       [this] {
         TeiMessage(remove_, 0, 127);
         for (unsigned i = 0; i <= LAPD::N202_retries; ++i) Advance(LAPD::T202);
       },
       LAPDState::tei_unassigned, false},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(Side::user, true);  // a fresh link for each case
    c.reach();
    ASSERT_EQ(link->state(), c.before);
    const uint16_t ri = link->Ri();
    const bool t202 = link->full_state().t202_running;
    Take();
    TeiMessage(remove_, 0, 127);
    TeiMessage(remove_, 0, 127);
    size_t requests = 0;
    for (const std::string& line : Take()) requests += line.find("[0F ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(requests, c.asks_again ? 1u : 0u) << "the second remove finds a request pending";
    if (!c.asks_again) {
      EXPECT_EQ(link->state(), c.before);
      EXPECT_EQ(link->Ri(), ri) << "the pending request keeps its reference";
      EXPECT_EQ(link->full_state().t202_running, t202);
    }
  }
}

// Every request draws a new reference.
TEST_F(Tei, EveryRequestCarriesANewReference) {
  TeiMessage(remove_, 0, 127);
  std::set<uint16_t> ris{LastRequestRi()};
  for (unsigned i = 0; i < LAPD::N202_retries; ++i) {
    Advance(LAPD::T202);
    ris.insert(LastRequestRi());
  }
  EXPECT_GT(ris.size(), 1u) << "five 16-bit draws, all alike";
}

}  // namespace lapd_tei_test
}  // namespace lapd_test
