// The TCP reassembly of kelvad-ctl decode, fed with hand-made segments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl/tcp_reassembly.h"

namespace tcp_reassembly_test {

using ctl::Endpoint;
using ctl::StreamEvent;
using ctl::TcpSegment;

// An IPv4 loopback endpoint 127.0.0.host:port, so connections can differ by host or by port.
Endpoint At(uint8_t host, uint16_t port) {
  Endpoint e;
  e.address = {127, 0, 0, host};
  e.port = port;
  return e;
}

const Endpoint kClient = At(1, 40000);
const Endpoint kServer = At(2, 20001);
// Client data from offset 15 on crosses 2^32: 0xFFFFFFF0 + 1 + 15 wraps to sequence 0.
constexpr uint32_t kClientIsn = 0xFFFFFFF0u;  // the client's stream wraps
constexpr uint32_t kServerIsn = 5000;

// One segment: side 0 the client, 1 the server; offset counts from the
// first data octet of that side.
struct Seg {
  int side;
  uint32_t offset;
  std::string data;
  // Data segments carry ACK by default, as those of an established connection do.
  uint8_t flags = ctl::kAck;
  uint32_t ack = 0;       // the offset acknowledged of the other side
  size_t cut = SIZE_MAX;  // octets of the payload in the capture
};

// Helpers for the handshake, pure acknowledgements, data and FIN; FIN also carries ACK.
Seg Syn() { return {0, 0, "", ctl::kSyn}; }
Seg SynAck() { return {1, 0, "", ctl::kSyn | ctl::kAck}; }
Seg Data(int side, uint32_t offset, std::string data) { return {side, offset, std::move(data)}; }
Seg AckOf(int side, uint32_t acked) { return {side, 0, "", ctl::kAck, acked}; }
Seg Fin(int side, uint32_t offset) { return {side, offset, "", ctl::kFin | ctl::kAck}; }

// What the reassembler reports, as text: per direction the octets in order
// with "[N missing]" where the capture lacks them, and the events.
struct Result {
  // Index 0 holds the client's direction and 1 the server's, matching Seg::side.
  std::string stream[2];
  std::vector<std::string> events;
};

// Turns a Seg into absolute numbers: a SYN uses the side's initial number, data uses it plus 1
// plus the offset because the SYN takes one number, and the ack counts the same way from the
// peer's.
TcpSegment Make(const Seg& s, const Endpoint& client, const Endpoint& server) {
  TcpSegment t;
  t.from = s.side == 0 ? client : server;
  t.to = s.side == 0 ? server : client;
  const uint32_t isn = s.side == 0 ? kClientIsn : kServerIsn;
  const uint32_t peer_isn = s.side == 0 ? kServerIsn : kClientIsn;
  t.flags = s.flags;
  t.seq = (s.flags & ctl::kSyn) ? isn : isn + 1 + s.offset;
  // An ack offset of 0 still acknowledges the peer's SYN, since offsets start after it.
  t.ack = peer_isn + 1 + s.ack;
  t.payload = reinterpret_cast<const uint8_t*>(s.data.data());
  t.length = s.data.size();
  // A cut below the data size keeps length at the full size but captured at the cut, as a snap
  // length does; the payload points into s.data, which must outlive the segment's use.
  t.captured = s.cut < s.data.size() ? s.cut : s.data.size();
  return t;
}

// Feeds the segments at times 1, 2, 3 and so on, then calls Finish, so directions not closed by
// FIN or RST end with an unended event.
Result Reassemble(const std::vector<Seg>& segs, bool finish = true) {
  Result r;
  ctl::TcpReassembler reassembler([&](const StreamEvent& e) {
    // The connection/direction pair that the fin, reset and unended lines print.
    const std::string who = std::to_string(e.connection) + "/" + std::to_string(e.direction);
    switch (e.kind) {
      case StreamEvent::kOpen:
        r.events.push_back("open " + std::to_string(e.connection) + (e.from_start ? " from start" : " midway") +
                           " by " + e.initiator.ToString());
        break;
      case StreamEvent::kData:
        r.stream[e.direction].append(reinterpret_cast<const char*>(e.data), e.size);
        break;
      case StreamEvent::kMissing:
        r.stream[e.direction] += "[" + std::to_string(e.octets) + " missing]";
        break;
      case StreamEvent::kFin: r.events.push_back("fin " + who); break;
      case StreamEvent::kReset: r.events.push_back("reset " + who); break;
      case StreamEvent::kUnended: r.events.push_back("unended " + who); break;
    }
  });
  int64_t time = 0;
  // Make runs inside each Add, so every payload pointer only has to live as long as segs.
  for (const Seg& s : segs) reassembler.Add(Make(s, kClient, kServer), ++time);
  if (finish) reassembler.Finish(++time);
  return r;
}

struct Case {
  const char* name;
  std::vector<Seg> segs;
  std::string client_stream;
  std::string server_stream;
  std::vector<std::string> events;
};

// Each Case names its test through the lambda at the end of the instantiation.
class ReassemblyCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReassemblyCases, StreamsAndEvents) {
  const Case& c = GetParam();
  const Result r = Reassemble(c.segs);
  EXPECT_EQ(r.stream[0], c.client_stream);
  EXPECT_EQ(r.stream[1], c.server_stream);
  EXPECT_EQ(r.events, c.events);
}

// The open line of a connection whose SYN came from the client.
const std::string kOpen = "open 1 from start by 127.0.0.1:40000";

// The expected streams show how each case settles: repeats and overlaps give each octet once,
// early segments wait for the gap before them, a gap is reported as missing once an ack, a FIN, a
// cut payload or the capture's end shows it, a reset stops the stream and later data is dropped,
// and without a SYN the connection opens midway with the first sender as initiator.
INSTANTIATE_TEST_SUITE_P(
    TcpReassembly, ReassemblyCases,
    ::testing::Values(
        Case{"InOrder",
             {Syn(), SynAck(), AckOf(0, 0), Data(0, 0, "abc"), AckOf(1, 3), Data(0, 3, "def"), Fin(0, 6),
              Fin(1, 0)},
             "abcdef", "", {kOpen, "fin 1/0", "fin 1/1"}},
        Case{"Retransmitted",
             {Syn(), SynAck(), Data(0, 0, "abc"), Data(0, 0, "abc"), Data(0, 3, "def"), Data(0, 3, "def")},
             "abcdef", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"Overlapping",
             {Syn(), SynAck(), Data(0, 0, "abcd"), Data(0, 2, "cdef"), Data(0, 1, "bcdefgh")},
             "abcdefgh", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"OutOfOrder",
             {Syn(), SynAck(), Data(0, 6, "ghi"), Data(0, 3, "def"), Data(0, 0, "abc")},
             "abcdefghi", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"HoleProvedByTheAck",
             {Syn(), SynAck(), Data(0, 0, "abc"), Data(0, 6, "ghi"), AckOf(1, 9), Data(0, 9, "jk")},
             "abc[3 missing]ghijk", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"HoleAckedWithNothingAfterIt",
             {Syn(), SynAck(), Data(0, 0, "abc"), AckOf(1, 6), Data(0, 6, "gh")},
             "abc[3 missing]gh", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"HoleLeftAtTheEndOfTheCapture",
             {Syn(), SynAck(), Data(0, 0, "abc"), Data(0, 6, "ghi")},
             "abc[3 missing]ghi", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"HoleBeforeTheFin",
             {Syn(), SynAck(), Data(0, 0, "abc"), Fin(0, 6), AckOf(1, 7)},
             "abc[3 missing]", "", {kOpen, "fin 1/0", "unended 1/1"}},
        Case{"SegmentCutShortByTheCapture",
             {Syn(), SynAck(), Seg{0, 0, "abcdef", ctl::kAck, 0, 2}, Data(0, 6, "gh")},
             "ab[4 missing]gh", "", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"BothDirections",
             {Syn(), SynAck(), Data(0, 0, "ping"), Data(1, 0, "pong"), Data(0, 4, "!"), Data(1, 4, "?"),
              Fin(1, 5), Fin(0, 5)},
             "ping!", "pong?", {kOpen, "fin 1/1", "fin 1/0"}},
        Case{"Reset",
             {Syn(), SynAck(), Data(0, 0, "abc"), Data(0, 5, "fg"), {1, 0, "", ctl::kRst}, Data(0, 7, "late")},
             "abc[2 missing]fg", "", {kOpen, "reset 1/1"}},
        Case{"PickedUpMidway",
             {{1, 100, "tail", ctl::kAck, 50}, {0, 50, "xyz", ctl::kAck, 104}, {1, 104, "more", ctl::kAck, 53}},
             "tailmore", "xyz", {"open 1 midway by 127.0.0.2:20001", "unended 1/0", "unended 1/1"}},
        Case{"TheFirstSegmentBackIsLost",
             {Syn(), AckOf(0, 0), Data(1, 3, "def"), AckOf(0, 6)},
             "", "[3 missing]def", {kOpen, "unended 1/0", "unended 1/1"}},
        Case{"SynAckSeenFirst",
             {SynAck(), Data(0, 0, "abc"), Data(1, 0, "d")},
             "abc", "d", {kOpen, "unended 1/0", "unended 1/1"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Two connections whose segments alternate keep apart and are numbered in
// the order they appeared; the same addresses opened again are a third.
TEST(TcpReassembly, InterleavedConnectionsAndReuse) {
  std::vector<std::string> log;
  ctl::TcpReassembler reassembler([&](const StreamEvent& e) {
    if (e.kind == StreamEvent::kOpen) log.push_back("open " + std::to_string(e.connection));
    if (e.kind == StreamEvent::kData)
      log.push_back(std::to_string(e.connection) + ":" + std::string(reinterpret_cast<const char*>(e.data), e.size));
    if (e.kind == StreamEvent::kFin) log.push_back("fin " + std::to_string(e.connection));
  });
  // A second client, differing from kClient in host and port, talking to the same server.
  const Endpoint other = At(3, 40001);
  int64_t t = 0;
  reassembler.Add(Make(Syn(), kClient, kServer), ++t);
  // The second SYN opens connection 2 before any data, so numbers follow first appearance.
  reassembler.Add(Make(Syn(), other, kServer), ++t);
  reassembler.Add(Make(Data(0, 0, "a1"), kClient, kServer), ++t);
  reassembler.Add(Make(Data(0, 0, "b1"), other, kServer), ++t);
  reassembler.Add(Make(Data(0, 2, "a2"), kClient, kServer), ++t);
  reassembler.Add(Make(Fin(0, 4), kClient, kServer), ++t);
  // Both FINs close connection 1, so the next SYN between the same endpoints opens connection 3
  // rather than resuming 1.
  reassembler.Add(Make(Fin(1, 0), kClient, kServer), ++t);
  reassembler.Add(Make(Syn(), kClient, kServer), ++t);
  reassembler.Add(Make(Data(0, 0, "c1"), kClient, kServer), ++t);
  EXPECT_EQ(log, (std::vector<std::string>{"open 1", "open 2", "1:a1", "2:b1", "1:a2", "fin 1", "fin 1", "open 3",
                                           "3:c1"}));
}

// Early segments beyond the bound are not held for ever: the hole before
// them is given up.
TEST(TcpReassembly, HeldOctetsAreBounded) {
  std::string stream;
  ctl::TcpReassembler reassembler(
      [&](const StreamEvent& e) {
        if (e.kind == StreamEvent::kData) stream.append(reinterpret_cast<const char*>(e.data), e.size);
        if (e.kind == StreamEvent::kMissing) stream += "[" + std::to_string(e.octets) + " missing]";
      },
      8);
  int64_t t = 0;
  // ab is delivered and efgh waits at offset 4 behind a 2-octet gap; holding ijklm as well would
  // make 4 + 5 = 9 octets, over 8, so the gap is given up and the held data flows.
  for (const Seg& s : {Syn(), Data(0, 0, "ab"), Data(0, 4, "efgh"), Data(0, 8, "ijklm")})
    reassembler.Add(Make(s, kClient, kServer), ++t);
  EXPECT_EQ(stream, "ab[2 missing]efghijklm");
}

}  // namespace tcp_reassembly_test
