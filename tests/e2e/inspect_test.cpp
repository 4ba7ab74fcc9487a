// The inspection socket on a busy simulated board: trunk slots, an RTP call
// carrying a tone, an ISDN link up, an SS7 link proving, CAS open on a
// trunk, an SNMP agent connected and a child program running. Each "show"
// is held against what the board itself says (hal table, rtp sessions, line
// peers and frames, cas show, e1 show, child runs) or the far end's view.
// A BRI board adds the network side's TEIs and the lines' states.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/inspect_show.h"
#include "tests/e2e/mon_agent.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace inspect_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Slot numbers of the busy board. Each must differ from all the others, and "show slots" must list
// exactly ten rows, one for each slot created below: five trunks, RTP, ISDN, SS7, HDLC and T.38.
constexpr unsigned kToneTrunk = 10, kIsdnTrunk = 11, kSs7Trunk = 12, kCasTrunk = 13, kHdlcTrunk = 14;
constexpr unsigned kRtp = 30, kIsdn = 21, kSs7 = 22, kHdlc = 23, kT38 = 40;

// "key=value" in a board reply; "" when absent.
std::string Field(const std::string& reply, const std::string& key) {
  // The key must follow a space, so a key glued to the reply's first word is not found. For
  // example, with "ok a=1 out=5;x" and key "out", from lands just past "out=" and the value read
  // is "5".
  const size_t at = reply.find(" " + key + "=");
  if (at == std::string::npos) return "";
  // The offset skips the leading space, the key and the '='. With no space or ';' after the value,
  // find_first_of gives npos and substr takes the rest of the reply.
  const size_t from = at + key.size() + 2;
  return reply.substr(from, reply.find_first_of(" ;", from) - from);
}

// The first match of group 1 of the pattern, "" without one.
std::string Match(const std::string& text, const std::string& pattern) {
  // A new regex is compiled on every call. A pattern with no capturing group also yields "".
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

// The socket is stored in the caller's Fd, so it stays open and keeps its port taken for as long
// as the fixture lives.
int UdpPort(Fd& socket) {
  socket = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // The zeroed address has port 0, so bind lets the kernel pick a free loopback port, and
  // getsockname then reads that port back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // If the socket, bind or getsockname fails, the result is -1; SetUp asserts a positive port.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) < 0)
    return -1;
  return ntohs(a.sin_port);
}

// Wraps a single HDLC package per command: one frame, one body.
LGCP::Message HdlcFrame(int seq, unsigned slot, const Bytes& body) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::HdlcPackage p;
        p.get_body() = body;
        c.get_ioctl().get_hdlcPackages().push_back(p);
      },
      seq, slot);
}

// A T.38 slot with fixed addresses and thresholds. Creating it starts the relay child that "show
// children" is later checked against.
LGCP::Message CreateT38(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::T38Soft& t = c.get_create().get_t38soft();
        t.get_dhost().get_iaddr() = ASN1::IA5String("10.0.0.7");
        t.get_dhost().get_port() = 4000;
        t.get_shost().get_iaddr() = ASN1::IA5String("192.0.2.1");
        t.get_shost().get_port() = 5000;
        t.get_rx_packet_size() = 160;
        t.get_rx_threshold() = 1;
        t.get_tx_threshold() = 1;
      },
      seq, slot);
}

class BusyBoard : public HardwareDaemon {
 public:
  // The RTP peer port is needed by CreateRtp later, so it is taken first. server.conf is written
  // before Start so the daemon meets the SNMP agent named "tarq" at startup. The agent must be
  // accepted before any show is held against it.
  void SetUp() override {
    rtp_port = UdpPort(rtp_peer);
    ASSERT_GT(rtp_port, 0);
    daemon.write_file("/usr/local/etc/server.conf",
                      "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(agent.port()) + "\nname = tarq\n");
    Start({}, "e1", "e1 1 state ais\n");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(agent.accept());
    ASSERT_TRUE(agent.pump(5000, 2));
  }

  // Sends the command and waits for its answer; signals on the way are passed over.
  std::string Answer(const LGCP::Message& m) {
    // Counted before sending, so "show controller" can be compared with every command sent through
    // this helper, the Ping included.
    ++commands_sent;
    c.send(m);
    // Answers are matched by the "{ seq N," prefix, not by "pdu response" as in the HDLC test, so
    // signals and announcements from the busy slots are skipped. At most 64 messages are read
    // before giving up.
    const std::string seq = "{ seq " + std::to_string(m.get_seq().getValue()) + ",";
    for (int i = 0; i < 64; ++i) {
      const std::string next = Next();
      if (next == "(nothing)" || next.rfind(seq, 0) == 0) return next;
    }
    return "(no answer)";
  }
  std::string Ok(int seq, unsigned slot) {
    return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  std::string Show(const std::string& line) { return InspectAnswer(daemon, line); }

  // Loopback UDP socket playing the far end of the RTP call; rtp_port is its port.
  Fd rtp_peer;
  int rtp_port = 0;
  TestAgent agent;
  int commands_sent = 0;
};

// One row of the table: what to ask, and how its answer must agree with
// the board's own view (an empty result is agreement, else the mismatch).
struct Case {
  // Read in failure traces and passed to SCOPED_TRACE.
  const char* name;
  // Returns "" when the show agrees with the board, else text describing the mismatch.
  std::function<std::string(BusyBoard&)> check;
};

TEST_F(BusyBoard, EveryShowAgreesWithTheBoard) {
  // The call: trunk 0/5 hears a tone; its slot feeds an RTP session and back.
  ASSERT_EQ(Answer(CreateTrunk(1, kToneTrunk, 0, 5)), Ok(1, kToneTrunk));
  // The local port is the peer's port plus 2. The "rtp sessions" and "show rtp" cases expect
  // exactly these numbers and SSRC 0x1234.
  ASSERT_EQ(Answer(CreateRtp(2, kRtp, {.remote_port = rtp_port, .local_port = rtp_port + 2, .ssrc = 0x1234})),
            Ok(2, kRtp));
  // Connected both ways, so the trunk feeds RTP and RTP feeds the trunk.
  ASSERT_EQ(Answer(ConnectTo(3, kToneTrunk, kRtp)), Ok(3, kToneTrunk));
  ASSERT_EQ(Answer(ConnectTo(4, kRtp, kToneTrunk)), Ok(4, kRtp));
  ASSERT_THAT(Board("line send e1 0 5 tone 1000"), StartsWith("ok"));
  // An ISDN link on E1 1/16 against the board's network side, brought up.
  ASSERT_THAT(Board("line peer e1 1 16 lapd-network"), StartsWith("ok"));
  ASSERT_EQ(Answer(CreateTrunk(5, kIsdnTrunk, 1, 16)), Ok(5, kIsdnTrunk));
  ASSERT_EQ(Answer(CreateIsdn(6, kIsdn, 2)), Ok(6, kIsdn));
  ASSERT_EQ(Answer(ConnectTo(7, kIsdnTrunk, kIsdn)), Ok(7, kIsdnTrunk));
  // An SS7 link on E1 2/1 against the board's MTP2 far end: it aligns and
  // proves, and with the clock held it stays proving.
  ASSERT_THAT(Board("line peer e1 2 1 mtp2"), StartsWith("ok"));
  ASSERT_EQ(Answer(CreateTrunk(8, kSs7Trunk, 2, 1)), Ok(8, kSs7Trunk));
  ASSERT_EQ(Answer(CreateSs7(9, kSs7, 3)), Ok(9, kSs7));
  ASSERT_EQ(Answer(ConnectTo(10, kSs7Trunk, kSs7)), Ok(10, kSs7Trunk));
  // CAS open on trunk 3, timeslot 5; the far end then changes its bits.
  ASSERT_EQ(Answer(CreateTrunk(11, kCasTrunk, 3, 7)), Ok(11, kCasTrunk));
  // CAS open on trunk 3, timeslot 5, with the given transmit bits. The response has no slot, since
  // CAS belongs to no slot.
  ASSERT_EQ(Answer(CasCmd(12, 3, 5, Cas::open, 0x9)), "{ seq 12, pdu response : success : NULL }");
  // The far end's receive bits become 0101, which the wait on "show trunks" below looks for.
  ASSERT_THAT(Board("cas 3 5 rx 0101"), StartsWith("ok"));
  // A child program: the T.38 relay.
  ASSERT_EQ(Answer(CreateT38(13, kT38)), Ok(13, kT38)) << daemon.err();
  // An HDLC slot on E1 0/16 against the board's HDLC-slot far end, one frame sent.
  ASSERT_THAT(Board("line peer e1 0 16 hdlc-slot 258"), StartsWith("ok"));
  ASSERT_EQ(Answer(CreateTrunk(14, kHdlcTrunk, 0, 16)), Ok(14, kHdlcTrunk));
  // The address 258 given here is what "show slot 23" must report.
  ASSERT_EQ(Answer(CreateHdlc(15, kHdlc, 1, 258)), Ok(15, kHdlc)) << daemon.err();
  ASSERT_EQ(Answer(ConnectTo(16, kHdlcTrunk, kHdlc)), Ok(16, kHdlcTrunk));
  // One frame sent, so the HDLC link's sent counter is non-zero in its case below.
  ASSERT_EQ(Answer(HdlcFrame(17, kHdlc, {0x01, 0x02})), Ok(17, kHdlc));
  // A ping answered after all the creates shows the daemon has handled every earlier command.
  ASSERT_EQ(Answer(Ping(18)), "{ seq 18, pdu response : success : NULL }");
  // A second of the daemon's clock: framers read, media flowing.
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // The call carries media: the session's stream has sent RTP to the peer.
  ASSERT_TRUE(Daemon::wait_until([&] { return Match(Board("media streams"), R"( sent=(\d+))").size() > 0 &&
                                              Match(Board("media streams"), R"( sent=(\d+))") != "0"; }))
      << Board("media streams");
  char packet[2048];
  // An RTP fixed header is 12 bytes, so more than 12 means a packet with payload reached the peer.
  EXPECT_GT(::recv(rtp_peer, packet, sizeof packet, MSG_DONTWAIT), 12) << "an RTP packet at the far end";
  // Both signalling links must reach their states before the cases run, since the cases only read
  // state and do not wait for it.
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer e1 1 16").find("up=1") != std::string::npos; }));
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer e1 2 1").find("state=proving") != std::string::npos; }));
  ASSERT_TRUE(Daemon::wait_until([&] { return Show("show trunks").find("rx  5 (0101)") != std::string::npos; }))
      << Show("show trunks") << Board("cas show 3");

  const Case cases[] = {
      {"show slots lists every slot with the switch's routes",
       [](BusyBoard& t) {
         const std::string slots = t.Show("show slots");
         std::string problems;
         // Each slot with a source: the switch routes the source's transmit
         // channel to its receive channel (hal table DST<-SRC).
         const std::string table = t.Board("hal table");
         std::istringstream lines(slots);
         std::string line;
         int rows = 0;
         while (std::getline(lines, line)) {
           std::smatch m;
           // Groups 1 to 6 are the slot number, kind, source, two channel columns and the receive
           // channel. Only live rows match, so the count line and other lines are skipped.
           if (!std::regex_match(line, m, std::regex(R"(\s*(\d+)\s+(.+?)\s+live\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(.*))")))
             continue;
           ++rows;
           const std::string source = m[3], rx = m[6];
           // A signalling slot's channel is its link's (show links).
           if (source == "-" || rx == "-") continue;
           // The source slot's transmit channel, from its own row.
           const std::string src_tx = Match(slots, "\n\\s*" + source + "\\s+.+?\\s+live\\s+\\S+\\s+\\S+\\s+(\\S+)");
           if (table.find(" " + rx + "<-" + src_tx) == std::string::npos)
             problems += "slot " + m[1].str() + ": " + rx + "<-" + src_tx + " not in " + table + "\n";
         }
         // All ten slots created above must be listed, and the count line must say so too.
         if (rows != 10) problems += "rows " + std::to_string(rows) + " of 10\n" + slots;
         if (slots.rfind("slots: 10\n", 0) != 0) problems += "count line: " + slots;
         return problems;
       }},
      {"show rtp agrees with rtp sessions",
       [](BusyBoard& t) {
         const std::string rtp = t.Show("show rtp");
         const std::string sessions = t.Board("rtp sessions");
         // "rtp sessions" lists entries as CH:REMOTE:PORT,LOCALPORT,pt=RX/TX, so the channel from
         // "show rtp" picks out the session to compare.
         const std::string ch = Match(rtp, R"(slot 30 \(rtp\): channel (\d+))");
         // CH:REMOTE:PORT,LOCALPORT,pt=RX/TX
         const std::string want = ch + ":127.0.0.1:" + std::to_string(t.rtp_port) + "," +
                                  std::to_string(t.rtp_port + 2) + ",pt=8/8";
         if (ch.empty() || sessions.find(want) == std::string::npos) return rtp + " vs " + sessions;
         if (rtp.find("remote 127.0.0.1:" + std::to_string(t.rtp_port)) == std::string::npos ||
             rtp.find("payload types: rx 8, tx 8") == std::string::npos || rtp.find("ssrc 0x1234") == std::string::npos)
           return rtp;
         return std::string();
       }},
      {"show slot N of the RTP slot agrees with rtp show",
       [](BusyBoard& t) {
         const std::string slot = t.Show("show slot 30");
         const std::string ch = Match(slot, R"(rtp channel: (\d+))");
         const std::string board = t.Board("rtp show " + ch);
         std::string problems;
         if (Match(slot, R"(transmit channel: (\d+))") != ch) problems += "transmit channel\n";
         // The RTP slot's source is the tone trunk, slot 10, from the ConnectTo at seq 4.
         if (Match(slot, R"(source: (\d+))") != "10") problems += "source\n";
         if (Field(board, "receiving") != (slot.find(", receiving") != std::string::npos ? "yes" : "no"))
           problems += "receiving\n";
         // The board prints the SSRC in decimal: 0x1234 is 4660.
         if ("0x" + Match(slot, R"(ssrc 0x([0-9a-f]+))") != "0x1234" || Field(board, "ssrc") != "4660")
           problems += "ssrc\n";
         return problems.empty() ? problems : problems + slot + board;
       }},
      {"show links: the ISDN link is up as its far end says, frames counted alike",
       [](BusyBoard& t) {
         const std::string links = t.Show("show links");
         const std::string block = links.substr(links.find("slot 21 (pstn): lapd"));
         // The counters in "show links" and on the line are compared only once the ISDN link is
         // established on both sides.
         if (block.find("state Multiple frame established (7)") == std::string::npos) return block;
         if (t.Board("line peer e1 1 16").find("up=1") == std::string::npos) return t.Board("line peer e1 1 16");
         const std::string frames = t.Board("line frames e1 1 16");
         const std::string sent = Match(block, R"(hdlc counters: sent (\d+))");
         const std::string received = Match(block, R"(, received (\d+), discarded)");
         // The slot's sent must equal the line's out, and its received the line's in.
         if (sent != Field(frames, "out") || received != Field(frames, "in")) return block + " vs " + frames;
         return std::string();
       }},
      {"show links: the SS7 link proves as its far end does",
       [](BusyBoard& t) {
         const std::string links = t.Show("show links");
         const std::string block = links.substr(links.find("slot 22 (pstn): mtp2"));
         const std::string peer = t.Board("line peer e1 2 1");
         if (block.find("mtp2: state proving") == std::string::npos || Field(peer, "state") != "proving")
           return block + " vs " + peer;
         // The daemon's clock is held, so T4 stays running while the link keeps proving.
         if (block.find("timers running: T4") == std::string::npos) return block;
         return std::string();
       }},
      {"show links: the HDLC slot's frames counted as the line counted them",
       [](BusyBoard& t) {
         const std::string links = t.Show("show links");
         const std::string block = links.substr(links.find("slot 23 (hdlc-slot): hdlc"));
         const std::string frames = t.Board("line frames e1 0 16");
         const std::string sent = Match(block, R"(hdlc counters: sent (\d+))");
         // The sent count must be non-zero, since one frame went out at seq 17, and must agree
         // with the line's counts.
         if (sent.empty() || sent == "0" || sent != Field(frames, "out") ||
             Match(block, R"(, received (\d+), discarded)") != Field(frames, "in"))
           return block + " vs " + frames;
         const std::string slot = t.Show("show slot 23");
         return slot.find("address: 258") != std::string::npos ? std::string() : slot;
       }},
      {"show trunks agrees with e1 show, cas show and hal clock",
       [](BusyBoard& t) {
         const std::string trunks = t.Show("show trunks");
         const std::string e1 = t.Board("e1 show");
         std::string problems;
         // Trunks 0 to 3, the four E1 trunks in "e1 show".
         for (int n = 0; n < 4; ++n) {
           const std::string mine = Match(trunks, "trunk " + std::to_string(n) +
                                                      R"(: (\w+, slips \d+, lossBF \d+, lossCarrier \d+, lossAIS \d+, lossRAI \d+))");
           std::smatch m;
           const std::string board = Match(e1, " " + std::to_string(n) + R"(:(\S+))");
           // Rewrites the inspection line into the board's format, e.g. "X, slips 1, lossBF 0,
           // lossCarrier 0, lossAIS 2, lossRAI 0" becomes
           // "X/slips=1,lossBF=0,lossCarrier=0,ais=2,rai=0". A missing line stays empty and is
           // reported.
           std::string as_board = std::regex_replace(
               mine, std::regex(R"((\w+), slips (\d+), lossBF (\d+), lossCarrier (\d+), lossAIS (\d+), lossRAI (\d+))"),
               "$1/slips=$2,lossBF=$3,lossCarrier=$4,ais=$5,rai=$6");
           if (as_board.empty() || as_board != board) problems += "trunk " + std::to_string(n) + ": " + mine + " vs " + board + "\n";
         }
         // cas show: "5:tx=1001,rx=0101"
         const std::string cas = t.Board("cas show 3");
         if (cas.find("open=yes") == std::string::npos || trunks.find("trunk 3: ") == std::string::npos ||
             Match(trunks, R"(trunk 3: [^\n]*cas (\w+))") != "open")
           problems += "cas open\n";
         // Match keeps only group 1, so this is the receive bits. The next pattern captures the
         // transmit bits, and together they build cas show's "5:tx=TX,rx=RX".
         const std::string bits = Match(trunks, R"(trunk 3 timeslot 5: rx\s+\d+ \((\d{4})\), tx\s+\d+ \((\d{4})\))");
         if (cas.find("5:tx=" + Match(trunks, R"(trunk 3 timeslot 5: rx\s+\d+ \(\d{4}\), tx\s+\d+ \((\d{4})\))") +
                      ",rx=" + bits) == std::string::npos)
           problems += "bits: " + cas + "\n";
         const std::string source = Field(t.Board("hal clock"), "source");
         // The bus clock's source number in parentheses must be the board's clock source.
         if (Match(trunks, R"(bus clock: \S+ \((\d+)\))") != source) problems += "clock: " + source + "\n";
         return problems.empty() ? problems : problems + trunks;
       }},
      {"show controller counts what the test sent and knows the watchdog",
       [](BusyBoard& t) {
         const std::string ctl = t.Show("show controller");
         std::string problems;
         if (ctl.find("state: connected") == std::string::npos) problems += "state\n";
         if (Match(ctl, R"(commands: (\d+))") != std::to_string(t.commands_sent)) problems += "commands\n";
         // Every command sent through Answer is expected to have succeeded, so the success count
         // equals the commands counted.
         if (Match(ctl, R"(responses: \d+ \(success (\d+))") != std::to_string(t.commands_sent)) problems += "responses\n";
         if (Match(ctl, R"(address: 127\.0\.0\.1:(\d+))").empty()) problems += "address\n";
         if (ctl.find("heartbeat: armed") == std::string::npos) problems += "heartbeat\n";
         return problems.empty() ? problems : problems + ctl;
       }},
      {"show agents: the agent that accepted is connected",
       [](BusyBoard& t) {
         const std::string agents = t.Show("show agents");
         // The name comes from "name = tarq" in the [snmpagent] section written in SetUp.
         if (!t.agent.connected() ||
             agents.find("snmpagent.tarq 127.0.0.1:" + std::to_string(t.agent.port()) + ": connected") ==
                 std::string::npos)
           return agents;
         return std::string();
       }},
      {"show children names the relay the board saw start",
       [](BusyBoard& t) {
         const std::string children = t.Show("show children");
         // The relay's pid as the board recorded the child's start; the daemon must list the same
         // pid and program.
         const std::string pid = Match(t.Board("child runs"), R"(t38:(\d+))");
         if (pid.empty() || children.find("pid " + pid + "  /usr/local/sbin/t38") == std::string::npos)
           return children + " vs " + t.Board("child runs");
         return std::string();
       }},
      {"show loop lists the inspection socket itself",
       [](BusyBoard& t) {
         const std::string loop = t.Show("show loop");
         // The loop listing starts with the version line and must include the inspection server's
         // own client handler.
         return loop.find("Inspect::Server::OnClient") != std::string::npos && loop.rfind("version : ", 0) == 0
                    ? std::string()
                    : loop;
       }},
      {"a wrong command is an error answer, and changes nothing",
       [](BusyBoard& t) {
         const std::string before = t.Board("hal table");
         // Unknown slots, a trailing word, a command other than show, and a bare "show" must each
         // be an error answer. On failure, Show is asked again only to report the text.
         for (const char* bad : {"show slot 999", "show slot 5", "show slots now", "destroy 30", "show"})
           if (!ctl::IsErrorAnswer(t.Show(bad))) return std::string(bad) + ": " + t.Show(bad);
         // "destroy 30" must not have removed the RTP slot's routes from the switch.
         return t.Board("hal table") == before ? std::string() : "switch changed";
       }},
  };
  // The cases share one board in this order. None of them changes it, and each result must be "".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.check(*this), "") << c.name;
  }
}


// A BRI board: the network side of line 1 with two terminals of the board,
// and the lines' states as the chips report them.
class BriBoard : public HardwareDaemon {
 public:
  void SetUp() override {
    Start({}, "bri", "bri 0 state activated\nbri 3 state ais\nbri 5 state rai\n");
    ASSERT_TRUE(Connect());
  }
  std::string Show(const std::string& line) { return InspectAnswer(daemon, line); }
};

TEST_F(BriBoard, TeisAndLineStatesAgreeWithTheBoard) {
  ASSERT_THAT(daemon.board("line peer bri 1 terminals 2"), StartsWith("ok peer=terminals count=2"));
  // These commands are sent without reading their answers. The wait for both terminal links up
  // (up=2) stands in for them.
  c.send(CreateTrunk(1, 10, 1, 2, true));
  c.send(Command(
      [](LGCP::Command& cmd) {
        LGCP::IsdnParams& p = cmd.get_create().get_pstn().get_isdn();
        p.get_type() = LGCP::IsdnType::bri;
        p.get_trunk() = 2;
        p.get_log() = 0;
        // The ISDN slot takes the network side, so it assigns the TEIs that the terminals report.
        p.get_side().get_network();
      },
      2, 20));
  c.send(ConnectTo(3, 10, 20));
  c.send(ConnectTo(4, 20, 10));
  ASSERT_TRUE(Daemon::wait_until([&] { return daemon.board("line peer bri 1").find("up=2") != std::string::npos; }))
      << daemon.board("line peer bri 1");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));  // the lines' status read

  const std::string peer = daemon.board("line peer bri 1");
  const std::string links = Show("show links");
  EXPECT_THAT(links, HasSubstr("slot 20 (pstn): lapd network side"));
  EXPECT_THAT(links, HasSubstr("lapd network side: 2 of 8 terminal links assigned"));
  for (const char* terminal : {"t0", "t1"}) {
    // Each terminal's TEI as the board sees it must appear assigned in the daemon's network-side
    // listing.
    const std::string tei = Match(peer, std::string(" ") + terminal + R"(=tei:(\d+))");
    ASSERT_FALSE(tei.empty()) << peer;
    EXPECT_THAT(links, HasSubstr("TEI " + tei + ": assigned")) << peer;
  }

  // Every line the chips report: the same status register, the same state.
  const std::string bri = daemon.board("bri show");
  const std::string trunks = Show("show trunks");
  std::smatch m;
  std::string rest = bri;
  int lines = 0;
  // Walks every " N:...,status=0xHH" entry of "bri show", continuing each search from the previous
  // match's suffix.
  while (std::regex_search(rest, m, std::regex(R"( (\d):[^,]*,status=0x([0-9A-Fa-f]{2}))"))) {
    ++lines;
    const std::string mine = Match(trunks, "line " + m[1].str() + R"(: \w+, status 0x([0-9a-f]{2}))");
    // Compared as numbers, so hex case does not matter. A line missing from "show trunks" becomes
    // -1 and fails.
    EXPECT_EQ(std::stoi(mine.empty() ? "-1" : mine, nullptr, 16), std::stoi(m[2].str(), nullptr, 16))
        << "line " << m[1] << "\n" << trunks << bri;
    rest = m.suffix();
  }
  // All eight lines the chips report must be seen.
  EXPECT_EQ(lines, 8) << bri;
  EXPECT_THAT(trunks, HasSubstr("line 0: normal, status 0xc5"));
  EXPECT_THAT(trunks, HasSubstr("line 3: ais, status 0x05"));
  EXPECT_THAT(trunks, HasSubstr("line 5: rai, status 0x85"));
}

}  // namespace inspect_test
}  // namespace e2e
