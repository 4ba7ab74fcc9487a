// The network side of a basic-rate line: TEI assignment, denial, checks and
// removal for eight terminals; each terminal's reduced link (establishment,
// acknowledgement, window, busy, polls, go-back-N); routing of layer-3
// messages by call reference and the SETUP broadcast.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/loop_fixture.h"
#include "tests/signalling/lapd_nt_fixture.h"

namespace lapd_nt_test {
namespace lapd_nt_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ISDN::LAPD_NT;
using ISDN::LAPD_NT_user;

// A layer-3 message that the tests expect to be broadcast rather than routed by call reference;
// the last test expects tshark to read it as SETUP.
const Bytes kSetup = {0x08, 0x01, 0x05, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3};

// Each request with Ai 127 gets the next automatic TEI from 64, followed at once by a SABME on
// that TEI. For example, n = 3 gives Ri 0x1203 and TEI 67. The ninth request is denied with Ai
// 127.
TEST_F(LapdNtTest, EightTerminalsGetTeisFrom64AndTheNinthIsDenied) {
  for (uint16_t n = 0; n < 8; ++n) {
    const uint16_t ri = uint16_t(0x1200 + n);
    Tei(request, ri, 127);
    EXPECT_THAT(Take(), ElementsAre(Management(ri, assigned, 64 + n), "tx: SABME P=1 sapi=0 tei=" + std::to_string(64 + n)))
        << "terminal " << n;
  }
  Tei(request, 0x4321, 127);
  EXPECT_THAT(Take(), ElementsAre(Management(0x4321, denied, 127)));
  // TEI 72 would have been the ninth automatic value (64 + 8), and no link holds it.
  EXPECT_EQ(LinkOf(72), nullptr);
  // The wire bytes of an assignment: network command, SAPI 63, TEI 127, UI.
  EXPECT_EQ(chain->sent[0], (Bytes{0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x12, 0x02, 0x81}));
}

// A TEI freed by the terminal's DISC is handed out again before any higher one. The request that
// follows while 64 and 65 are held then gets 66.
TEST_F(LapdNtTest, RequestWhile64And65AreInUseAssigns66AndStartsItsLink) {
  Attach(1);
  Attach(2);
  // The DISC unassigns TEI 64 at once. Its UA answer is thrown away by the Take that follows.
  U(64, 0x43, true, true);  // 64 leaves: DISC
  Take();
  EXPECT_EQ(Attach(3), 64u) << "the lowest free TEI is taken again";
  Take();
  Tei(request, 0xBEEF, 127);
  EXPECT_THAT(Take(), ElementsAre(Management(0xBEEF, assigned, 66), "tx: SABME P=1 sapi=0 tei=66"));
  ASSERT_NE(LinkOf(66), nullptr);
  // A newly assigned link already reports the assigned state, even though its SABME has not been
  // answered.
  EXPECT_EQ(LinkOf(66)->state(), LAPD_NT_user::assigned);
}

// Management frames that are malformed or name a wrong Ai: nothing is
// assigned, and only the answers listed go out.
TEST_F(LapdNtTest, WrongManagementMessagesAreDeniedOrIgnored) {
  // Each case pairs a raw frame with the exact transcript it must produce. An empty answer means
  // the frame is dropped without a reply.
  struct Case {
    const char* what;
    Bytes frame;
    std::vector<std::string> answer;
  };
  // Only a request naming Ai 64..126 is denied, and the denial echoes that Ai. Every other defect
  // sends nothing. Ri 0x1234 is written low octet first, as 0x34 then 0x12.
  const std::vector<Case> cases = {
      {"request for a fixed Ai 64..126", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, request, 70 << 1 | 1},
       {Management(0x1234, denied, 70)}},
      {"request for Ai 126", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, request, 126 << 1 | 1},
       {Management(0x1234, denied, 126)}},
      {"request for a non-automatic Ai", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, request, 10 << 1 | 1}, {}},
      {"request one octet short", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, request}, {}},
      {"management header only", {0xFC, 0xFF, 0x03}, {}},
      {"wrong entity", {0xFC, 0xFF, 0x03, 0x0E, 0x34, 0x12, request, 0xFF}, {}},
      {"message type meant for terminals", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, assigned, 0xFF}, {}},
      {"unknown message type", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, 0x55, 0xFF}, {}},
      {"address EA bits wrong", {0xFD, 0xFF, 0x03, 0x0F, 0x34, 0x12, request, 0xFF}, {}},
      {"TEI octet without EA", {0xFC, 0xFE, 0x03, 0x0F, 0x34, 0x12, request, 0xFF}, {}},
      {"not a UI frame", {0xFC, 0xFF, 0x6F, 0x0F, 0x34, 0x12, request, 0xFF}, {}},
      {"check response with Ai 127", {0xFC, 0xFF, 0x03, 0x0F, 0x34, 0x12, check_response, 0xFF}, {}},
      {"two octets", {0xFC, 0xFF}, {}},
  };
  // Take after every frame keeps one case's output from being counted against the next.
  for (const Case& c : cases) {
    Receive(c.frame);
    EXPECT_EQ(Take(), c.answer) << c.what;
  }
  // No case assigned a TEI, so all links are still free.
  for (unsigned i = 0; i < LAPD_NT::terminals; ++i) EXPECT_FALSE(nt->link(i).is_assigned()) << i;
  // A long request is still a request: octets past Ai are not looked at.
  Receive({0xFC, 0xFF, 0x03, 0x0F, 0x01, 0x00, request, 0xFF, 0x99, 0x99});
  // Ri 1 is the octets 0x01 0x00, and the request gets the first automatic TEI, 64.
  EXPECT_THAT(Take(), ElementsAre(Management(1, assigned, 64), "tx: SABME P=1 sapi=0 tei=64"));
}

// Activation sends one check request (Ri 0, Ai 127) before the upper layer hears "up: active". A
// TEI whose terminal answers clears its check. A TEI left silent is removed exactly when check_ms
// runs out.
TEST_F(LapdNtTest, ActivationChecksEveryTeiAndRemovesThoseThatDoNotAnswer) {
  const unsigned a = Attach(0x0101), b = Attach(0x0202), c = Attach(0x0303);
  Take();
  nt->activate();
  EXPECT_THAT(Take(), ElementsAre(Management(0, check_request, 127), "up: active"));
  EXPECT_TRUE(LinkOf(a)->check_running());
  Tei(check_response, 0x0A0A, a);
  Tei(check_response, 0x0B0B, b);
  EXPECT_THAT(Take(), IsEmpty()) << "a check answered leaves the link running: no new SABME";
  EXPECT_FALSE(LinkOf(a)->check_running());
  // The Ri kept by the link is the one from the check response, replacing 0x0101 from the original
  // request.
  EXPECT_EQ(LinkOf(a)->ri(), 0x0A0A);
  // Advancing check_ms - 1 and then 1 pins the removal to the check_ms boundary itself.
  Advance(LAPD_NT_user::check_ms - 1);
  EXPECT_NE(LinkOf(c), nullptr);
  Advance(1);
  EXPECT_EQ(LinkOf(c), nullptr) << "no answer within the check time";
  EXPECT_NE(LinkOf(a), nullptr);
  EXPECT_NE(LinkOf(b), nullptr);
  // The check repeats every minute; the terminals keep answering it. (The
  // idle links poll on the way; their answers keep them too.)
  Take();
  // The clock moves in one-second steps up to check_period_ms after activation. Whenever a or b is
  // waiting on its own poll, an RR response with F=1 and N(R)=0 answers it.
  for (uint32_t t = LAPD_NT_user::check_ms; t < LAPD_NT::check_period_ms; t += 1000) {
    Advance(1000);
    for (unsigned tei : {a, b})
      if (LinkOf(tei) && LinkOf(tei)->state() == LAPD_NT_user::wait_answer) S(tei, 0x01, false, 0, true);
  }
  // Only management frames use TEI 127, so this filter drops the polls and leaves the checks.
  std::vector<std::string> checks;
  for (const std::string& line : Take())
    if (line.find("tei=127") != std::string::npos) checks.push_back(line);
  // Exactly one further check request goes out in the period.
  EXPECT_THAT(checks, ElementsAre(Management(0, check_request, 127)));
}

// A verify request from one terminal starts a check of every TEI, without any activation.
TEST_F(LapdNtTest, VerifyRequestStartsACheckOfAllTeis) {
  const unsigned a = Attach(7);
  Take();
  Tei(verify, 0, a);
  EXPECT_THAT(Take(), ElementsAre(Management(0, check_request, 127)));
  EXPECT_TRUE(LinkOf(a)->check_running());
}

TEST_F(LapdNtTest, CheckResponsesFindDuplicatesAndUnknownTeis) {
  const unsigned a = Attach(1);
  nt->activate();
  // This is the answer to the activation's check. It records Ri 0x5555 and draws no frame.
  Tei(check_response, 0x5555, a);
  Take();
  // Unasked, the same Ri again: the link stays as it is.
  Tei(check_response, 0x5555, a);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_NE(LinkOf(a), nullptr);
  // A second terminal answers for the same TEI: both lose it.
  Tei(check_response, 0x6666, a);
  // The removal is sent twice for the duplicated TEI, and its link is freed.
  EXPECT_THAT(Take(), ElementsAre(Management(0, remove_, a), Management(0, remove_, a)));
  EXPECT_EQ(LinkOf(a), nullptr);
  // A response for a TEI nobody holds takes a free link for it.
  Tei(check_response, 0x7777, 90);
  // The link taken for TEI 90 starts with a SABME only; no assignment message goes out, since the
  // terminal already uses that TEI.
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1 sapi=0 tei=90"));
  ASSERT_NE(LinkOf(90), nullptr);
  EXPECT_EQ(LinkOf(90)->ri(), 0x7777);
  // With all eight links in use it is removed instead.
  for (uint16_t n = 0; n < 7; ++n) Attach(uint16_t(100 + n));
  Take();
  Tei(check_response, 0x8888, 91);
  // With no free link, the unknown TEI 91 gets the same double removal as a duplicate.
  EXPECT_THAT(Take(), ElementsAre(Management(0, remove_, 91), Management(0, remove_, 91)));
}

// An unknown TEI 33 sending SABME takes a free link. That link sends its own SABME and then
// answers UA F=1. Once seven attaches have filled the remaining links, TEI 34 is removed twice
// instead.
TEST_F(LapdNtTest, FrameFromAnUnknownTeiTakesAFreeLinkOrIsRemoved) {
  U(33, 0x6F, true, true);  // SABME from TEI 33
  EXPECT_THAT(Take(), ElementsAre("tx: SABME P=1 sapi=0 tei=33", "tx: UA F=1 sapi=0 tei=33"));
  for (uint16_t n = 0; n < 7; ++n) Attach(n);
  Take();
  U(34, 0x6F, true, true);
  EXPECT_THAT(Take(), ElementsAre(Management(0, remove_, 34), Management(0, remove_, 34)));
}

TEST_F(LapdNtTest, SetupIsBroadcastAsUi02FF03) {
  Attach(1);
  Attach(2);
  Take();
  Send(kSetup);
  EXPECT_THAT(Take(), ElementsAre("tx: UI P=0 sapi=0 tei=127 [08 01 05 05 04 03 80 90 A3]"));
  // 0x02 has SAPI 0 with the C/R bit set, 0xFF is TEI 127 with EA, and 0x03 is UI, as Describe
  // decodes them above.
  Bytes expected{0x02, 0xFF, 0x03};
  expected.insert(expected.end(), kSetup.begin(), kSetup.end());
  EXPECT_EQ(chain->sent.back(), expected);
}

// The third octet is the call reference; its low seven bits pick the TEI. 0xC1 gives 0x41 = 65,
// 0x40 gives 64, and 0x42 gives 66, which no link holds, so that message is dropped. The
// three-octet message is dropped as well. Each link numbers its own frames from N(S) = 0.
TEST_F(LapdNtTest, MessagesGoToTheTerminalWhoseTeiIsTheLowSevenBitsOfTheCallReference) {
  Attach(1);  // 64
  Attach(2);  // 65
  Take();
  Send({0x08, 0x01, 0xC1, 0x02});  // CALL PROCEEDING, call reference 0x41 with the flag
  Send({0x08, 0x01, 0x40, 0x4D});  // RELEASE to 64
  Send({0x08, 0x01, 0x42, 0x4D});  // TEI 66: nobody
  Send({0x08, 0x01, 0x41});        // too short
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [08 01 C1 02] sapi=0 tei=65",
                                  "tx: I N(S)=0 N(R)=0 P=0 [08 01 40 4D] sapi=0 tei=64"));
}

TEST_F(LapdNtTest, TerminalLinkAnswersAndDelivers) {
  const unsigned t = Attach(1);
  Take();
  U(t, 0x6F, true, true);
  I(t, 0, 0, true, {0x08, 0x01, 0x01, 0x05});
  I(t, 1, 0, false, {0x08, 0x01});  // too short for layer 3: counted, not delivered
  I(t, 5, 0, true, {0x08, 0x01, 0x01, 0x7B});  // out of sequence
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  EXPECT_THAT(Take(), ElementsAre("tx: UA F=1" + at, "tx: RR r N(R)=1 F=1" + at, "up: [08 01 01 05]",
                                  "tx: REJ r N(R)=2 F=1" + at));
  // The terminal's broadcast UI on SAPI 0 goes up too.
  Receive({0x00, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x05});
  EXPECT_THAT(Take(), ElementsAre("up: [08 01 01 05]"));
}

// V(A) follows N(R) itself (Q.921), so a link with nothing outstanding polls
// with RR when its answer is late, and a REJ resends from N(R) on.
TEST_F(LapdNtTest, AcknowledgementMovesVaToNrAndRejResendsFromNr) {
  const unsigned t = Attach(1);
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  Take();
  // The third octet is t (64), so the call reference routes these to this link. The transcript
  // shows it as 40.
  for (uint8_t n = 0; n < 3; ++n) Send({0x08, 0x01, uint8_t(t), uint8_t(0x60 + n)});
  Take();
  // REJ N(R)=1 acknowledges frame 0 and resends 1 and 2 in order. That leaves V(A) = 1 with two
  // frames outstanding.
  S(t, 0x09, false, 1, false);  // REJ: frame 0 arrived, 1 and 2 again
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [08 01 40 61]" + at, "tx: I N(S)=2 N(R)=0 P=0 [08 01 40 62]" + at));
  EXPECT_EQ(LinkOf(t)->VA(), 1u);
  EXPECT_EQ(LinkOf(t)->unacknowledged(), 2u);
  // N(R)=3 acknowledges all three, so V(A) catches up with V(S).
  S(t, 0x01, false, 3, false);
  EXPECT_EQ(LinkOf(t)->VA(), 3u);
  EXPECT_EQ(LinkOf(t)->unacknowledged(), 0u);
  // The same acknowledgement again changes nothing.
  S(t, 0x01, false, 3, false);
  EXPECT_EQ(LinkOf(t)->VA(), 3u);
  Take();
  // One more message, acknowledged; its answer's answer is lost: the poll is an RR.
  Send({0x08, 0x01, uint8_t(t), 0x63});
  S(t, 0x01, false, 4, false);
  Take();
  Advance(LAPD_NT_user::idle_ms);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1" + at));
  Advance(LAPD_NT_user::answer_ms);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1" + at)) << "nothing outstanding: poll again, no empty resend";
}

// After two frames are sent and one is acknowledged, V(A) = 1 and V(S) = 2. N(R) 3 lies beyond
// V(S), and 127 lies below V(A) modulo 128. Either one frees the link.
TEST_F(LapdNtTest, NrOutsideTheWindowUnassignsTheLink) {
  struct Case {
    const char* what;
    unsigned nr;
  };
  for (const Case& c : {Case{"beyond V(S)", 3}, Case{"below V(A)", 127}}) {
    const unsigned t = Attach(9);
    Send({0x08, 0x01, uint8_t(t), 0x01});
    Send({0x08, 0x01, uint8_t(t), 0x02});
    S(t, 0x01, false, 1, false);
    Take();
    S(t, 0x01, false, c.nr, false);
    EXPECT_EQ(LinkOf(t), nullptr) << c.what;
    Take();
  }
}

// Of nine messages, the window of seven sends N(S) 0..6 and keeps two pending. RR N(R)=2 frees two
// slots for N(S) 7 and 8. A REJ at N(R)=2 then resends 2..8, which is seven frames.
TEST_F(LapdNtTest, WindowOfSevenHoldsFurtherMessagesUntilAcknowledged) {
  const unsigned t = Attach(1);
  Take();
  for (uint8_t n = 0; n < 9; ++n) Send({0x08, 0x01, uint8_t(t), 0x7D, n});
  EXPECT_EQ(Take().size(), 7u);
  EXPECT_EQ(LinkOf(t)->pending(), 2u);
  EXPECT_EQ(LinkOf(t)->unacknowledged(), 7u);
  S(t, 0x01, false, 2, false);
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=7 N(R)=0 P=0 [08 01 40 7D 07]" + at, "tx: I N(S)=8 N(R)=0 P=0 [08 01 40 7D 08]" + at));
  EXPECT_EQ(LinkOf(t)->state(), LAPD_NT_user::wait_answer);
  // Everything outstanding is still there to resend.
  S(t, 0x09, false, 2, false);
  EXPECT_EQ(Take().size(), 7u);
}

// The RNR command with P=1 marks the terminal busy and is answered with RR F=1. New messages wait
// in pending until an RR response clears busy and sends both.
TEST_F(LapdNtTest, BusyTerminalGetsItsMessagesAfterRr) {
  const unsigned t = Attach(1);
  Take();
  S(t, 0x05, true, 0, true);  // RNR command, P = 1
  EXPECT_TRUE(LinkOf(t)->peer_busy());
  Send({0x08, 0x01, uint8_t(t), 0x01});
  Send({0x08, 0x01, uint8_t(t), 0x02});
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  EXPECT_THAT(Take(), ElementsAre("tx: RR r N(R)=0 F=1" + at));
  EXPECT_EQ(LinkOf(t)->pending(), 2u);
  S(t, 0x01, false, 0, false);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [08 01 40 01]" + at, "tx: I N(S)=1 N(R)=0 P=0 [08 01 40 02]" + at));
  EXPECT_FALSE(LinkOf(t)->peer_busy());
  EXPECT_EQ(LinkOf(t)->state(), LAPD_NT_user::wait_answer);
}

// The RNR response marks the terminal busy without an answer. Of 130 messages only the last 128
// are kept. After RR, the window sends seven of them, starting with message 2.
TEST_F(LapdNtTest, PendingQueueDropsTheOldestAt128) {
  const unsigned t = Attach(1);
  S(t, 0x05, false, 0, false);
  for (unsigned n = 0; n < 130; ++n) Send({0x08, 0x01, uint8_t(t), 0x7D, uint8_t(n)});
  EXPECT_EQ(LinkOf(t)->pending(), 128u);
  Take();
  S(t, 0x01, false, 0, false);
  const std::vector<std::string> sent = Take();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_THAT(sent[0], HasSubstr("[08 01 40 7D 02]")) << "messages 0 and 1 were dropped";
}

// One poll goes out after idle_ms of silence. A repeat follows after each of three answer_ms
// expiries, and the link is freed on the next expiry, with a log line.
TEST_F(LapdNtTest, SilentTerminalIsPolledThreeTimesThenUnassigned) {
  const unsigned t = Attach(1);
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  Take();
  Advance(LAPD_NT_user::idle_ms - 1);
  EXPECT_THAT(Take(), IsEmpty());
  Advance(1);
  EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1" + at));
  for (int retry = 1; retry <= 3; ++retry) {
    Advance(LAPD_NT_user::answer_ms);
    EXPECT_THAT(Take(), ElementsAre("tx: RR c N(R)=0 P=1" + at)) << retry;
  }
  EXPECT_NE(LinkOf(t), nullptr);
  // Capturing std::clog catches the line the link writes when it gives up.
  StreamCapture log(std::clog);
  Advance(LAPD_NT_user::answer_ms);
  EXPECT_EQ(LinkOf(t), nullptr);
  EXPECT_THAT(log.text(), HasSubstr("T200 expiried N200 times"));
}

// After answer_ms with both frames unacknowledged, both are resent from N(S)=0 and one retry is
// counted.
TEST_F(LapdNtTest, OutstandingFramesAreResentOnTheLinkTimer) {
  const unsigned t = Attach(1);
  Take();
  Send({0x08, 0x01, uint8_t(t), 0x01});
  Send({0x08, 0x01, uint8_t(t), 0x02});
  Take();
  Advance(LAPD_NT_user::answer_ms);
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [08 01 40 01]" + at, "tx: I N(S)=1 N(R)=0 P=0 [08 01 40 02]" + at));
  EXPECT_EQ(LinkOf(t)->retries(), 1u);
}

// N(R)=1 acknowledges only frame 0, so the timer resends frame 1 alone. Once N(R)=2 arrives the
// link returns to assigned and the timer sends nothing.
TEST_F(LapdNtTest, FrameLeftUnacknowledgedIsResentAfterThePartialAcknowledgement) {
  const unsigned t = Attach(1);
  const std::string at = " sapi=0 tei=" + std::to_string(t);
  Send({0x08, 0x01, uint8_t(t), 0x01});
  Send({0x08, 0x01, uint8_t(t), 0x02});
  S(t, 0x01, false, 1, false);  // the second frame was lost
  Take();
  EXPECT_EQ(LinkOf(t)->state(), LAPD_NT_user::wait_answer);
  Advance(LAPD_NT_user::answer_ms);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [08 01 40 02]" + at));
  // The answer to a poll that still leaves it out: sent once more.
  S(t, 0x01, false, 1, true);
  Advance(LAPD_NT_user::answer_ms);
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=1 N(R)=0 P=0 [08 01 40 02]" + at));
  S(t, 0x01, false, 2, false);
  EXPECT_EQ(LinkOf(t)->state(), LAPD_NT_user::assigned);
  Advance(LAPD_NT_user::answer_ms);
  EXPECT_THAT(Take(), IsEmpty());
}

// DISC is answered with UA F=1; DM and FRMR responses get no answer. In every case the link is
// freed. Each iteration asserts TEI 64 again, which shows the previous case released it.
TEST_F(LapdNtTest, TerminalLeavingUnassignsItsLink) {
  struct Case {
    const char* what;
    uint8_t control;
    bool command;
    std::vector<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"DISC command", 0x43, true, {"tx: UA F=1 sapi=0 tei=64"}},
      {"DM response", 0x0F, false, {}},
      {"FRMR response", 0x87, false, {}},
  };
  for (const Case& c : cases) {
    const unsigned t = Attach(1);
    ASSERT_EQ(t, 64u);
    Take();
    U(t, c.control, c.command, true);
    EXPECT_EQ(Take(), c.answer) << c.what;
    EXPECT_EQ(LinkOf(t), nullptr) << c.what;
  }
}

// TEI 64 is freed by DISC with two frames outstanding and reassigned by Attach(2). The next
// message starts at N(S)=0, and the old frames are not resent.
TEST_F(LapdNtTest, NewLinkOnAReusedTeiNumbersFromZero) {
  const unsigned t = Attach(1);
  Send({0x08, 0x01, uint8_t(t), 0x01});
  Send({0x08, 0x01, uint8_t(t), 0x02});
  U(t, 0x43, true, true);  // DISC
  Attach(2);
  Take();
  Send({0x08, 0x01, uint8_t(t), 0x03});
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [08 01 40 03] sapi=0 tei=64"));
  // The terminal's SABME restarts the numbering the same way.
  U(t, 0x6F, true, true);
  Take();
  Send({0x08, 0x01, uint8_t(t), 0x04});
  EXPECT_THAT(Take(), ElementsAre("tx: I N(S)=0 N(R)=0 P=0 [08 01 40 04] sapi=0 tei=64"));
}

// Deactivation reports "up: inactive" and frees every link. A full check period afterwards
// produces neither checks nor polls.
TEST_F(LapdNtTest, DeactivationUnassignsEveryLink) {
  for (uint16_t n = 0; n < 3; ++n) Attach(n);
  nt->activate();
  Take();
  nt->deactivate();
  EXPECT_THAT(Take(), ElementsAre("up: inactive"));
  for (unsigned i = 0; i < LAPD_NT::terminals; ++i) EXPECT_FALSE(nt->link(i).is_assigned());
  Advance(LAPD_NT::check_period_ms);
  EXPECT_THAT(Take(), IsEmpty()) << "no checks and no polls after deactivation";
}

// Log level 3 traces the assignment, the RNR and the check start. The link label gains "busy"
// after the RNR. Frame lines are headed with their direction.
TEST_F(LapdNtTest, HeadersAndTraceLines) {
  nt->set_log(3);
  StreamCapture log(std::clog);
  const unsigned t = Attach(1);
  S(t, 0x05, false, 0, false);
  nt->activate();
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("LAPD(NT BRI): recieved identity request,TEI assigned:64"));
  EXPECT_THAT(text, HasSubstr("LAPD_user(NT BRI)[Tei=64,assigned] received RNR frame"));
  EXPECT_THAT(text, HasSubstr("LAPD_user(NT BRI)[Tei=64,assigned,busy] checking started"));
  EXPECT_THAT(text, HasSubstr("LAPD(NT BRI): tx: network->user"));
  EXPECT_THAT(text, HasSubstr("LAPD(NT BRI): rx: user->network"));
}

TEST_F(LapdNtTest, FramesAsTsharkReadsThem) {
  if (!lapd_test::TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  Tei(request, 0x1234, 127);
  Tei(request, 0x1235, 70);
  U(64, 0x63, false, true);
  Send({0x08, 0x01, 0x40, 0x02});
  Send(kSetup);
  const std::string text = lapd_test::TsharkVerbose(chain->wire);
  ASSERT_FALSE(text.empty());
  EXPECT_THAT(text, HasSubstr("Msg: Identity Assigned (2)"));
  EXPECT_THAT(text, HasSubstr("Msg: Identity Denied (3)"));
  EXPECT_THAT(text, HasSubstr("1000 000. = Action: 64"));
  EXPECT_THAT(text, HasSubstr("1000 110. = Action: 70"));
  EXPECT_THAT(text, HasSubstr("Control field: U P, func=SABME"));
  EXPECT_THAT(text, HasSubstr("Message type: SETUP (0x05)"));
  EXPECT_THAT(text, HasSubstr("Message type: CALL PROCEEDING (0x02)"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("Malformed")));
}

}  // namespace lapd_nt_test
}  // namespace lapd_nt_test
