// Every slot kind at once through the running daemon: the resources report
// of the full E1 board, and a seeded random mix of creates, connects,
// disconnects and destroys of all kinds while the daemon's clock moves on.
// Each command gets exactly one answer; after the controller is lost the switch and the board's devices
// are idle again, and the daemon's descriptors and resident memory are back
// at their baseline.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/slot_commands.h"
#include "tests/e2e/slot_mix.h"
#include "tests/loopback_udp.h"

namespace e2e {
namespace slot_mix_test {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SlotMixTest : public HardwareDaemon {
 protected:
  void SetUp() override {
    sink_ = BindLoopbackUdp(0, &sink_port_);
    ASSERT_GE(sink_, 0);
    peers_ = {sink_port_, FreePort(), FreeUdpPorts(kRadioLocalPorts)};
    ASSERT_GT(peers_.refusing_tcp_port, 0);
    ASSERT_GT(peers_.radio_local_ports, 0);
    Start({}, "e1", "e1 absent on\n");
    // A second of audio for the voice players, which play it round and round.
    daemon.write_file(kMixVoiceFile, std::string(8000, '\x2a'));
    ASSERT_TRUE(daemon.wait_ready());
    board_before_controller_ = BoardState();
    ASSERT_TRUE(Connect());
  }
  void TearDown() override {
    HardwareDaemon::TearDown();
    ::close(sink_);
  }
  std::string Board(const std::string& line) { return daemon.board(line); }

  std::string Resources(int seq) {
    c.send(Query(seq));
    for (int i = 0; i < 8; ++i) {
      const std::string next = Line(c.receive());
      if (next.find("pdu signal : query") != std::string::npos) return next;
    }
    return "(no report)";
  }

  long ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(daemon.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
  int DaemonChildren() const {
    int found = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid == daemon.pid()) ++found;
    }
    return found;
  }
  // Descriptors of the daemon open on files of the voice directory.
  int VoiceFilesOpen() const {
    int open = 0;
    std::error_code ec;
    const std::string voice = std::filesystem::path(daemon.path(kMixVoiceFile)).parent_path().string();
    for (auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(daemon.pid()) + "/fd", ec)) {
      std::error_code link_ec;
      const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
      open += !link_ec && target.rfind(voice + "/", 0) == 0;
    }
    return open;
  }
  // Per mixer unit, its inputs in use and the sums it makes; the counts of
  // requests and opens before them grow with use and are left out.
  std::string MixerUnits() {
    const std::string show = Board("mixer show");
    const size_t units = show.find("; ");
    return units == std::string::npos ? show : show.substr(units);
  }
  // What the switch and the devices hold that slots could have taken: of the
  // switch, the routes only (BoardState below also compares its constants).
  std::string DeviceState() {
    std::istringstream table(Board("hal table 0 16384"));
    std::string routes, entry;
    while (table >> entry)
      if (entry.find("<-") != std::string::npos) routes += " " + entry;
    return "routes:" + routes + " | " + Board("mcc channels") + " | " + Board("rtp sessions") + " | " +
           Board("rtpext sessions") + " | mixer" + MixerUnits() + " | " + Board("dspdata channels") + " | " +
           Board("modem show") +
           " | voice files=" + std::to_string(VoiceFilesOpen()) + " | children=" + std::to_string(DaemonChildren());
  }

  // All of the board that slots could have changed: the whole switch table,
  // constant bytes included, and every device's sessions, channels and
  // children.
  std::string BoardState() {
    const std::string state = DeviceState();
    return Board("hal table 0 16384") + " | " + state.substr(state.find(" | ") + 3);
  }

  // Runs the mix, then drops the controller and waits for the board to be
  // as it was before; a new controller connects.
  void RunThenLoseController(uint32_t seed, unsigned commands, const std::string& idle) {
    SlotMix mix(BoardSlotKinds(peers_), seed, 1);
    unsigned successes = 0;
    // The fixture holds the daemon's clock; 100 ms of it every 25 commands:
    // players play, links and radio sessions run their timers while slots
    // come and go.
    const std::string failure = RunMix(c, mix, commands, &successes, {25, [&] { Advance(100); }});
    ASSERT_EQ(failure, "") << daemon.err().substr(daemon.err().size() > 4000 ? daemon.err().size() - 4000 : 0);
    EXPECT_GT(successes, commands / 2) << "most commands of the mix do something";
    EXPECT_GT(mix.live(), 0u);
    for (const SlotKind& kind : BoardSlotKinds(peers_)) {
      EXPECT_GT(mix.given().count("create " + kind.name), 0u) << kind.name << " is in the mix";
      // The board has no echo bus, so every echo create is refused.
      EXPECT_EQ(mix.made().count(kind.name) > 0, kind.name != "echo") << kind.name << " slots made";
    }
    // No answer is left over.
    for (auto m = c.receive(300); m; m = c.receive(300))
      EXPECT_EQ(Line(m).find("pdu response"), std::string::npos) << Line(m);
    c.close();
    std::string now;
    EXPECT_TRUE(Daemon::wait_until([&] { return (now = DeviceState()) == idle; })) << now << "\nwanted " << idle;
    ASSERT_TRUE(Connect());
  }

  int sink_ = -1;
  int sink_port_ = 0;
  MixPeers peers_;
  std::string board_before_controller_;
};

TEST_F(SlotMixTest, TheFullBoardsResourcesReportListsEveryKindsCapacity) {
  const std::string report = Resources(1);
  for (const char* field : {"rtp-g711 ", "modem 8,", "mcc-data 32,", "mcc-bri 0,", "mcc-trans 32,", "echoBus { },",
                            "t38-instances 4,", "mixer {", "mux TRUE"})
    EXPECT_THAT(report, HasSubstr(field)) << report;
}

TEST_F(SlotMixTest, ARandomMixOfEveryKindGetsOneAnswerPerCommandAndLeavesNothingBehind) {
  const std::string idle = DeviceState();
  ASSERT_THAT(idle, StartsWith("routes: |"));
  ASSERT_THAT(idle, HasSubstr("| ok count=0 | mixer; 0: channels=32 inputs=0/64 ")) << "no radio session, mixers unused";
  ASSERT_THAT(idle, HasSubstr("voice files=0 |"));
  ASSERT_EQ(Board("dspdata channels"), "ok count=0");
  ASSERT_THAT(idle, HasSubstr("children=0"));

  // Two rounds as long as the measured one touch every path, so that what
  // the daemon keeps for good (buffers, pools, caches, at their high water
  // mark) is counted in the baseline: one round of some seeds stays a few
  // hundred KiB below the plateau that any second round reaches and that
  // ten more rounds do not leave.
  for (uint32_t seed : {2024u, 100u}) RunThenLoseController(seed, 3000, idle);
  const size_t descriptors = daemon.settled_descriptors();
  const long resident = ResidentKiB();
  ASSERT_GT(resident, 0);

  RunThenLoseController(7, 3000, idle);
  EXPECT_EQ(daemon.settled_descriptors(), descriptors);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory in its quarantine on purpose, so
  // resident memory grows whatever the daemon does; its leak checker looks
  // at the daemon's end instead.
  GTEST_SKIP() << "resident memory is not comparable under AddressSanitizer";
#endif
  // The allocator keeps freed memory in its pools and may hold a little
  // more after a different sequence of sizes; a leak of even 100 bytes per
  // command of this round (300 KiB) exceeds this margin.
  constexpr long kToleranceKiB = 256;
  const long after = ResidentKiB();
  EXPECT_LE(after, resident + kToleranceKiB) << "baseline " << resident << " KiB";
  RecordProperty("resident_kib_baseline", int(resident));
  RecordProperty("resident_kib_after", int(after));
}

// Whatever a controller did, once it is gone the board is exactly as it was
// before any controller came: no switch route, no constant byte left on a
// channel (one on a bus channel would stay for good, where other equipment
// sends), no RTP session, no open HDLC, MCC or DSP channel, no child.
TEST_F(SlotMixTest, AfterControllerLossTheBoardIsExactlyAsBeforeAnyController) {
  const std::string idle = board_before_controller_;
  ASSERT_THAT(idle, StartsWith("ok count=0 | ok count=0")) << "an empty switch, no MCC channel";
  ASSERT_THAT(idle, HasSubstr("children=0"));
  MixShares shares;
  shares.create = 35, shares.connect = 30, shares.disconnect = 8, shares.destroy = 15;
  shares.activate = 8, shares.deactivate = 4;
  for (uint32_t seed : {11u, 4242u, 90210u, 314159u, 27182u, 16u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SlotMix mix(BoardSlotKinds(peers_), seed, 1, shares);
    unsigned successes = 0;
    const std::string failure = RunMix(c, mix, 3000, &successes, {25, [&] { Advance(100); }});
    ASSERT_EQ(failure, "") << daemon.err().substr(daemon.err().size() > 4000 ? daemon.err().size() - 4000 : 0);
    for (const char* command : {"activate", "deactivate", "connect", "disconnect", "destroy"})
      EXPECT_GT(mix.given().count(command), 0u) << command << " is in the mix";
    for (const SlotKind& kind : BoardSlotKinds(peers_))
      EXPECT_EQ(mix.made().count(kind.name) > 0, kind.name != "echo") << kind.name << " slots made";
    c.close();
    std::string now;
    EXPECT_TRUE(Daemon::wait_until([&] { return (now = BoardState()) == idle; })) << now << "\nwanted " << idle;
    EXPECT_THAT(Board("hal table 8192 2048"), Not(HasSubstr("=0x"))) << "a constant on a bus channel";
    ASSERT_TRUE(Connect());
  }
}

}  // namespace slot_mix_test
}  // namespace e2e
