// What the simulated board offers the monitoring: the HAL's power, DIP and
// LED bytes, the table of network interfaces behind the socket requests, the
// board's files laid out in the sandbox root and the local controller's
// process table entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/device_io.h"
#include "platform/net_interfaces.h"
#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/board_files.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/system/net_interfaces.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::sim::SimBoard;

namespace monitoring_board_test {

// Reads a board path inside the sandbox root in full. A file that can't be opened reads as an
// empty string.
std::string Read(const std::string& inside) {
  std::ifstream in(platform::resolve(inside));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line reads it.
void Write(const std::string& inside, const std::string& text) {
  std::ofstream(platform::resolve(inside)) << text;
}

class MonitoringBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ensures the sandbox is usable and selects the simulated board before each test.
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
  }
  std::string Board(const std::string& line) { return SimBoard::instance().command(line); }
  test::Sandbox sandbox_{{"var/run"}};
};

TEST_F(MonitoringBoard, HalPowerDipAndLedBytes) {
  auto& io = platform::devices();
  const int fd = io.open("/dev/hal", O_RDWR);
  ASSERT_GE(fd, 0);
  // Seeded with 0xEE so that a request which wrote nothing would show.
  uint8_t byte = 0xEE;
  ASSERT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadPower, &byte), 0);
  EXPECT_EQ(byte, 3) << "both supplies when the board comes up";
  // Board commands set what kReadPower and kReadDip return next: 1 and 200.
  ASSERT_EQ(Board("hal power 1"), "ok");
  ASSERT_EQ(Board("hal dip 200"), "ok");
  ASSERT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadPower, &byte), 0);
  EXPECT_EQ(byte, 1);
  ASSERT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadDip, &byte), 0);
  EXPECT_EQ(byte, 200);
  EXPECT_EQ(Board("hal dip"), "ok dip=200");

  const std::string before = Board("hal leds");
  // kWriteLeds keeps the last byte and every write, so after 0x0C then 0x08 the state is 0x08 and
  // the history ends "0x0C,0x08".
  for (uint8_t led : {0x0C, 0x08}) {
    byte = led;
    ASSERT_EQ(io.ioctl(fd, platform::sim::HalModel::kWriteLeds, &byte), 0);
  }
  EXPECT_THAT(Board("hal leds"), StartsWith("ok leds=0x08 writes="));
  EXPECT_THAT(Board("hal leds"), HasSubstr("0x0C,0x08"));

  // One injected EIO, then the power reads work again. kReadDip with a null argument fails.
  ASSERT_EQ(Board("hal power fail"), "ok");
  EXPECT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadPower, &byte), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadPower, &byte), 0) << "one failure only";
  EXPECT_EQ(io.ioctl(fd, platform::sim::HalModel::kReadDip, uintptr_t(0)), -1);

  // Refused with the usage line: a value past a byte, a negative one, a non-number and an extra
  // word.
  for (const char* bad : {"hal power 256", "hal power -1", "hal dip x", "hal power 1 2"})
    EXPECT_THAT(Board(bad), StartsWith("error usage: hal power|dip")) << bad;
  EXPECT_THAT(Board("hal counts"), HasSubstr(" other=0 failed=0")) << "these are not counted as unknown requests";
  // Restores the power and DIP values on the shared board.
  Board("hal power 3");
  Board("hal dip 0");
  io.close(fd);
}

TEST_F(MonitoringBoard, InterfaceTableAnswersTheSocketRequests) {
  platform::InterfaceIo& io = platform::interfaces();
  EXPECT_EQ(&io, &platform::sim::board_interfaces()) << "the sim answers, not the host";
  const int fd = io.socket(AF_PACKET, SOCK_RAW, 0);
  ASSERT_GE(fd, 0);
  // name_of gives "-" on failure. running gives -1 on failure, otherwise 1 or 0 from IFF_RUNNING.
  auto name_of = [&](int index) {
    ifreq r{};
    r.ifr_ifindex = index;
    return io.ioctl(fd, SIOCGIFNAME, &r) == 0 ? std::string(r.ifr_name) : std::string("-");
  };
  auto running = [&](const char* name) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    if (io.ioctl(fd, SIOCGIFFLAGS, &r) != 0) return -1;
    return (r.ifr_flags & IFF_RUNNING) ? 1 : 0;
  };
  // Index 0 has no interface, and index 2 is eth0, running, while eth1 exists but isn't running.
  EXPECT_EQ(name_of(0), "-");
  EXPECT_EQ(name_of(2), "eth0");
  EXPECT_EQ(running("eth0"), 1);
  EXPECT_EQ(running("eth1"), 0);

  ASSERT_EQ(Board("net if 2 down"), "ok");
  EXPECT_EQ(running("eth0"), 0);
  // The full form adds an interface with name, state and address, and "remove" deletes it again.
  ASSERT_EQ(Board("net if 5 wan0 running 10.0.0.5"), "ok");
  EXPECT_EQ(name_of(5), "wan0");
  EXPECT_THAT(Board("net if"), HasSubstr(" 5:wan0:running:10.0.0.5"));
  ASSERT_EQ(Board("net if 5 remove"), "ok");
  EXPECT_EQ(name_of(5), "-");
  ASSERT_EQ(Board("net if 2 running"), "ok");

  for (const char* bad : {"net if 16 running", "net if 9 running", "net if 2 maybe", "net if 3 x running 1.2.3",
                          "net if 3 averyveryverylongname running -", "net"})
    EXPECT_THAT(Board(bad), StartsWith("error")) << bad;

  // The addresses, as the own-address lookup asks for them.
  ifreq entries[4]{};
  // SIOCGIFCONF lists only interfaces with an address (lo and eth0 here) and sets ifc_len to the
  // bytes filled. The address is compared in host order after ntohl.
  ifconf conf{};
  conf.ifc_len = sizeof entries;
  conf.ifc_req = entries;
  ASSERT_EQ(io.ioctl(fd, SIOCGIFCONF, &conf), 0);
  ASSERT_EQ(conf.ifc_len, int(2 * sizeof(ifreq))) << "lo and eth0 have addresses";
  EXPECT_STREQ(entries[1].ifr_name, "eth0");
  ifreq addr{};
  std::strcpy(addr.ifr_name, "eth0");
  ASSERT_EQ(io.ioctl(fd, SIOCGIFADDR, &addr), 0);
  EXPECT_EQ(ntohl(reinterpret_cast<sockaddr_in*>(&addr.ifr_addr)->sin_addr.s_addr), 0xC0A8000Au);
  // Given room for one entry, it fills one and no more.
  conf.ifc_len = sizeof(ifreq);
  ASSERT_EQ(io.ioctl(fd, SIOCGIFCONF, &conf), 0);
  EXPECT_EQ(conf.ifc_len, int(sizeof(ifreq))) << "never more than the room given";

  // Exactly one request fails after each injection: the first name_of, then the next socket.
  ASSERT_EQ(Board("net fail ioctl"), "ok");
  EXPECT_EQ(name_of(2), "-");
  EXPECT_EQ(name_of(2), "eth0");
  io.close(fd);
  ASSERT_EQ(Board("net fail socket"), "ok");
  EXPECT_EQ(io.socket(AF_PACKET, SOCK_RAW, 0), -1);
}

TEST_F(MonitoringBoard, FilesAreLaidOutWithoutOverwritingWhatIsThere) {
  // Resolves the root first, then creates /var and writes a version file before the model lays out
  // its files.
  platform::resolve("/");
  std::filesystem::create_directories(platform::resolve("/var"));
  Write("/var/version", "test build 9\n");
  // Constructing the model lays out the board's files but keeps any that are already there, so the
  // test's /var/version survives.
  platform::sim::BoardFilesModel files;
  EXPECT_EQ(Read("/var/version"), "test build 9\n") << "a test's file stays";
  EXPECT_EQ(Read("/var/fpga-version"), "fpga 0x21\n");
  EXPECT_EQ(Read("/proc/temperature"), "41 C\n");
  EXPECT_EQ(Read("/proc/voice/version"), "voice driver 3.2.0 2026-03-14\n");
  EXPECT_EQ(Read("/proc/driver/hdlc/peb22554/3"),
            "Current state           : Synchronized\nLoss of Signal          : no\n"
            "Loss of Frame Alignment : no\nReceive Slip Negative   : 0\nReceive Slip Positive   : 0\n");
  EXPECT_TRUE(std::filesystem::exists(platform::resolve("/usr/local/etc/config.0000000a.00000000000000ff")));
  EXPECT_TRUE(std::filesystem::is_directory(platform::resolve("/var/monitoring")));
  // The controller's process entry is under /proc/4242. "controller off" removes that directory,
  // and "on" brings it back.
  EXPECT_THAT(Read("/proc/4242/stat"), StartsWith("4242 (controller) "));

  EXPECT_EQ(files.command({"controller", "off"}), "ok");
  EXPECT_FALSE(std::filesystem::exists(platform::resolve("/proc/4242")));
  EXPECT_EQ(files.command({"controller"}), "ok controller=off pid=4242");
  EXPECT_EQ(files.command({"controller", "on"}), "ok");
  EXPECT_EQ(files.command({"controller"}), "ok controller=on pid=4242");
  EXPECT_THAT(files.command({"controller", "maybe"}), StartsWith("error usage: proc controller"));

  // The framer models keep their files in step.
  ASSERT_EQ(Board("e1 1 state lossCarrier"), "ok");
  EXPECT_THAT(Read("/proc/driver/hdlc/peb22554/1"), StartsWith("Current state           : No Carrier\nLoss of Signal          : yes\n"));
  ASSERT_EQ(Board("e1 1 counter slips 4"), "ok");
  EXPECT_THAT(Read("/proc/driver/hdlc/peb22554/1"), HasSubstr("Receive Slip Positive   : 4\n"));
  ASSERT_EQ(Board("e1 1 state normal"), "ok");
  ASSERT_EQ(Board("e1 1 counter slips 0"), "ok");
}

TEST_F(MonitoringBoard, HelpListsTheCommands) {
  const std::string help = Board("help");
  for (const char* command : {"; hal power [N]", "; hal dip [N]", "; hal leds", "; net if (", "; net if INDEX running|down",
                              "; net if INDEX NAME running|down A.B.C.D|-", "; net if INDEX remove",
                              "; proc controller on|off", "; proc controller ("})
    EXPECT_THAT(help, HasSubstr(command));
}

}  // namespace monitoring_board_test
