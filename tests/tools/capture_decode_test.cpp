// kelvad-ctl decode over capture files made by hand: pcapng and pcap, the
// control link and an SNMP agent link, a frame that does not decode, a file
// cut short and a lost segment.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"
#include "tests/pcap_file.h"
#include "tests/tcp_capture.h"
#include "tools/ctl/capture_reader.h"
#include "tools/ctl/decode_command.h"

namespace capture_decode_test {

using test_tcp_capture::Bytes;
using test_tcp_capture::Conversation;
using test_tcp_capture::Decoded;
using test_tcp_capture::DecodedMessages;
using test_tcp_capture::OneLine;

// A value read from its notation, and its aligned PER in a TPKT frame.
template <class T>
struct Message {
  // The value is encoded in aligned PER, and a TPKT header is put in front: 3, 0, then the length
  // as a big-endian 16-bit number that includes the 4-byte header. The MON ping below encodes to
  // the single byte 0x18, which gives 3, 0, 0, 5.
  explicit Message(const std::string& text) {
    EXPECT_TRUE(ASN1::readValueNotation(text, value)) << text;
    Bytes payload;
    ASN1::CoderEnv().encode(value, std::back_inserter(payload));
    frame = {3, 0, uint8_t((payload.size() + 4) >> 8), uint8_t(payload.size() + 4)};
    frame.insert(frame.end(), payload.begin(), payload.end());
  }
  // The notation is flattened the same way DecodedMessages flattens decode's output, so the two
  // can be compared as strings.
  std::string Line() const { return OneLine(value.asValueNotation()); }
  T value;
  Bytes frame;
};

const Message<LGCP::Message> kPing("{ seq 1, pdu command : ping : NULL }");
const Message<LGCP::Message> kSuccess("{ seq 1, pdu response : success : NULL }");
const Message<LGCP::Message> kSignal("{ slot 10, pdu signal : transmitter : active : 5 }");
const Message<LGCP::Message> kCreate("{ seq 2, slot 10, pdu command : create : trunk : { trunk 0, timeslot 5 } }");

// Both ends are on loopback. Port 20001 on the gateway is a link decode reads without --port,
// while --port 20002 leaves it unread.
const test_tcp_capture::Side kController{0x7F000001, 40000};
const test_tcp_capture::Side kGateway{0x7F000002, 20001};

class CaptureDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the build cannot read captures, the test is skipped before dir_ is set. TearDown then
    // finds dir_ empty and runs no rm.
    if (!ctl::CaptureReadingAvailable()) GTEST_SKIP() << "this build reads no capture files";
    char pattern[] = "/tmp/kelvad-decode-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

  // Runs the subcommand; its output in out_, its errors in err_.
  int Decode(std::vector<std::string> args) {
    std::ostringstream out, err;
    const ctl::Context context{"", out, err};
    const int status = ctl::RunDecode(context, args);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  // The usual exchange: ping, its answer, a create, its answer and a signal.
  Conversation Exchange() {
    Conversation c(kController, kGateway);
    c.Open();
    c.Send(true, kPing.frame);
    c.Send(false, kSuccess.frame);
    c.Send(true, kCreate.frame);
    c.Send(false, kSuccess.frame);
    c.Send(false, kSignal.frame);
    c.Close();
    return c;
  }

  // The messages as decode should print them, in stream order, each tagged with its direction.
  const std::vector<Decoded> kAll = {{"controller->gateway", kPing.Line()},
                                     {"gateway->controller", kSuccess.Line()},
                                     {"controller->gateway", kCreate.Line()},
                                     {"gateway->controller", kSuccess.Line()},
                                     {"gateway->controller", kSignal.Line()}};

  std::string dir_;
  std::string out_, err_;
};

TEST_F(CaptureDecode, PcapngAndPcapGiveEveryMessageInOrder) {
  const Conversation c = Exchange();
  test_tcp_capture::WritePcapng(dir_ + "/a.pcapng", c.records());
  EXPECT_EQ(Decode({dir_ + "/a.pcapng"}), 0) << err_;
  EXPECT_EQ(DecodedMessages(out_), kAll) << out_;
  // The default start of 1700000000000000 µs falls on 2023-11-14 at 22:13:20 UTC, which is why the
  // date and time appear in the expected text.
  EXPECT_NE(out_.find("connection 1: control link, controller 127.0.0.1:40000 to gateway 127.0.0.2:20001, "
                      "2023-11-14 opened"),
            std::string::npos)
      << out_;
  // Times are the packets': the first data packet is the fourth record.
  EXPECT_NE(out_.find("22:13:20.003000 connection 1 controller->gateway: \n{"), std::string::npos) << out_;
  EXPECT_NE(out_.find("5 messages, 0 undecodable frames, 0 octets missing, in 1 connection\n"), std::string::npos);

  std::vector<std::vector<uint8_t>> frames;
  for (const auto& r : c.records()) frames.push_back(r.frame);
  // The same frames written as classic pcap must decode to the same messages.
  test_pcap::Write(dir_ + "/a.pcap", 1, frames, 1000);
  EXPECT_EQ(Decode({dir_ + "/a.pcap"}), 0) << err_;
  EXPECT_EQ(DecodedMessages(out_), kAll) << out_;
}

TEST_F(CaptureDecode, OnlyTheLinksOfTheGivenPortsAreRead) {
  test_tcp_capture::WritePcapng(dir_ + "/a.pcapng", Exchange().records());
  EXPECT_EQ(Decode({"--port", "20002", dir_ + "/a.pcapng"}), 0);
  EXPECT_TRUE(DecodedMessages(out_).empty()) << out_;
  EXPECT_NE(out_.find("0 messages"), std::string::npos) << out_;
}

TEST_F(CaptureDecode, PacketsItCannotReadAreCounted) {
  Conversation c = Exchange();
  Bytes fragment = test_tcp_capture::TcpFrame(kController, kGateway, 1, 0, test_tcp_capture::kAck, {1, 2, 3});
  // Byte 14 + 6 is the high byte of the IPv4 flags and fragment offset, and 0x20 sets the
  // more-fragments flag.
  fragment[14 + 6] = 0x20;  // more fragments follow
  Bytes malformed = fragment;
  // 0x4F claims a 60-byte IPv4 header in a packet only 43 bytes long, which is 20 + 20 + 3.
  malformed[14] = 0x4F;  // a header longer than the packet
  c.records().push_back({c.records().back().time_us + 1000, fragment});
  c.records().push_back({c.records().back().time_us + 1000, malformed});
  test_tcp_capture::WritePcapng(dir_ + "/a.pcapng", c.records());
  EXPECT_EQ(Decode({dir_ + "/a.pcapng"}), 0) << err_;
  EXPECT_EQ(DecodedMessages(out_), kAll) << out_;
  EXPECT_NE(out_.find("capture: 1 IP fragment not read (fragments are not put together again)\n"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("capture: 1 malformed packet not read\n"), std::string::npos) << out_;
}

TEST_F(CaptureDecode, AnAgentLinkHasTheGatewayAsClient) {
  const Message<MON::Message> ping("{ pdu command : ping : NULL }");
  const Message<MON::Message> answer("{ pdu response : ping : success : NULL }");
  // Checks the TPKT length arithmetic on a one-byte payload.
  ASSERT_EQ(ping.frame, (Bytes{3, 0, 0, 5, 0x18}));
  Conversation c({0x7F000001, 45000}, {0x7F000001, 7161});
  c.Open();
  c.Send(true, ping.frame);
  c.Send(false, answer.frame);
  test_tcp_capture::WritePcapng(dir_ + "/m.pcapng", c.records());
  // --mon makes port 7161 an agent port. The gateway is then the client side, so the client's data
  // is labelled gateway->agent.
  EXPECT_EQ(Decode({"--mon", "7161", dir_ + "/m.pcapng"}), 0) << err_;
  EXPECT_EQ(DecodedMessages(out_), (std::vector<Decoded>{{"gateway->agent", ping.Line()},
                                                         {"agent->gateway", answer.Line()}}))
      << out_;
  EXPECT_NE(out_.find("monitoring link, gateway 127.0.0.1:45000 to agent 127.0.0.1:7161"), std::string::npos);
}

TEST_F(CaptureDecode, AFrameThatDoesNotDecodeIsShownInHex) {
  Conversation c(kController, kGateway);
  c.Open();
  // Three bad frames are sent: 7 bytes that do not decode; the create frame without its last byte,
  // with its length lowered to match; and a ping with two stray bytes, with its length raised by
  // 2. The ping and the success still decode, so the counts are 2 and 2, and the status is 1.
  c.Send(true, {3, 0, 0, 7, 0xFF, 0xFF, 0xFF});
  Bytes cut(kCreate.frame.begin(), kCreate.frame.end() - 1);
  cut[3] -= 1;
  c.Send(true, cut);
  Bytes extra = kPing.frame;
  extra[3] += 2;
  extra.push_back(0xAB);
  extra.push_back(0xCD);
  c.Send(true, extra);
  c.Send(false, kSuccess.frame);
  test_tcp_capture::WritePcapng(dir_ + "/u.pcapng", c.records());
  EXPECT_EQ(Decode({dir_ + "/u.pcapng"}), 1);
  EXPECT_NE(out_.find("2 messages, 2 undecodable frames"), std::string::npos) << out_;
  EXPECT_NE(out_.find("controller->gateway: undecodable frame of 7 octets (decode error: not a LGCP.Message in "
                      "aligned PER; the decoder stopped in seq): 03 00 00 07 ff ff ff\n"),
            std::string::npos)
      << out_;
  // Where the decoder stopped is named down to the component.
  EXPECT_NE(out_.find("controller->gateway: undecodable frame of " + std::to_string(cut.size()) +
                      " octets (decode error: not a LGCP.Message in aligned PER; the decoder stopped in "
                      "pdu.command.create.trunk.timeslot)"),
            std::string::npos)
      << out_;
  // A value followed by octets it does not explain: both are shown.
  EXPECT_NE(out_.find("controller->gateway: the frame holds 2 octets after the message: ab cd\n"), std::string::npos)
      << out_;
  EXPECT_EQ(DecodedMessages(out_), (std::vector<Decoded>{{"controller->gateway", kPing.Line()},
                                                         {"gateway->controller", kSuccess.Line()}}))
      << out_;
}

TEST_F(CaptureDecode, AFileCutShortSaysSoAndKeepsWhatCameBefore) {
  const Conversation c = Exchange();
  test_tcp_capture::WritePcapng(dir_ + "/a.pcapng", c.records());
  // Cut inside the packet of the signal (the third from the end of the
  // data: the signal, its ACK, then the three of the close).
  std::ifstream in(dir_ + "/a.pcapng", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t tail = 0;
  // The last five records are the signal, its ACK and the three of the close. Each enhanced packet
  // block takes 32 bytes plus its frame padded to 4. Keeping 40 bytes of the signal's block leaves
  // its 28-byte block header and 12 bytes of the frame.
  for (size_t i = c.records().size() - 5; i < c.records().size(); ++i)
    tail += 32 + ((c.records()[i].frame.size() + 3) & ~size_t(3));
  std::ofstream(dir_ + "/cut.pcapng", std::ios::binary) << bytes.substr(0, bytes.size() - tail + 40);
  EXPECT_EQ(Decode({dir_ + "/cut.pcapng"}), 1);
  EXPECT_NE(out_.find("capture: the file is cut short after the last whole packet"), std::string::npos) << out_;
  EXPECT_NE(out_.find("still open at the end of the capture"), std::string::npos) << out_;
  // Every message except the signal is still decoded.
  const std::vector<Decoded> before(kAll.begin(), kAll.end() - 1);
  EXPECT_EQ(DecodedMessages(out_), before) << out_;
}

TEST_F(CaptureDecode, ALostSegmentIsSaidAndTheMessagesAfterItFollow) {
  Conversation c = Exchange();
  // Records: SYN, SYN-ACK, ACK, then data/ACK pairs; drop the gateway's
  // first answer (the fifth record).
  c.records().erase(c.records().begin() + 5);
  // Times were assigned before the erase, so each packet keeps its own time. Record 9, the second
  // success, still carries .009000.
  test_tcp_capture::WritePcapng(dir_ + "/lost.pcapng", c.records());
  EXPECT_EQ(Decode({dir_ + "/lost.pcapng"}), 1);
  // The hole is reported at offset 0 of the gateway's stream, and framing resumes right after the
  // lost frame's length.
  const std::string missing = "gateway->controller: " + std::to_string(kSuccess.frame.size()) +
                              " octets missing at stream offset 0\n";
  EXPECT_NE(out_.find(missing), std::string::npos) << out_;
  EXPECT_NE(out_.find("frame boundaries found again at stream offset " + std::to_string(kSuccess.frame.size())),
            std::string::npos)
      << out_;
  // The answer found after the hole keeps the time of its own packet.
  EXPECT_NE(out_.find("22:13:20.009000 connection 1 gateway->controller: \n{\n  seq 1,"), std::string::npos) << out_;
  std::vector<Decoded> rest = kAll;
  rest.erase(rest.begin() + 1);
  EXPECT_EQ(DecodedMessages(out_), rest) << out_;
}

TEST_F(CaptureDecode, UsageAndUnreadableFiles) {
  // No file, a non-numeric --port, two files, a missing file and a file that is not a capture all
  // end with status 2 and a message on the error stream.
  EXPECT_EQ(Decode({}), 2);
  EXPECT_NE(err_.find("which capture file?"), std::string::npos);
  EXPECT_EQ(Decode({"--port", "x", "f"}), 2);
  EXPECT_NE(err_.find("--port needs a port number"), std::string::npos);
  EXPECT_EQ(Decode({"a", "b"}), 2);
  EXPECT_EQ(Decode({dir_ + "/absent.pcapng"}), 2);
  EXPECT_NE(err_.find(dir_ + "/absent.pcapng: "), std::string::npos);
  std::ofstream(dir_ + "/text") << "not a capture\n";
  EXPECT_EQ(Decode({dir_ + "/text"}), 2);
  EXPECT_NE(err_.find(dir_ + "/text: "), std::string::npos) << err_;
}

}  // namespace capture_decode_test
