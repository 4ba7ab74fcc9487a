// The Q.921 data link on a fake channel: establishment, I-frame exchange with
// its window, acknowledgement, busy peer, reject recovery, timer recovery
// and giving up, idle supervision, release and re-establishment, and bad
// frames; every frame out and every report up in one transcript.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/signalling/lapd_fixture.h"

namespace lapd_test {
namespace lapd_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ISDN::LAPD;
using ISDN::LAPDState;
using ISDN::Side;

// Q.921 control octets with the P/F bit (0x10) clear. RR, RNR and REJ are the first octet of a
// two-octet S-frame control field; the rest are single-octet U frames. The U() and S() helpers add
// the poll or final bit themselves when asked.
constexpr uint8_t RR = 0x01, RNR = 0x05, REJ = 0x09, DM = 0x0F, DISC = 0x43, UA = 0x63, SABME = 0x6F, FRMR = 0x87;

// The fixture builds a user-side link without the basic-rate switch, so it runs on TEI 0 and needs
// no TEI management. The tests that call Build again replace that link.
class Lapd : public LapdTest {
 protected:
  void SetUp() override { Build(Side::user); }
  // Messages whose one octet is their number, so the transcript shows which went.
  void SendNumbered(int from, int to) {
    // The range is inclusive, so SendNumbered(0, 7) queues eight messages. Each message is one
    // octet equal to its index, so "[03]" in the transcript identifies the fourth message.
    for (int i = from; i <= to; ++i) Send({uint8_t(i)});
  }
};

// The peer's SABME arrives as a command with P=1, and the answer is UA with F=1. Establishment
// resets V(S), V(A) and V(R) to zero.
TEST_F(Lapd, SabmeInTeiAssignedIsAnsweredAndEstablishesTheLink) {
  U(SABME, true, true);
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=1", "up: established"));
  const auto& s = link->full_state();
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
  EXPECT_EQ(s.VS.value(), 0u);
  EXPECT_EQ(s.VA.value(), 0u);
  EXPECT_EQ(s.VR.value(), 0u);
  // Nothing is outstanding yet, so T203 supervises the idle link and T200 stays stopped.
  EXPECT_TRUE(s.t203_running);
  EXPECT_FALSE(s.t200_running);
}

TEST_F(Lapd, EstablishmentByLayer3AndIFramesBothWays) {
  link->local_activate();
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  // l3_initiated is set because layer 3 asked for the link. Later tests show it stays false when
  // the link re-establishes itself.
  EXPECT_TRUE(link->full_state().l3_initiated);
  // A message waits until the link is up.
  Send({0xAA});
  EXPECT_THAT(Take(), ElementsAre());
  U(UA, false, true);
  EXPECT_THAT(Take(), ElementsAre("up: established", "tx: I N(S)=0 N(R)=0 P=0 [AA]"));
  EXPECT_TRUE(link->full_state().t200_running);

  // The arguments are N(S), N(R), P and payload. N(R)=1 acknowledges our frame 0. The data goes up
  // first, then an RR response with N(R)=1 and F=0 acknowledges it.
  I(0, 1, false, {0x08, 0x01});
  EXPECT_THAT(Take(), ElementsAre("up: data [08 01]", "tx: RR r N(R)=1 F=0"));
  EXPECT_EQ(link->queued_ack(), 0u);
  EXPECT_TRUE(link->full_state().t203_running);
  // A poll is answered at once.
  I(1, 1, true, {0x08, 0x02});
  EXPECT_THAT(Take(), ElementsAre("tx: RR r N(R)=2 F=1", "up: data [08 02]"));
  EXPECT_EQ(link->stats().rx_in_sequence, 2u);
  EXPECT_EQ(link->stats().from_l3, 1u);
}

// k is 7. Of the eight messages, N(S) 0 to 6 go out and the eighth waits in queued_out. RR N(R)=3
// acknowledges frames 0 to 2, so V(A)=3 and the acknowledgement queue drops from 7 to 4. That
// frees a slot, frame 7 is sent, and the queue rises to 5.
TEST_F(Lapd, WindowOfSevenHoldsTheEighthUntilAcknowledged) {
  Establish();
  SendNumbered(0, 7);
  Transcript expected;
  for (int i = 0; i < 7; ++i)
    expected.push_back("tx: I N(S)=" + std::to_string(i) + " N(R)=0 P=0 [0" + std::to_string(i) + "]");
  EXPECT_EQ(Take(), expected);
  EXPECT_EQ(link->queued_out(), 1u);
  EXPECT_EQ(link->queued_ack(), 7u);

  S(RR, false, 3, false);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=7 N(R)=0 P=0 [07]"));
  EXPECT_EQ(link->queued_ack(), 5u);
  EXPECT_EQ(link->queued_out(), 0u);
  EXPECT_EQ(link->full_state().VA.value(), 3u);
  // Everything acknowledged: T200 gives way to T203.
  S(RR, false, 8, false);
  EXPECT_EQ(link->queued_ack(), 0u);
  EXPECT_FALSE(link->full_state().t200_running);
  EXPECT_TRUE(link->full_state().t203_running);
}

// With frames 0 to 4 outstanding, T200 expiry sends an RR command with P=1 as an enquiry instead
// of resending, and the link enters timer recovery. The REJ with F=1 then answers that poll: V(A)
// and V(S) go to 2, frames 2 to 4 are resent, and the link returns to multiple frame established.
// Three frames await acknowledgement and V(S) ends at 5.
TEST_F(Lapd, RejInTimerRecoveryResendsFromNr) {
  Establish();
  SendNumbered(0, 4);
  Take();
  Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1"));
  EXPECT_EQ(link->state(), LAPDState::timer_recovery);
  EXPECT_EQ(link->stats().t200_expiries, 1u);

  S(REJ, false, 2, true);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=2 N(R)=0 P=0 [02]", "tx: I N(S)=3 N(R)=0 P=0 [03]",
                                  "tx: I N(S)=4 N(R)=0 P=0 [04]"));
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
  EXPECT_EQ(link->stats().retransmitted, 3u);
  EXPECT_EQ(link->full_state().VS.value(), 5u);
  EXPECT_EQ(link->queued_ack(), 3u);
}

// Outside timer recovery a REJ resends from N(R) at once, with no enquiry first.
TEST_F(Lapd, RejInMultipleFrameEstablishedResendsAtOnce) {
  Establish();
  SendNumbered(0, 2);
  Take();
  S(REJ, false, 1, false);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [01]", "tx: I N(S)=2 N(R)=0 P=0 [02]"));
  EXPECT_EQ(link->queued_ack(), 2u);
}

// RNR with N(R)=1 acknowledges frame 0 and marks the peer busy. A busy answer to the poll still
// ends timer recovery, but T200 keeps running so the peer is polled again. The final RR with F=1
// clears the busy flag and releases both unacknowledged frame 1 and queued frame 2.
TEST_F(Lapd, RnrHoldsFramesBackUntilThePeerIsReadyAgain) {
  Establish();
  SendNumbered(0, 1);
  Take();
  S(RNR, false, 1, false);
  EXPECT_TRUE(link->full_state().peer_busy);
  Send({0x02});
  EXPECT_THAT(Take(), ElementsAre()) << "nothing goes to a busy peer";
  // T200 polls the busy peer; it answers still busy, then ready.
  Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1"));
  S(RNR, false, 1, true);
  EXPECT_THAT(Take(), ElementsAre());
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
  EXPECT_TRUE(link->full_state().t200_running);
  Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1"));
  S(RR, false, 1, true);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [01]", "tx: I N(S)=2 N(R)=0 P=0 [02]"));
  EXPECT_FALSE(link->full_state().peer_busy);
}

// N200 is 3 here. Each of the first three expiries sends one enquiry and raises RC. The fourth
// expiry reports the failure and re-establishes with SABME. l3_initiated is false because the data
// link, not layer 3, started this establishment.
TEST_F(Lapd, T200RetriesTheEnquiryN200TimesThenReestablishes) {
  Establish();
  Send({0x01});
  Take();
  for (int i = 0; i < 3; ++i) Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1", "tx: RR c N(R)=0 P=1", "tx: RR c N(R)=0 P=1"));
  EXPECT_EQ(link->full_state().RC, 3u);
  Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("status: Unsuccessful retransmission (N200 times) - Status enquiry",
                                  "tx: SABME P=1"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
  EXPECT_FALSE(link->full_state().l3_initiated);
  EXPECT_EQ(link->stats().t200_expiries, 4u);
}

// local_activate sends the first SABME immediately, then three expiries resend it. The fourth
// expiry gives up and returns the link to TEI assigned.
TEST_F(Lapd, SabmeRetriedThreeTimesThenTheLinkIsReleased) {
  link->local_activate();
  for (int i = 0; i < 3; ++i) Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1", "tx: SABME P=1", "tx: SABME P=1", "tx: SABME P=1"));
  Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("status: Unsuccessful retransmission (N200 times) - SABME",
                                  "up: released error link error (T200 expired N200 times)"));
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
}

// T203 fires only after its full length has passed. Its enquiry moves the link into timer
// recovery. The RR with F=1 answering the poll returns the link to multiple frame established and
// restarts T203.
TEST_F(Lapd, T203PollsAnIdleLink) {
  Establish();
  Advance(LAPD::T203 - 1);
  EXPECT_THAT(Take(), ElementsAre());
  StreamCapture log(std::clog);
  Advance(1);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1"));
  EXPECT_THAT(log.text(), HasSubstr("LAPD[3] (Multiple frame established): T203.\n"));
  EXPECT_EQ(link->state(), LAPDState::timer_recovery);
  S(RR, false, 0, true);
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
  EXPECT_TRUE(link->full_state().t203_running);
  EXPECT_EQ(link->stats().t203_expiries, 1u);
}

// Expected N(S) is 0, so frame 1 draws one REJ and sets the reject exception. While the exception
// is set, frame 2 gets no answer and only the poll on frame 3 is answered. Frames 1 to 3 are
// discarded: after frame 0, N(R) is only 1.
TEST_F(Lapd, OutOfSequenceIFramesSendOneRejectThenAnswerOnlyPolls) {
  Establish();
  I(1, 0, false);
  EXPECT_THAT(Take(), ElementsAre("tx: REJ r N(R)=0 F=0"));
  I(2, 0, false);
  EXPECT_THAT(Take(), ElementsAre());
  I(3, 0, true);
  EXPECT_THAT(Take(), ElementsAre("tx: RR r N(R)=0 F=1"));
  EXPECT_EQ(link->stats().out_of_sequence, 3u);
  // The expected frame clears the exception and is delivered.
  I(0, 0, false, {0x42});
  EXPECT_THAT(Take(), ElementsAre("up: data [42]", "tx: RR r N(R)=1 F=0"));
  EXPECT_FALSE(link->full_state().reject_exception);
}

// One kind of frame carrying a bad N(R). control is used only for S frames; i_frame selects the
// I-frame path instead.
struct NrCase {
  const char* name;
  uint8_t control;
  bool i_frame;
};

// All cases share one link. The UA at the end of each case completes the re-establishment, so
// nr_errors adds up to exactly one per case.
TEST_F(Lapd, NrOutsideTheWindowReestablishesTheLink) {
  for (const NrCase& c : {NrCase{"RR", RR, false}, NrCase{"RNR", RNR, false}, NrCase{"REJ", REJ, false},
                          NrCase{"I", 0, true}}) {
    SCOPED_TRACE(c.name);
    Establish();
    SendNumbered(0, 1);
    Take();
    // V(A) = 0, V(S) = 2: N(R) 3 is outside.
    if (c.i_frame)
      I(0, 3, false, {0x11});
    else
      S(c.control, false, 3, false);
    Transcript t = Take();
    ASSERT_FALSE(t.empty());
    EXPECT_THAT(t, ::testing::Contains("status: Other - N(R) error"));
    EXPECT_EQ(t.back(), "tx: SABME P=1");
    EXPECT_EQ(link->state(), LAPDState::awaiting_establishment);
    EXPECT_FALSE(link->full_state().l3_initiated);
    U(UA, false, true);
  }
  EXPECT_EQ(link->stats().nr_errors, 4u);
}

// A local release sends DISC and waits in awaiting_release until UA confirms it. In the later part
// of the test, a peer SABME with P=0 while the link is up is answered with UA F=0 and reported as
// a re-establishment. A peer DISC is answered with UA F=1 and reported as a remote release.
TEST_F(Lapd, ReleaseAndReestablishment) {
  Establish();
  link->local_deactivate();
  EXPECT_THAT(Take(), ElementsAre("tx: DISC P=1"));
  EXPECT_EQ(link->state(), LAPDState::awaiting_release);
  U(UA, false, true);
  EXPECT_THAT(Take(), ElementsAre("up: released ok success (UA received)"));
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);

  // The peer brings the link up again, restarts it, and takes it down.
  U(SABME, true, true);
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=1", "up: established"));
  U(SABME, true, false);
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=0", "status: Peer initiated re-establishment - SABME",
                                  "up: established"));
  U(DISC, true, true);
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=1", "up: released error remote error (DISC received)"));
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
  // DISC retried N200 times without an answer gives up too.
  Establish();
  link->local_deactivate();
  // The first DISC is followed by three retries. The fourth expiry releases the link with a link
  // error.
  for (int i = 0; i < 4; ++i) Advance(LAPD::T200);
  EXPECT_THAT(Take(), ElementsAre("tx: DISC P=1", "tx: DISC P=1", "tx: DISC P=1", "tx: DISC P=1",
                                  "status: Unsuccessful retransmission (N200 times) - DISC",
                                  "up: released error link error (T200 expired N200 times)"));
}

// No UA is waited for here. The DISC goes out and the release is confirmed to layer 3 straight
// away.
TEST_F(Lapd, ReleaseWhileAwaitingEstablishmentIsConfirmedAtOnce) {
  link->local_activate();
  Take();
  link->local_deactivate();
  EXPECT_THAT(Take(), ElementsAre("tx: DISC P=1", "up: released ok success (deactivated locally)"));
  EXPECT_EQ(link->state(), LAPDState::tei_assigned);
}

// The outcome depends on the state. DM F=1 refuses a pending establishment. DM F=0 in TEI assigned
// starts one. FRMR or DM F=0 on an established link re-establishes it. The DM F=1 at the end
// leaves the link down, so a DISC is answered with DM.
TEST_F(Lapd, DmAndFrmrAnswers) {
  // DM F=1 refuses an establishment.
  link->local_activate();
  U(DM, false, true);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1", "up: released error error (DM received)"));
  // An unsolicited DM F=0 in TEI assigned asks for establishment.
  U(DM, false, false);
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1"));
  U(UA, false, true);
  Take();
  U(FRMR, false, false);
  EXPECT_THAT(Take(), ElementsAre("status: Other - Receipt of FRMR response", "tx: SABME P=1"));
  U(UA, false, true);
  Take();
  U(DM, false, false);
  EXPECT_THAT(Take(), ElementsAre("status: Receipt of DM response (F = 0)", "tx: SABME P=1"));
  // DISC while the link is not up is answered with DM.
  U(DM, false, true);
  Take();
  U(DISC, true, true);
  EXPECT_THAT(Take(), ElementsAre("tx: DM F=1"));
}

// A UA with F=1 on an established link is only reported. V(S) and the unacknowledged frames are
// kept.
TEST_F(Lapd, LateUaKeepsUnacknowledgedFrames) {
  Establish();
  SendNumbered(0, 2);
  Take();
  U(UA, false, true);
  EXPECT_THAT(Take(), ElementsAre("status: UA (F = 1)"));
  EXPECT_EQ(link->full_state().VS.value(), 3u);
  EXPECT_EQ(link->queued_ack(), 3u);
  // They are still acknowledged and retransmitted normally.
  S(REJ, false, 1, false);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [01]", "tx: I N(S)=2 N(R)=0 P=0 [02]"));
}

// The outgoing queue holds 128 messages. Flow becomes busy when the 89th message waits, and the
// 129th is discarded and counted as an overflow. In the second part, each RR acknowledges seven
// more frames, which lets seven more go out, so the queue shrinks by 7 per step. N(R) is reduced
// modulo 128, the sequence number range.
TEST_F(Lapd, OutgoingQueueOverflowAndFlowStatus) {
  StreamCapture log(std::clog);
  // Not established: everything waits.
  SendNumbered(1, 88);
  EXPECT_THAT(Take(), ElementsAre());
  Send({89});
  EXPECT_THAT(Take(), ElementsAre("flow: busy"));
  for (int i = 90; i <= 128; ++i) Send({uint8_t(i)});
  EXPECT_EQ(link->queued_out(), 128u);
  Send({129});
  EXPECT_EQ(link->queued_out(), 128u);
  EXPECT_EQ(link->stats().out_overflows, 1u);
  EXPECT_THAT(log.text(), HasSubstr("LAPD[3] (TEI assigned): discard outgoing message: buffer overflow\n"));
  Take();

  Establish();
  // Acknowledge window after window until the queue is down to 64.
  unsigned nr = 7;
  while (link->flow_status() == LAPD::FlowStatus::busy && nr < 128) {
    S(RR, false, nr % 128, false);
    nr += 7;
  }
  EXPECT_EQ(link->flow_status(), LAPD::FlowStatus::ready);
  EXPECT_LE(link->queued_out(), 64u);
  // Since each step removes 7, the first length at or below 64 must be above 57. This shows ready
  // is reported as soon as the threshold is crossed, not later.
  EXPECT_GT(link->queued_out(), 57u) << "ready only once 64 or fewer wait";
}

// An empty message still counts in from_l3, is counted again in empty_from_l3, and produces no
// frame.
TEST_F(Lapd, EmptyMessagesAreCountedAndDropped) {
  Establish();
  Send({});
  EXPECT_THAT(Take(), ElementsAre());
  EXPECT_EQ(link->stats().empty_from_l3, 1u);
  EXPECT_EQ(link->stats().from_l3, 1u);
}

// A refused transmit is logged and leaves the frames queued. on_hdlc_ready sends them in their
// original order.
TEST_F(Lapd, RefusedFramesWaitForTheChannel) {
  Establish();
  StreamCapture log(std::clog);
  channel.accept = false;
  SendNumbered(0, 1);
  EXPECT_THAT(log.text(), HasSubstr("tx full\n"));
  EXPECT_EQ(link->queued_out(), 2u);
  channel.accept = true;
  link->on_hdlc_ready();
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [00]", "tx: I N(S)=1 N(R)=0 P=0 [01]"));
  // Without a channel nothing is sent and nothing breaks.
  link->set_channel(nullptr);
  Send({0x02});
  EXPECT_EQ(link->queued_out(), 1u);
}

TEST_F(Lapd, BadFramesAreIgnoredWithoutACount) {
  Establish();
  SendNumbered(0, 0);
  Take();
  // Taking a snapshot first excludes the counters already moved by Establish and frame 0.
  const LAPD::Stats before = link->stats();
  const std::vector<Bytes> bad = {
      {},                                      // empty
      {0x02},                                  // one octet
      {0x02, 0x01},                            // no control field
      {0x03, 0x01, 0x01, 0x01},                // EA0 set
      {0x02, 0x00, 0x01, 0x01},                // EA1 clear
      {0x02, 0x01, 0x00},                      // I frame cut after one control octet
      {0x02, 0x01, 0x01},                      // S frame cut after one control octet
      {0x02, 0x01, 0x0D, 0x00},                // unknown S frame
      {0x02, 0x01, 0xE3},                      // unknown U frame
      {0x02, 0x01, 0xAF},                      // XID
      {0x02, 0x01, 0x03, 0x08, 0x01},          // UI on a primary-rate link
  };
  for (const Bytes& f : bad) {
    SCOPED_TRACE(Hex(f.data(), f.size()));
    Receive(f);
    EXPECT_THAT(Take(), ElementsAre());
    EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
  }
  EXPECT_EQ(link->full_state().VR.value(), 0u);
  EXPECT_EQ(link->stats().rx_in_sequence, before.rx_in_sequence);
  EXPECT_EQ(link->stats().nr_errors, before.nr_errors);
  // An I frame far beyond N201 is delivered whole; the link stays up.
  Bytes big(3000, 0x5A);
  I(0, 1, false, big);
  Transcript t = Take();
  ASSERT_EQ(t.size(), 2u);
  // The data line is "up: data []" plus 3000 two-digit hex octets separated by single spaces,
  // which adds 3000 * 3 - 1 characters.
  EXPECT_EQ(t[0].size(), std::string("up: data []").size() + 3000 * 3 - 1);
  EXPECT_EQ(link->state(), LAPDState::multiple_frame_established);
}

TEST_F(Lapd, NetworkSideUsesTheOtherCommandResponseValues) {
  Build(Side::network);
  link->local_activate();
  U(UA, false, true);
  Send({0x01});
  ASSERT_EQ(channel.sent.size(), 2u);
  EXPECT_EQ(channel.sent[0], (Bytes{0x02, 0x01, 0x7F})) << "network command: C/R = 1";
  EXPECT_EQ(channel.sent[1], (Bytes{0x02, 0x01, 0x00, 0x00, 0x01}));
  I(0, 1, true, {0x08});
  EXPECT_EQ(channel.sent.back(), (Bytes{0x00, 0x01, 0x01, 0x03})) << "network response: C/R = 0";
}

TEST_F(Lapd, StatusTextAndLinkInformation) {
  Establish();
  Send({0x01});
  // status() is streamed into a string so the whole report can be compared in one check.
  const std::string text = [&] {
    std::ostringstream out;
    out << link->status();
    return out.str();
  }();
  EXPECT_EQ(text,
            "current status\n"
            "   - state: Multiple frame established\n"
            "   - self: TEI=0, SAPI=0, busy=false\n"
            "   - peer: TEI=0, SAPI=0, busy=false\n"
            "   - counters: VS=1, VA=0, VR=0, RC=0\n"
            "   - internal signals: AckRQ=false, RetrRQ=false, QueuedUp=false\n"
            "   - flags: L3Initiated=true, Establishable=true, RejectException=false\n"
            "   - timers: T200 running, T202 stopped, T203 stopped");
  ACP::IsdnLinkInfo info;
  EXPECT_TRUE(link->GetInfo(info));
  EXPECT_EQ(info.get_msuTxCount().getValue(), 1);
  EXPECT_EQ(int(info.get_lapdState()), 6);
  EXPECT_EQ(info.get_vs().getValue(), 1);
  EXPECT_EQ(info.get_queueAck().getValue(), 1);
  EXPECT_TRUE(bool(info.get_t200run()));
  // GetInfo fills info and returns true only when something changed since the previous call. The
  // RR below moves V(A) to 1 and makes it report again.
  EXPECT_FALSE(link->GetInfo(info)) << "nothing changed";
  S(RR, false, 1, false);
  EXPECT_TRUE(link->GetInfo(info));
  EXPECT_EQ(info.get_va().getValue(), 1);
}

// At trace level 2, state changes during establishment are logged, but the move into timer
// recovery on T203 expiry is not.
TEST_F(Lapd, StateChangesAreLoggedByLevel) {
  Build(Side::user, false, 2);
  StreamCapture log(std::clog);
  Establish();
  Advance(LAPD::T203);
  EXPECT_THAT(log.text(), HasSubstr("LAPD[3] : change state \"TEI assigned\" -> \"Awaiting establishment\"\n"));
  EXPECT_THAT(log.text(), HasSubstr("\"Awaiting establishment\" -> \"Multiple frame established\"\n"));
  EXPECT_EQ(log.text().find("-> \"Timer recovery\""), std::string::npos) << "not at level 2";
}

// At level 3 every frame is logged with direction, SAPI, TEI and C/R, and I-frame payloads are
// decoded as Q.931. Rebuilding the link at level 2 under a fresh capture removes the frame trace.
TEST_F(Lapd, FramesAreTracedDecodedFromLevelThree) {
  Build(Side::user, false, 3);
  StreamCapture log(std::clog);
  Establish();
  Send({0x08, 0x01, 0x01, 0x05});
  I(0, 1, false, {0x08, 0x01, 0x81, 0x02});
  EXPECT_THAT(log.text(), HasSubstr("LAPD[3] (TEI assigned): tx: user->network SAPI=0 TEI=0 C/R=0 SABME command P=1\n"));
  EXPECT_THAT(log.text(), HasSubstr("rx:network->user SAPI=0 TEI=0 C/R=0 UA response F=1\n"));
  EXPECT_THAT(log.text(), HasSubstr("tx: user->network SAPI=0 TEI=0 C/R=0 I command N(S)=0 N(R)=0 P=0\n"
                                    "  Protocol discriminator: Q.931 (0x08)\n"));
  EXPECT_THAT(log.text(), HasSubstr("  Message type: CALL PROCEEDING (0x02)\n"));
  Build(Side::user, false, 2);
  StreamCapture quiet(std::clog);
  Establish();
  EXPECT_EQ(quiet.text().find("tx: "), std::string::npos);
}

}  // namespace lapd_test
}  // namespace lapd_test
