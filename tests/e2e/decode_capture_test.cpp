// kelvad-ctl decode over captures of the running daemon's links: on the
// control link the decoded messages are exactly those the test's controller
// sent and received, and a capture cut short and one that lost a segment
// say so and go on; on an SNMP agent link they are those the agent received
// and answered. As root the capture is the loopback interface's, taken by tshark;
// otherwise (or when capturing fails) the test writes the capture itself
// from the bytes it sent and received, and says which it did.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "tests/e2e/control_fixture.h"
#include "tests/e2e/mon_agent.h"
#include "tests/e2e/program.h"
#include "tests/pcap_file.h"
#include "tests/tcp_capture.h"

namespace e2e {
namespace decode_capture_test {

using test_tcp_capture::Decoded;
using test_tcp_capture::DecodedMessages;
using test_tcp_capture::OneLine;

// tshark writing pcapng from the loopback interface, in a process group of
// its own (it starts dumpcap), stopped by interrupt.
class LoopbackCapture {
 public:
  ~LoopbackCapture() { Stop(); }

  // False (with why) when the capture does not start.
  bool Start(const std::vector<int>& ports, const std::string& file, const std::string& log, std::string& why) {
    if (::geteuid() != 0) {
      why = "not root, the loopback interface cannot be captured";
      return false;
    }
    log_ = log;
    const int probe = probe_ = FreePort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int out = ::open((log + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::string filter = "tcp port " + std::to_string(probe);
      for (int port : ports) filter += " or tcp port " + std::to_string(port);
      ::execlp("tshark", "tshark", "-i", "lo", "-f", filter.c_str(), "-w", file.c_str(), "-P", "-l",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) {
      why = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    // tshark says it is capturing before the kernel hands it packets: a
    // connection refused on the probe port, repeated until tshark shows it,
    // proves that it sees the traffic.
    ::setpgid(pid_, pid_);
    const bool started = Daemon::wait_until([&] {
      if (Exited()) return true;
      Controller knock;
      knock.connect(probe);
      return ReadAll(log + ".out").find(std::to_string(probe)) != std::string::npos;
    });
    if (!started || Exited()) {
      why = "tshark did not capture: " + ReadAll(log + ".err");
      Stop();
      return false;
    }
    return true;
  }

  // Waits until the connection's end went through the capture (both FINs,
  // or a reset), then stops it.
  bool StopAfterClose() {
    const bool closed = Daemon::wait_until([&] {
      std::istringstream out(ReadAll(log_ + ".out"));
      int fins = 0, resets = 0;
      for (std::string line; std::getline(out, line);) {
        if (line.find(" " + std::to_string(probe_) + " ") != std::string::npos) continue;
        fins += line.find("[FIN") != std::string::npos;
        resets += line.find("[RST") != std::string::npos;
      }
      return fins >= 2 || resets > 0;
    });
    Stop();
    return closed;
  }

 private:
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGINT);
    if (!Daemon::wait_until([&] { return Exited(); }, 10000)) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int probe_ = 0;
  std::string log_;
};

// One message as the test saw it, with its bytes on the wire.
struct Seen {
  bool sent;
  std::string text;
  Bytes frame;
};

// The enhanced packet blocks of a pcapng file in host order: where each
// starts and its captured frame.
struct Block {
  size_t at, length;
  Bytes frame;
};

std::vector<Block> PacketBlocks(const std::string& file) {
  std::vector<Block> blocks;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  for (size_t at = 0; at + 12 <= file.size();) {
    const uint32_t type = u32(at), length = u32(at + 4);
    if (length < 12 || at + length > file.size()) break;
    if (type == 6 && length >= 32) {
      const uint32_t captured = u32(at + 20);
      if (28 + captured <= length)
        blocks.push_back({at, length, Bytes(file.begin() + std::ptrdiff_t(at + 28),
                                            file.begin() + std::ptrdiff_t(at + 28 + captured))});
    }
    at += length;
  }
  return blocks;
}

// The source port and TCP payload size of an Ethernet/IPv4 frame.
bool TcpData(const Bytes& f, int& from_port, size_t& size) {
  if (f.size() < 54 || f[12] != 0x08 || f[13] != 0x00) return false;
  const size_t ip = size_t(f[14] & 0x0F) * 4;
  const size_t total = size_t(f[16]) << 8 | f[17];
  if (14 + ip + 20 > f.size()) return false;
  const size_t tcp = size_t(f[14 + ip + 12] >> 4) * 4;
  from_port = f[14 + ip] << 8 | f[14 + ip + 1];
  size = total - ip - tcp;
  return true;
}

// Whether `part` is `whole` with some elements left out.
bool Subsequence(const std::vector<Decoded>& part, const std::vector<Decoded>& whole) {
  size_t i = 0;
  for (const Decoded& d : whole)
    if (i < part.size() && part[i] == d) ++i;
  return i == part.size();
}

class DecodeCapture : public ControlDaemon {
 protected:
  void Send(const LGCP::Message& m) {
    ASSERT_TRUE(c.send(m));
    seen.push_back({true, Line(m), Frame(Encode(m))});
  }
  // Receives up to and including the response with this seq.
  void ReceiveUntilAnswer(int seq) {
    for (;;) {
      const auto m = c.receive();
      ASSERT_TRUE(m.has_value()) << "no answer to seq " << seq;
      seen.push_back({false, Line(m), Frame(Encode(*m))});
      if (m->get_pdu().is_response() && m->has_seq() && int(m->get_seq()) == seq) return;
    }
  }
  LGCP::Message Destroy(int seq, unsigned slot) {
    return Command([](LGCP::Command& cmd) { cmd.get_destroy(); }, seq, slot);
  }
  LGCP::Message CreateTrunk(int seq, unsigned slot) {
    return Command(
        [](LGCP::Command& cmd) {
          auto& t = cmd.get_create().get_trunk();
          t.set_trunk(0);
          t.set_timeslot(5);
        },
        seq, slot);
  }

  // kelvad-ctl decode over the file; its exit status and output.
  int Decode(const std::string& file, std::string& out) {
    const std::string command =
        std::string(KELVAD_CTL_BINARY) + " decode --port " + std::to_string(port) + " " + file + "; echo \"exit $?\"";
    out = test_pcap::CommandOutput(command + " 2>&1");
    const size_t at = out.rfind("exit ");
    if (at == std::string::npos) return -1;
    const int status = std::stoi(out.substr(at + 5));
    out.erase(at);
    return status;
  }

  Controller c;
  std::vector<Seen> seen;
};

TEST_F(DecodeCapture, TheControlLinkDecodesToWhatTheControllerSentAndReceived) {
#if !defined(KELVAD_CTL_BINARY) || !defined(KELVAD_CTL_CAPTURE)
  GTEST_SKIP() << "kelvad-ctl cannot run here or reads no capture files in this build";
#else
  const std::string file = daemon.path("/control.pcapng");
  LoopbackCapture capture;
  std::string why;
  const bool live = capture.Start({port}, file, daemon.path("/tshark"), why);
  std::cout << (live ? "capture: the loopback interface, by tshark\n"
                     : "capture: written by the test from what it sent and received (" + why + ")\n");
  RecordProperty("capture", live ? "loopback" : "written by the test");

  c.keep_power_signals();
  ASSERT_TRUE(Connect(c));
  Send(Ping(1));
  ReceiveUntilAnswer(1);
  Send(CreateTrunk(2, 10));
  Send(Ping(3));  // the create's announcements come before this answer
  ReceiveUntilAnswer(3);
  Send(Destroy(4, 99));
  ReceiveUntilAnswer(4);
  Send(Destroy(5, 10));
  Send(Ping(6));
  ReceiveUntilAnswer(6);
  c.close();
  ASSERT_GE(seen.size(), 12u) << "two answers and two stream announcements at least";

  if (live) {
    ASSERT_TRUE(capture.StopAfterClose()) << ReadAll(daemon.path("/tshark.out")) << ReadAll(daemon.path("/tshark.err"));
  } else {
    test_tcp_capture::Conversation made({0x7F000001, 40000}, {0x7F000001, uint16_t(port)});
    made.Open();
    for (const Seen& s : seen) made.Send(s.sent, s.frame);
    made.Close();
    test_tcp_capture::WritePcapng(file, made.records());
  }

  std::string out;
  EXPECT_EQ(Decode(file, out), 0) << out;
  const std::vector<Decoded> decoded = DecodedMessages(out);
  // Each direction exactly as the test saw it, in order.
  std::vector<Decoded> want[2], got[2];
  for (const Seen& s : seen) want[s.sent].push_back({s.sent ? "controller->gateway" : "gateway->controller", s.text});
  for (const Decoded& d : decoded) got[d.direction == "controller->gateway"].push_back(d);
  EXPECT_EQ(got[1], want[1]) << out;
  EXPECT_EQ(got[0], want[0]) << out;
  EXPECT_EQ(decoded.size(), seen.size()) << out;
  // Across directions: whatever the test had received before it sent a
  // command comes before that command in the capture.
  size_t received = 0, sent = 0;
  for (const Seen& s : seen) {
    if (!s.sent) {
      ++received;
      continue;
    }
    // Position of this command among the decoded messages.
    size_t commands = 0, before = 0;
    for (const Decoded& d : decoded) {
      if (d.direction == "controller->gateway") {
        if (commands++ == sent) break;
      } else {
        ++before;
      }
    }
    EXPECT_GE(before, received) << "command " << sent << " came before what preceded it\n" << out;
    ++sent;
  }
  // An independent reader of the same capture cuts the same TPKT frames.
  const std::string lengths = test_pcap::CommandOutput("tshark -r " + file + " -d tcp.port==" + std::to_string(port) +
                                                       ",tpkt -T fields -e tpkt.length 2>/dev/null");
  if (lengths.empty()) {
    std::cout << "tshark could not read the capture: frames not cross-checked\n";
  } else {
    std::vector<size_t> theirs, ours;
    std::string number;
    for (char ch : lengths + "\n") {
      if (ch >= '0' && ch <= '9') {
        number += ch;
      } else if (!number.empty()) {
        theirs.push_back(std::stoul(number));
        number.clear();
      }
    }
    for (const Seen& s : seen) ours.push_back(s.frame.size());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(theirs, ours) << lengths;
  }
  EXPECT_NE(out.find("controller->gateway: closed"), std::string::npos) << out;
  EXPECT_NE(out.find("gateway->controller: closed"), std::string::npos) << out;

  // The packet that carries the gateway's third data segment (the create's
  // answer or its announcements).
  const std::string whole = ReadAll(file);
  const std::vector<Block> blocks = PacketBlocks(whole);
  int gateway_data = 0;
  size_t drop = blocks.size(), dropped_octets = 0;
  for (size_t i = 0; i < blocks.size() && drop == blocks.size(); ++i) {
    int from = 0;
    size_t size = 0;
    if (TcpData(blocks[i].frame, from, size) && from == port && size > 0 && ++gateway_data == 3) {
      drop = i;
      dropped_octets = size;
    }
  }
  ASSERT_LT(drop, blocks.size()) << "no third data segment from the gateway";

  // The file cut inside that packet: said, and what came before is kept.
  std::ofstream(file + ".cut", std::ios::binary) << whole.substr(0, blocks[drop].at + 20);
  std::string cut_out;
  EXPECT_EQ(Decode(file + ".cut", cut_out), 1) << cut_out;
  EXPECT_NE(cut_out.find("capture: the file is cut short"), std::string::npos) << cut_out;
  EXPECT_NE(cut_out.find("still open at the end of the capture"), std::string::npos) << cut_out;
  const std::vector<Decoded> cut_decoded = DecodedMessages(cut_out);
  EXPECT_FALSE(cut_decoded.empty()) << cut_out;
  EXPECT_LT(cut_decoded.size(), decoded.size()) << cut_out;
  EXPECT_TRUE(std::equal(cut_decoded.begin(), cut_decoded.end(), decoded.begin())) << cut_out;

  // That packet lost: the hole is said and the messages after it still come.
  std::string lost = whole;
  lost.erase(blocks[drop].at, blocks[drop].length);
  std::ofstream(file + ".lost", std::ios::binary) << lost;
  std::string lost_out;
  EXPECT_EQ(Decode(file + ".lost", lost_out), 1) << lost_out;
  EXPECT_NE(lost_out.find("gateway->controller: " + std::to_string(dropped_octets) + " octets missing at stream offset"),
            std::string::npos)
      << lost_out;
  const std::vector<Decoded> lost_decoded = DecodedMessages(lost_out);
  EXPECT_LT(lost_decoded.size(), decoded.size()) << lost_out;
  EXPECT_TRUE(Subsequence(lost_decoded, decoded)) << lost_out;
  ASSERT_FALSE(lost_decoded.empty());
  EXPECT_EQ(lost_decoded.back(), decoded.back()) << "the last answer still decodes\n" << lost_out;
#endif
}

// The gateway's link to an SNMP agent: the gateway is the client, the agent
// listens on the port given with --mon.
class DecodeAgentCapture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!running_) return;
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
  }

  Daemon daemon;
  TestAgent agent;
  int port = 0;
  bool running_ = false;
};

// A MON message's value notation on one line ("" when it does not decode).
std::string MonLine(const MonAgent::Bytes& frame) {
  MON::Message m;
  if (frame.size() < 4 || !ASN1::CoderEnv().decode(frame.begin() + 4, frame.end(), m)) return "";
  return OneLine(m.asValueNotation());
}

// The TPKT frames of a byte stream.
std::vector<MonAgent::Bytes> Frames(const MonAgent::Bytes& stream) {
  std::vector<MonAgent::Bytes> frames;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const size_t length = size_t(stream[at + 2]) << 8 | stream[at + 3];
    if (length < 4 || at + length > stream.size()) break;
    frames.emplace_back(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + length));
    at += length;
  }
  return frames;
}

TEST_F(DecodeAgentCapture, TheAgentLinkDecodesToWhatTheAgentReceivedAndAnswered) {
#if !defined(KELVAD_CTL_BINARY) || !defined(KELVAD_CTL_CAPTURE)
  GTEST_SKIP() << "kelvad-ctl cannot run here or reads no capture files in this build";
#else
  const std::string file = daemon.path("/agent.pcapng");
  LoopbackCapture capture;
  std::string why;
  const bool live = capture.Start({agent.port()}, file, daemon.path("/tshark"), why);
  std::cout << (live ? "capture: the loopback interface, by tshark\n"
                     : "capture: written by the test from what the agent received and answered (" + why + ")\n");
  RecordProperty("capture", live ? "loopback" : "written by the test");

  daemon.write_file("/etc/kelvad-board.conf", "clock hold on\n");
  daemon.write_file("/usr/local/etc/server.conf",
                    "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(agent.port()) + "\nname = tarq\n");
  running_ = true;
  StartOnFreePort(daemon, port, {}, {"KELVAD_BOARD_PROFILE=e1"});
  ASSERT_TRUE(agent.accept());
  // The full set on connect, answered; with the clock held nothing follows.
  ASSERT_TRUE(agent.pump(5000, 2));
  // The gateway stops: the link closes; the agent reads to its end.
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0);
  running_ = false;
  EXPECT_TRUE(Daemon::wait_until([&] { return !agent.pump(100); }));

  // What the agent answered: its session's replies to the same frames.
  MonAgent::Session session([](const std::string&) {});
  std::vector<MonAgent::Bytes> answers;
  std::vector<Decoded> want_sent, want_answered;
  for (const MonAgent::Bytes& frame : agent.frames) {
    want_sent.push_back({"gateway->agent", MonLine(frame)});
    MonAgent::Bytes reply;
    ASSERT_TRUE(session.Feed(frame.data(), frame.size(), reply));
    answers.push_back(reply);
    for (const MonAgent::Bytes& a : Frames(reply)) want_answered.push_back({"agent->gateway", MonLine(a)});
  }
  ASSERT_EQ(want_sent.size(), 2u);
  ASSERT_EQ(want_answered.size(), want_sent.size()) << "every command is answered";

  if (live) {
    ASSERT_TRUE(capture.StopAfterClose()) << ReadAll(daemon.path("/tshark.out")) << ReadAll(daemon.path("/tshark.err"));
  } else {
    test_tcp_capture::Conversation made({0x7F000001, 45000}, {0x7F000001, uint16_t(agent.port())});
    made.Open();
    for (size_t i = 0; i < agent.frames.size(); ++i) {
      made.Send(true, agent.frames[i]);
      made.Send(false, answers[i]);
    }
    made.Close();
    test_tcp_capture::WritePcapng(file, made.records());
  }

  const std::string out = test_pcap::CommandOutput(std::string(KELVAD_CTL_BINARY) + " decode --mon " +
                                                   std::to_string(agent.port()) + " " + file + " 2>&1");
  std::vector<Decoded> got_sent, got_answered;
  for (const Decoded& d : DecodedMessages(out)) (d.direction == "gateway->agent" ? got_sent : got_answered).push_back(d);
  EXPECT_EQ(got_sent, want_sent) << out;
  EXPECT_EQ(got_answered, want_answered) << out;
  EXPECT_NE(out.find("monitoring link, gateway 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find(" to agent 127.0.0.1:" + std::to_string(agent.port())), std::string::npos) << out;
#endif
}

}  // namespace decode_capture_test
}  // namespace e2e
