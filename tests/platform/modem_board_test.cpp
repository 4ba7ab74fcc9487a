// The simulated modem drivers: the "/dev/mctl" pool (enumeration, one modem
// per descriptor with its switch channel, the records it is given, release
// with the last descriptor, misuse and injected failures), the HDLC
// interfaces' generic HDLC requests, the child stand-ins' behaviour words,
// and the help lines of the new commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/auth_socket.h"
#include "platform/byte_order.h"
#include "platform/child_programs.h"
#include "platform/device_io.h"
#include "platform/net_interfaces.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/resource_channels.h"
#include "tests/platform/sandbox.h"

namespace platform::sim {
namespace modem_board_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Request numbers of the "/dev/mctl" device, used here only as numbers. Their records are at most
// three big-endian words, the first naming the modem.
constexpr uint32_t kEnumerate = 0xBB0C, kAllocate = 0xBB0B, kTimeslot = 0xBB15, kSetDdm = 0xBB16,
                   kResetParams = 0xBB3A, kSetParam = 0xBB38, kAnswer = 0xBB03, kOriginate = 0xBB04,
                   kOriginateFax = 0xBB40;

DeviceIo& io() { return devices(); }
std::string board(const std::string& line) { return SimBoard::instance().command(line); }

// Packs up to three words big-endian into a zeroed 12-byte record, the size of the record, and
// leaves unused words at 0 before issuing the request.
int Words(int fd, uint32_t request, std::initializer_list<int32_t> words) {
  uint8_t record[12] = {};
  size_t i = 0;
  for (int32_t w : words) be::put32(record + 4 * i++, uint32_t(w));
  return io().ioctl(fd, request, record);
}

class ModemBoard : public ::testing::Test {
 protected:
  // The board is a single shared instance, so SetUp sets the pending allocation refusals to zero
  // before each test.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    use_simulated_board();
    ASSERT_EQ(board("modem refuse allocate 0"), "ok");
  }
  test::Sandbox sandbox_;
};

TEST_F(ModemBoard, EnumerationCountsThePoolOfTheProfile) {
  const int fd = io().open("/dev/mctl", O_RDWR);
  ASSERT_GE(fd, 0);
  int previous = -1, count = 0;
  // kEnumerate takes the previous modem number as the argument value itself, with -1 to begin, and
  // returns the next. Casting through intptr_t sign-extends -1 into uintptr_t. The walk ends with
  // ENODEV after 8 modems.
  for (int next; (next = io().ioctl(fd, kEnumerate, uintptr_t(intptr_t(previous)))) >= 0; previous = next) ++count;
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(count, 8);
  io().close(fd);
}

TEST_F(ModemBoard, EachDescriptorHoldsOneModemAndItsChannelUntilItsLastClose) {
  const int a = io().open("/dev/mctl", O_RDONLY), b = io().open("/dev/mctl", O_RDONLY);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // A descriptor has no modem until kAllocate, so kTimeslot is refused with EINVAL.
  EXPECT_EQ(io().ioctl(a, kTimeslot, uintptr_t(0)), -1) << "no modem yet";
  EXPECT_EQ(errno, EINVAL);
  // Allocation gives the lowest free modem, 0 and then 1, and asking again on the same descriptor
  // returns the modem it already holds.
  const int ma = io().ioctl(a, kAllocate, uintptr_t(0)), mb = io().ioctl(b, kAllocate, uintptr_t(0));
  EXPECT_EQ(ma, 0);
  EXPECT_EQ(mb, 1);
  EXPECT_EQ(io().ioctl(a, kAllocate, uintptr_t(0)), ma) << "a descriptor has one modem";
  const int channel = io().ioctl(a, kTimeslot, uintptr_t(0));
  EXPECT_TRUE(ResourceChannels::board().held(channel));
  EXPECT_NE(io().ioctl(b, kTimeslot, uintptr_t(0)), channel);

  // The records are (modem, values...). kSetParam is (modem, parameter, value), and kResetParams
  // drops the parameters set before it, so show lists only 9=-1.
  EXPECT_EQ(Words(a, kSetDdm, {ma, 5}), 0);
  EXPECT_EQ(Words(a, kSetParam, {ma, 3, 7}), 0);
  EXPECT_EQ(Words(a, kResetParams, {ma, -1}), 0);
  EXPECT_EQ(Words(a, kSetParam, {ma, 9, -1}), 0);
  EXPECT_EQ(Words(a, kAnswer, {ma, -1}), 0);
  EXPECT_EQ(Words(b, kOriginateFax, {mb, -1}), 0);
  // Another descriptor's modem, or none, is refused.
  EXPECT_EQ(Words(b, kOriginate, {ma, -1}), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(io().ioctl(a, 0xBB99, uintptr_t(0)), -1);
  EXPECT_EQ(errno, ENOTTY);
  // show gives the pool size and the modems in use, then each modem's fields. b's modem never had
  // a ddm or parameter set, so it shows ddm=0x0 and params=-.
  const std::string shown = board("modem show");
  EXPECT_THAT(shown, StartsWith("ok modems=8 used=2 0:file="));
  EXPECT_THAT(shown, HasSubstr(",ts=" + std::to_string(channel) + ",mode=answer,ddm=0x5,params=9=-1 1:file="));
  EXPECT_THAT(shown, HasSubstr(",mode=fax-originate,ddm=0x0,params=-"));

  // The dup shares a's open file, so closing a alone keeps modem 0. Only closing the last
  // descriptor frees the modem and its switch channel.
  const int copy = ::dup(a);
  io().close(a);
  EXPECT_THAT(board("modem show"), StartsWith("ok modems=8 used=2")) << "a copy still holds it";
  close_descriptor(copy);
  EXPECT_THAT(board("modem show"), StartsWith("ok modems=8 used=1 1:"));
  EXPECT_FALSE(ResourceChannels::board().held(channel));
  io().close(b);
  EXPECT_EQ(board("modem show"), "ok modems=8 used=0");
}

TEST_F(ModemBoard, AFullPoolAndInjectedFailuresAreRefused) {
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) {
    fds.push_back(io().open("/dev/mctl", O_RDONLY));
    EXPECT_EQ(io().ioctl(fds.back(), kAllocate, uintptr_t(0)), i);
  }
  // With all 8 modems held, a ninth allocation gets EBUSY.
  const int ninth = io().open("/dev/mctl", O_RDONLY);
  EXPECT_EQ(io().ioctl(ninth, kAllocate, uintptr_t(0)), -1);
  EXPECT_EQ(errno, EBUSY);
  for (int fd : fds) io().close(fd);

  // After the closes the pool is free, yet two injected failures give EIO first. The third
  // allocation then takes modem 0, the lowest free one.
  EXPECT_EQ(board("modem refuse allocate 2"), "ok");
  EXPECT_EQ(io().ioctl(ninth, kAllocate, uintptr_t(0)), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(io().ioctl(ninth, kAllocate, uintptr_t(0)), -1);
  EXPECT_EQ(io().ioctl(ninth, kAllocate, uintptr_t(0)), 0);
  // Without a count, the refusal takes the next kAnswer, which fails with EIO.
  EXPECT_EQ(board("modem refuse answer"), "ok");
  EXPECT_EQ(Words(ninth, kAnswer, {0, -1}), -1);
  EXPECT_EQ(errno, EIO);
  io().close(ninth);

  // While the device is absent, open fails with ENODEV.
  EXPECT_EQ(board("modem absent on"), "ok");
  EXPECT_EQ(io().open("/dev/mctl", O_RDONLY), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(board("modem absent off"), "ok");
  EXPECT_EQ(board("modem refuse nothing"), "error no such request \"nothing\"");
}

TEST_F(ModemBoard, HdlcInterfacesAnswerTheGenericHdlcRequests) {
  // Creates the HDLC interface hdlc3 on channel 1500. It reports point-to-point and not loopback.
  ASSERT_EQ(board("net hdlc hdlc3 1500"), "ok");
  InterfaceIo& net = interfaces();
  const int s = net.socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  ifreq req{};
  std::strcpy(req.ifr_name, "hdlc3");
  EXPECT_EQ(net.ioctl(s, SIOCGIFINDEX, &req), 0);
  EXPECT_EQ(net.ioctl(s, SIOCGIFFLAGS, &req), 0);
  EXPECT_TRUE(req.ifr_flags & IFF_POINTOPOINT);
  EXPECT_FALSE(req.ifr_flags & IFF_LOOPBACK);

  // The settings in the request's union: type, size, the caller's buffer.
  struct {
    // Mirrors the request union's layout: type, size, caller's buffer. Type 1 with a 128-byte
    // buffer reads the settings back, and the channel appears big-endian at offset 12.
    unsigned type, size;
    void* buffer;
  } settings{1, 128, nullptr};
  uint8_t buffer[128] = {};
  settings.buffer = buffer;
  std::memcpy(&req.ifr_ifru, &settings, sizeof settings);
  EXPECT_EQ(net.ioctl(s, SIOCWANDEV, &req), 0);
  EXPECT_EQ(be::get32(buffer + 12), 1500u);
  // After this second request and IFF_UP, the list shows proto=ppp and up=yes.
  settings = {0x2001, 4, buffer};
  std::memcpy(&req.ifr_ifru, &settings, sizeof settings);
  EXPECT_EQ(net.ioctl(s, SIOCWANDEV, &req), 0);
  req.ifr_flags = IFF_UP;
  EXPECT_EQ(net.ioctl(s, SIOCSIFFLAGS, &req), 0);
  EXPECT_EQ(board("net hdlc"), "ok count=1 hdlc3:ch=1500,proto=ppp,up=yes");

  // For a name the board lacks, both the index lookup and SIOCWANDEV fail, the latter with ENODEV.
  std::strcpy(req.ifr_name, "hdlc4");
  EXPECT_EQ(net.ioctl(s, SIOCGIFINDEX, &req), -1);
  EXPECT_EQ(net.ioctl(s, SIOCWANDEV, &req), -1);
  EXPECT_EQ(errno, ENODEV);
  net.close(s);
  // Taken off the shared board again so it does not carry over into other tests.
  EXPECT_EQ(board("net hdlc hdlc3 remove"), "ok");
}

// A bare "child NAME" reports the current behaviour (pppd starts as hup), and setting one replies
// a plain "ok". The rows run in order: each query sees what the rows before it set. Malformed or
// out-of-range words are refused, and asking for an unknown run names its pid.
TEST_F(ModemBoard, ChildBehavioursAreCheckedAndKept) {
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"child pppd", "ok pppd=hup"},
      {"child pppd exit 3", "ok"},
      {"child pppd", "ok pppd=exit 3"},
      {"child pppd auth alice secret", "ok"},
      {"child pppd auth alice secret 1 2 3 4 5", "ok"},
      {"child pppd auth alice secret 1 2", "error bad behaviour"},
      {"child fax pages 300", "error bad behaviour"},
      {"child fax pages 3", "ok"},
      {"child fax", "ok fax=pages 3"},
      {"child t38 instances 2", "ok"},
      {"child pppd fly", "error bad behaviour"},
      {"child runs", "ok count=0"},
      {"child argv 12345", "error no run 12345"},
  };
  for (auto& k : cases) EXPECT_EQ(board(k.command), k.reply) << k.command;
}

// The platform's seams for children and the authentication socket fail as
// often as told, with the errno a real failure has, and then work again.
TEST_F(ModemBoard, ChildStartsAndTheAuthenticationSocketFailAsOftenAsTold) {
  ChildProgram absent;
  absent.path = "/nonexistent/program";
  // The next two start_child calls fail with EAGAIN without forking.
  ASSERT_EQ(board("child fail fork 2"), "ok");
  for (int i = 0; i < 2; ++i) {
    errno = 0;
    EXPECT_EQ(start_child(absent), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  // Once the injected failures are used up, this call really starts and finds no program, so
  // started is false.
  EXPECT_FALSE(first_output_line(absent, 31).started) << "not a fork failure but no program";
  ASSERT_EQ(board("child fail fork"), "ok");
  // A count of 0 stops the failures. The child then forks, fails to exec, exits with
  // kExecFailedExit, and waitpid reaps it and reads that status.
  ASSERT_EQ(board("child fail fork 0"), "ok");
  const int pid = start_child(absent);
  ASSERT_GT(pid, 0) << "0 stopped the failures";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), kExecFailedExit);

  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  // The injected write failure hits one send with ECONNRESET, and the next sends its byte.
  ASSERT_EQ(board("auth fail write"), "ok");
  EXPECT_EQ(send_to_auth_agent(sockets[0], "x", 1), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(send_to_auth_agent(sockets[0], "x", 1), 1) << "once only";
  ::close(sockets[0]);
  ::close(sockets[1]);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // One listen fails with EADDRINUSE and then succeeds. bind is not an injectable request.
  ASSERT_EQ(board("auth fail listen"), "ok");
  EXPECT_EQ(listen_auth_socket(listener, 4), -1);
  EXPECT_EQ(errno, EADDRINUSE);
  EXPECT_EQ(listen_auth_socket(listener, 4), 0);
  ::close(listener);
  EXPECT_EQ(board("auth fail bind"), "error no such request \"bind\"");
}

TEST_F(ModemBoard, HelpListsTheModemCommands) {
  const std::string help = board("help");
  // The refuse line is matched only up to the '|' that follows "allocate".
  for (const char* command : {"; modem show", "; modem absent on|off", "; modem refuse enum|allocate|", "; net hdlc",
                              "; net hdlc NAME CHANNEL", "; child runs", "; child argv PID|env PID|reply PID",
                              "; child pppd|fax|t38 [BEHAVIOUR]", "; child fail fork|exec [COUNT]",
                              "; auth fail listen|write [COUNT]"})
    EXPECT_THAT(help, HasSubstr(command));
}

}  // namespace modem_board_test
}  // namespace platform::sim
