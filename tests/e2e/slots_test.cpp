// The running daemon creates, connects and destroys trunk and map slots as
// its controller asks, and the simulated switch shows what the hardware does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "tests/e2e/control_fixture.h"
#include "tests/e2e/slot_commands.h"
#include "tests/e2e/slot_session.h"

namespace e2e {
namespace slots_test {

using ::testing::HasSubstr;

std::string Success(int seq, int slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, int slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause +
         " }";
}
std::string Stream(int slot, const std::string& direction, int channel) {
  return "{ slot " + std::to_string(slot) + ", pdu signal : " + direction + " : active : " + std::to_string(channel) +
         " }";
}

class Slots : public ControlDaemon {
 protected:
  std::string Ask(const LGCP::Message& message) { return (c.send(message), Line(c.receive())); }
  std::string Next() { return Line(c.receive()); }
  // The command answered with success, its own seq and slot.
  bool Succeeds(const LGCP::Message& command) {
    const std::string answer = Ask(command);
    const std::string expected = Success(command.get_seq().getValue(), int(command.get_slot().getValue()));
    EXPECT_EQ(answer, expected);
    return answer == expected;
  }

  // The create answer and the announcements that follow it.
  void ExpectTrunk(int seq, int slot, unsigned trunk, unsigned timeslot) {
    const int channel = int(trunk * 32 + timeslot);
    ASSERT_EQ(Ask(CreateTrunk(seq, unsigned(slot), trunk, timeslot)), Success(seq, slot));
    EXPECT_EQ(Next(), Stream(slot, "transmitter", channel));
    EXPECT_EQ(Next(), Stream(slot, "receiver", channel));
  }

  // What the switch puts on the channel: "source:S", "constant:0xHH" or "nothing".
  std::string Route(int channel) {
    const std::string reply = daemon.board("hal channel " + std::to_string(channel));
    const size_t at = reply.find("route=");
    if (at == std::string::npos) return reply;
    return reply.substr(at + 6, reply.find(' ', at) - at - 6);
  }

  Controller c;
};

TEST_F(Slots, TwoTrunkTimeslotsAreSwitchedTogetherAndApart) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(7, 10, 0, 5);
  ExpectTrunk(8, 11, 1, 7);
  EXPECT_EQ(Route(39), "nothing");

  EXPECT_EQ(Ask(ConnectTo(9, 10, 11)), Success(9, 10));
  EXPECT_EQ(Route(39), "source:5");
  EXPECT_EQ(Route(5), "nothing") << "the receiver's output is not touched";
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.err().find("mux: slot 10:trunk [5] -> 11:trunk [39]\n") != std::string::npos; }));

  EXPECT_EQ(Ask(DisconnectSlot(10, 11)), Success(10, 11));
  EXPECT_EQ(Route(39), "constant:0xD5");
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.err().find("mux: disconnect slot 11:trunk [39]\n") != std::string::npos; }));
  EXPECT_EQ(Ask(DisconnectSlot(11, 11)), Success(11, 11)) << "nothing feeds it any more";

  EXPECT_EQ(Ask(DestroySlot(12, 10)), Success(12, 10));
  EXPECT_EQ(Route(39), "constant:0xD5") << "slot 11 is idle while it lives";
  EXPECT_EQ(Ask(DestroySlot(13, 11)), Success(13, 11));
  EXPECT_EQ(Route(39), "nothing") << "and its timeslot is as the board came up once it is gone";
  EXPECT_EQ(Ask(DestroySlot(14, 11)), Failure(14, 11, "slotNotExists"));
  EXPECT_TRUE(c.silent(300)) << "no signal follows a destroy";
}

TEST_F(Slots, ErrorCausesLeaveTheSlotsAsTheyWere) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(1, 10, 0, 5);
  EXPECT_EQ(Ask(ConnectTo(2, 10, 12)), Failure(2, 10, "slotNotExists"));
  EXPECT_EQ(Ask(ConnectTo(3, 13, 10)), Failure(3, 13, "slotNotExists"));

  // Target 1024, written by hand: the two aligned octets after the command's.
  Bytes far = Encode(ConnectTo(4, 10, 1000));
  ASSERT_EQ(far.size(), 8u);
  far[6] = 0x04;
  far[7] = 0x00;
  EXPECT_EQ((c.send_payload(far), Line(c.receive())), Failure(4, 10, "invalidSlot"));
  EXPECT_EQ(Route(5), "nothing");

  struct Case {
    const char* name;
    std::function<void(LGCP::Command&)> build;
  };
  const Case per_slot[] = {
      {"activate", [](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }},
      {"deactivate", [](LGCP::Command& cmd) { cmd.get_deactivate(); }},
      {"userData", [](LGCP::Command& cmd) { cmd.get_userData() = std::vector<uint8_t>{1, 2}; }},
      {"ioctl", [](LGCP::Command& cmd) { cmd.get_ioctl().get_deactivateRecord(); }},
  };
  int seq = 10;
  for (const Case& k : per_slot) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Ask(Command(k.build, seq, 20)), Failure(seq, 20, "slotNotExists"));
    ++seq;
    EXPECT_EQ(Ask(Command(k.build, seq, 10)), Failure(seq, 10, "unsupported")) << "a trunk slot takes none of them";
    ++seq;
  }
  EXPECT_EQ(Ask(DisconnectSlot(seq, 20)), Failure(seq, 20, "slotNotExists"));

  const Case unmade[] = {
      {"rtpOnMixer", [](LGCP::Command& cmd) { cmd.get_create().get_rtpOnMixer(); }},
      {"spi-tdm", [](LGCP::Command& cmd) { cmd.get_create().get_spi_tdm(); }},
      {"usb-tdm", [](LGCP::Command& cmd) { cmd.get_create().get_usb_tdm(); }},
  };
  for (const Case& k : unmade) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Ask(Command(k.build, 30, 21)), Failure(30, 21, "insufficientResources"));
  }
  EXPECT_EQ(Ask(CreateTrunk(31, 21, 4, 0)), Failure(31, 21, "insufficientResources"));
  EXPECT_EQ(Ask(CreateTrunk(32, 21, 0, 4, true)), Failure(32, 21, "insufficientResources"));
  EXPECT_EQ(Ask(CreateTrunk(33, 21, 8, 0, true)), Failure(33, 21, "insufficientResources"));
  EXPECT_EQ(Ask(DestroySlot(34, 21)), Failure(34, 21, "slotNotExists")) << "no failed create leaves a slot";
  EXPECT_EQ(Ask(ConnectTo(35, 10, 10)), Success(35, 10)) << "slot 10 is still there";
}

TEST_F(Slots, ANewSlotTakesItsNumberOrItsTimeslotFromAnOlderOne) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(1, 10, 0, 5);
  ExpectTrunk(2, 11, 0, 6);
  ASSERT_EQ(Ask(ConnectTo(3, 10, 11)), Success(3, 10));
  ASSERT_EQ(Route(6), "source:5");

  // The same number: the old slot goes (with its connection), the new one comes.
  ExpectTrunk(4, 10, 3, 1);
  EXPECT_EQ(Route(6), "constant:0xD5");
  ExpectTrunk(5, 12, 0, 5);
  EXPECT_EQ(daemon.err().find("two slots require the same timeslot"), std::string::npos)
      << "timeslot 5 was given back";

  // The same timeslot: the older slot's number becomes free.
  ExpectTrunk(6, 13, 0, 6);
  EXPECT_TRUE(Daemon::wait_until([&] {
    return daemon.err().find("trunk-slot: two slots require the same timeslot, remove old.\n old slot 11:trunk\n") !=
           std::string::npos;
  }));
  EXPECT_EQ(Ask(DestroySlot(7, 11)), Failure(7, 11, "slotNotExists"));
  EXPECT_EQ(Ask(DestroySlot(8, 13)), Success(8, 13));

  // A BRI line shares the numbers of trunk 0: line 1 timeslot 2 is channel 6.
  ASSERT_EQ(Ask(CreateTrunk(9, 14, 1, 2, true)), Success(9, 14));
  EXPECT_EQ(Next(), Stream(14, "transmitter", 6));
  EXPECT_EQ(Next(), Stream(14, "receiver", 6));
}

TEST_F(Slots, AReceiverMovesBetweenTransmitters) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(1, 10, 0, 5);
  ExpectTrunk(2, 11, 1, 7);
  ExpectTrunk(3, 12, 2, 9);
  ASSERT_EQ(Ask(ConnectTo(4, 10, 12)), Success(4, 10));
  ASSERT_EQ(Route(73), "source:5");

  EXPECT_EQ(Ask(ConnectTo(5, 11, 12)), Success(5, 11));
  EXPECT_EQ(Route(73), "source:39");
  EXPECT_EQ(Ask(ConnectTo(6, 11, 12)), Success(6, 11)) << "the same transmitter again";
  EXPECT_EQ(Route(73), "source:39");
  EXPECT_TRUE(c.silent(300)) << "streams were announced at creation; no move announces them again";

  // One transmitter feeds several receivers; dropping one leaves the others.
  EXPECT_EQ(Ask(ConnectTo(7, 11, 10)), Success(7, 11));
  EXPECT_EQ(Route(5), "source:39");
  EXPECT_EQ(Ask(DisconnectSlot(8, 12)), Success(8, 12));
  EXPECT_EQ(Route(73), "constant:0xD5");
  EXPECT_EQ(Route(5), "source:39");
  // Destroying the transmitter drops what it fed.
  EXPECT_EQ(Ask(DestroySlot(9, 11)), Success(9, 11));
  EXPECT_EQ(Route(5), "constant:0xD5");
}

TEST_F(Slots, QueryAnswersThenReportsTheResources) {
  ASSERT_TRUE(Connect(c));
  EXPECT_EQ(Ask(Query(3)), "{ seq 3, pdu response : success : NULL }");
  const std::string report = Next();
  // The RTP capacities are what /dev/voice answers for the e1 profile.
  EXPECT_THAT(report, HasSubstr("pdu signal : query : { boardMajor 0, boardMinor 0, rtp-g729 60, rtp-g723 60, "
                                "rtp-g711 120, rtp-g711mcc 0,"));
  // Both mixer units of the e1 profile, each with the smaller unit's counts.
  EXPECT_THAT(report, HasSubstr(" mixer { { unit 0, tdm_inputs 16, tdm_outputs 16, mixer_inputs 32, dpu_per_mixer 770, "
                                "dpu_per_ec 17, dpu_per_lms 24 }, { unit 1, tdm_inputs 16, tdm_outputs 16, "
                                "mixer_inputs 32, dpu_per_mixer 770, dpu_per_ec 17, dpu_per_lms 24 } }, mux TRUE,"));
  EXPECT_THAT(report, HasSubstr(" lin16 30, universal 120, rtp-g722 30 }"));
  EXPECT_EQ(report.find("slot"), std::string::npos);
  EXPECT_EQ(report.find("drvVersion"), std::string::npos);

  // The operator's refresh sends the same report unasked.
  daemon.signal(SIGHUP);
  EXPECT_EQ(Next(), report);
  EXPECT_THAT(daemon.err(), HasSubstr("update hardware resources"));
}

TEST_F(Slots, AnAbsentOrRefusingVoiceDriverReportsNoRtpCapacity) {
  ASSERT_TRUE(Connect(c));
  const std::string none = "rtp-g729 0, rtp-g723 0, rtp-g711 0, rtp-g711mcc 0,";
  ASSERT_EQ(daemon.board("voice absent on"), "ok");
  EXPECT_EQ(Ask(Query(3)), "{ seq 3, pdu response : success : NULL }");
  EXPECT_THAT(Next(), HasSubstr(none));
  EXPECT_THAT(daemon.err(), HasSubstr("device \"/dev/voice\" open fail: No such device"));
  ASSERT_EQ(daemon.board("voice absent off"), "ok");
  // Every one of the seven queries of each of the three RTP factories (plain,
  // ORVA and ED-137 radio) refused: nothing counted, nothing left open.
  ASSERT_EQ(daemon.board("voice refuse 21"), "ok");
  EXPECT_EQ(Ask(Query(4)), "{ seq 4, pdu response : success : NULL }");
  const std::string refused = Next();
  EXPECT_THAT(refused, HasSubstr(none));
  EXPECT_THAT(refused, HasSubstr(" lin16 0, universal 0, rtp-g722 0 }"));
  // The driver back: the capacities of the profile again.
  EXPECT_EQ(Ask(Query(5)), "{ seq 5, pdu response : success : NULL }");
  EXPECT_THAT(Next(), HasSubstr("rtp-g711 120, "));
  EXPECT_THAT(daemon.board("voice show"), ::testing::StartsWith("ok queries="));
}

TEST_F(Slots, LosingTheControllerDropsEverySlotAndIdlesTheSwitch) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(1, 10, 0, 5);
  ExpectTrunk(2, 11, 1, 7);
  ExpectTrunk(3, 12, 2, 9);
  ASSERT_EQ(Ask(ConnectTo(4, 10, 11)), Success(4, 10));
  ASSERT_EQ(Ask(ConnectTo(5, 11, 12)), Success(5, 11));
  ASSERT_EQ(Route(39), "source:5");
  ASSERT_EQ(Route(73), "source:39");
  const auto lost = std::chrono::steady_clock::now();
  c.close();

  Controller next;
  ASSERT_TRUE(Connect(next));
  EXPECT_EQ((next.send(Ping(1)), Line(next.receive())), "{ seq 1, pdu response : success : NULL }");
  EXPECT_GE(std::chrono::steady_clock::now() - lost, std::chrono::seconds(1)) << "the hardware gets its pause";
  // With its slots gone the switch is as the board came up: no route, and
  // no idle byte left where a disconnect wrote it.
  EXPECT_EQ(daemon.board("hal table"), "ok count=0");
  for (unsigned slot : {10u, 11u, 12u})
    EXPECT_EQ((next.send(DestroySlot(2, slot)), Line(next.receive())), Failure(2, int(slot), "slotNotExists"));
  // Every timeslot is free again.
  EXPECT_EQ((next.send(CreateTrunk(3, 20, 0, 5)), Line(next.receive())), Success(3, 20));
  EXPECT_EQ(daemon.err().find("two slots require"), std::string::npos);
}

TEST_F(Slots, AMapSlotCarriesABusChannelToAndFromATrunk) {
  ASSERT_TRUE(Connect(c));
  ExpectTrunk(1, 10, 0, 5);
  // Transmit from bus 1 channel 2 (8322), receive into bus 1 channel 3 (8323).
  ASSERT_EQ(Ask(CreateMap(2, 20, Bus{1, 2}, Bus{1, 3})), Success(2, 20));
  EXPECT_EQ(Next(), Stream(20, "receiver", 8323));
  EXPECT_EQ(Next(), Stream(20, "transmitter", 8322));

  EXPECT_EQ(Ask(ConnectTo(3, 20, 10)), Success(3, 20));
  EXPECT_EQ(Route(5), "source:8322");
  EXPECT_EQ(Ask(ConnectTo(4, 10, 20)), Success(4, 10));
  EXPECT_EQ(Route(8323), "source:5");

  EXPECT_EQ(Ask(DestroySlot(5, 20)), Success(5, 20));
  EXPECT_EQ(Route(5), "constant:0xD5");
  EXPECT_EQ(Route(8323), "nothing") << "its receive channel is disabled";
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.err().find("map: disable map channel 131\n") != std::string::npos; }));
}

TEST_F(Slots, MapSlotsNeverShareABusChannel) {
  ASSERT_TRUE(Connect(c));
  ASSERT_EQ(Ask(CreateMap(1, 20, Bus{0, 7}, std::nullopt)), Success(1, 20));
  EXPECT_EQ(Next(), Stream(20, "transmitter", 8199));
  // Receiving where slot 20 transmits replaces slot 20.
  ASSERT_EQ(Ask(CreateMap(2, 21, std::nullopt, Bus{0, 7})), Success(2, 21));
  EXPECT_EQ(Next(), Stream(21, "receiver", 8199));
  EXPECT_TRUE(Daemon::wait_until([&] {
    return daemon.err().find("map-slot: two slots require the same ipc-slot, remove old.\nnew slot na:map <-> old slot "
                             "20:map\n") != std::string::npos;
  }));
  EXPECT_EQ(Ask(DestroySlot(3, 20)), Failure(3, 20, "slotNotExists"));

  // Both directions on one channel hold it once.
  ASSERT_EQ(Ask(CreateMap(4, 22, Bus{15, 127}, Bus{15, 127})), Success(4, 22));
  EXPECT_EQ(Next(), Stream(22, "receiver", 10239));
  EXPECT_EQ(Next(), Stream(22, "transmitter", 10239));
  EXPECT_EQ(Ask(DestroySlot(5, 22)), Success(5, 22));
  EXPECT_EQ(daemon.err().find("ReleaseMapSlot() code"), std::string::npos);

  // Without channels a map slot refuses every connection.
  ExpectTrunk(6, 10, 0, 1);
  ASSERT_EQ(Ask(CreateMap(7, 23, std::nullopt, std::nullopt)), Success(7, 23));
  EXPECT_EQ(Ask(ConnectTo(8, 23, 10)), Failure(8, 23, "connectFail"));
  EXPECT_EQ(Ask(ConnectTo(9, 10, 23)), Failure(9, 10, "connectFail"));
  EXPECT_TRUE(Daemon::wait_until([&] {
    return daemon.err().find("slot 23:map don't have output stream to 10:trunk\n") != std::string::npos &&
           daemon.err().find("slot 23:map don't have input stream from 10:trunk\n") != std::string::npos;
  }));
}

// A slot kind whose release waits, built into a test build of the daemon.
class PostponedSlots : public Slots {
 protected:
  void Prepare() override { daemon.use_binary(KELVAD_POSTPONED_BINARY); }
  bool Advance(int ms) { return daemon.board("clock advance " + std::to_string(ms)).rfind("ok", 0) == 0; }
};

TEST_F(PostponedSlots, APostponedDestroyIsAnsweredOnceWhenTheSlotIsReleased) {
  ASSERT_TRUE(Connect(c));
  ASSERT_EQ(Ask(CreateTrunk(1, 30, 200, 0)), Success(1, 30));
  c.send(DestroySlot(2, 30));
  EXPECT_TRUE(c.silent(300));
  EXPECT_EQ(Ask(DestroySlot(3, 30)), Failure(3, 30, "destroyInProgress"));
  EXPECT_EQ(Ask(CreateTrunk(4, 30, 0, 1)), Failure(4, 30, "destroyInProgress"));

  ASSERT_TRUE(Advance(1000));
  EXPECT_EQ(Next(), Success(2, 30));
  EXPECT_TRUE(c.silent(300)) << "exactly one answer";
  ExpectTrunk(5, 30, 0, 1);
}

// A create on a live number whose old slot cannot go at once makes nothing; the
// release still tells the controller, with seq 0, that the number is free.
TEST_F(PostponedSlots, AReleaseThatACreateStartedIsAnsweredWithSeqZero) {
  ASSERT_TRUE(Connect(c));
  ASSERT_EQ(Ask(CreateTrunk(6, 31, 201, 0)), Success(6, 31));
  EXPECT_EQ(Ask(CreateTrunk(7, 31, 0, 2)), Failure(7, 31, "slotIdBusy"));
  EXPECT_EQ(Ask(DestroySlot(8, 31)), Failure(8, 31, "destroyInProgress"));
  ASSERT_TRUE(Advance(1000));
  // The release runs on the loop pass after the clock moved, before the
  // loop reads the next command.
  c.send(CreateTrunk(9, 31, 0, 2));
  EXPECT_EQ(Next(), Success(0, 31));
  EXPECT_EQ(Next(), Success(9, 31));
  EXPECT_EQ(Next(), Stream(31, "transmitter", 2));
  EXPECT_EQ(Next(), Stream(31, "receiver", 2));
  EXPECT_TRUE(c.silent(300)) << "the release is answered once";
}

TEST_F(PostponedSlots, LosingTheControllerReleasesPostponedSlotsByForce) {
  ASSERT_TRUE(Connect(c));
  ASSERT_EQ(Ask(CreateTrunk(1, 30, 200, 0)), Success(1, 30));
  ASSERT_EQ(Ask(CreateTrunk(2, 31, 200, 1)), Success(2, 31));
  c.send(DestroySlot(3, 30));
  EXPECT_TRUE(c.silent(300));
  c.close();

  Controller next;
  ASSERT_TRUE(Connect(next));
  for (unsigned slot : {30u, 31u})
    EXPECT_EQ((next.send(DestroySlot(4, slot)), Line(next.receive())), Failure(4, int(slot), "slotNotExists"));
  ASSERT_TRUE(Advance(2000));
  EXPECT_TRUE(next.silent(300)) << "the forced release answers nobody";
}

// Every E1 timeslot and 64 map slots, paired up, taken apart, over one connection.
TEST_F(Slots, EveryTimeslotAndSixtyFourMapsInOneSession) {
  const SlotSession session;
  ASSERT_TRUE(Connect(c));
  const auto start = std::chrono::steady_clock::now();
  auto run = [&](const std::vector<SessionStep>& phase) {
    for (const SessionStep& step : phase) {
      if (!Succeeds(step.command)) return false;
      for (const Announcement& a : step.announcements) EXPECT_EQ(Next(), Stream(a.slot, a.direction, a.channel));
    }
    return true;
  };
  ASSERT_TRUE(run(session.create));
  ASSERT_TRUE(run(session.connect));
  for (const auto& [destination, source] : session.routes)
    EXPECT_EQ(Route(destination), "source:" + std::to_string(source)) << destination;
  ASSERT_TRUE(run(session.disconnect));
  ASSERT_TRUE(run(session.destroy));
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ figure ] " << session.commands() << " commands answered in " << elapsed << " s" << std::endl;

  EXPECT_TRUE(c.silent(300));
  // The idle byte the disconnects left on the trunk timeslots went with
  // their slots: the switch is empty again.
  for (int i = 0; i < SlotSession::kTrunkSlots; ++i)
    EXPECT_EQ(Route(SlotSession::TrunkChannel(i)), "nothing") << i;
  for (int j = 0; j < SlotSession::kMaps; ++j) {
    EXPECT_EQ(Route(SlotSession::MapReceiveChannel(j)), "nothing") << j;
    EXPECT_EQ(Route(SlotSession::MapTransmitChannel(j)), "nothing") << j;
  }
  EXPECT_EQ(daemon.board("hal table"), "ok count=0");
}

}  // namespace slots_test
}  // namespace e2e
