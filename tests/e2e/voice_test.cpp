// Voice players and recorders through the running daemon, on a trunk slot on
// E1 0/5: a file player's audio is heard on the line (`line receive`), a
// network player plays what a TCP peer of the test sends, a recorder sends
// the line's audio to a TCP peer at line rate. Peers that refuse, close,
// reset or never answer end the stream with the defined signal; the slot
// stays until destroyed and its descriptors go with it. A loop whose files
// all went aborts but keeps its output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/inspect_show.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace voice_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kVoiceSlot = 20;
constexpr uint8_t kIdle = 0xFF;     // what a transparent channel sends with nothing to send
constexpr uint8_t kSilence = 0xD5;  // what the line hears with nothing routed to it

LGCP::Message CreateFilePlayer(int seq, const std::vector<std::string>& names, int repeat) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::PlayerParams_file& file = c.get_create().get_voice().get_player().get_file();
        for (const auto& n : names) file.get_name().push_back(ASN1::IA5String(n));
        file.get_repeat() = repeat;
      },
      seq, kVoiceSlot);
}

LGCP::Message CreateNetworkPlayer(int seq, int port, int id) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::PlayerParams_network& network = c.get_create().get_voice().get_player().get_network();
        network.get_host().get_iaddr() = ASN1::IA5String("127.0.0.1");
        network.get_host().get_port() = port;
        network.get_id() = id;
      },
      seq, kVoiceSlot);
}

LGCP::Message CreateRecorder(int seq, int port) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::HostAddress& host = c.get_create().get_voice().get_record();
        host.get_iaddr() = ASN1::IA5String("127.0.0.1");
        host.get_port() = port;
      },
      seq, kVoiceSlot);
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, unsigned slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause + " }";
}
const std::string kAbort = "{ slot 20, pdu signal : abort : 0 }";
const std::string kStartPlaying = "{ slot 20, pdu signal : ioctl : startPlaying : NULL }";
std::string StopRecording(const std::string& cause) {
  return "{ slot 20, pdu signal : ioctl : stopRecording : " + cause + " }";
}

// Bytes first, first + 1, ... wrapping below the idle and silence bytes.
std::vector<uint8_t> Pattern(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(1 + (first - 1 + i) % 200);
  return out;
}

// True when the bytes carry nothing: idle from a channel or silence of an unrouted line.
bool Quiet(const std::vector<uint8_t>& heard) {
  return !heard.empty() && std::all_of(heard.begin(), heard.end(), [](uint8_t b) { return b == kIdle || b == kSilence; });
}

// Where two byte strings first differ, for failure messages.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A TCP peer of the test on loopback.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      fd_ = Fd();
    else
      port_ = ntohs(a.sin_port);
  }
  int port() const { return port_; }
  int fd() const { return fd_; }
  // The next connection, or an empty Fd when none comes within the time.
  Fd accept(int timeout_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return Fd();
    return Fd(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  Fd fd_;
  int port_ = 0;
};

// Fills the listener's queue with client connections until one is still
// being made after 200 ms (its handshake dropped); false when none sticks.
bool FillQueue(int port, std::vector<Fd>& clients) {
  for (int i = 0; i < 4; ++i) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    (void)::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{s, POLLOUT, 0};
    const bool made = ::poll(&p, 1, 200) == 1;
    clients.push_back(std::move(s));
    if (!made) return true;
  }
  return false;
}

// Reads what arrives within the time (all of n bytes, or less).
std::vector<uint8_t> ReadUpTo(int fd, size_t n, int timeout_ms = 5000) {
  std::vector<uint8_t> out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) break;
    uint8_t buf[4096];
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

class VoiceSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
    std::filesystem::create_directories(daemon.path("/usr/local/voice"));
    ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 0, 5)), Success(1, kTrunkSlot));
    descriptors = daemon.settled_descriptors();
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // The inspection socket's answer to `line`.
  std::string Show(const std::string& line) { return InspectAnswer(daemon, line); }

  void WriteVoice(const std::string& name, const std::vector<uint8_t>& bytes) {
    daemon.write_file("/usr/local/voice/" + name, Text(bytes));
  }
  // The answer to m; stream announcements that come first are skipped.
  std::string Answer(const LGCP::Message& m) {
    c.send(m);
    return NextOther();
  }
  // Skips stream announcements; the next other message.
  std::string NextOther(int timeout_ms = 5000) {
    for (int i = 0; i < 8; ++i) {
      std::string next = Line(c.receive(timeout_ms));
      if (next.find("transmitter") == std::string::npos && next.find("receiver") == std::string::npos) return next;
    }
    return "(only announcements)";
  }
  // Nothing but stream announcements within the time.
  bool NoOther(int timeout_ms) { return NextOther(timeout_ms) == "(nothing)"; }

  // 100 ms more of the daemon's clock; what the line's far end heard in them.
  std::vector<uint8_t> Hear100ms() {
    Advance(100);
    const std::string reply = Board("line receive e1 0 5 800");
    const size_t at = reply.find(" last=");
    if (at == std::string::npos) return {};
    return FromHex(reply.substr(at + 6, reply.find(' ', at + 6) - at - 6));
  }
  // The bytes heard that are neither idle nor silence until there are n of
  // them (at most 30 s of the daemon's clock), and 200 ms more.
  std::vector<uint8_t> HearPlayed(size_t n) {
    std::vector<uint8_t> played;
    auto hear = [&] {
      for (uint8_t b : Hear100ms())
        if (b != kIdle && b != kSilence) played.push_back(b);
    };
    for (int step = 0; step < 300 && played.size() < n; ++step) hear();
    hear();
    hear();
    return played;
  }

  // The slot goes at once, and every descriptor it had with it.
  void DestroyVoiceSlot(int seq) {
    EXPECT_EQ(Answer(DestroySlot(seq, kVoiceSlot)), Success(seq, kVoiceSlot));
    EXPECT_TRUE(daemon.descriptors_back_to(descriptors))
        << daemon.open_descriptors() << " descriptors, " << descriptors << " before";
    EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
  }

  size_t descriptors = 0;
};

TEST_F(VoiceSlots, AFilePlayerIsHeardOnTheLineNameAfterNameSkippingWhatCannotBeOpened) {
  const auto a = Pattern(3000, 1), b = Pattern(2000, 101);
  WriteVoice("a.raw", a);
  WriteVoice("b.raw", b);
  ASSERT_EQ(Answer(CreateFilePlayer(2, {"a.raw", "missing.raw", "b.raw"}, 1)), Success(2, kVoiceSlot))
      << daemon.err();
  ASSERT_THAT(Board("mcc channels"), StartsWith("ok count=1 ")) << "one transparent channel";
  EXPECT_THAT(Board("mcc channels"), HasSubstr(":kind=2,"));
  ASSERT_EQ(Answer(ConnectTo(3, kVoiceSlot, kTrunkSlot)), Success(3, kVoiceSlot)) << daemon.err();

  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  const auto heard = HearPlayed(both.size());
  EXPECT_EQ(heard, both) << "each file whole, in order, once: " << FirstDifference(heard, both);
  EXPECT_EQ(NextOther(), kAbort) << "played once, as asked";
  EXPECT_TRUE(NoOther(300)) << "one abort";
  EXPECT_TRUE(Quiet(Hear100ms())) << "nothing more on the line";
  DestroyVoiceSlot(4);
}

// repeat n plays the list n times in all; 0 plays it until the slot goes.
TEST_F(VoiceSlots, RepeatCountsRoundsOfTheListAndZeroLoopsUntilDestroyed) {
  const auto a = Pattern(2400, 7);
  WriteVoice("a.raw", a);
  struct Case {
    int repeat;
    size_t rounds;  // heard before the check; all of them for a count
  };
  int seq = 2;
  for (const Case& k : {Case{2, 2}, Case{0, 4}}) {
    SCOPED_TRACE("repeat " + std::to_string(k.repeat));
    ASSERT_EQ(Answer(CreateFilePlayer(seq, {"a.raw"}, k.repeat)), Success(seq, kVoiceSlot));
    ++seq;
    ASSERT_EQ(Answer(ConnectTo(seq, kVoiceSlot, kTrunkSlot)), Success(seq, kVoiceSlot));
    ++seq;
    const std::vector<uint8_t> heard = HearPlayed(a.size() * k.rounds);
    ASSERT_GE(heard.size(), a.size() * k.rounds);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], a[i % a.size()]) << "byte " << i;
    if (k.repeat) {
      EXPECT_EQ(heard.size(), a.size() * k.rounds) << "then no more";
      EXPECT_EQ(NextOther(), kAbort);
    } else {
      EXPECT_TRUE(NoOther(300)) << "no end while looping";
      EXPECT_NE(Hear100ms(), std::vector<uint8_t>(800, kIdle)) << "still playing";
    }
    DestroyVoiceSlot(seq++);
    EXPECT_TRUE(Quiet(Hear100ms())) << "the line hears nothing after the destroy";
  }
}

// An endless loop of a short list with a name missing: the missing name is
// reported once, however many rounds pass, and counted for the operator.
// Once the file that plays is deleted too, the round due finds nothing: one
// abort 0, and the output stays announced and routed to the line.
TEST_F(VoiceSlots, ALoopWhoseFilesAllWentAbortsOnceKeepingItsOutputAndSaysEachMissingNameOnce) {
  const auto a = Pattern(800, 3);
  WriteVoice("a.raw", a);
  ASSERT_EQ(Answer(CreateFilePlayer(2, {"a.raw", "missing.raw"}, 0)), Success(2, kVoiceSlot));
  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  const std::string mcc = std::to_string(std::atoi(channels.c_str() + 11));
  ASSERT_EQ(Answer(ConnectTo(3, kVoiceSlot, kTrunkSlot)), Success(3, kVoiceSlot));
  const auto heard = HearPlayed(a.size() * 5);
  ASSERT_GE(heard.size(), a.size() * 5) << "five rounds at least";
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], a[i % a.size()]) << "byte " << i;
  EXPECT_EQ(Count(daemon.err(), "can't open /usr/local/voice/missing.raw"), 1u) << daemon.err();
  const std::string shown = Show("show slot 20");
  unsigned skipped = 0;
  ASSERT_EQ(std::sscanf(shown.c_str() + std::min(shown.size(), shown.find("skipped: \"missing.raw\" ")),
                        "skipped: \"missing.raw\" %u times", &skipped), 1)
      << shown;
  EXPECT_GE(skipped, 5u) << shown;

  ASSERT_TRUE(std::filesystem::remove(daemon.path("/usr/local/voice/a.raw")));
  std::string next = "(nothing)";
  for (int i = 0; i < 100 && next == "(nothing)"; ++i) {
    Hear100ms();
    next = Line(c.receive(20));
  }
  EXPECT_EQ(next, kAbort) << "the abort alone, no transmitter inactive before it";
  EXPECT_EQ(Line(c.receive(300)), "(nothing)") << "one abort";
  Advance(2000);  // what the channel still held drains
  EXPECT_TRUE(Quiet(Hear100ms())) << "nothing left to play";
  EXPECT_THAT(Board("hal channel 5"), HasSubstr(" route=source:" + mcc + " ")) << "the line is still fed by the player";
  EXPECT_EQ(Count(daemon.err(), "can't open /usr/local/voice/a.raw"), 1u);
  EXPECT_THAT(Show("show slot 20"), HasSubstr("output stream: announced\n"));
  DestroyVoiceSlot(4);
}

// Nothing to play: names that are missing, a directory, an empty file, and
// a name that climbs out of the voice directory to a file that exists.
TEST_F(VoiceSlots, APlayerWithNothingPlayableRefusesTheConnectAndAbortsOnce) {
  std::filesystem::create_directories(daemon.path("/usr/local/voice/adir"));
  WriteVoice("empty.raw", {});
  daemon.write_file("/usr/local/outside.raw", Text(Pattern(100, 1)));
  ASSERT_EQ(Answer(CreateFilePlayer(2, {"missing.raw", "adir", "empty.raw", "../outside.raw", ""}, 1)),
            Success(2, kVoiceSlot));
  EXPECT_EQ(Answer(ConnectTo(3, kVoiceSlot, kTrunkSlot)), Failure(3, kVoiceSlot, "connectFail"));
  EXPECT_EQ(NextOther(), kAbort);
  EXPECT_TRUE(NoOther(300)) << "one abort";
  EXPECT_TRUE(Quiet(Hear100ms()));
  DestroyVoiceSlot(4);
}

// The driver refuses the channel: the create fails, said why, and nothing is left open.
TEST_F(VoiceSlots, ACreateFailsWithInsufficientResourcesWhenTheDriverRefusesTheChannel) {
  struct Case {
    const char* board;
    bool recorder;
    const char* logged;
  };
  const Case cases[] = {
      {"mcc refuse allocate", false, "voice/mcc[0]: MCC_ALLOCATE fail: "},
      {"mcc refuse timeslot", true, "voice/mcc[0]: MCC_TIMESLOT request failed."},
      {"mcc pool 2 0", true, "voice/mcc[0]: MCC_ALLOCATE fail: No space left on device"},
      {"mcc absent on", true, "voice/mcc[0]: fail to open /dev/mcc/ctl device for reading: No such device"},
      {"mcc absent on", false, "voice/mcc[0]: fail to open /dev/mcc/ctl device for writing: No such device"},
  };
  int seq = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.board);
    ASSERT_THAT(Board(k.board), StartsWith("ok"));
    const LGCP::Message create = k.recorder ? CreateRecorder(seq, 1) : CreateFilePlayer(seq, {"a.raw"}, 1);
    EXPECT_EQ(Answer(create), Failure(seq, kVoiceSlot, "insufficientResources"));
    EXPECT_TRUE(Logged(k.logged)) << daemon.err();
    EXPECT_TRUE(daemon.descriptors_back_to(descriptors));
    EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
    ++seq;
  }
}

TEST_F(VoiceSlots, ANetworkPlayerTellsItsIdThenPlaysWhatThePeerSendsUntilItCloses) {
  Listener peer;
  ASSERT_GT(peer.port(), 0);
  ASSERT_EQ(Answer(CreateNetworkPlayer(2, peer.port(), 0x01020304)), Success(2, kVoiceSlot));
  ASSERT_EQ(Answer(ConnectTo(3, kVoiceSlot, kTrunkSlot)), Success(3, kVoiceSlot));
  Fd s = peer.accept();
  ASSERT_TRUE(s.valid()) << daemon.err();
  EXPECT_EQ(ReadUpTo(s, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "the stream id, most significant first";
  EXPECT_EQ(NextOther(), kStartPlaying);
  const std::string peer_text = "127.0.0.1:" + std::to_string(peer.port());
  EXPECT_TRUE(Logged("player[")) << daemon.err();
  EXPECT_TRUE(Logged("connected to " + peer_text + "."));

  const auto audio = Pattern(1000, 50);
  ASSERT_EQ(::send(s, audio.data(), audio.size(), 0), ssize_t(audio.size()));
  EXPECT_EQ(HearPlayed(audio.size()), audio);
  s.close();
  EXPECT_EQ(NextOther(), kAbort);
  EXPECT_TRUE(Logged("connection to " + peer_text + " closed."));
  EXPECT_TRUE(NoOther(300));
  DestroyVoiceSlot(4);
}

TEST_F(VoiceSlots, ANetworkPlayerWhosePeerRefusesOrNeverAnswersAborts) {
  // Refused: nobody listens on the port.
  const int closed_port = FreePort();
  ASSERT_EQ(Answer(CreateNetworkPlayer(2, closed_port, 1)), Success(2, kVoiceSlot));
  ASSERT_EQ(Answer(ConnectTo(3, kVoiceSlot, kTrunkSlot)), Success(3, kVoiceSlot));
  EXPECT_EQ(NextOther(), kAbort);
  EXPECT_TRUE(Logged("connection to 127.0.0.1:" + std::to_string(closed_port) + " fail."));
  EXPECT_TRUE(NoOther(300)) << "one abort";
  DestroyVoiceSlot(4);

  // Never answers: the listener's queue is full, so the handshake is dropped;
  // the 5000 ms limit runs on the daemon's clock.
  Listener full(0);
  std::vector<Fd> clients;
  ASSERT_TRUE(FillQueue(full.port(), clients)) << "the listener takes every handshake";
  ASSERT_EQ(Answer(CreateNetworkPlayer(5, full.port(), 1)), Success(5, kVoiceSlot));
  ASSERT_EQ(Answer(ConnectTo(6, kVoiceSlot, kTrunkSlot)), Success(6, kVoiceSlot));
  Advance(4990);
  EXPECT_TRUE(NoOther(300)) << "still connecting before 5000 ms";
  Advance(10);
  EXPECT_EQ(NextOther(), kAbort);
  DestroyVoiceSlot(7);
}

TEST_F(VoiceSlots, ARecorderSendsTheLinesAudioToItsPeerAtLineRateUntilThePeerCloses) {
  Listener peer;
  ASSERT_EQ(Board("line send e1 0 5 constant 0x2a"), "ok channel=5 sends=constant:0x2a");
  ASSERT_EQ(Answer(CreateRecorder(2, peer.port())), Success(2, kVoiceSlot));
  ASSERT_EQ(Answer(ConnectTo(3, kTrunkSlot, kVoiceSlot)), Success(3, kTrunkSlot)) << daemon.err();
  Fd s = peer.accept();
  ASSERT_TRUE(s.valid()) << daemon.err();
  const std::string peer_text = "127.0.0.1:" + std::to_string(peer.port());
  EXPECT_TRUE(Logged("recorder["));
  EXPECT_TRUE(Logged("connected to " + peer_text + "."));

  Advance(200);
  EXPECT_EQ(ReadUpTo(s, 1600), std::vector<uint8_t>(1600, 0x2a)) << "200 ms at 8000 bytes a second, no header";
  EXPECT_TRUE(ReadUpTo(s, 1, 200).empty()) << "nothing before the clock moves";
  ASSERT_THAT(Board("line send e1 0 5 constant 0x3c"), StartsWith("ok"));
  Advance(100);
  EXPECT_EQ(ReadUpTo(s, 800), std::vector<uint8_t>(800, 0x3c));

  s.close();
  EXPECT_EQ(NextOther(), StopRecording("userRequest"));
  EXPECT_TRUE(Logged("connection to " + peer_text + " closed."));
  EXPECT_TRUE(NoOther(300));
  DestroyVoiceSlot(4);
}

// The ends of a recording that did not come from the peer's close.
TEST_F(VoiceSlots, ARecorderTellsWhyItStoppedWhenThePeerRefusesResetsOrNeverAnswers) {
  int seq = 2;
  auto record_to = [&](int port) {
    ASSERT_EQ(Answer(CreateRecorder(seq, port)), Success(seq, kVoiceSlot));
    ++seq;
    ASSERT_EQ(Answer(ConnectTo(seq, kTrunkSlot, kVoiceSlot)), Success(seq, kTrunkSlot));
    ++seq;
  };
  {
    SCOPED_TRACE("refused");
    record_to(FreePort());
    EXPECT_EQ(NextOther(), StopRecording("connectionFail"));
    EXPECT_TRUE(NoOther(300));
    DestroyVoiceSlot(seq++);
  }
  {
    SCOPED_TRACE("reset");
    Listener peer;
    record_to(peer.port());
    Fd s = peer.accept();
    ASSERT_TRUE(s.valid());
    Advance(100);
    EXPECT_EQ(ReadUpTo(s, 800).size(), 800u);
    const linger abort_on_close{1, 0};
    ASSERT_EQ(::setsockopt(s, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    s.close();
    for (int i = 0; i < 10 && daemon.err().find("record aborted") == std::string::npos; ++i) Advance(100);
    EXPECT_EQ(NextOther(), StopRecording("connectionAborted"));
    EXPECT_TRUE(Logged("record aborted"));
    EXPECT_TRUE(NoOther(300));
    DestroyVoiceSlot(seq++);
  }
  {
    SCOPED_TRACE("never answers");
    Listener full(0);
    std::vector<Fd> clients;
    ASSERT_TRUE(FillQueue(full.port(), clients));
    record_to(full.port());
    Advance(4990);
    EXPECT_TRUE(NoOther(300));
    Advance(10);
    EXPECT_EQ(NextOther(), StopRecording("connectionFail"));
    DestroyVoiceSlot(seq++);
  }
}

// The recorder's channel fails to read: the recording ends, said so, and
// the peer never gets the driver's failure as audio.
TEST_F(VoiceSlots, ARecorderWhoseChannelFailsToReadStopsAbortedAndSendsNoFalseAudio) {
  Listener peer;
  ASSERT_EQ(Board("line send e1 0 5 constant 0x2a"), "ok channel=5 sends=constant:0x2a");
  ASSERT_EQ(Answer(CreateRecorder(2, peer.port())), Success(2, kVoiceSlot));
  ASSERT_EQ(Answer(ConnectTo(3, kTrunkSlot, kVoiceSlot)), Success(3, kTrunkSlot)) << daemon.err();
  Fd s = peer.accept();
  ASSERT_TRUE(s.valid()) << daemon.err();
  Advance(100);
  EXPECT_EQ(ReadUpTo(s, 800), std::vector<uint8_t>(800, 0x2a));

  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  ASSERT_EQ(Board("mcc read-error " + std::to_string(std::atoi(channels.c_str() + 11))), "ok");
  EXPECT_EQ(NextOther(), StopRecording("connectionAborted"));
  EXPECT_TRUE(Logged("record channel read fail: Input/output error")) << daemon.err();
  Advance(100);
  const std::vector<uint8_t> rest = ReadUpTo(s, 1600, 500);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0x2a; }))
      << "only the line's audio, never the failure's marker: " << rest.size() << " bytes";
  EXPECT_TRUE(NoOther(300));
  DestroyVoiceSlot(4);
}

}  // namespace voice_test
}  // namespace e2e
