// SS7 MTP level 2 link control on a fake channel: alignment and proving,
// every timer, the basic error correction both ways (acknowledgement,
// negative acknowledgement and retransmission, bad BSN and FIB), the
// buffers' limits, malformed units and the trunk's state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/signalling/slc_fixture.h"

namespace slc_test {
namespace slc_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using SS7::Indication;
using SS7::SLC;

// Adds nothing to SlcTest; it only names the test suite.
class Slc : public SlcTest {};

// Follows the whole alignment: idle, then not_aligned with T2, then aligned with T3 on SIO, then
// proving with T4 on SIN, then aligned_ready with T1 once T4 ends, then in service on the far
// end's FISU with no timer left.
TEST_F(Slc, NormalAlignmentProvingAndService) {
  link->local_activate();
  EXPECT_THAT(Take(), ElementsAre("tx: SIO"));
  EXPECT_EQ(link->state(), SLC::not_aligned);
  EXPECT_STREQ(link->running_timer(), "T2");

  Lssu(Indication::sio);
  EXPECT_THAT(Take(), ElementsAre("tx: SIN"));
  EXPECT_EQ(link->state(), SLC::aligned);
  EXPECT_STREQ(link->running_timer(), "T3");

  Lssu(Indication::sin);
  EXPECT_THAT(Take(), ElementsAre("tx: SIN"));
  EXPECT_EQ(link->state(), SLC::proving);
  EXPECT_STREQ(link->running_timer(), "T4");
  // Advancing T4n - 1 and then 1 shows that proving ends exactly at T4n and not one millisecond
  // earlier.
  Advance(SLC::T4n - 1);
  EXPECT_EQ(link->state(), SLC::proving);
  Advance(1);
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 127/1 127/1"));
  EXPECT_EQ(link->state(), SLC::aligned_ready);
  EXPECT_STREQ(link->running_timer(), "T1");

  Fisu(127, true, 127, true);
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 127/1 127/1", "up: in service"));
  EXPECT_EQ(link->state(), SLC::worked);
  EXPECT_EQ(link->running_timer(), nullptr);
  // Asked again, it says again that it is in service.
  link->local_activate();
  EXPECT_THAT(Take(), ElementsAre("up: in service"));
}

// In emergency the link answers with SIE instead of SIN, and proving lasts T4e instead of T4n.
TEST_F(Slc, EmergencyAlignmentSendsSieAndProvesForHalfASecond) {
  link->emergency = true;
  link->local_activate();
  Lssu(Indication::sio);
  Lssu(Indication::sin);
  EXPECT_THAT(Take(), ElementsAre("tx: SIO", "tx: SIE", "tx: SIE"));
  Advance(SLC::T4e - 1);
  EXPECT_EQ(link->state(), SLC::proving);
  Advance(1);
  EXPECT_EQ(link->state(), SLC::aligned_ready);
}

// An idle link that receives SIO aligns without being activated and answers SIN. After a stop, an
// SIE alone takes it straight to proving, and any status other than SIN or SIE ends proving.
TEST_F(Slc, IdleAlignsOnTheFarEndsStatusByItself) {
  Lssu(Indication::sio);
  EXPECT_EQ(link->state(), SLC::aligned);
  EXPECT_THAT(Take(), ElementsAre("tx: SIN"));
  link->local_deactivate();
  Take();
  Lssu(Indication::sie);
  EXPECT_EQ(link->state(), SLC::proving);
  Lssu(Indication::sios);  // any other status ends proving
  EXPECT_EQ(link->state(), SLC::idle);
}

// Each case puts the link where the named timer runs. The timer must stay silent for ms - 1. At ms
// it sends SIOS and reports "impossible phasing", whatever the timer. T1 is reached by SIN without
// SIO, and T7 by one MSU left unacknowledged.
TEST_F(Slc, EveryTimerTakesTheLinkOutOfService) {
  struct Case {
    const char* timer;
    std::function<void(SlcTest&)> reach;
    unsigned ms;
    const char* log;
  };
  const Case cases[] = {
      {"T2", [](SlcTest& t) { t.link->local_activate(); }, SLC::T2, "T2 expired"},
      {"T3", [](SlcTest& t) { t.link->local_activate(); t.Lssu(Indication::sio); }, SLC::T3, "T3 expired"},
      {"T1",
       [](SlcTest& t) {
         t.link->local_activate();
         t.Lssu(Indication::sin);
         t.Advance(SLC::T4n);
       },
       SLC::T1, "T1 expired"},
      {"T7",
       [](SlcTest& t) {
         t.BringIntoService();
         t.Send({0x03, 0x01, 0x02});
       },
       SLC::T7, "T7 expired: 1 packets in RTB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    // Every case starts from a stopped link, whatever the previous case left behind.
    link->local_deactivate();
    c.reach(*this);
    ASSERT_STREQ(link->running_timer(), c.timer);
    // Timer logging is on only around the expiry. Take() first drops the transcript made while
    // reaching the state, so only the expiry is checked.
    link->log.timers = true;
    StreamCapture log(std::clog);
    Take();
    Advance(c.ms - 1);
    EXPECT_THAT(Take(), ElementsAre());
    Advance(1);
    EXPECT_THAT(Take(), ElementsAre("tx: SIOS", "up: out of service impossible phasing"));
    EXPECT_EQ(link->state(), SLC::idle);
    EXPECT_THAT(log.text(), HasSubstr(c.log));
    link->log.timers = false;
  }
}

// The first MSU gets FSN 0, and the link sends BSN 127/1 because it has received nothing. Each
// FISU with a higher BSN frees the RTB up to that unit. T7 keeps running while anything is
// unacknowledged and stops when the RTB is empty.
TEST_F(Slc, MsusGoOutInSequenceAndStayInTheRtbUntilAcknowledged) {
  BringIntoService();
  Send({0x03, 0x01, 0x02, 0x03, 0x04});
  Send({0x03, 0x05, 0x06});
  EXPECT_THAT(Take(), ElementsAre("tx: MSU 127/1 0/1 LI=5 [03 01 02 03 04]", "tx: MSU 127/1 1/1 LI=3 [03 05 06]"));
  EXPECT_EQ(link->rtb_count(), 2u);
  EXPECT_STREQ(link->running_timer(), "T7");

  Fisu(0, true, 127, true);
  EXPECT_EQ(link->rtb_count(), 1u);
  EXPECT_STREQ(link->running_timer(), "T7");
  Fisu(1, true, 127, true);
  EXPECT_EQ(link->rtb_count(), 0u);
  EXPECT_EQ(link->running_timer(), nullptr);
  EXPECT_THAT(Take(), ElementsAre());  // FISUs are not answered

  const auto& s = link->statistics();
  EXPECT_EQ(s.units_received, 5u);  // SIO, SIN, the FISU that ended alignment, and two
  // The count is two 3-octet FISUs, then 5 + 3 = 8 and 3 + 3 = 6 octets for the two MSUs.
  EXPECT_EQ(s.octets_sent, 3u + 3 + 8 + 6);  // FISUs of aligned ready and in service, two MSUs; LSSUs are not counted
}

// Every MSU is acknowledged at once, so the RTB never fills. FSN runs 0 to 127 and then wraps: i =
// 128 sends FSN 0 again, and the FIB bit 0x80 stays set.
TEST_F(Slc, SequenceNumbersWrapAfter127) {
  BringIntoService();
  for (unsigned i = 0; i < 130; ++i) {
    Send({0x03, uint8_t(i), 0x00});
    ASSERT_EQ(channel.sent.back()[1], uint8_t(0x80 | (i & 0x7F)));
    Fisu(i & 0x7F, true, 127, true);
    ASSERT_EQ(link->rtb_count(), 0u) << i;
  }
  EXPECT_EQ(link->state(), SLC::worked);
}

// LI is the payload length up to 62 and 63 for anything longer. 63 and 100 octets both give LI 63,
// and the unit still carries the whole payload (n + 3 octets).
TEST_F(Slc, LengthIndicatorSaturatesAt63) {
  BringIntoService();
  for (size_t n : {62u, 63u, 100u}) {
    Send(Bytes(n, 0x03));
    EXPECT_EQ(channel.sent.back().size(), n + 3);
    EXPECT_EQ(channel.sent.back()[2], n > 62 ? 63 : n) << n;
  }
}

// The in-order MSU with FSN 0 is delivered upward and acknowledged by a FISU with BSN 0 and the
// link's BIB of 1.
TEST_F(Slc, ReceivedMsusAreAcknowledgedAndAGapIsRecoveredByRetransmission) {
  BringIntoService();
  Msu(127, true, 0, true, {0x03, 0x10, 0x11});
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 0/1 127/1", "up: msu [03 10 11]"));
  EXPECT_EQ(link->bsn(), 0u);

  // MSU 1 was lost on the way: 2 is refused and the BIB inverted.
  link->log.msu_processing = true;
  {
    StreamCapture log(std::clog);
    // FSN 2 after 0 leaves a gap. The MSU is discarded, a FISU with BIB flipped to 0 is sent as
    // the negative acknowledgement, and nacks counts 1.
    Msu(127, true, 2, true, {0x03, 0x12, 0x13});
    EXPECT_THAT(log.text(), HasSubstr("discard msu due to 5.2.2/ii Q.702 fsnr=2 fsnx=0"));
  }
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 0/0 127/1"));
  EXPECT_EQ(link->statistics().nacks, 1u);
  // Units already on the way with the old FIB are dropped without a
  // second negative acknowledgement.
  Msu(127, true, 3, true, {0x03, 0x14, 0x15});
  Fisu(127, true, 3, true);
  EXPECT_THAT(Take(), ElementsAre());
  // The far end retransmits from 1 with its FIB inverted to match.
  Msu(127, true, 1, false, {0x03, 0x20, 0x21});
  Msu(127, true, 2, false, {0x03, 0x12, 0x13});
  Msu(127, true, 2, false, {0x03, 0x12, 0x13});  // a duplicate
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 1/0 127/1", "up: msu [03 20 21]", "tx: FISU 2/0 127/1",
                                  "up: msu [03 12 13]"));
  EXPECT_EQ(link->state(), SLC::worked);
}

// Three MSUs, FSN 0 to 2, are outstanding with FIB 1.
TEST_F(Slc, TheFarEndsNegativeAcknowledgementRetransmitsFromTheFirstUnacknowledged) {
  BringIntoService();
  Send({0x03, 0xA0, 0x00});
  Send({0x03, 0xA1, 0x00});
  Send({0x03, 0xA2, 0x00});
  Take();
  // MSU 0 acknowledged, BIB inverted: 1 and 2 again, FIB inverted.
  Fisu(0, false, 127, true);
  EXPECT_THAT(Take(), ElementsAre("tx: MSU 127/1 1/0 LI=3 [03 A1 00]", "tx: MSU 127/1 2/0 LI=3 [03 A2 00]"));
  EXPECT_EQ(link->statistics().retransmissions, 1u);
  EXPECT_EQ(link->rtb_count(), 2u);
  // Later units keep the inverted FIB; nothing is retransmitted twice.
  Send({0x03, 0xA3, 0x00});
  Fisu(3, false, 127, true);
  EXPECT_THAT(Take(), ElementsAre("tx: MSU 127/1 3/0 LI=3 [03 A3 00]"));
  EXPECT_EQ(link->rtb_count(), 0u);
  EXPECT_EQ(link->statistics().retransmissions, 1u);
}

// Only FSN 0 is outstanding, so BSN 5 acknowledges nothing that was sent. The whole unit, payload
// included, is dropped and the MSU stays in the RTB.
TEST_F(Slc, ABadBsnIsDiscardedOnceAndFailsTheLinkTheSecondTimeInARow) {
  BringIntoService();
  Send({0x03, 0x01, 0x02});
  Take();
  // BSN 5 acknowledges an MSU never sent: the unit, MSU included, is dropped.
  Msu(5, true, 0, true);
  EXPECT_THAT(Take(), ElementsAre());
  EXPECT_EQ(link->state(), SLC::worked);
  EXPECT_EQ(link->rtb_count(), 1u);
  // A good unit in between forgives it.
  Msu(0, true, 0, true);
  // BSN 0 acknowledges the received FSN 0, and FSN 0 names the last MSU this side sent.
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 0/1 0/1", "up: msu [03 AA BB]"));
  Fisu(9, true, 0, true);
  EXPECT_EQ(link->state(), SLC::worked);
  link->log.msu_processing = true;
  StreamCapture log(std::cerr);
  Fisu(9, true, 0, true);
  EXPECT_THAT(Take(), ElementsAre("tx: SIOS", "up: out of service impossible phasing"));
  EXPECT_THAT(log.text(), HasSubstr("bad su acknowledgement received:  BSN=9 BIB=1 FSN=0 FIB=1"));
}

// This side never asked for a retransmission, so a FIB of 0 is an unasked inversion. One is
// tolerated, a matching unit resets the count, and two in a row end service.
TEST_F(Slc, AnUnaskedFibInversionFailsTheLinkTheSecondTimeInARow) {
  BringIntoService();
  Fisu(127, true, 127, false);
  EXPECT_EQ(link->state(), SLC::worked);
  Fisu(127, true, 127, true);  // forgiven
  Fisu(127, true, 127, false);
  EXPECT_EQ(link->state(), SLC::worked);
  Fisu(127, true, 127, false);
  EXPECT_EQ(link->state(), SLC::idle);
}

// While the channel refuses, MSUs wait in the TB up to 200. The 201st is dropped, logged and
// counted as an overflow.
TEST_F(Slc, TheTbHolds200AndSendsWhenTheChannelAndTheRtbHaveRoom) {
  BringIntoService();
  channel.accept = false;
  for (int i = 0; i < 200; ++i) Send({0x03, uint8_t(i), 0x00});
  EXPECT_EQ(link->tb_count(), 200u);
  {
    StreamCapture log(std::cerr);
    Send({0x03, 0xFF, 0xFF});
    EXPECT_THAT(log.text(), HasSubstr("no space in TB buffer, TB=200 RTB=0 ignoring msu:  03 FF FF"));
  }
  EXPECT_EQ(link->statistics().tb_overflows, 1u);
  EXPECT_EQ(link->tb_count(), 200u);

  // While MSU 0 waits, FISUs go on naming 127 as the last MSU sent.
  EXPECT_EQ(link->fsn_to_send().value(), 127u);
  channel.accept = true;

  // Ready again: 127 go out, the RTB's limit; the rest when acknowledged.
  Take();
  // on_hdlc_ready sends until the RTB holds 127 (FSN 0 to 126), leaving 73. BSN 126 acknowledges
  // all 127 and the other 73 go out. The last is MSU 199: FSN 199 & 0x7F = 71 with FIB set, 0xC7.
  link->on_hdlc_ready();
  EXPECT_EQ(link->rtb_count(), 127u);
  EXPECT_EQ(link->tb_count(), 73u);
  Fisu(126, true, 127, true);
  EXPECT_EQ(link->tb_count(), 0u);
  EXPECT_EQ(link->rtb_count(), 73u);
  EXPECT_EQ(channel.sent.back()[1], 0x80 | ((199 + 0) & 0x7F));
}

// An MSU received while proving ends proving at once. The FISU and the in-service report come
// first, then the MSU is acknowledged and delivered.
TEST_F(Slc, AnMsuEndingProvingIsDeliveredAfterTheInServiceReport) {
  link->local_activate();
  Lssu(Indication::sio);
  Lssu(Indication::sin);
  Take();
  Msu(127, true, 0, true, {0x03, 0x01, 0x02});
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 127/1 127/1", "up: in service", "tx: FISU 0/1 127/1",
                                  "up: msu [03 01 02]"));
  Msu(127, true, 1, true, {0x03, 0x03, 0x04});
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 1/1 127/1", "up: msu [03 03 04]"));
}

// In service, every LSSU status from 0 to 5 sends SIOS and ends service, with the status named in
// the error log. Status 5 is rendered "unknown:5". Each pass stops the link before bringing it up
// again.
TEST_F(Slc, AnyLssuInServiceTakesTheLinkToIdle) {
  for (uint8_t status : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(int(status));
    BringIntoService();
    StreamCapture log(std::cerr);
    Lssu(status);
    EXPECT_THAT(Take(), ElementsAre("tx: SIOS", "up: out of service impossible phasing"));
    EXPECT_THAT(log.text(), HasSubstr("receive lssu: " + Indication::text(status) + " BSN=127 BIB=1 FSN=127 FIB=1"));
    link->local_deactivate();
  }
  EXPECT_EQ(Indication::text(5), "unknown:5");
}

TEST_F(Slc, InProvingSinAndSieKeepProvingAndOtherStatusesEndIt) {
  for (uint8_t status : {0, 3, 7}) {
    SCOPED_TRACE(int(status));
    // SIN straight after activation, without SIO, already moves the link into proving.
    link->local_activate();
    Lssu(Indication::sin);
    Lssu(Indication::sie);
    Lssu(Indication::sin);
    EXPECT_EQ(link->state(), SLC::proving);
    // Status 0 (SIO), 3 (SIOS) and the undefined 7 all end proving and leave the link idle for the
    // next pass.
    Lssu(status);
    EXPECT_EQ(link->state(), SLC::idle);
  }
}

// In the aligned state, a changed far-end status (SIOS) is answered once with SIN, and the same
// status repeated gets no answer. A change to SIN is answered again, and once both sides prove,
// further SIN is not answered.
TEST_F(Slc, AChangedStatusFromTheFarEndIsAnsweredWithOursOnce) {
  link->local_activate();
  Lssu(Indication::sio);
  Take();
  // The far end went out of service and back: it needs this side's status.
  Lssu(Indication::sios);
  EXPECT_THAT(Take(), ElementsAre("tx: SIN"));
  Lssu(Indication::sios);
  EXPECT_THAT(Take(), ElementsAre());
  Lssu(Indication::sin);
  EXPECT_THAT(Take(), ElementsAre("tx: SIN"));
  // Both proving: the same status both ways stops there.
  Lssu(Indication::sin);
  EXPECT_THAT(Take(), ElementsAre());
}

// Units under 3 octets are logged and ignored, but their octets are still counted: 0 + 2 here.
TEST_F(Slc, MalformedUnits) {
  BringIntoService();
  StreamCapture errors(std::cerr);
  const uint32_t octets_before = link->statistics().octets_received;
  Receive({});
  Receive({0x80, 0x80});
  EXPECT_THAT(errors.text(), HasSubstr("ignore packet, length too small  80 80"));
  EXPECT_EQ(link->statistics().octets_received, octets_before + 2);

  // LI smaller than the unit: cut to LI.
  Receive({0xFF, 0x80, 0x03, 0x03, 0x01, 0x02, 0xEE, 0xEE});
  EXPECT_THAT(errors.text(), HasSubstr("invalid packet length, expected = 3, received = 5"));
  EXPECT_THAT(errors.text(), HasSubstr("truncate 2 octet(s) :  FF 80 03 03 01 02 EE EE"));
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 0/1 127/1", "up: msu [03 01 02]"));
  // LI larger: the unit as it came.
  Receive({0xFF, 0x81, 0x09, 0x03, 0x04, 0x05});
  EXPECT_THAT(errors.text(), HasSubstr("expected = 9, received = 3"));
  EXPECT_THAT(Take(), ElementsAre("tx: FISU 1/1 127/1", "up: msu [03 04 05]"));
  // 63 or more octets behind a small LI cannot be cut.
  Bytes long_unit{0xFF, 0x82, 0x05};
  long_unit.resize(3 + 70, 0x03);
  Receive(long_unit);
  EXPECT_THAT(errors.text(), HasSubstr("can't truncate signalling unit."));
  EXPECT_EQ(link->bsn(), 2u);
  EXPECT_EQ(link->state(), SLC::worked);
}

// Before service, an MSU from level 3 is dropped with a log. In service, units of 0 to 2 octets
// are refused, and nothing is sent or queued.
TEST_F(Slc, MessagesFromLevel3OutsideServiceOrTooShortAreRefused) {
  StreamCapture errors(std::cerr);
  Send({0x03, 0x01, 0x02});
  EXPECT_THAT(errors.text(), HasSubstr("link not in service, msu dropped: 03 01 02"));
  BringIntoService();
  for (const Bytes& b : {Bytes{}, Bytes{0x03}, Bytes{0x03, 0x01}}) Send(b);
  EXPECT_THAT(errors.text(), HasSubstr("msu of 2 octet(s) refused"));
  EXPECT_THAT(Take(), ElementsAre());
  EXPECT_EQ(link->tb_count(), 0u);
}

// Trunk loss in service sends SIOS and reports out of service, and a second loss does nothing. The
// trunk's return restarts alignment with SIO, but only if the owner has not stopped the link.
TEST_F(Slc, AFailedTrunkTakesTheLinkToIdleAndItsReturnRealigns) {
  BringIntoService();
  {
    StreamCapture log(std::clog);
    link->OnTrunkHardStatus(false);
    EXPECT_THAT(log.text(), HasSubstr(" transport OFF by low level terminated"));
  }
  EXPECT_THAT(Take(), ElementsAre("tx: SIOS", "up: out of service impossible phasing"));
  link->OnTrunkHardStatus(false);
  EXPECT_THAT(Take(), ElementsAre());
  link->OnTrunkHardStatus(true);
  EXPECT_THAT(Take(), ElementsAre("tx: SIO"));
  EXPECT_EQ(link->state(), SLC::not_aligned);
  // Stopped by the owner, it stays stopped.
  link->local_deactivate();
  Take();
  link->OnTrunkHardStatus(true);
  EXPECT_THAT(Take(), ElementsAre());
}

// The label is built from dpc 77, slc 2 and trunk 1 set by the fixture, and the current state is
// shown in parentheses.
TEST_F(Slc, LogLinesCarryTheLinksLabelAndStateChanges) {
  link->log.state = true;
  link->log.mtp_activate = true;
  StreamCapture log(std::clog);
  link->local_activate();
  EXPECT_THAT(log.text(), HasSubstr("SS7/L2 [dpc=77, slc=2, trunk=1] (idle): local_activate: executing..."));
  EXPECT_THAT(log.text(), HasSubstr("SS7/L2 [dpc=77, slc=2, trunk=1]: change state from \"idle\" to \"not aligned\""));
}

// A 2-octet LSSU is named by its first status octet and an unknown status is shown in hex. An MSU
// shows its SIO apart, a wrong LI is shown as "(LI=9 for 3)", and a unit under 3 octets is shown
// raw.
TEST(SignalUnitText, NamesKindFieldsAndStatus) {
  struct Case {
    Bytes unit;
    const char* text;
  } cases[] = {
      {{0xFF, 0xFF, 0x01, 0x01}, "LSSU SIN BSN=127 BIB=1 FSN=127 FIB=1"},
      {{0xFF, 0xFF, 0x02, 0x03, 0x00}, "LSSU SIOS BSN=127 BIB=1 FSN=127 FIB=1"},
      {{0xFF, 0xFF, 0x01, 0x09}, "LSSU status 0x09 BSN=127 BIB=1 FSN=127 FIB=1"},
      {{0x05, 0x83, 0x00}, "FISU BSN=5 BIB=0 FSN=3 FIB=1"},
      {{0x85, 0x03, 0x04, 0x83, 0x01, 0x02, 0x03}, "MSU BSN=5 BIB=1 FSN=3 FIB=0 LI=4 SIO=83 [01 02 03]"},
      {{0x85, 0x03, 0x09, 0x83, 0x01, 0x02}, "MSU BSN=5 BIB=1 FSN=3 FIB=0 LI=9 SIO=83 [01 02] (LI=9 for 3)"},
      {{0x85}, "short unit [85]"},
  };
  for (const Case& c : cases) EXPECT_EQ(SS7::SignalUnit::text(c.unit.data(), c.unit.size()), c.text);
}

// With raw logging each unit appears twice, in hex and decoded, prefixed by the state. The SIO
// sent on activation and the one received are both logged in "not aligned".
TEST_F(Slc, RawLogsShowEachUnitReadably) {
  link->log.raw_transmit = link->log.raw_receive = true;
  StreamCapture log(std::clog);
  link->local_activate();
  Lssu(Indication::sio);
  EXPECT_THAT(log.text(), HasSubstr("(not aligned):  tx raw FF FF 01 00\n"));
  EXPECT_THAT(log.text(), HasSubstr("(not aligned):  tx LSSU SIO BSN=127 BIB=1 FSN=127 FIB=1\n"));
  EXPECT_THAT(log.text(), HasSubstr("(not aligned):  rx raw FF FF 01 00\n"));
  EXPECT_THAT(log.text(), HasSubstr("(not aligned):  rx LSSU SIO BSN=127 BIB=1 FSN=127 FIB=1\n"));
}

// With no channel, activation still moves the link to not_aligned, but it only logs that no
// interface is attached.
TEST_F(Slc, NoChannelNothingSent) {
  link->set_channel(nullptr);
  StreamCapture log(std::clog);
  link->local_activate();
  EXPECT_THAT(log.text(), HasSubstr("no HDLC interface attached!!!"));
  EXPECT_EQ(link->state(), SLC::not_aligned);
}

}  // namespace slc_test
}  // namespace slc_test
