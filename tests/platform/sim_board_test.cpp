// The simulated board: device files as real descriptors, open files that
// survive dup(), the watchdog model and the command language.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/system/watchdog.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::sim::SimBoard;
using platform::sim::WatchdogModel;

namespace sim_board_test {

// Fixture for the board tests. The watchdog model keeps its journal and failure flags between
// tests, so all of them are cleared before each test.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    watchdog = SimBoard::instance().model_as<WatchdogModel>("watchdog");
    ASSERT_NE(watchdog, nullptr);
    watchdog->clear();
    watchdog->absent = watchdog->refuse_writes = false;
  }
  platform::DeviceIo& io() { return platform::devices(); }
  test::Sandbox sandbox_{"var/log"};
  WatchdogModel* watchdog = nullptr;
};

TEST_F(Board, UnservedDeviceFailsWithEnodev) {
  // errno is zeroed first so that ENODEV can only have come from this open.
  errno = 0;
  EXPECT_EQ(io().open("/dev/hal-that-is-not", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
}

TEST_F(Board, DescriptorIsRealCloseOnExecAndHonoursNonBlock) {
  int fd = io().open("/dev/misc/gw-wd", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  // The descriptor is a real one, so poll works on it. The board marks it writable with nothing to
  // read.
  pollfd p{fd, POLLIN | POLLOUT, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLOUT) << "writable, nothing to read";
  io().close(fd);
}

TEST_F(Board, OpenFileSurvivesDupAndIsReleasedWithTheLastCopy) {
  int fd = io().open("/dev/misc/gw-wd", O_WRONLY);
  ASSERT_GE(fd, 0);
  int copy = ::dup(fd);
  // A duplicated descriptor still counts as one open file.
  EXPECT_EQ(SimBoard::instance().open_files(*watchdog).size(), 1u);
  io().close(fd);
  EXPECT_EQ(io().write(copy, "PING", 4), 4) << "the duplicate reaches the same open file";
  EXPECT_EQ(SimBoard::instance().open_files(*watchdog).size(), 1u);
  ::close(copy);  // closed behind the board's back: still noticed
  EXPECT_EQ(SimBoard::instance().open_files(*watchdog).size(), 0u);
}

TEST_F(Board, ADescriptorNumberForgottenAtItsCloseServesWhatReusesIt) {
  // The board remembers each descriptor number it served; an owner closes
  // its descriptors through the device layer.
  int fd = io().open("/dev/misc/gw-wd", O_WRONLY);
  ASSERT_GE(fd, 0);
  // The dup keeps the open file alive after fd is closed, so only the number is forgotten, not the
  // file.
  const int keep = ::dup(fd);  // the open file stays
  ASSERT_EQ(io().write(fd, "PING", 4), 4);
  const size_t journal = watchdog->journal().size();
  platform::close_descriptor(fd);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(::dup2(pair[0], fd), fd) << "a socket takes the number";
  // Once the board has forgotten the number, I/O on it goes straight to whatever now holds it,
  // here the socket.
  EXPECT_EQ(io().write(fd, "data", 4), 4);
  char got[8] = {};
  EXPECT_EQ(::read(pair[1], got, sizeof got), 4) << "a plain socket write";
  EXPECT_EQ(watchdog->journal().size(), journal) << "nothing reached the watchdog";
  ::close(fd);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(io().write(keep, "PING", 4), 4) << "the duplicate still reaches the watchdog";
  EXPECT_EQ(watchdog->journal().size(), journal + 1);
  io().close(keep);
}

TEST_F(Board, WatchdogJournalsWhatItIsSentAndRefusesGarbage) {
  int fd = io().open("/dev/misc/gw-wd", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(io().write(fd, "START", 5), 5);
  EXPECT_EQ(io().write(fd, "PING", 4), 4);
  // An unknown command fails with EINVAL and is not journaled, so the journal holds three entries,
  // not four.
  EXPECT_EQ(io().write(fd, "REBOOT", 6), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(io().write(fd, "STOP", 4), 4);
  io().close(fd);
  ASSERT_EQ(watchdog->journal().size(), 3u);
  EXPECT_EQ(watchdog->journal()[0].text, "START");
  EXPECT_EQ(watchdog->journal()[2].text, "STOP");
  EXPECT_THAT(SimBoard::instance().command("watchdog journal"), StartsWith("ok count=3 START@"));
  std::string file;
  char buf[256];
  // The journal is also written to var/log/board-watchdog inside the sandbox, as lines of TEXT@
  // followed by a stamp. 256 bytes are enough to reach the third entry.
  int jf = ::open(sandbox_.path("/var/log/board-watchdog").c_str(), O_RDONLY);
  ASSERT_GE(jf, 0);
  ssize_t n = ::read(jf, buf, sizeof buf);
  ::close(jf);
  file.assign(buf, size_t(n > 0 ? n : 0));
  EXPECT_THAT(file, StartsWith("START@"));
  EXPECT_THAT(file, HasSubstr("\nSTOP@"));
}

TEST_F(Board, WatchdogFailuresCanBeInjected) {
  EXPECT_EQ(SimBoard::instance().command("watchdog absent on"), "ok");
  EXPECT_EQ(io().open("/dev/misc/gw-wd", O_WRONLY), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(SimBoard::instance().command("watchdog absent off"), "ok");
  EXPECT_EQ(SimBoard::instance().command("watchdog refuse on"), "ok");
  int fd = io().open("/dev/misc/gw-wd", O_WRONLY);
  ASSERT_GE(fd, 0);
  // With refusal on, opening still works but every write fails with EIO. The fixture clears the
  // flag again for the next test.
  EXPECT_EQ(io().write(fd, "START", 5), -1);
  EXPECT_EQ(errno, EIO);
  io().close(fd);
}

TEST_F(Board, HelpListsTheDspDriversCommands) {
  const std::string help = SimBoard::instance().command("help");
  for (const char* command : {"; dtmf show TS", "; dtmf journal [clear]", "; dtmf event TS CODE [ID [TIMESTAMP]]",
                              "; dtmf refuse configure|", "; dtmf absent on|off", "; dsp show TS",
                              "; dsp event TS vad|sd|bss|tone|flags|TYPE WORD... [id=ID]", "; dsp version N",
                              "; dsp refuse configure|enable|disable|version [COUNT]", "; dsp absent on|off", "; dtmf junk N", "; dsp junk N",
                              "; dtmf digit CH D", "; dtmf code CH N [ID]", "; dsp vad CH rx|tx on|off",
                              "; dsp sd CH on|off", "; dsp bss CH SCORE", "; dsp flags CH VALUES MASK"})
    EXPECT_THAT(help, HasSubstr(command));
}

TEST_F(Board, HelpListsTheMtp2PeersCommands) {
  const std::string help = SimBoard::instance().command("help");
  EXPECT_THAT(help, HasSubstr("; line mtp2 e1 T S drop-next|bad-bsn|emergency|stop"));
  EXPECT_THAT(help, HasSubstr("|mtp2|terminals [ARGS]|off]"));
}

TEST_F(Board, HelpListsTheHeaderExtensionCommands) {
  const std::string help = SimBoard::instance().command("help");
  for (const char* command : {"; rtpext sessions", "; rtpext show", "; rtpext clear", "; rtpext inject SSRC A.B.C.D HEX",
                              "; rtpext refuse init|attach|detach|filter [COUNT]", "; rtpext absent on|off"})
    EXPECT_THAT(help, HasSubstr(command));
}

TEST_F(Board, HelpListsTheDspDataCommands) {
  const std::string help = SimBoard::instance().command("help");
  for (const char* command : {"; dspdata channels", "; dspdata refuse channel|add-b|remove-b [COUNT]", "; dspdata absent on|off"})
    EXPECT_THAT(help, HasSubstr(command));
}

// Malformed input must never produce a multi-line reply. An out-of-range number such as 9999999999
// is rejected like any other bad argument, and each malformed clock set gets the same usage reply.
TEST_F(Board, CommandsAnswerOneLine) {
  struct Case {
    const char* line;
    const char* reply_prefix;
  } cases[] = {
      {"", "error empty command"},
      {"   ", "error empty command"},
      {"frobnicate", "error unknown command \"frobnicate\""},
      {"clock advance", "error usage: clock advance"},
      {"clock advance 12x", "error usage: clock advance"},
      {"clock advance 9999999999", "error usage: clock advance"},
      {"watchdog", "error usage: watchdog"},
      {"watchdog absent maybe", "error usage: watchdog"},
      {"profile", "ok name=e1; e1-trunks 4; bri-lines 0; spi no"},
      {"profile e1", "error usage: profile"},
      {"help", "ok commands: help; clock; clock advance MS; clock hold on|off; clock set YYYY-MM-DDTHH:MM:SSZ; profile; watchdog journal"},
      {"clock set 2040-01-01", "error usage: clock advance"},
      {"clock set 2040-13-01T00:00:00Z", "error usage: clock advance"},
      {"clock set 1969-12-31T23:59:59Z", "error usage: clock advance"},
      {"clock set 1970-01-02T00:00:00Z", "error the clock is past 1970-01-02T00:00:00Z already"},
      {"dtmf", "error usage: dtmf"},
      {"dtmf event 1", "error usage: dtmf"},
      {"dtmf event 1 5 x", "error bad ID"},
      {"dtmf refuse nothing", "error no such request \"nothing\""},
      {"dtmf show 3", "ok ts=3 untouched"},
      {"dsp", "error usage: dsp"},
      {"dsp event x vad 1", "error bad TS"},
      {"dsp event 1 what 1", "error bad TYPE"},
      {"dsp event 1 vad 1 2 3 4", "error at most three words"},
      {"dsp event 1 bss 1.5x", "error bad SCORE"},
      {"dsp event 1 flags 0xZZ", "error bad WORD"},
      {"dsp event 1 sd 1 id=x", "error bad ID"},
      {"dsp version two", "error bad VERSION"},
      {"dsp show 3", "ok ts=3 untouched"},
      {"dtmf digit 1 E", "error bad DIGIT"},
      {"dtmf digit 1 12", "error bad DIGIT"},
      {"dtmf digit x 5", "error bad TS"},
      {"dtmf code 1 five", "error bad CODE"},
      {"dtmf code 1 5 1 2", "error usage: dtmf"},
      {"dsp vad 1 up on", "error bad DIRECTION"},
      {"dsp vad 1 rx maybe", "error bad STATE"},
      {"dsp vad 1 rx", "error usage: dsp vad"},
      {"dsp sd 1 yes", "error bad STATE"},
      {"dsp bss 1 high", "error bad SCORE"},
      {"dsp flags 1 0x1", "error usage: dsp vad"},
  };
  for (const Case& c : cases) {
    std::string reply = SimBoard::instance().command(c.line);
    EXPECT_THAT(reply, StartsWith(c.reply_prefix)) << c.line;
    EXPECT_EQ(reply.find('\n'), std::string::npos) << c.line;
  }
}

// Reads every record the board delivered on fd since the last call.
std::vector<std::vector<uint8_t>> Records(platform::DeviceIo& io, int fd) {
  std::vector<std::vector<uint8_t>> out;
  uint8_t buf[64];
  // Stops at the first read that returns 0 or less. On a non-blocking descriptor that is the
  // EAGAIN of an empty queue. Each record must fit in 64 bytes.
  for (ssize_t n; (n = io.read(fd, buf, sizeof buf)) > 0;) out.emplace_back(buf, buf + n);
  return out;
}

TEST_F(Board, ShortInjectionFormsDeliverTheGenericFormsRecord) {
  const int dtmf = io().open("/dev/dtmf", O_RDWR | O_NONBLOCK);
  const int dsp = io().open("/dev/dsp", O_RDWR | O_NONBLOCK);
  ASSERT_GE(dtmf, 0);
  ASSERT_GE(dsp, 0);
  // Channel 7's detector and VAD enabled with ids the short forms must pick up.
  uint8_t enable[12] = {};
  platform::be::put32(enable, 7);
  platform::be::put32(enable + 4, 4711);
  // By the size rule tested at the end of this file, this request carries 8 bytes: channel 7 and
  // detector id 4711. The DSP request carries 12 bytes: channel 7, id 815 and word 0x1.
  ASSERT_EQ(io().ioctl(dtmf, 0x40084203, enable), 0);
  platform::be::put32(enable + 4, 815);
  platform::be::put32(enable + 8, 0x1);
  ASSERT_EQ(io().ioctl(dsp, 0x400C6402, enable), 0);

  struct Case {
    const char* short_form;
    const char* generic_form;
    int fd;
    std::vector<uint32_t> words;  // the record, word by word
  } cases[] = {
      {"dtmf digit 7 0", "dtmf event 7 0", dtmf, {0, 7, 0, 4711}},
      {"dtmf digit 7 9", "dtmf event 7 9", dtmf, {9, 7, 0, 4711}},
      {"dtmf digit 7 *", "dtmf event 7 10", dtmf, {10, 7, 0, 4711}},
      {"dtmf digit 7 #", "dtmf event 7 11", dtmf, {11, 7, 0, 4711}},
      {"dtmf digit 7 A", "dtmf event 7 12", dtmf, {12, 7, 0, 4711}},
      {"dtmf digit 7 d", "dtmf event 7 15", dtmf, {15, 7, 0, 4711}},
      {"dtmf code 7 17", "dtmf event 7 17", dtmf, {17, 7, 0, 4711}},
      {"dtmf code 7 5376 99", "dtmf event 7 5376 99", dtmf, {5376, 7, 0, 99}},
      {"dsp vad 7 rx on", "dsp event 7 vad 1 1 -1", dsp, {7, 815, 1, 1, 1, 0xFFFFFFFF}},
      {"dsp vad 7 rx off", "dsp event 7 vad 1 0 -1", dsp, {7, 815, 1, 1, 0, 0xFFFFFFFF}},
      {"dsp vad 7 tx on", "dsp event 7 vad 2 -1 1", dsp, {7, 815, 1, 2, 0xFFFFFFFF, 1}},
      {"dsp vad 7 tx off", "dsp event 7 vad 2 -1 0", dsp, {7, 815, 1, 2, 0xFFFFFFFF, 0}},
      {"dsp sd 7 on", "dsp event 7 sd 1", dsp, {7, 0, 2, 1, 0, 0}},
      {"dsp sd 7 off", "dsp event 7 sd 0", dsp, {7, 0, 2, 0, 0, 0}},
      {"dsp bss 7 0.5", "dsp event 7 bss 0.5", dsp, {7, 0, 16, 0x3F000000, 0, 0}},
      {"dsp flags 7 0x20000000 0x60000000", "dsp event 7 flags 0x20000000 0x60000000", dsp,
       {7, 0, 512, 0x20000000, 0x60000000, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(SimBoard::instance().command(c.short_form), StartsWith("ok readers=1 id=")) << c.short_form;
    const auto short_records = Records(io(), c.fd);
    // The generic form is sent after the short one has been drained, so each list holds only the
    // records of its own command and the two can be compared directly.
    SimBoard::instance().command(c.generic_form);
    const auto generic_records = Records(io(), c.fd);
    ASSERT_EQ(short_records.size(), 1u) << c.short_form;
    EXPECT_EQ(short_records, generic_records) << c.short_form;
    std::vector<uint32_t> words;
    for (size_t at = 0; at + 4 <= short_records[0].size(); at += 4)
      words.push_back(platform::be::get32(short_records[0].data() + at));
    EXPECT_EQ(words, c.words) << c.short_form;
  }
  io().close(dtmf);
  io().close(dsp);
}

TEST_F(Board, ClockAdvanceMovesGettimeofday) {
  int64_t before = platform::clock_advance_us();
  timeval a, b;
  platform::gettimeofday(&a);
  // 3600000 ms is 3600 s, so wall time moves by at least an hour and the advance counter by
  // exactly 3.6e9 microseconds.
  EXPECT_THAT(SimBoard::instance().command("clock advance 3600000"), StartsWith("ok advanced="));
  platform::gettimeofday(&b);
  EXPECT_GE(b.tv_sec - a.tv_sec, 3600);
  EXPECT_EQ(platform::clock_advance_us() - before, int64_t(3600000) * 1000);
}

TEST(Paths, ResolvePrefixesTheRoot) {
  platform::set_root("/");
  EXPECT_EQ(platform::resolve("/var/run/server.pid"), "/var/run/server.pid");
  // Trailing slashes are trimmed from the root, and a relative path is joined to it with one
  // slash. An empty root falls back to "/".
  platform::set_root("/tmp/sandbox///");
  EXPECT_EQ(platform::root(), "/tmp/sandbox");
  EXPECT_EQ(platform::resolve("/var/run/server.pid"), "/tmp/sandbox/var/run/server.pid");
  EXPECT_EQ(platform::resolve("relative"), "/tmp/sandbox/relative");
  platform::set_root("");
  EXPECT_EQ(platform::root(), "/");
}

TEST(ByteOrder, RecordsAreBigEndianOnEveryHost) {
  uint8_t buf[16] = {};
  platform::be::put32(buf, 0x11223344);
  platform::be::put16(buf + 4, 0xA1B2);
  platform::be::put64(buf + 6, 0x0102030405060708ull);
  const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 14), std::vector<uint8_t>(expected, expected + 14));
  EXPECT_EQ(platform::be::get32(buf), 0x11223344u);
  EXPECT_EQ(platform::be::get16(buf + 4), 0xA1B2u);
  EXPECT_EQ(platform::be::get64(buf + 6), 0x0102030405060708ull);
  platform::be::put32(buf, 0xFFFFFFFE);
  // get32s reads the same bytes as signed, so 0xFFFFFFFE becomes -2.
  EXPECT_EQ(platform::be::get32s(buf), -2);
}

TEST(IoctlNumbers, SizeComesFromBits28To16) {
  // Size is bits 16 to 28 of the number. 0xC0445200 gives 0x44, which is 68. In 0x2000520A the
  // only bit set in that range's neighbourhood is bit 29, which lies outside it, so the size is 0.
  EXPECT_EQ(platform::ioctl_size(0xC0445200), 68u);  // 68-byte record
  EXPECT_EQ(platform::ioctl_size(0x80084D02), 8u);
  EXPECT_EQ(platform::ioctl_size(0x2000520A), 0u);
}

}  // namespace sim_board_test
