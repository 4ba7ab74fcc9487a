// The simulated MCC controller and the frames on the board's lines: the
// driver's answers, release with the last descriptor, frames through the
// switch (and lost on a wrong connection), built-in peers, captures, an
// outside far end on a line socket with back-pressure, and the commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/board_watch.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/lines/line_frames.h"
#include "platform/sim/lines/mcc.h"
#include "platform/sim/media/resource_channels.h"
#include "tests/platform/sandbox.h"

namespace platform::sim {
namespace mcc_board_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<uint8_t>;

DeviceIo& io() { return devices(); }
std::string board(const std::string& line) { return SimBoard::instance().command(line); }

// One allocated MCC channel of the test.
struct Mcc {
  // The descriptor is non-blocking by default. Kind and frame size 512 go into the 20-byte
  // allocation record, then the timeslot is asked for. Results are stored, not asserted: allocated
  // is 0 on success and channel is the switch channel of this MCC channel.
  explicit Mcc(int kind = 0, int flags = O_RDWR | O_NONBLOCK) {
    fd = io().open("/dev/mcc/ctl", flags);
    uint8_t words[20] = {};
    be::put32(words, uint32_t(kind));
    be::put32(words + 4, 512);
    allocated = io().ioctl(fd, MccModel::kAllocate, words);
    channel = io().ioctl(fd, MccModel::kTimeslot, uintptr_t(0));
  }
  ~Mcc() {
    if (fd >= 0) io().close(fd);
  }
  ssize_t write(const Bytes& frame) { return io().write(fd, frame.data(), frame.size()); }
  // Reads until read returns 0 or -1. On a non-blocking descriptor a drained channel answers -1
  // with EAGAIN, which ends the loop, and each read returns one frame.
  std::vector<Bytes> frames() {
    std::vector<Bytes> out;
    uint8_t buf[1024];
    for (ssize_t n; (n = io().read(fd, buf, sizeof buf)) > 0;) out.emplace_back(buf, buf + n);
    return out;
  }
  // A zero timeout makes this a snapshot that never waits.
  bool writable() const {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
  }
  int fd = -1, allocated = -1, channel = -1;
};

// The connect record puts the destination first and the source second, the reverse of this
// helper's parameters. Each call opens and closes its own /dev/hal descriptor.
bool Connect(int source, int destination) {
  const int hal = io().open("/dev/hal", O_RDWR);
  uint8_t record[8];
  be::put32(record, uint32_t(destination));
  be::put32(record + 4, uint32_t(source));
  const bool ok = io().ioctl(hal, HalModel::kMuxConnect, record) == 0;
  io().close(hal);
  return ok;
}

class MccBoard : public ::testing::Test {
 protected:
  // Resetting the switch and the lines means each test starts with no connections and no line
  // state from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    use_simulated_board();
    mcc = SimBoard::instance().model_as<MccModel>("mcc");
    hal = SimBoard::instance().model_as<HalModel>("hal");
    ASSERT_NE(mcc, nullptr);
    hal->reset();
    mcc->lines().reset();
  }
  // The lines are reset again so that line state set here does not carry into the next test.
  void TearDown() override { mcc->lines().reset(); }
  test::Sandbox sandbox_;
  MccModel* mcc = nullptr;
  HalModel* hal = nullptr;
};

// Braced initializers run in order, so each request below runs after the one above, and the
// allocation state builds up down the list. Kind 4 and frame size 0 are refused, kind 0 with size
// 64 succeeds, a second allocation is EBUSY, and 65 bytes exceed 64. Only results are checked in
// the loop, since later calls overwrite errno.
TEST_F(MccBoard, TheDriverAnswersEveryMisuseClearly) {
  const int fd = io().open("/dev/mcc/ctl", O_RDWR);  // blocking: reads must not block all the same
  ASSERT_GE(fd, 0);
  uint8_t words[20] = {};
  struct Case {
    const char* what;
    int result;
    int error;
  } cases[] = {
      {"timeslot before allocation", io().ioctl(fd, MccModel::kTimeslot, uintptr_t(0)), EINVAL},
      {"write before allocation", int(io().write(fd, "x", 1)), EINVAL},
      {"allocation without a record", io().ioctl(fd, MccModel::kAllocate, uintptr_t(0)), EFAULT},
      {"kind 4", (be::put32(words, 4), be::put32(words + 4, 512), io().ioctl(fd, MccModel::kAllocate, words)), EINVAL},
      {"frame size 0", (be::put32(words, 0), be::put32(words + 4, 0), io().ioctl(fd, MccModel::kAllocate, words)), EINVAL},
      {"allocated", (be::put32(words + 4, 64), io().ioctl(fd, MccModel::kAllocate, words)), 0},
      {"allocated twice", io().ioctl(fd, MccModel::kAllocate, words), EBUSY},
      {"empty frame", int(io().write(fd, "", 0)), EINVAL},
      {"frame over the size", int(io().write(fd, std::string(65, 'x').data(), 65)), EMSGSIZE},
      {"read of a drained channel", int(io().read(fd, words, sizeof words)), EAGAIN},
      {"unknown request", io().ioctl(fd, 0x20004D7F, uintptr_t(0)), ENOTTY},
  };
  for (const Case& c : cases) {
    if (c.error == 0) {
      EXPECT_EQ(c.result, 0) << c.what;
    } else {
      EXPECT_EQ(c.result, -1) << c.what;
    }
  }
  errno = 0;
  EXPECT_EQ(io().read(fd, words, sizeof words), -1);
  EXPECT_EQ(errno, EAGAIN) << "a drained channel answers EAGAIN, never 0";
  io().close(fd);
}

// Closing `a` leaves the dup'd copy open, so the channel and its switch channel stay held. Both go
// only when the last descriptor is closed.
TEST_F(MccBoard, AChannelGoesBackWithTheLastCopyOfItsDescriptor) {
  auto a = std::make_unique<Mcc>();
  ASSERT_EQ(a->allocated, 0);
  ASSERT_GE(a->channel, HalModel::kResourceFirst);
  const int copy = ::dup(a->fd);
  const int channel = a->channel;
  a.reset();
  EXPECT_NE(mcc->channel(channel), nullptr) << "a copy still holds it";
  EXPECT_TRUE(ResourceChannels::board().held(channel));
  io().close(copy);
  EXPECT_THAT(board("mcc channels"), StartsWith("ok count=0"));
  EXPECT_FALSE(ResourceChannels::board().held(channel));
}

TEST_F(MccBoard, FramesTravelWhereTheSwitchRoutesThemAndAWrongConnectionLosesThem) {
  // a's channel feeds shared channel 8200, which feeds b's channel.
  Mcc a, b;
  // a -> shared 8200 -> b: through a shared channel.
  ASSERT_TRUE(Connect(a.channel, 8200));
  ASSERT_TRUE(Connect(8200, b.channel));
  EXPECT_EQ(a.write({1, 2, 3}), 3);
  EXPECT_THAT(b.frames(), ElementsAre(Bytes{1, 2, 3}));
  EXPECT_TRUE(a.frames().empty()) << "nothing comes back";
  // b hears 8201 now, where nothing of a goes.
  ASSERT_TRUE(Connect(8201, b.channel));
  EXPECT_EQ(a.write({4}), 1);
  EXPECT_TRUE(b.frames().empty());
  EXPECT_THAT(board("mcc show " + std::to_string(a.channel)), HasSubstr("written=2 sent=2"));
}

TEST_F(MccBoard, BuiltInPeersAnswerAndCapturesRecordBothDirections) {
  Mcc a;
  // Trunk channels number trunk*32+timeslot: 37 is e1 1 5, and 100 below is e1 3 4.
  ASSERT_TRUE(Connect(a.channel, 37));  // e1 1 5
  ASSERT_TRUE(Connect(37, a.channel));
  const std::string file = sandbox_.path("/echo.pcap");
  EXPECT_EQ(board("line peer e1 1 5 echo"), "ok peer=echo echoed=0");
  EXPECT_EQ(board("line capture e1 1 5 " + file + " mtp2"), "ok file=" + file + " kind=mtp2");
  // The echo peer returns the frame unchanged.
  EXPECT_EQ(a.write({0x80, 0x80, 0x01}), 3);
  EXPECT_THAT(a.frames(), ElementsAre(Bytes{0x80, 0x80, 0x01}));
  // 258 is 0x0102, so only frames that start with 01 02 are answered. The answer's third byte is
  // the sent third byte shifted right by five: 0xA3>>5 = 5. That is also last-sequence, and the 01
  // 03 frame is counted as ignored.
  EXPECT_EQ(board("line peer e1 1 5 hdlc-slot 258"), "ok peer=hdlc-slot address=258 received=0 answered=0 ignored=0 last-sequence=0 last-body=-");
  EXPECT_EQ(a.write({0x01, 0x02, 0xA3, 0x55}), 4);
  EXPECT_EQ(a.write({0x01, 0x03, 0xA3, 0x55}), 4);
  EXPECT_THAT(a.frames(), ElementsAre(Bytes{0x01, 0x02, 0x05, 0x55}));
  EXPECT_THAT(board("line peer e1 1 5"), HasSubstr("received=1 answered=1 ignored=1 last-sequence=5 last-body=55"));
  // frames=5: the echoed frame both ways (2), plus two hdlc-slot frames sent and one answer (3).
  EXPECT_EQ(board("line capture e1 1 5 off"), "ok frames=5");
  // pcap: 24-byte header, then per frame 16 bytes of record header, 4 of MTP2 pseudo-header.
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must hold at least the file header and the whole first record: its header, the
  // pseudo-header and 3 frame bytes.
  ASSERT_GE(bytes.size(), 24u + 16 + 4 + 3);
  // Offset 20 is where the file header's link-type word starts.
  EXPECT_EQ(bytes[20], 139) << "MTP2 with pseudo-header";
  // The first byte of the first record's pseudo-header tells the direction.
  EXPECT_EQ(bytes[24 + 16], 1) << "the first frame was sent by the gateway";
  // The second record starts after the first frame's 3 bytes. Its pseudo-header follows that
  // record's own 16-byte header.
  EXPECT_EQ(bytes[24 + 16 + 4 + 3 + 16], 0) << "the echo came toward it";
}

// The far end's end of a line socket.
int ConnectTo(const std::string& path) {
  // SEQPACKET keeps frame boundaries, so each send is one frame and each recv returns one.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The copy stops one byte short, so the byte left zero by a{} ends the path.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  return fd;
}

TEST_F(MccBoard, AnOutsideFarEndThatStopsReadingHoldsTheChannelBack) {
  Mcc a;
  ASSERT_TRUE(Connect(a.channel, 100));  // e1 3 4
  ASSERT_TRUE(Connect(100, a.channel));
  // The path follows the 8 characters of "ok path=". The test runs on one thread, so the board
  // accepts connections and moves frames only inside BoardWatch::service().
  const std::string reply = board("line open e1 3 4");
  ASSERT_THAT(reply, StartsWith("ok path="));
  const std::string path = reply.substr(8);
  EXPECT_EQ(path, sandbox_.path("/var/run/kelvad-board/line-e1-3-4.sock"));
  const int far = ConnectTo(path);
  BoardWatch::board().service();
  ASSERT_THAT(board("line frames e1 3 4"), StartsWith("ok far=socket"));
  // A second program is turned away while the first holds the line.
  const int second = ConnectTo(path);
  BoardWatch::board().service();
  char byte;
  // The board accepts the second connection and closes it at once, so recv sees end of file.
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0) << "closed by the board";
  ::close(second);

  ASSERT_EQ(::send(far, "\x01\x02\x03", 3, 0), 3);
  BoardWatch::board().service();
  EXPECT_THAT(a.frames(), ElementsAre(Bytes{1, 2, 3}));

  // The far end reads nothing: the socket fills, then the channel's queue,
  // then the daemon's descriptor stops polling writable.
  const Bytes frame(500, 0x42);
  size_t written = 0;
  while (a.write(frame) == ssize_t(frame.size()) && written < 100000) ++written;
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(a.writable());
  // At the point writes stop, show reports 32 frames queued on the channel.
  EXPECT_THAT(board("mcc show " + std::to_string(a.channel)), HasSubstr("queued=32"));
  // It reads everything: the queue drains and the descriptor is writable again.
  Bytes buf(1000);
  size_t read = 0;
  // Draining and servicing alternate, for up to 1000 rounds, until every frame written has been
  // read. Equal counts show no frame was dropped under back-pressure.
  for (int round = 0; round < 1000 && read < written; ++round) {
    while (::recv(far, buf.data(), buf.size(), MSG_DONTWAIT) > 0) ++read;
    BoardWatch::board().service();
  }
  EXPECT_EQ(read, written);
  EXPECT_TRUE(a.writable());

  // Gone: the board notices, and the line drops frames again.
  ::close(far);
  // Servicing after the close lets the board see the far end gone and go back to listening.
  BoardWatch::board().service();
  EXPECT_THAT(board("line frames e1 3 4"), StartsWith("ok far=listening"));
  // The write still succeeds; the frame is dropped on the line and counted as no-far-end.
  EXPECT_EQ(a.write({9}), 1);
  EXPECT_THAT(board("line frames e1 3 4"), HasSubstr("no-far-end=1"));
  // Closing the line removes its socket file.
  EXPECT_EQ(board("line close e1 3 4"), "ok was=open");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MccBoard, CommandsAnswerOneLineAndHelpListsThem) {
  // An hdlc-slot address must fit 0..65535, terminals need a bri line and a COUNT of 1..16, and
  // closing a line never opened answers was=none.
  struct Case {
    const char* line;
    const char* reply_prefix;
  } cases[] = {
      {"mcc", "error usage: mcc"},
      {"mcc show 5000", "error no MCC channel on 5000"},
      {"mcc show x", "error bad CH"},
      {"mcc pool 4 1", "error bad KIND"},
      {"mcc pool 0 x", "error bad COUNT"},
      {"mcc refuse nothing", "error no such request \"nothing\""},
      {"mcc pools", "ok 0=0/32 1=0/0 2=0/32 3=0/16"},
      {"line open e1 4 0", "error bad trunk"},
      {"line open e1 0 1 2", "error usage: line open"},
      {"line peer e1 0 1", "error no peer on line e1 0 1"},
      {"line peer e1 0 1 tester", "error unknown peer \"tester\" (echo|hdlc-slot|lapd-network|lapd-user|mtp2|terminals)"},
      {"line peer e1 0 1 hdlc-slot", "error hdlc-slot needs an ADDRESS"},
      {"line peer e1 0 1 hdlc-slot 65536", "error hdlc-slot needs an ADDRESS"},
      {"line peer e1 0 1 echo 1", "error this peer takes no words"},
      {"line peer e1 0 1 terminals 2", "error terminals sit on a bri line"},
      {"line peer bri 2 terminals", "error terminals needs a COUNT (1..16)"},
      {"line peer bri 2 terminals 0", "error terminals needs a COUNT (1..16)"},
      {"line peer bri 2 terminals 17", "error terminals needs a COUNT (1..16)"},
      {"line capture e1 0 1", "error usage: line capture"},
      {"line capture e1 0 1 /nonexistent/dir/x.pcap", "error can't write /nonexistent/dir/x.pcap"},
      {"line capture e1 0 1 x.pcap sip", "error bad kind \"sip\""},
      {"line capture e1 0 1 off", "ok frames=0"},
      {"line close bri 2", "ok was=none"},
      {"line frames bri 2", "ok far=none out=0 in=0 no-far-end=0"},
  };
  for (const Case& c : cases) {
    const std::string reply = board(c.line);
    EXPECT_THAT(reply, StartsWith(c.reply_prefix)) << c.line;
    EXPECT_EQ(reply.find('\n'), std::string::npos) << c.line;
  }
  // The help joins commands with "; ", so each syntax is looked for with that prefix.
  const std::string help = board("help");
  for (const char* command :
       {"; mcc channels", "; mcc pools", "; mcc pool KIND COUNT", "; mcc show CH", "; mcc hold CH on|off",
        "; mcc read-error CH [COUNT]", "; mcc inject CH HEX", "; mcc refuse allocate|timeslot|info [COUNT]",
        "; line open e1 T S|bri L", "; line close e1 T S|bri L", "; line peer e1 T S|bri L [echo|hdlc-slot|lapd-network|lapd-user|mtp2|terminals [ARGS]|off]",
        "; line capture e1 T S|bri L FILE [lapd|mtp2|raw]", "; line capture e1 T S|bri L off",
        "; line frames e1 T S|bri L"})
    EXPECT_THAT(help, HasSubstr(command));
}

}  // namespace mcc_board_test
}  // namespace platform::sim
