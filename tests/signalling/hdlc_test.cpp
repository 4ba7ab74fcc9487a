// HDLC channels and HDLC slots against the simulated MCC controller and
// switch, driven one loop pass at a time: allocation words and switch
// connections per mode, readiness, a full transmit queue and its recovery,
// read errors, the slot's frame format, sequence bytes, flush and queue.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/loop/multiplexer.h"
#include "core/diagnostics/trace_ctl.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/lines/line_frames.h"
#include "platform/sim/lines/mcc.h"
#include "signalling/hdlc/hdlc.h"
#include "signalling/hdlc/hdlc_slot.h"
#include "slots/slots.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"
#include "tests/protocol/ctrl/ctrl_fixture.h"
#include "platform/byte_order.h"
#include "slots/hw_mux.h"
#include <fcntl.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::sim::HalModel;
using platform::sim::MccModel;
using platform::sim::SimBoard;

namespace hdlc_test {

// Sends a text command to the simulated board and returns its reply, such as "ok" or "ok
// received=1".
std::string board(const std::string& line) { return SimBoard::instance().command(line); }

// Records each notification from the channel. Received frames are kept in their hex text form,
// e.g. "01 02 A0". on_ready, when set, runs after each readiness is counted.
struct Listener : HDLC::Notify {
  std::vector<std::string> frames;
  int errors = 0, ready = 0;
  std::function<void()> on_ready;
  void on_hdlc_receive(Packet& frame) override { frames.push_back(frame.text()); }
  void on_hdlc_error(Cause::Type) override { ++errors; }
  void on_hdlc_ready() override {
    ++ready;
    if (on_ready) on_ready();
  }
};

// Builds a packet holding exactly the given octets; reserve_head(0) leaves no room ahead of them.
Packet Frame(std::vector<uint8_t> bytes) {
  Packet p;
  p.reserve_head(0);
  p.put(bytes.data(), bytes.size());
  return p;
}

class BoardTest : public ::testing::Test {
 protected:
  // Switches to the simulated board before looking up the mcc and hal models, which both must
  // exist. The line state is reset so the per-line frame counts read later start from this test.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    mcc = SimBoard::instance().model_as<MccModel>("mcc");
    hal = SimBoard::instance().model_as<HalModel>("hal");
    ASSERT_NE(mcc, nullptr);
    ASSERT_NE(hal, nullptr);
    keep_alive.Watch();
    keep_alive.MakeReadable();
    mcc->lines().reset();
  }
  // Each pass is one turn of the loop. Three passes let a write, its readiness and its delivery
  // settle.
  void Pump(int passes = 3) {
    for (int i = 0; i < passes; ++i) multiplexer.pass();
  }
  // Text the code under test wrote to std::cerr and std::clog since the fixture began.
  std::string errors() const { return err_.text(); }
  std::string debug() const { return clog_.text(); }

  test::Sandbox sandbox_;
  // The clock stands still except where a test advances it, so the flush and statistics times are
  // exact.
  HeldClock held;
  TestPipe keep_alive{"keep-alive"};
  StreamCapture clog_{std::clog};
  StreamCapture err_{std::cerr};
  MccModel* mcc = nullptr;
  HalModel* hal = nullptr;
};

// With id 2 and timeslot 16, every log line from this channel begins "hdlc [2/16]".
class Channel : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    hdlc.bind(&listener);
    hdlc.id = 2;
    hdlc.timeslot = 16;
  }
  HDLC hdlc;
  Listener listener;
};

// The mode decides the allocation kind and what the MCC channel's frames are switched to. Basic
// rate sends to the second channel (10); the other modes send to the tdm channel itself. In every
// mode the tdm channel is switched onto the MCC channel.
TEST_F(Channel, AllocatesByModeAndConnectsTheSwitch) {
  struct Case {
    int mode, tdm, second, kind;
    int sends_to;  // where the MCC channel's frames go
  } cases[] = {
      {HDLC::ss7, 40, -1, 3, 40},
      {HDLC::primary_rate, 48, -1, 0, 48},
      {HDLC::basic_rate, 6, 10, 1, 10},
  };
  // Pool 1 gets eight channels for the basic-rate case, and is emptied again at the end so later
  // tests see the board's own pools.
  EXPECT_EQ(board("mcc pool 1 8"), "ok");
  for (const Case& c : cases) {
    hdlc.mode = c.mode;
    hdlc.tdm = c.tdm;
    hdlc.second = c.second;
    ASSERT_TRUE(hdlc.activate()) << errors() << debug();
    const int m = hdlc.mcc_channel();
    ASSERT_GE(m, HalModel::kResourceFirst);
    const MccModel::Channel* ch = mcc->channel(m);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->kind, c.kind) << c.mode;
    // These are the allocation words as the board received them: the kind, then 512, which is the
    // largest frame the channel takes (513 octets is a write error further down).
    EXPECT_THAT(ch->words, ElementsAre(c.kind, 512, 0, 1, 4));
    EXPECT_EQ(hal->route(c.sends_to), (HalModel::Route{HalModel::Route::What::source, m})) << c.mode;
    EXPECT_EQ(hal->route(m), (HalModel::Route{HalModel::Route::What::source, c.tdm})) << c.mode;
    const uint64_t writes = hal->count(HalModel::Kind::write);
    hdlc.deactivate();
    EXPECT_FALSE(hdlc.is_open());
    EXPECT_EQ(mcc->channel(m), nullptr) << "the channel goes with its descriptor";
    // Its routes go too, and nothing is written in their place.
    for (int channel : {c.sends_to, m, c.tdm}) EXPECT_EQ(hal->route(channel), HalModel::Route{}) << c.mode << " " << channel;
    // Clearing the routes on deactivate adds no switch writes.
    EXPECT_EQ(hal->count(HalModel::Kind::write), writes) << c.mode;
  }
  // Every pool is back to none in use, 0 of 32 and 0 of 8, after the three activations and
  // deactivations.
  EXPECT_THAT(board("mcc pools"), HasSubstr("0=0/32 1=0/8"));
  EXPECT_EQ(board("mcc pool 1 0"), "ok");
}

// A line channel that another slot's audio has been switched onto while
// the channel was up keeps that audio when the channel goes.
TEST_F(Channel, GoingDownSparesARouteThatCameSince) {
  // Once the channel is up, another source is connected onto its tdm channel 48. Deactivation then
  // clears only the route that still points at the MCC channel and leaves 48 on the newer source.
  hdlc.mode = HDLC::primary_rate;
  hdlc.tdm = 48;
  ASSERT_TRUE(hdlc.activate()) << errors();
  const int m = hdlc.mcc_channel();
  constexpr int kOther = HalModel::kResourceFirst + 500;
  ASSERT_TRUE(HwMux::instance()->Connect(kOther, 48));
  hdlc.deactivate();
  EXPECT_EQ(hal->route(48), (HalModel::Route{HalModel::Route::What::source, kOther}));
  EXPECT_EQ(hal->route(m), HalModel::Route{});
  // Removes the extra route so it cannot reach later tests.
  HwMux::instance()->Disable(48);
}

// Basic rate fails with ENOSPC and the error is logged. Primary rate succeeds with pool 0 cut to
// one channel, a second channel on tdm 49 is refused while that channel is taken, and restoring 32
// lets it through.
TEST_F(Channel, AnEmptyPoolRefusesTheAllocation) {
  // The e1 board has no basic-rate D-channels.
  hdlc.mode = HDLC::basic_rate;
  hdlc.tdm = 6;
  hdlc.second = 10;
  EXPECT_FALSE(hdlc.activate());
  EXPECT_THAT(debug(), HasSubstr("hdlc [2/16]: MCC_ALLOCATE fail: No space left on device"));
  hdlc.mode = HDLC::primary_rate;
  EXPECT_EQ(board("mcc pool 0 1"), "ok");
  ASSERT_TRUE(hdlc.activate());
  HDLC other;
  other.tdm = 49;
  EXPECT_FALSE(other.activate());
  EXPECT_EQ(board("mcc pool 0 32"), "ok");
  EXPECT_TRUE(other.activate());
}

// Each refused ioctl is logged by name and leaves no descriptor open on the MCC device.
TEST_F(Channel, FailuresAreLoggedAndLeaveNothingOpen) {
  hdlc.tdm = 48;
  EXPECT_EQ(board("mcc refuse allocate"), "ok");
  EXPECT_FALSE(hdlc.activate());
  EXPECT_THAT(debug(), HasSubstr("hdlc [2/16]: MCC_ALLOCATE fail: Input/output error"));
  EXPECT_EQ(board("mcc refuse timeslot"), "ok");
  EXPECT_FALSE(hdlc.activate());
  EXPECT_THAT(debug(), HasSubstr("hdlc [2/16]: MCC_TIMESLOT fail: Input/output error"));
  EXPECT_FALSE(hdlc.is_open());
  EXPECT_TRUE(SimBoard::instance().open_files(*mcc).empty());
  // Not open: frames are counted as discarded; an empty one is taken unwritten.
  Packet frame = Frame({1, 2, 3});
  // Frames sent to a closed channel are refused and counted as discarded. The empty packet is
  // accepted without being written and without being counted, so discarded stays at 1.
  EXPECT_FALSE(hdlc.hdlc_transmit(frame));
  Packet empty;
  EXPECT_TRUE(hdlc.hdlc_transmit(empty));
  EXPECT_EQ(hdlc.counters().discarded, 1);
}

// The channel is not ready at activation; it becomes ready, and notifies once, on the first output
// readiness seen by a loop pass.
TEST_F(Channel, ReadyOnFirstOutputReadinessThenFramesBothWays) {
  hdlc.tdm = 48;
  ASSERT_TRUE(hdlc.activate());
  EXPECT_FALSE(hdlc.is_ready());
  Pump();
  EXPECT_TRUE(hdlc.is_ready());
  EXPECT_EQ(listener.ready, 1);
  const int m = hdlc.mcc_channel();
  // Injected frames are hex strings, and the reply counts the frames the channel has received so
  // far.
  EXPECT_EQ(board("mcc inject " + std::to_string(m) + " 0102A0"), "ok received=1");
  EXPECT_EQ(board("mcc inject " + std::to_string(m) + " 7F"), "ok received=2");
  Pump();
  EXPECT_THAT(listener.frames, ElementsAre("01 02 A0", "7F"));
  Packet out = Frame({9, 8, 7});
  EXPECT_TRUE(hdlc.hdlc_transmit(out));
  // Nothing is connected on line e1 1 timeslot 16, so the sent frame is counted there as having no
  // far end.
  EXPECT_THAT(board("line frames e1 1 16"), HasSubstr("no-far-end=1"));
  EXPECT_EQ(hdlc.counters().sent, 1);
  EXPECT_EQ(hdlc.counters().received, 2);
  // A frame longer than the channel was allocated for is a write error.
  Packet big = Frame(std::vector<uint8_t>(513, 0));
  EXPECT_FALSE(hdlc.hdlc_transmit(big));
  EXPECT_EQ(hdlc.counters().write_errors, 1);
  EXPECT_TRUE(hdlc.is_ready());
  // Counters start again with every activation.
  ASSERT_TRUE(hdlc.activate());
  EXPECT_EQ(hdlc.counters().sent, 0);
  EXPECT_EQ(hdlc.counters().received, 0);
}

TEST_F(Channel, AFullQueueAnswersEagainUntilItDrains) {
  hdlc.tdm = 48;
  ASSERT_TRUE(hdlc.activate());
  Pump();
  ASSERT_TRUE(hdlc.is_ready());
  const std::string m = std::to_string(hdlc.mcc_channel());
  // While held, the MCC queue keeps every frame it accepts. The loop below counts how many frames
  // it takes before refusing one.
  EXPECT_EQ(board("mcc hold " + m + " on"), "ok queued=0");
  size_t taken = 0;
  for (;; ++taken) {
    Packet frame = Frame({1, uint8_t(taken)});
    if (!hdlc.hdlc_transmit(frame)) break;
  }
  EXPECT_EQ(taken, MccModel::kQueueFrames);
  EXPECT_FALSE(hdlc.is_ready());
  Pump();
  // Readiness is not reported while the queue is full; it comes again, as a second notification,
  // only after the queue drains.
  EXPECT_EQ(listener.ready, 1) << "no output readiness while the queue is full";
  EXPECT_EQ(board("mcc hold " + m + " off"), "ok queued=0");
  Pump();
  EXPECT_TRUE(hdlc.is_ready());
  EXPECT_EQ(listener.ready, 2);
  EXPECT_THAT(board("line frames e1 1 16"), HasSubstr("no-far-end=32"));
}

TEST_F(Channel, AReadErrorDeactivatesAndTellsTheListener) {
  hdlc.tdm = 48;
  ASSERT_TRUE(hdlc.activate());
  Pump();
  const std::string m = std::to_string(hdlc.mcc_channel());
  // A read error closes the channel, notifies the listener once, logs to std::cerr and frees the
  // board channel.
  EXPECT_EQ(board("mcc read-error " + m), "ok");
  Pump();
  EXPECT_EQ(listener.errors, 1);
  EXPECT_FALSE(hdlc.is_open());
  EXPECT_FALSE(hdlc.is_ready());
  EXPECT_THAT(errors(), HasSubstr("hdlc [2/16]: read error: Input/output error"));
  EXPECT_THAT(board("mcc channels"), HasSubstr("count=0"));
}

TEST_F(Channel, TracesWhenHdlcTracingIsOn) {
  // traces is shared state, so it is switched off again before the checks to keep other tests
  // untraced.
  traces.hdlc = true;
  hdlc.tdm = 48;
  ASSERT_TRUE(hdlc.activate());
  Pump();
  board("mcc inject " + std::to_string(hdlc.mcc_channel()) + " 0A0B");
  Pump();
  Packet out = Frame({0xC0});
  hdlc.hdlc_transmit(out);
  hdlc.deactivate();
  traces.hdlc = false;
  for (const char* line : {"hdlc [2/16]: activated", "hdlc [2/16]: do_read", "HDLC[2]: rx 0A 0B", "HDLC[2]: tx C0",
                           "hdlc [2/16]: deactivated"})
    EXPECT_THAT(debug(), HasSubstr(line));
}

// ---- the slot ----

// The test's own MCC channel, the far end of the slot's through the switch.
class Probe {
 public:
  // Allocates the test's own MCC channel directly on the control device. The second word,
  // big-endian at offset 4, is 512 as in the channel's own allocation. kTimeslot with 0 returns
  // the channel number, which SetUp requires to be non-negative.
  Probe() {
    fd_ = platform::devices().open("/dev/mcc/ctl", O_RDWR | O_NONBLOCK);
    uint8_t words[20] = {};
    platform::be::put32(words + 4, 512);
    platform::devices().ioctl(fd_, MccModel::kAllocate, words);
    channel_ = platform::devices().ioctl(fd_, MccModel::kTimeslot, uintptr_t(0));
  }
  ~Probe() { platform::devices().close(fd_); }
  int channel() const { return channel_; }
  void send(std::vector<uint8_t> frame) { platform::devices().write(fd_, frame.data(), frame.size()); }
  std::vector<std::string> frames() {
    std::vector<std::string> out;
    uint8_t buf[1024];
    // The descriptor is non-blocking, so reading stops once the queued frames are used up.
    for (ssize_t n; (n = platform::devices().read(fd_, buf, sizeof buf)) > 0;) {
      Packet p = Frame(std::vector<uint8_t>(buf, buf + n));
      out.push_back(p.text());
    }
    return out;
  }

 private:
  int fd_ = -1;
  int channel_ = -1;
};

// A peer slot on a fixed switch channel.
class Fixed : public ::Slot {
 public:
  explicit Fixed(int channel) : channel_(channel) {}
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "fixed"; }

 private:
  int channel_;
};

class SlotTest : public ctrl_test::CtrlServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    server.Bind(Slots::instance());
    CtrlServerTest::SetUp();
    LGCP::HdlcParams params;
    params.get_trunk() = 2;
    params.get_log() = 0;
    params.get_address() = 0x0102;
    slot.reset(HdlcSlot::Create(params));
    ASSERT_NE(slot, nullptr);
    ASSERT_GE(probe.channel(), 0);
    keep_alive.Watch();
    keep_alive.MakeReadable();
  }
  // The slot is destroyed before the control fixture shuts down.
  void TearDown() override {
    slot.reset();
    CtrlServerTest::TearDown();
  }
  void Pump(int passes = 3) {
    for (int i = 0; i < passes; ++i) multiplexer.pass();
  }
  // Connects the slot to the probe's channel (the probe transmitting) and lets it get ready.
  void Connect() {
    Fixed peer(probe.channel());
    EXPECT_TRUE(slot->IHwConnectReceiver(peer));
    Pump();
    EXPECT_TRUE(slot->channel().is_ready());
  }
  // Lets the loop run, then takes and clears the signals the controller client has received.
  std::vector<std::string> Signals() {
    Pump();
    return std::exchange(first.signals_seen, {});
  }
  // Wraps each body as one HDLC package of a single ioctl to the slot.
  bool Ioctl(const std::vector<std::vector<uint8_t>>& bodies) {
    LGCP::IoctlParams params;
    auto& list = params.get_hdlcPackages();
    for (auto& b : bodies) {
      LGCP::HdlcPackage p;
      p.get_body() = b;
      list.push_back(p);
    }
    return slot->Ioctl(params);
  }

  test::Sandbox sandbox_;
  HeldClock held;
  TestPipe keep_alive{"keep-alive"};
  Probe probe;
  std::unique_ptr<HdlcSlot> slot;
};

// The third octet carries the send sequence in its top three bits and the receive sequence 2 in
// its low bits. Sends 6, 7 and 8 appear as C2, E2 and 02, since 8 mod 8 is 0, while the slot's own
// count goes on to 9.
TEST_F(SlotTest, FramesCarryTheAddressAndBothSequences) {
  Connect();
  slot->set_sequences(6, 2);
  EXPECT_TRUE(Ioctl({{0xAA}, {0xBB, 0x01}, {0xCC}}));
  EXPECT_THAT(probe.frames(), ElementsAre("01 02 C2 AA", "01 02 E2 BB 01", "01 02 02 CC"));
  EXPECT_EQ(slot->send_sequence(), 9) << "eight bits, of which the frames carry three";
}

TEST_F(SlotTest, FramesForTheSlotReachTheControllerAtOnceOrWithinTheFlushTime) {
  Connect();
  // The 0x80 in octet 4 announces more frames, so the body "10 80 33" (all octets after the
  // three-octet header) is held. A0 sets the receive sequence to 5, its top three bits.
  probe.send({0x01, 0x02, 0xA0, 0x10, 0x80, 0x33});
  EXPECT_THAT(Signals(), ElementsAre());
  EXPECT_EQ(slot->receive_sequence(), 5);
  EXPECT_TRUE(slot->flush_pending());
  // A second frame while more are announced joins the same response.
  probe.send({0x01, 0x02, 0x20, 0x44});
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcPackages : { { body '10 80 33'H }, { body '44'H } }"));
  EXPECT_FALSE(slot->flush_pending());
  EXPECT_EQ(slot->receive_sequence(), 1);

  // With more announced and no further frame, the held body goes out once 100 ms of clock have
  // passed, not at 99.
  probe.send({0x01, 0x02, 0x00, 0x55, 0x80});
  EXPECT_THAT(Signals(), ElementsAre());
  platform::advance_clock(99);
  EXPECT_THAT(Signals(), ElementsAre());
  platform::advance_clock(1);
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcPackages : { { body '55 80'H } }"));
}

TEST_F(SlotTest, OtherAddressesAndShortFramesAreNotPassedOn) {
  Connect();
  // A frame for address 01 03 is ignored and leaves the receive sequence at 0. Frames shorter than
  // the three-octet header are dropped and logged in hex.
  probe.send({0x01, 0x03, 0xE0, 0x01});
  probe.send({0x01, 0x02});
  probe.send({0x01});
  EXPECT_THAT(Signals(), ElementsAre());
  EXPECT_EQ(slot->receive_sequence(), 0);
  EXPECT_THAT(err.text(), HasSubstr("HdlcSlot[1/*]: short frame dropped: 01 02\n"));
  EXPECT_THAT(err.text(), HasSubstr("HdlcSlot[1/*]: short frame dropped: 01\n"));
  // Another address with more announced still holds back what is pending.
  probe.send({0x01, 0x02, 0x00, 0x66});
  probe.send({0x09, 0x09, 0x00, 0x00, 0x80});
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcPackages : { { body '66'H } }"));
}

TEST_F(SlotTest, PackagesWaitForTheChannelAndTheQueueHoldsAHundredAndTwenty) {
  std::vector<std::vector<uint8_t>> bodies;
  // The slot queue holds 120 packages while no channel is connected, so the 121st is dropped. A
  // 600-octet body is refused as too long and logged, without taking a place in the queue.
  for (int i = 0; i < 121; ++i) bodies.push_back({uint8_t(i)});
  EXPECT_TRUE(Ioctl(bodies));
  EXPECT_EQ(slot->queued(), 120u) << "the 121st is dropped";
  EXPECT_TRUE(Ioctl({std::vector<uint8_t>(600, 0)}));
  EXPECT_THAT(err.text(), HasSubstr("HdlcSlot[1/*]: package too long, dropped: 600 octets"));
  EXPECT_EQ(slot->queued(), 120u);
  Connect();
  const auto frames = probe.frames();
  ASSERT_EQ(frames.size(), 120u);
  EXPECT_EQ(frames.front(), "01 02 00 00");
  EXPECT_EQ(frames[1], "01 02 20 01");
  // The queue drains in order once connected. Package 119 carries body 0x77 and send sequence 119
  // mod 8 = 7, hence E0; the second carries 1, hence 20.
  EXPECT_EQ(frames.back(), "01 02 E0 77");
  EXPECT_EQ(slot->queued(), 0u);
}

TEST_F(SlotTest, StatisticsEveryThreeSecondsAndOnDeactivate) {
  // Statistics go out every 3000 ms even before anything is connected, with all counts zero.
  platform::advance_clock(3000);
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcLinkInfo : { txSU 0, txDiscard 0, txError 0, txOverflow 0, rxSU 0 }"));
  Connect();
  EXPECT_TRUE(Ioctl({{1}, {2}}));
  // A frame of only the header is accepted with an empty body. Deactivation flushes it as a
  // package before sending the statistics, with two packages sent and one frame received.
  probe.send({0x01, 0x02, 0x00});
  Pump();
  EXPECT_TRUE(slot->IDeactivate());
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcPackages : { { body ''H } }",
                                     "ioctl : hdlcLinkInfo : { txSU 2, txDiscard 0, txError 0, txOverflow 0, rxSU 1 }"));
  EXPECT_TRUE(slot->channel().is_open()) << "deactivate leaves the channel up";
  // Deactivation restarts the statistics period: nothing at 2999 ms, a report at 3000.
  platform::advance_clock(2999);
  EXPECT_THAT(Signals(), ElementsAre());
  platform::advance_clock(1);
  EXPECT_THAT(Signals(), ElementsAre("ioctl : hdlcLinkInfo : { txSU 2, txDiscard 0, txError 0, txOverflow 0, rxSU 1 }"));
}

TEST_F(SlotTest, FramesTheChannelCannotTakeWaitForItsNextReadiness) {
  Connect();
  const std::string m = std::to_string(slot->channel().mcc_channel());
  // With the MCC queue held, the channel takes its queue's worth of packages and the slot keeps
  // the rest in order. Releasing the hold brings readiness, which sends what waited.
  EXPECT_EQ(board("mcc hold " + m + " on"), "ok queued=0");
  std::vector<std::vector<uint8_t>> bodies;
  for (int i = 0; i < 40; ++i) bodies.push_back({uint8_t(i)});
  EXPECT_TRUE(Ioctl(bodies));
  EXPECT_EQ(slot->queued(), 40u - MccModel::kQueueFrames) << "the rest wait in the slot, in order";
  EXPECT_FALSE(slot->channel().is_ready());
  EXPECT_EQ(board("mcc hold " + m + " off"), "ok queued=0");
  Pump();
  EXPECT_EQ(slot->queued(), 0u);
  const auto frames = probe.frames();
  ASSERT_EQ(frames.size(), 40u);
  // The first nine characters, "01 02 " plus the sequence octet and its space, are skipped because
  // the sequence changes from frame to frame; only the body is compared.
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].substr(9), Frame({uint8_t(i)}).text()) << i;
}

TEST_F(SlotTest, TracesWhenHdlcTracingIsOn) {
  StreamCapture clog{std::clog};
  traces.hdlc = true;
  LGCP::HdlcParams params;
  params.get_trunk() = 3;
  params.get_log() = 0;
  params.get_address() = 7;
  std::unique_ptr<HdlcSlot> traced(HdlcSlot::Create(params));
  slot.swap(traced);
  traced.reset();
  Connect();
  EXPECT_TRUE(Ioctl({{0xAB}}));
  probe.send({0x00, 0x07, 0x00, 0xCD});
  Pump();
  traces.hdlc = false;
  for (const char* line : {"HdlcSlot[2/*]: trunk=2, address=7", "HdlcSlot[2/*]: enqueue package: 00 07 00 AB",
                           "HdlcSlot[2/*]: on_hdlc_ready 00 07 00 AB", "HdlcSlot[2/*]: on_hdlc_receive 00 07 00 CD",
                           "HdlcSlot[2/*]: flushResponce: 1"})
    EXPECT_THAT(clog.text(), HasSubstr(line));
}

TEST_F(SlotTest, AReadErrorLeavesTheSlotInPlace) {
  // A read error closes the slot's channel without ending the program. Connecting again reopens
  // it, and disconnecting the receiver closes it.
  Connect();
  const int m = slot->channel().mcc_channel();
  EXPECT_EQ(board("mcc read-error " + std::to_string(m)), "ok");
  Pump();
  EXPECT_FALSE(slot->channel().is_open());
  EXPECT_THAT(out.text() + err.text(), ::testing::Not(HasSubstr("terminate")));
  // Disconnecting takes the channel down too.
  Connect();
  Fixed peer(probe.channel());
  EXPECT_TRUE(slot->IHwDisconnectReceiver(peer));
  EXPECT_FALSE(slot->channel().is_open());
}

}  // namespace hdlc_test
