// The simulated board's Q.921 far end against the daemon's data link: the
// link comes up, I frames are acknowledged, polls answered, release
// answered; on a basic-rate line the user side obtains its TEI from it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "tests/core/loop_fixture.h"
#include "tests/signalling/lapd_peer_link.h"

namespace lapd_test {
namespace lapd_peer_test {

using ::testing::HasSubstr;
using ISDN::LAPDState;
using ISDN::Side;

void Advance(uint32_t ms) {
  platform::advance_clock(ms);
  multiplexer.timers_schedule();
}

void SendMessage(ISDN::LAPD& link, uint8_t octet) {
  Packet p;
  link.prepare_head(p);
  const uint8_t m[] = {0x08, 0x01, 0x01, octet};
  p.put(m, sizeof m);
  link.message(p);
}

TEST(LapdPeer, PrimaryRateLinkComesUpAndIFramesAreAcknowledged) {
  HeldClock clock;
  PeerLink w(Side::user, false);
  w.link.local_activate();
  w.pump();
  ASSERT_EQ(w.link.state(), LAPDState::multiple_frame_established);
  // Past 127: the sequence numbers wrap.
  for (int i = 0; i < 150; ++i) {
    SendMessage(w.link, uint8_t(i));
    w.pump();
  }
  EXPECT_EQ(w.link.queued_ack(), 0u);
  EXPECT_EQ(w.link.queued_out(), 0u);
  EXPECT_EQ(w.link.full_state().VS.value(), 150u - 128);
  EXPECT_EQ(w.link.full_state().VA.value(), 150u - 128);
  EXPECT_THAT(w.peer->describe(), HasSubstr("up=1 vr=22"));

  // A burst beyond the window is carried through too.
  for (int i = 0; i < 20; ++i) SendMessage(w.link, uint8_t(i));
  w.pump();
  EXPECT_EQ(w.link.queued_out() + w.link.queued_ack(), 0u);

  // An idle link's poll is answered and the link stays up.
  Advance(ISDN::LAPD::T203);
  w.pump();
  EXPECT_EQ(w.link.state(), LAPDState::multiple_frame_established);
  EXPECT_EQ(w.link.stats().t203_expiries, 1u);
  EXPECT_EQ(w.link.stats().nr_errors, 0u);

  w.link.local_deactivate();
  w.pump();
  EXPECT_EQ(w.link.state(), LAPDState::tei_assigned);
  EXPECT_THAT(w.peer->describe(), HasSubstr("up=0"));
}

TEST(LapdPeer, NetworkSideLinkAgainstAUserPeer) {
  HeldClock clock;
  PeerLink w(Side::network, false);
  w.link.local_activate();
  w.pump();
  ASSERT_EQ(w.link.state(), LAPDState::multiple_frame_established);
  SendMessage(w.link, 1);
  w.pump();
  EXPECT_EQ(w.link.queued_ack(), 0u);
  EXPECT_THAT(w.peer->describe(), HasSubstr("lapd-user pri up=1 vr=1"));
}

TEST(LapdPeer, BasicRateUserObtainsItsTeiFromThePeer) {
  HeldClock clock;
  PeerLink w(Side::user, true);
  w.link.mdl_remove();
  ASSERT_EQ(w.link.state(), LAPDState::tei_unassigned);
  w.link.local_activate();
  w.pump();
  EXPECT_EQ(w.link.full_state().TEI, 64u);
  ASSERT_EQ(w.link.state(), LAPDState::multiple_frame_established);
  SendMessage(w.link, 7);
  w.pump();
  EXPECT_EQ(w.link.queued_ack(), 0u);
  EXPECT_THAT(w.peer->describe(), HasSubstr("teis=1"));
}

TEST(LapdPeer, PeerIgnoresMalformedFrames) {
  std::vector<std::vector<uint8_t>> replies;
  auto peer = platform::sim::make_lapd_peer(true, true, [&](std::vector<uint8_t> f) { replies.push_back(f); });
  const std::vector<std::vector<uint8_t>> bad = {{}, {0x00}, {0x00, 0x01}, {0x01, 0x01, 0x7F}, {0x00, 0x00, 0x7F},
                                                 {0x00, 0x01, 0x00}, {0xFC, 0xFF, 0x03, 0x0F, 0x00}};
  for (const auto& f : bad) peer->receive(f);
  EXPECT_TRUE(replies.empty());
  // An I frame before the link is up is not acknowledged.
  peer->receive(std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x08});
  EXPECT_TRUE(replies.empty());
  peer->receive(std::vector<uint8_t>{0x00, 0x01, 0x43});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (std::vector<uint8_t>{0x00, 0x01, 0x0F})) << "DISC while down: DM F=0";
}

}  // namespace lapd_peer_test
}  // namespace lapd_test
