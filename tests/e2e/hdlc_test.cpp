// HDLC slots through the running daemon: a slot on E1 1/16, connected through
// a trunk slot, exchanges addressed frames with a far end on the board's
// line (the built-in hdlc-slot peer, or a test program on the line's
// socket); statistics every 3 s; the line's capture read by tshark; bad
// frames, floods and a vanishing far end leave the daemon sound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace hdlc_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kHdlcSlot = 20;
constexpr int kAddress = 0x0102;
constexpr int kLineChannel = 1 * 32 + 16;

LGCP::Message Packages(int seq, unsigned slot, const std::vector<Bytes>& bodies) {
  return Command(
      [&](LGCP::Command& c) {
        auto& list = c.get_ioctl().get_hdlcPackages();
        for (const Bytes& b : bodies) {
          LGCP::HdlcPackage p;
          p.get_body() = b;
          list.push_back(p);
        }
      },
      seq, slot);
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

std::string Received(const std::vector<std::string>& bodies) {
  std::string list;
  for (const auto& b : bodies) list += (list.empty() ? "" : ", ") + std::string("{ body '") + b + "'H }";
  return "{ slot " + std::to_string(kHdlcSlot) + ", pdu signal : ioctl : hdlcPackages : { " + list + " } }";
}

std::string LinkInfo(int sent, int received, int discarded = 0, int errors = 0) {
  return "{ slot " + std::to_string(kHdlcSlot) + ", pdu signal : ioctl : hdlcLinkInfo : { txSU " +
         std::to_string(sent) + ", txDiscard " + std::to_string(discarded) + ", txError " + std::to_string(errors) +
         ", txOverflow 0, rxSU " + std::to_string(received) + " } }";
}


using FarEnd = LineFarEnd;

class HdlcSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }

  // The answer to m; stream announcements that come first are skipped.
  std::string Answer(const LGCP::Message& m) {
    c.send(m);
    for (int i = 0; i < 8; ++i) {
      std::string next = Next();
      if (next.find("pdu response") != std::string::npos || next == "(nothing)") return next;
    }
    return "(no answer)";
  }
  // Creates the trunk slot on E1 1/16 and the HDLC slot, connected; the MCC channel.
  int CreateConnected() {
    EXPECT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 1, 16)), Success(1, kTrunkSlot));
    EXPECT_EQ(Answer(CreateHdlc(2, kHdlcSlot, 2, kAddress)), Success(2, kHdlcSlot)) << daemon.err();
    EXPECT_EQ(Answer(ConnectTo(3, kTrunkSlot, kHdlcSlot)), Success(3, kTrunkSlot)) << daemon.err();
    return MccChannel();
  }
  // The one MCC channel open; -1 when there is not exactly one.
  int MccChannel() {
    const std::string channels = Board("mcc channels");
    EXPECT_THAT(channels, StartsWith("ok count=1 ")) << daemon.err();
    const size_t at = channels.find("count=1 ");
    return at == std::string::npos ? -1 : std::atoi(channels.c_str() + at + 8);
  }
  // Skips stream announcements; the next other message.
  std::string NextOther() {
    for (int i = 0; i < 8; ++i) {
      std::string next = Next();
      if (next.find("transmitter") == std::string::npos && next.find("receiver") == std::string::npos) return next;
    }
    return "(only announcements)";
  }
};

TEST_F(HdlcSlots, ExchangesAddressedFramesWithTheBuiltInPeerThroughTheSwitch) {
  const std::string capture = daemon.path("/hdlc.pcap");
  ASSERT_THAT(Board("line peer e1 1 16 hdlc-slot 258"), StartsWith("ok peer=hdlc-slot"));
  ASSERT_THAT(Board("line capture e1 1 16 " + capture + " raw"), StartsWith("ok"));
  const int m = CreateConnected();
  ASSERT_GE(m, 1024);
  // The channel and the timeslot carry each other, both ways.
  EXPECT_THAT(Board("hal channel " + std::to_string(kLineChannel)), HasSubstr("route=source:" + std::to_string(m)));
  EXPECT_THAT(Board("hal channel " + std::to_string(m)), HasSubstr("route=source:" + std::to_string(kLineChannel)));
  EXPECT_THAT(Board("mcc show " + std::to_string(m)), HasSubstr("kind=0 words=0,512,0,1,4"));

  // Two frames out; each comes back from the peer and reaches the controller at once.
  EXPECT_EQ(Answer(Packages(4, kHdlcSlot, {{0x0A, 0x0B}, {0x11, 0x22, 0x33}})), Success(4, kHdlcSlot));
  EXPECT_EQ(NextOther(), Received({"0a 0b"}));
  EXPECT_EQ(Next(), Received({"11 22 33"}));
  EXPECT_THAT(Board("line peer e1 1 16"), HasSubstr("received=2 answered=2 ignored=0 last-sequence=1 last-body=112233"));

  // A body whose second octet has bit 7 set announces more: the answer waits 100 ms.
  EXPECT_EQ(Answer(Packages(5, kHdlcSlot, {{0x01, 0x80, 0x07}})), Success(5, kHdlcSlot));
  EXPECT_TRUE(c.silent(200));
  Advance(99);
  EXPECT_TRUE(c.silent(200));
  Advance(1);
  EXPECT_EQ(Next(), Received({"01 80 07"}));

  // Statistics every 3 s of the daemon's clock.
  Advance(3000 - 100);
  EXPECT_EQ(NextOther(), LinkInfo(3, 3));
  Advance(3000);
  EXPECT_EQ(Next(), LinkInfo(3, 3));

  // The capture holds every frame, both directions, as tshark reads it.
  EXPECT_THAT(Board("line capture e1 1 16 off"), StartsWith("ok frames=6"));
  const std::string fields = test_pcap::CommandOutput("tshark -r " + capture + " -T fields -e sll.pkttype -e data.data 2>/dev/null");
  // 4: sent by the gateway, 0: toward it; the sequence bytes count both ways.
  EXPECT_EQ(fields,
            "4\t0102000a0b\n0\t0102000a0b\n"
            "4\t010220112233\n0\t010221112233\n"
            "4\t010241018007\n0\t010242018007\n");
}

TEST_F(HdlcSlots, AnOutsideProgramOnTheLineSocketIsTheFarEnd) {
  const size_t descriptors = daemon.settled_descriptors();
  const std::string capture = daemon.path("/lapd.pcap");
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-1-16.sock");
  ASSERT_EQ(Board("line open e1 1 16"), "ok path=" + path);
  ASSERT_THAT(Board("line capture e1 1 16 " + capture + " lapd"), StartsWith("ok"));
  const int m = CreateConnected();
  ASSERT_GE(m, 1024);
  // Frames toward a line nobody listens on yet are counted and dropped.
  EXPECT_EQ(Answer(Packages(4, kHdlcSlot, {{0x55}})), Success(4, kHdlcSlot));
  EXPECT_THAT(Board("line frames e1 1 16"), StartsWith("ok far=listening out=0 in=0 no-far-end=1"));

  FarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 1 16").find("far=socket") != std::string::npos; }));
  // One message is one frame, both ways.
  ASSERT_TRUE(far.send({0x01, 0x02, 0xA0, 0x10, 0x20}));
  EXPECT_EQ(NextOther(), Received({"10 20"}));
  EXPECT_EQ(Answer(Packages(5, kHdlcSlot, {{0x33, 0x44}})), Success(5, kHdlcSlot));
  EXPECT_EQ(far.receive(), (Bytes{0x01, 0x02, 0x25, 0x33, 0x44})) << "send sequence 1, received 5";

  // What is no frame of the slot's format gets nowhere, and harms nothing:
  // an empty message, frames too short for address and sequence, a frame
  // longer than the channel takes, frames for another address.
  ASSERT_TRUE(far.send({}));
  ASSERT_TRUE(far.send({0x01}));
  ASSERT_TRUE(far.send({0x01, 0x02}));
  ASSERT_TRUE(far.send(Bytes(600, 0x01)));
  ASSERT_TRUE(far.send({0x09, 0x09, 0x00, 0x01}));
  ASSERT_TRUE(Logged("HdlcSlot[1/*]: short frame dropped: 01 02"));
  EXPECT_THAT(daemon.err(), HasSubstr("HdlcSlot[1/*]: short frame dropped: 01\n"));
  EXPECT_TRUE(c.silent(300));
  EXPECT_THAT(Board("mcc show " + std::to_string(m)), HasSubstr("oversize=1"));
  EXPECT_THAT(Board("line frames e1 1 16"), HasSubstr("empty=1"));

  // A flood: the board drops what the daemon's channel cannot hold, the
  // daemon reads on and answers what is for it.
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(far.send({0x07, 0x07, 0x00, uint8_t(i)}));
  ASSERT_TRUE(far.send({0x01, 0x02, 0x40, 0x77}));
  EXPECT_EQ(NextOther(), Received({"77"}));

  // The far end goes mid-exchange: frames toward it are dropped again, the
  // slot stays, and a new program can take the line.
  far.close();
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 1 16").find("far=listening") != std::string::npos; }));
  EXPECT_EQ(Answer(Packages(6, kHdlcSlot, {{0x66}})), Success(6, kHdlcSlot));
  EXPECT_THAT(Board("line frames e1 1 16"), HasSubstr("no-far-end=2"));
  FarEnd again(path);
  ASSERT_TRUE(again.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 1 16").find("far=socket") != std::string::npos; }));
  EXPECT_EQ(Answer(Packages(7, kHdlcSlot, {{0x67}})), Success(7, kHdlcSlot));
  EXPECT_EQ(again.receive(), (Bytes{0x01, 0x02, 0x62, 0x67}));

  // tshark reads the capture as LAPD with the direction of every frame: the
  // gateway's frames user->network (0), the far end's network->user (1).
  EXPECT_THAT(Board("line capture e1 1 16 off"), StartsWith("ok frames="));
  const std::string lapd = test_pcap::CommandOutput("tshark -r " + capture + " -Y 'frame.number <= 3' -T fields -e lapd.direction -e lapd.sapi 2>/dev/null");
  EXPECT_EQ(lapd, "0\t0\n1\t0\n0\t0\n");

  // Destroyed, the slot gives back its channel and every descriptor.
  EXPECT_EQ(Answer(DestroySlot(8, kHdlcSlot)), Success(8, kHdlcSlot));
  EXPECT_EQ(Answer(DestroySlot(9, kTrunkSlot)), Success(9, kTrunkSlot));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
  EXPECT_THAT(Board("mcc pools"), StartsWith("ok 0=0/32"));
  EXPECT_EQ(Board("line close e1 1 16"), "ok was=open");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors)) << daemon.open_descriptors();
}

TEST_F(HdlcSlots, ControllerLossClosesTheChannel) {
  const size_t fresh = daemon.settled_descriptors();
  ASSERT_THAT(Board("line peer e1 1 16 hdlc-slot 258"), StartsWith("ok"));
  ASSERT_GE(CreateConnected(), 1024);
  EXPECT_EQ(Answer(Packages(4, kHdlcSlot, {{0x01}})), Success(4, kHdlcSlot));
  c.close();
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels").rfind("ok count=0", 0) == 0; }));
  // Connected again without slots, the daemon holds what it held before.
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " " << fresh;
}

// A map slot transmitting on bus 11 channel 4 feeds an HDLC slot, whose MCC
// channel then sends on that bus channel too. However the channel goes down,
// its two routes are taken away without the idle byte being written: a
// constant would stay on a bus channel that other equipment sends on, for
// as long as the daemon runs. Once both slots are gone the switch is as it
// was before them.
TEST_F(HdlcSlots, TheChannelGoingDownLeavesNoIdleByteOnTheBusChannel) {
  constexpr unsigned kMapSlot = 30;
  const std::string bus = std::to_string(8192 + 11 * 128 + 4);
  const std::string before = Board("hal table");
  ASSERT_EQ(before, "ok count=0");
  struct Case {
    const char* what;
    std::function<LGCP::Message(int seq)> command;
    bool channel_stays;  // the HDLC channel comes up again at once
    bool slot_stays;
  } cases[] = {
      {"disconnect", [](int seq) { return DisconnectSlot(seq, kHdlcSlot); }, false, true},
      {"activate again",
       [](int seq) { return Command([](LGCP::Command& c) { c.get_activate().get_empty(); }, seq, kHdlcSlot); }, true,
       true},
      {"destroy", [](int seq) { return DestroySlot(seq, kHdlcSlot); }, false, false},
  };
  int seq = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int n = ++seq;
    ASSERT_EQ(Answer(CreateMap(n, kMapSlot, Bus{11, 4}, std::nullopt)), Success(n, kMapSlot));
    n = ++seq;
    ASSERT_EQ(Answer(CreateHdlc(n, kHdlcSlot, 2, kAddress)), Success(n, kHdlcSlot));
    n = ++seq;
    ASSERT_EQ(Answer(ConnectTo(n, kMapSlot, kHdlcSlot)), Success(n, kMapSlot));
    std::string m = std::to_string(MccChannel());
    ASSERT_EQ(Board("hal table"), "ok count=2 " + m + "<-" + bus + " " + bus + "<-" + m);
    ASSERT_EQ(Board("hal reset-counts"), "ok");

    n = ++seq;
    EXPECT_EQ(Answer(k.command(n)), Success(n, kHdlcSlot));
    EXPECT_THAT(Board("hal counts"), HasSubstr(" write=0 "));
    if (k.channel_stays) {
      m = std::to_string(MccChannel());
      EXPECT_EQ(Board("hal table"), "ok count=2 " + m + "<-" + bus + " " + bus + "<-" + m);
    } else {
      EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
      EXPECT_THAT(Board("hal channel " + bus), HasSubstr(" route=nothing "));
      EXPECT_EQ(Board("hal table"), before);
    }

    for (unsigned slot : {kHdlcSlot, kMapSlot}) {
      if (slot == kHdlcSlot && !k.slot_stays) continue;
      n = ++seq;
      EXPECT_EQ(Answer(DestroySlot(n, slot)), Success(n, slot));
    }
    EXPECT_EQ(Board("hal table"), before);
    EXPECT_THAT(Board("hal counts"), HasSubstr(" write=0 "));
  }
}

TEST_F(HdlcSlots, BadParametersAndAllocationFailuresHaveDefinedOutcomes) {
  // An address that does not fit in 16 bits makes no slot.
  EXPECT_EQ(Answer(CreateHdlc(1, kHdlcSlot, 2, 70000)),
            "{ seq 1, slot 20, pdu response : error : insufficientResources }");
  EXPECT_EQ(Answer(CreateHdlc(2, kHdlcSlot, 2, -1)), "{ seq 2, slot 20, pdu response : error : insufficientResources }");
  EXPECT_THAT(daemon.err(), HasSubstr("hdlc-slot: address out of range (0..65535): 70000"));

  // The controller learns of a channel that cannot be had by a deactivated signal.
  EXPECT_EQ(Answer(CreateTrunk(3, kTrunkSlot, 1, 16)), Success(3, kTrunkSlot));
  EXPECT_EQ(Answer(CreateHdlc(4, kHdlcSlot, 2, kAddress)), Success(4, kHdlcSlot));
  ASSERT_EQ(Board("mcc refuse allocate"), "ok");
  c.send(ConnectTo(5, kTrunkSlot, kHdlcSlot));
  std::vector<std::string> seen;
  for (std::string next; (next = Line(c.receive(500))) != "(nothing)";) seen.push_back(next);
  EXPECT_THAT(seen, ::testing::Contains("{ slot 20, pdu signal : deactivated : networkError }"));
  EXPECT_THAT(seen, ::testing::Contains(Success(5, kTrunkSlot)));
  EXPECT_THAT(daemon.out() + daemon.err(), HasSubstr("hdlc [2/0]: MCC_ALLOCATE fail: Input/output error"));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));

  // An explicit activate tries again; a read error then takes the channel
  // down, the slot stays and reports through its statistics.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }, 6, kHdlcSlot));
  EXPECT_EQ(NextOther(), Success(6, kHdlcSlot)) << daemon.out() << daemon.err();
  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  const int m = std::atoi(channels.c_str() + channels.find("count=1 ") + 8);
  EXPECT_EQ(Board("mcc read-error " + std::to_string(m)), "ok");
  ASSERT_TRUE(Logged("hdlc [2/0]: read error: Input/output error"));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels").rfind("ok count=0", 0) == 0; }));
  EXPECT_EQ(Answer(Packages(7, kHdlcSlot, {{0x01}})), Success(7, kHdlcSlot));
  Advance(3000);
  EXPECT_EQ(NextOther(), LinkInfo(0, 0));
}

}  // namespace hdlc_test
}  // namespace e2e
