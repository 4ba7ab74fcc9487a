// Conference mixers through the running daemon: units found by the resources
// report, a three-party conference whose mix is heard on a line and in an
// RTP stream (checked by spectrum), the unit's limits and refusals, and a
// unit that vanishes under its slots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/media/g711.h"
#include "platform/sim/media/rtp_packet.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"

namespace e2e {
namespace mixer_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One mixer input for CreateMixerOut: the gain defaults to 0x7FFF, which the board's "mixer show"
// prints as 32767, and 0x8000 is refused by the driver in RefusedRequests.
struct In {
  int channel;
  int gain = 0x7FFF;
  bool rtp = false;  // the channel in the rtp alternative
};

// Sets exactly one alternative of the channel choice: the rtp one when rtp is true, otherwise the
// tdm one.
LGCP::MixerChannel Channel(int n, bool rtp = false) {
  LGCP::MixerChannel c;
  if (rtp)
    c.get_rtp() = n;
  else
    c.get_tdm() = n;
  return c;
}

// Builds a create of a mixerOut slot on the given unit and channel, with one MixerInput per
// element of inputs in order; an empty list still makes a valid output, which the daemon then sums
// from itself.
LGCP::Message CreateMixerOut(int seq, unsigned slot, int unit, int channel, const std::vector<In>& inputs,
                             bool rtp_channel = false) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MixerOutParams& p = c.get_create().get_mixerOut();
        p.get_unit() = unit;
        p.get_channel() = Channel(channel, rtp_channel);
        for (const In& in : inputs) {
          LGCP::MixerInput i;
          i.get_channel() = Channel(in.channel, in.rtp);
          i.get_gain() = in.gain;
          p.get_inputs().push_back(i);
        }
      },
      seq, slot);
}

// Parameters of a mixerIn create; the summator, when present, names the output the input is added
// to.
struct InParams {
  int unit = 0;
  int channel = 0;
  std::optional<In> summator{};
  int ecm = -1;  // -1 none, else ec = es = ecm
};

// The ecm value maps to the EchoCancelMode: -1 leaves it absent, 0 sets ec and es false, and any
// other value sets both true.
LGCP::Message CreateMixerIn(int seq, unsigned slot, const InParams& in) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MixerInParams& p = c.get_create().get_mixerIn();
        p.get_unit() = in.unit;
        p.get_channel() = Channel(in.channel);
        if (in.summator) p.set_summator(Channel(in.summator->channel, in.summator->rtp));
        if (in.ecm >= 0) {
          LGCP::EchoCancelMode m;
          m.get_ec() = in.ecm != 0;
          m.get_es() = in.ecm != 0;
          p.set_ecm(m);
        }
      },
      seq, slot);
}

// The exact text the daemon prints for a successful response; tests compare whole lines, so
// spacing must match.
std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, unsigned slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause + " }";
}

// Reads pairs of hex digits into bytes; a trailing odd digit is dropped, so "0a1" gives one byte
// 0x0a.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The share of the audio's energy at one frequency (Goertzel): about 1 for a
// pure tone there, about 1/2 for each of two equal tones, near 0 without it.
double EnergyShare(const std::vector<int16_t>& samples, double hz) {
  // The sample rate is 8000 Hz, so 600 Hz gives w ≈ 0.471 and k ≈ 1.782.
  const double w = 2 * M_PI * hz / 8000.0, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (int16_t x : samples) {
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
    total += double(x) * x;
  }
  // The squared magnitude of the Goertzel result at hz, taken after every sample has been fed.
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // Normalises against the total energy: a pure tone of amplitude A over N samples gives power ≈
  // (A·N/2)² and total ≈ N·A²/2, so the result is 2·(A²N²/4)/(N·N·A²/2) = 1; silence gives 0
  // instead of a division by zero.
  return total > 0 ? 2 * power / (double(samples.size()) * total) : 0;
}

// One 16-bit linear sample per A-law byte, in order.
std::vector<int16_t> FromAlaw(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples;
  for (uint8_t b : bytes) samples.push_back(platform::sim::g711::linear_from_alaw(b));
  return samples;
}

class Mixers : public HardwareDaemon {
 protected:
  // Connect must succeed before any test body runs; no resources report has been asked for yet,
  // and NoMixerSlotBeforeTheFirstResourcesReport relies on that.
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // Sends the command; its answer. Signals met on the way are kept.
  std::string Answer(const LGCP::Message& m) {
    c.send(m);
    for (;;) {
      const std::string line = Next();
      if (line.empty() || line.find("pdu response") != std::string::npos) return line;
      signals.push_back(line);
    }
  }
  // The resources report after a query.
  std::string Report(int seq) {
    // The query's own response comes first and the resources report follows as the next line.
    EXPECT_EQ(Answer(Query(seq)), "{ seq " + std::to_string(seq) + ", pdu response : success : NULL }");
    return Next();
  }
  // The switch channel a mixer slot's stream was announced on.
  int AnnouncedChannel(unsigned slot) {
    // Looks for an announcement of this slot that contains " : active : " and parses the number
    // after it; the offset 12 is the length of " : active : ". The first match is used, and -1
    // means none was seen.
    const std::string prefix = "{ slot " + std::to_string(slot) + ", pdu signal : ";
    for (const std::string& s : signals)
      if (s.rfind(prefix, 0) == 0 && s.find(" : active : ") != std::string::npos)
        return std::atoi(s.c_str() + s.find(" : active : ") + 12);
    return -1;
  }
  // The last 100 ms that the far end of e1 0 S heard.
  std::vector<int16_t> LineHeard(int timeslot) {
    // Asks for 800 samples, 100 ms at 8000 Hz; the 1600 hex digits after " last=" are those 800
    // A-law bytes.
    const std::string r = Board("line receive e1 0 " + std::to_string(timeslot) + " 800");
    const size_t at = r.find(" last=");
    EXPECT_NE(at, std::string::npos) << r;
    if (at == std::string::npos) return {};
    return FromAlaw(FromHex(r.substr(at + 6, 1600)));
  }
  std::string Requests() {
    // Returns the text from "requests=" up to the first ';' of the reply, the board's counters of
    // driver requests.
    const std::string show = Board("mixer show");
    const size_t at = show.find("requests=");
    return show.substr(at, show.find(';') - at);
  }

  // Grows over a whole test and is never cleared, so AnnouncedChannel sees every signal since
  // SetUp.
  std::vector<std::string> signals;
};

// A UDP socket of the test on the loopback.
struct Udp {
  // Port 0 lets the system choose the port; the chosen one is stored in port.
  Udp() { fd = BindLoopbackUdp(0, &port); }
  ~Udp() { ::close(fd); }
  // Returns an empty vector when nothing arrives within ms or recv fails, which callers use to end
  // their loops.
  std::vector<uint8_t> receive(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> buf(2048);
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n < 0 ? 0 : size_t(n));
    return buf;
  }
  int fd = -1;
  int port = 0;
};

// A free loopback port, below 65534 so that it has an RTCP port.
int FreeRtpPort() {
  // Each probe closes its socket on leaving scope, so the port it found is free again for the
  // daemon; up to 20 tries, 0 if none fits.
  for (int tries = 0; tries < 20; ++tries) {
    Udp probe;
    if (probe.port > 1024 && probe.port < 65534) return probe.port;
  }
  return 0;
}

// Three parties: tones of 600 Hz and 1400 Hz come in on timeslots 1 and 2,
// mixer output 2 sums both into timeslot 3 and into an RTP stream; without
// the second input only its tone is gone.
TEST_F(Mixers, AThreePartyConferenceIsHeardOnTheLineAndInRtpAndLosesATakenInput) {
  ASSERT_THAT(Board("media"), StartsWith("ok running=on ")) << "the daemon's board carries audio";
  Report(1);
  // Trunk slots 11, 12 and 13 on E1 0 timeslots 1, 2 and 3.
  for (unsigned ts = 1; ts <= 3; ++ts) ASSERT_EQ(Answer(CreateTrunk(2, 10 + ts, 0, ts)), Success(2, 10 + ts));
  ASSERT_EQ(Answer(CreateMixerIn(3, 20, {.channel = 0})), Success(3, 20));
  ASSERT_EQ(Answer(CreateMixerIn(4, 21, {.channel = 1})), Success(4, 21));
  // Output slot 22 on channel 2 sums input channels 0 and 1, both at gain 32767.
  ASSERT_EQ(Answer(CreateMixerOut(5, 22, 0, 2, {{0, 0x7FFF}, {1, 0x7FFF}})), Success(5, 22));
  EXPECT_THAT(Board("mixer show"), HasSubstr("; 0: channels=32 inputs=2/64 tdm=")) << "the daemon set the sum";
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=2<-0*32767+1*32767; 1:"));

  Udp rtp;
  ASSERT_GT(rtp.port, 0);
  ASSERT_LT(rtp.port, 65534);
  const int local = FreeRtpPort();
  ASSERT_GT(local, 0);
  ASSERT_EQ(Answer(CreateRtp(6, 30, {.remote_port = rtp.port, .local_port = local})), Success(6, 30));

  // Routing: trunk 11 feeds input 20, trunk 12 feeds input 21, and output 22 feeds both trunk 13
  // and RTP slot 30.
  ASSERT_EQ(Answer(ConnectTo(7, 11, 20)), Success(7, 11));
  ASSERT_EQ(Answer(ConnectTo(8, 12, 21)), Success(8, 12));
  ASSERT_EQ(Answer(ConnectTo(9, 22, 13)), Success(9, 22));
  ASSERT_EQ(Answer(ConnectTo(10, 22, 30)), Success(10, 22));
  // The channels the daemon announced for the mixer slots; the test requires them to be 1024 or
  // above.
  const int in0 = AnnouncedChannel(20), in1 = AnnouncedChannel(21), out = AnnouncedChannel(22);
  ASSERT_GE(in0, 1024);
  ASSERT_GE(in1, 1024);
  ASSERT_GE(out, 1024);
  EXPECT_THAT(Board("hal channel " + std::to_string(in0)), HasSubstr("route=source:1 "));
  EXPECT_THAT(Board("hal channel " + std::to_string(in1)), HasSubstr("route=source:2 "));
  EXPECT_THAT(Board("hal channel 3"), HasSubstr("route=source:" + std::to_string(out) + " "));

  ASSERT_THAT(Board("line send e1 0 1 tone 600 -10"), StartsWith("ok "));
  ASSERT_THAT(Board("line send e1 0 2 tone 1400 -10"), StartsWith("ok "));
  // Empties the socket without waiting, so only packets sent after the tones start are measured.
  while (!rtp.receive(0).empty()) {
  }
  // Moves the daemon's clock 200 ms so the mix has run long enough before the last 100 ms are
  // read.
  Advance(200);
  auto heard = LineHeard(3);
  ASSERT_EQ(heard.size(), 800u);
  // Two equal tones share the energy at about 1/2 each, so 0.3 leaves margin; 1000 Hz lies between
  // them and must stay near 0.
  EXPECT_GT(EnergyShare(heard, 600), 0.3) << "the first party is heard";
  EXPECT_GT(EnergyShare(heard, 1400), 0.3) << "the second party is heard";
  EXPECT_LT(EnergyShare(heard, 1000), 0.02);

  // The last 100 ms of RTP: five A-law packets of 20 ms.
  std::vector<std::vector<uint8_t>> packets;
  // The first packet may take up to 2 s; afterwards a 200 ms gap ends the collection.
  for (auto p = rtp.receive(2000); !p.empty(); p = rtp.receive(200)) packets.push_back(p);
  ASSERT_GE(packets.size(), 5u);
  std::vector<uint8_t> payload;
  // The last five packets: five 20 ms packets of 160 A-law bytes give 800 samples, as on the line.
  for (size_t n = packets.size() - 5; n < packets.size(); ++n) {
    const auto v = platform::sim::parse_rtp(packets[n]);
    ASSERT_TRUE(v);
    // Payload type 8 is the static RTP type for PCMA (A-law).
    EXPECT_EQ(v->header.payload_type, 8);
    payload.insert(payload.end(), v->payload.begin(), v->payload.end());
  }
  const auto sent = FromAlaw(payload);
  EXPECT_GT(EnergyShare(sent, 600), 0.3);
  EXPECT_GT(EnergyShare(sent, 1400), 0.3);
  EXPECT_LT(EnergyShare(sent, 1000), 0.02);

  // The second party leaves: its input goes, and its tone with it.
  ASSERT_EQ(Answer(DestroySlot(11, 21)), Success(11, 21));
  EXPECT_THAT(Board("hal channel " + std::to_string(in1)), HasSubstr("route=nothing "));
  Advance(200);
  heard = LineHeard(3);
  // With one tone left it carries nearly all the energy, hence the higher bound of 0.8.
  EXPECT_GT(EnergyShare(heard, 600), 0.8) << "the first party alone";
  EXPECT_LT(EnergyShare(heard, 1400), 0.02) << "the second party is gone";
  // Drains the packets of the old mix before the next 100 ms is measured.
  while (!rtp.receive(0).empty()) {
  }
  Advance(100);
  payload.clear();
  for (int n = 0; n < 5; ++n) {
    const auto packet = rtp.receive(2000);  // the parsed view points into it
    const auto v = platform::sim::parse_rtp(packet);
    ASSERT_TRUE(v);
    payload.insert(payload.end(), v->payload.begin(), v->payload.end());
  }
  EXPECT_GT(EnergyShare(FromAlaw(payload), 600), 0.5);
  EXPECT_LT(EnergyShare(FromAlaw(payload), 1400), 0.02);
}

TEST_F(Mixers, NoMixerSlotBeforeTheFirstResourcesReport) {
  EXPECT_EQ(Answer(CreateMixerIn(1, 20, {.channel = 0})), Failure(1, 20, "insufficientResources"));
  EXPECT_EQ(Answer(CreateMixerOut(2, 21, 0, 1, {})), Failure(2, 21, "insufficientResources"));
  // All driver counters are still zero: the refusals came before any request reached the driver.
  EXPECT_EQ(Requests(), "requests=info:0,tdm:0,clear:0,add:0,remove:0") << "the driver was not asked";
  Report(3);
  EXPECT_EQ(Answer(CreateMixerIn(4, 20, {.channel = 0})), Success(4, 20));
}

TEST_F(Mixers, AnOutputWithoutInputsFeedsItselfAtFullLevelAndIsClearedWhenItGoes) {
  Report(1);
  ASSERT_EQ(Answer(CreateMixerOut(2, 21, 0, 4, {})), Success(2, 21));
  // An output with no inputs is summed from its own channel 4 at 32767.
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=4<-4*32767; 1:"));
  ASSERT_EQ(Answer(DestroySlot(3, 21)), Success(3, 21));
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:"));
  EXPECT_TRUE(Logged("mixer [0]: clear tdm output 4"));
}

// Unit 0 has 32 channels and unit 1 16: the smaller count bounds both.
TEST_F(Mixers, ChannelNumbersStopAtTheSmallestUnitsChannelCount) {
  Report(1);
  struct Case {
    int channel;
    const char* answer;
  };
  int seq = 2;
  // Channel 15 is the last below unit 1's 16 channels; 16 and 31 exist on unit 0 only; -1 and the
  // largest int are out of every range.
  for (Case k : {Case{15, "success"}, Case{16, "insufficientResources"}, Case{31, "insufficientResources"},
                 Case{-1, "insufficientResources"}, Case{2147483647, "insufficientResources"}}) {
    SCOPED_TRACE(k.channel);
    const std::string in = Answer(CreateMixerIn(seq, 20, {.channel = k.channel}));
    // Channel 0 with the default gain is the single input of each output.
    const std::string out = Answer(CreateMixerOut(seq + 1, 21, 0, k.channel, {{0}}));
    if (std::string(k.answer) == "success") {
      EXPECT_EQ(in, Success(seq, 20));
      EXPECT_EQ(out, Success(seq + 1, 21));
      EXPECT_EQ(Answer(DestroySlot(seq + 2, 20)), Success(seq + 2, 20));
      EXPECT_EQ(Answer(DestroySlot(seq + 3, 21)), Success(seq + 3, 21));
    } else {
      EXPECT_EQ(in, Failure(seq, 20, k.answer));
      EXPECT_EQ(out, Failure(seq + 1, 21, k.answer));
    }
    // Four sequence numbers per case, so seq stays unique whether or not the destroys were sent.
    seq += 4;
  }
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:")) << "no refused output left a sum behind";
  EXPECT_EQ(Answer(CreateMixerIn(seq, 20, {.unit = 7, .channel = 0})), Failure(seq, 20, "insufficientResources"))
      << "no such unit";
}

TEST_F(Mixers, ASummatorAddsTheInputToItsOutputUntilTheInputGoes) {
  Report(1);
  // The summator adds input channel 3 to output 5; ecm = 1 sets both echo flags.
  ASSERT_EQ(Answer(CreateMixerIn(2, 20, {.channel = 3, .summator = In{5}, .ecm = 1})), Success(2, 20));
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=5<-3*32767; 1:"));
  ASSERT_EQ(Answer(DestroySlot(3, 20)), Success(3, 20));
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:"));
  EXPECT_THAT(Requests(), HasSubstr(",remove:1"));
}

TEST_F(Mixers, ASummatorCodedAsRtpIsLoggedAndTheInputMadeWithoutOne) {
  Report(1);
  // The summator is coded in the rtp alternative, which the daemon logs and ignores; the input is
  // still made.
  ASSERT_EQ(Answer(CreateMixerIn(2, 20, {.channel = 3, .summator = In{5, 0x7FFF, true}})), Success(2, 20));
  EXPECT_TRUE(Logged("mixer [0]: wrong summator coding !"));
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:"));
  ASSERT_EQ(Answer(DestroySlot(3, 20)), Success(3, 20));
  EXPECT_THAT(Requests(), HasSubstr(",remove:0")) << "no summator, nothing to remove";
}

TEST_F(Mixers, DelaysWithASelectiveCallDelaySetRxAndTxAndForceItToZero) {
  Report(1);
  ASSERT_EQ(Answer(CreateMixerOut(2, 21, 0, 1, {{0}})), Success(2, 21));
  ASSERT_EQ(Answer(CreateTrunk(3, 10, 0, 1)), Success(3, 10));
  ASSERT_EQ(Answer(ConnectTo(4, 21, 10)), Success(4, 21));
  const int ch = AnnouncedChannel(21);
  ASSERT_GE(ch, 1024);
  // Builds an ioctl delays command for slot 21; each absent optional leaves that field unset.
  const auto delays = [](std::optional<int> rx, std::optional<int> tx, std::optional<int> selcal, int seq) {
    return Command(
        [&](LGCP::Command& c) {
          LGCP::Delays& d = c.get_ioctl().get_delays();
          if (rx) d.set_rx(ASN1::INTEGER(*rx));
          if (tx) d.set_tx(ASN1::INTEGER(*tx));
          if (selcal) d.set_selcal(ASN1::INTEGER(*selcal));
        },
        seq, 21);
  };
  // Selcal 40 is logged and forced to 0, while rx 20 and tx 30 reach the channel as given.
  EXPECT_EQ(Answer(delays(20, 30, 40, 5)), Success(5, 21));
  EXPECT_TRUE(Logged("mixer [0]: error: selcal delay isn't supported for mixer!!! Set to zero."));
  EXPECT_THAT(Board("dsp show " + std::to_string(ch)), HasSubstr(" delays=20,30,0 "));
  EXPECT_EQ(Answer(delays(std::nullopt, 7, std::nullopt, 6)), Success(6, 21));
  EXPECT_THAT(Board("dsp show " + std::to_string(ch)), HasSubstr(" delays=0,7,0 ")) << "an absent delay is 0";
  // The tone generator is switched off on an output only.
  const auto gen_off = Command([](LGCP::Command& c) { c.get_ioctl().get_tone_gen_disable(); }, 7, 21);
  EXPECT_EQ(Answer(gen_off), Success(7, 21));
  ASSERT_EQ(Answer(CreateMixerIn(8, 20, {.channel = 0})), Success(8, 20));
  // The same ioctl on input slot 20 is refused as unsupported.
  const auto in_gen_off = Command([](LGCP::Command& c) { c.get_ioctl().get_tone_gen_disable(); }, 9, 20);
  EXPECT_EQ(Answer(in_gen_off), Failure(9, 20, "unsupported"));
}

TEST_F(Mixers, AUnitThatVanishesAbortsItsSlotsWhichCanStillBeDestroyed) {
  Report(1);
  ASSERT_EQ(Answer(CreateMixerIn(2, 20, {.unit = 1, .channel = 0})), Success(2, 20));
  ASSERT_EQ(Answer(CreateMixerOut(3, 21, 1, 1, {{0}})), Success(3, 21));
  ASSERT_EQ(Answer(CreateMixerIn(4, 22, {.unit = 0, .channel = 0})), Success(4, 22));
  // Removing unit 1 should abort slots 20 and 21, which are on it, and leave slot 22 on unit 0.
  ASSERT_EQ(Board("mixer unit remove 1"), "ok");
  c.send(Query(5));
  std::vector<std::string> lines;
  for (int n = 0; n < 4; ++n) lines.push_back(Next());
  // The response, the two aborts and the new report may arrive in any order; the report lists unit
  // 0 only.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("{ seq 5, pdu response : success : NULL }",
                                                     "{ slot 20, pdu signal : abort : 0 }",
                                                     "{ slot 21, pdu signal : abort : 0 }",
                                                     ::testing::HasSubstr("mixer { { unit 0, tdm_inputs 32,")));
  EXPECT_EQ(Answer(CreateMixerIn(6, 23, {.unit = 1, .channel = 2})), Failure(6, 23, "insufficientResources"));
  EXPECT_EQ(Answer(DestroySlot(7, 20)), Success(7, 20));
  EXPECT_EQ(Answer(DestroySlot(8, 21)), Success(8, 21));
  // The unit comes back: a new unit to the daemon, reset and usable.
  ASSERT_THAT(Board("mixer unit add 1 16 32"), StartsWith("ok unit=1 "));
  Report(9);
  EXPECT_EQ(Answer(CreateMixerIn(10, 23, {.unit = 1, .channel = 2})), Success(10, 23));
  EXPECT_EQ(Answer(DestroySlot(11, 22)), Success(11, 22));
}

// Refusals of the driver, and gains at and past the driver's limit: a clear
// answer each, and the unit left as it was.
TEST_F(Mixers, RefusedRequestsAndGainsPastTheLimitLeaveNothingHalfMade) {
  Report(1);
  ASSERT_EQ(Answer(CreateMixerOut(2, 21, 0, 1, {{0, 0x7FFF}})), Success(2, 21));
  ASSERT_EQ(Answer(DestroySlot(3, 21)), Success(3, 21));
  // 0x8000 is one past 32767; the driver refuses it with EINVAL.
  EXPECT_EQ(Answer(CreateMixerOut(4, 21, 0, 1, {{0, 0}, {2, 0x8000}})), Failure(4, 21, "insufficientResources"));
  EXPECT_TRUE(Logged("mixer [0]: MIX_RX_ADD fail : Invalid argument"));
  // An RTP input whose translation fails refuses the whole output.
  EXPECT_EQ(Answer(CreateMixerOut(5, 21, 0, 1, {{0}, {2, 100, true}})), Failure(5, 21, "insufficientResources"));
  EXPECT_TRUE(Logged("mixer [0]: SetTX error: translation fail [2]"));
  EXPECT_EQ(Answer(CreateMixerOut(6, 21, 0, 1, {{0}}, true)), Failure(6, 21, "insufficientResources"));
  // After every refusal, no sum added before the failure is left on the unit.
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:")) << "the sums added before a failure are cleared";

  ASSERT_EQ(Board("mixer refuse tdm"), "ok");
  EXPECT_EQ(Answer(CreateMixerIn(7, 20, {.channel = 0})), Failure(7, 20, "insufficientResources"));
  EXPECT_TRUE(Logged("mixer [0]: MIX_TDM dev_no=0 type=0 number=0 fail : Input/output error"));
  ASSERT_EQ(Board("mixer refuse clear"), "ok");
  EXPECT_EQ(Answer(CreateMixerOut(8, 21, 0, 1, {{0}})), Failure(8, 21, "insufficientResources"));
  EXPECT_TRUE(Logged("mixer [0]: MIX_RX_CLEAR dev_no=0 type=0 number=1 fail : Input/output error"));
  // A refused summator leaves the input made, without the summator's sum.
  ASSERT_EQ(Board("mixer refuse add"), "ok");
  // Even with add refused, the input itself succeeds and only the summator's sum is missing.
  EXPECT_EQ(Answer(CreateMixerIn(9, 20, {.channel = 0, .summator = In{6}})), Success(9, 20));
  EXPECT_THAT(Board("mixer show"), HasSubstr(" sums=-; 1:"));
  ASSERT_EQ(Board("mixer refuse remove"), "ok");
  // A refused remove is logged, yet the destroy still succeeds.
  EXPECT_EQ(Answer(DestroySlot(10, 20)), Success(10, 20));
  EXPECT_TRUE(Logged("mixer [0]: MIX_RX_REMOVE rx.number=6 tx.number=0 fail : Input/output error"));

  // A full unit: unit 1 sums 32 sources at most.
  std::vector<In> many;
  for (int n = 0; n < 16; ++n) many.push_back({n});
  ASSERT_EQ(Answer(CreateMixerOut(11, 30, 1, 0, many)), Success(11, 30));
  // Two outputs of 16 inputs each fill unit 1's 32 sources, so a third output's single input fails
  // with ENOSPC.
  ASSERT_EQ(Answer(CreateMixerOut(12, 31, 1, 1, many)), Success(12, 31));
  EXPECT_EQ(Answer(CreateMixerOut(13, 32, 1, 2, {{0}})), Failure(13, 32, "insufficientResources"));
  EXPECT_TRUE(Logged("mixer [1]: MIX_RX_ADD fail : No space left on device"));
}

TEST_F(Mixers, AnAbsentDriverReportsNoUnitAndMakesNoSlot) {
  ASSERT_EQ(Board("mixer absent on"), "ok");
  EXPECT_THAT(Report(1), HasSubstr(" mixer { }, "));
  EXPECT_EQ(Answer(CreateMixerIn(2, 20, {.channel = 0})), Failure(2, 20, "insufficientResources"));
  ASSERT_EQ(Board("mixer absent off"), "ok");
  EXPECT_THAT(Report(3), HasSubstr(" mixer { { unit 0, "));
  ASSERT_EQ(Board("mixer refuse info"), "ok");
  // When the info request is refused, the report lists no unit even though the driver is present.
  EXPECT_THAT(Report(4), HasSubstr(" mixer { }, ")) << "a refused enumeration finds no unit";
}

}  // namespace mixer_test
}  // namespace e2e
