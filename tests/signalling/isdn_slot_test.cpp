// ISDN slots against the simulated MCC controller and DSP data device,
// driven one loop pass at a time: what each create allocates, the frame
// channel under the data link (readiness, a full queue, read errors, trace
// lines), and the B channels of a QSIG link.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics/trace_ctl.h"
#include "core/loop/multiplexer.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/lines/line_frames.h"
#include "platform/sim/lines/mcc.h"
#include "platform/sim/media/dsp_data.h"
#include "platform/sim/media/resource_channels.h"
#include "platform/sim/system/hal.h"
#include "signalling/isdn/ats_qsig_slot.h"
#include "signalling/isdn/isdn_factory.h"
#include "signalling/isdn/isdn_slot.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"
#include "tests/protocol/ctrl/ctrl_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using platform::sim::DspDataModel;
using platform::sim::HalModel;
using platform::sim::MccModel;
using platform::sim::SimBoard;

namespace isdn_slot_test {

std::string board(const std::string& line) { return SimBoard::instance().command(line); }

Packet Frame(std::vector<uint8_t> bytes) {
  Packet p;
  p.reserve_head(0);
  p.put(bytes.data(), bytes.size());
  return p;
}

LGCP::CreateParams Isdn(LGCP::IsdnType::Value type, bool network, int trunk = 4) {
  LGCP::CreateParams params;
  LGCP::IsdnParams& p = params.get_isdn();
  p.get_type() = type;
  p.get_trunk() = trunk;
  p.get_log() = 0;
  if (network)
    p.get_side().get_network();
  else
    p.get_side().get_user();
  return params;
}

LGCP::CreateParams Ats() {
  LGCP::CreateParams params;
  params.get_ats_qsig().get_side().get_network();
  params.get_ats_qsig().get_log() = 0;
  return params;
}

class IsdnSlotBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    mcc = SimBoard::instance().model_as<MccModel>("mcc");
    dsp_data = SimBoard::instance().model_as<DspDataModel>("dspdata");
    ASSERT_NE(mcc, nullptr);
    ASSERT_NE(dsp_data, nullptr);
    keep_alive.Watch();
    keep_alive.MakeReadable();
    mcc->lines().reset();
  }
  void TearDown() override { traces.isdn = false; }
  void Pump(int passes = 3) {
    for (int i = 0; i < passes; ++i) multiplexer.pass();
  }
  // The factory's slot for the parameters, owned by the test.
  std::unique_ptr<Slot> Make(const LGCP::CreateParams& params) {
    return std::unique_ptr<Slot>(IsdnFactory::instance()->NewSlot(params));
  }
  std::string errors() const { return err_.text(); }
  std::string debug() const { return clog_.text(); }

  test::Sandbox sandbox_;
  HeldClock held;
  TestPipe keep_alive{"keep-alive"};
  StreamCapture clog_{std::clog};
  StreamCapture err_{std::cerr};
  MccModel* mcc = nullptr;
  DspDataModel* dsp_data = nullptr;
};

TEST_F(IsdnSlotBoard, EachCreateAllocatesItsChannelAndBuildsItsLink) {
  EXPECT_EQ(board("mcc pool 1 4"), "ok");
  struct Case {
    LGCP::IsdnType::Value type;
    bool network;
    int kind;
    ISDN::Side::type side;
  } cases[] = {{LGCP::IsdnType::pri, false, 0, ISDN::Side::user},
               {LGCP::IsdnType::pri, true, 0, ISDN::Side::network},
               {LGCP::IsdnType::bri, false, 1, ISDN::Side::user}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto slot = Make(Isdn(c.type, c.network));
    ASSERT_NE(slot, nullptr) << errors();
    auto& isdn = dynamic_cast<IsdnSlot&>(*slot);
    const MccModel::Channel* ch = mcc->channel(isdn.channel());
    ASSERT_NE(ch, nullptr);
    EXPECT_THAT(ch->words, ElementsAre(c.kind, 512, 0, 1, 1));
    EXPECT_EQ(isdn.IGetTransmitChannel(), isdn.channel());
    EXPECT_EQ(isdn.IGetReceiveChannel(), isdn.channel());
    EXPECT_EQ(isdn.link().side(), c.side);
    EXPECT_STREQ(isdn.GetName(), "MCC");
    EXPECT_EQ(isdn.link().state(), ISDN::LAPDState::tei_assigned) << "nothing happens before activation";
    const int channel = isdn.channel();
    IsdnFactory::instance()->Remove(slot.get());
    slot.reset();
    EXPECT_EQ(mcc->channel(channel), nullptr) << "the channel goes with the slot";
  }
  EXPECT_EQ(board("mcc pool 1 0"), "ok");
  // The e1 board's profile has no basic-rate D-channel left now.
  EXPECT_EQ(Make(Isdn(LGCP::IsdnType::bri, false)), nullptr);
  EXPECT_THAT(errors(), HasSubstr("mcc/isdn: MCC_ALLOCATE fail: No space left on device"));
  EXPECT_TRUE(SimBoard::instance().open_files(*mcc).empty());

  auto ats = Make(Ats());
  ASSERT_NE(ats, nullptr);
  auto& qsig = dynamic_cast<AtsQsigSlot&>(*ats);
  ASSERT_EQ(dsp_data->links().size(), 1u);
  EXPECT_EQ(qsig.channel(), dsp_data->links()[0]->d.tdm);
  EXPECT_EQ(qsig.link().side(), ISDN::Side::network);
  EXPECT_STREQ(qsig.GetName(), "ATS-QSIG");
  // Prepared for destruction, it closes the device at once.
  EXPECT_TRUE(qsig.IBeforeDestroy());
  EXPECT_FALSE(qsig.is_open());
  EXPECT_TRUE(dsp_data->links().empty());
  IsdnFactory::instance()->Remove(ats.get());
}

TEST_F(IsdnSlotBoard, FrameChannelUnderTheLink) {
  auto slot = Make(Isdn(LGCP::IsdnType::pri, false));
  ASSERT_NE(slot, nullptr);
  auto& isdn = dynamic_cast<IsdnSlot&>(*slot);
  const std::string ch = std::to_string(isdn.channel());
  EXPECT_FALSE(isdn.is_ready());
  Pump();
  ASSERT_TRUE(isdn.is_ready()) << "ready on the first output readiness";

  // A full queue toward the switch: the write answers EAGAIN, the channel is
  // not ready until the queue drains.
  traces.isdn = true;
  EXPECT_EQ(board("mcc hold " + ch + " on"), "ok queued=0");
  Packet empty;
  EXPECT_TRUE(isdn.hdlc_transmit(empty)) << "an empty frame is taken unwritten";
  size_t taken = 0;
  for (int i = 0; i < 40; ++i) {
    Packet f = Frame({0x00, 0x01, uint8_t(i)});
    if (!isdn.hdlc_transmit(f)) break;
    ++taken;
  }
  EXPECT_EQ(taken, MccModel::kQueueFrames);
  EXPECT_FALSE(isdn.is_ready());
  EXPECT_THAT(debug(), HasSubstr("isdn-slot[" + ch + "]: : tx 00 01 00"));
  EXPECT_EQ(board("mcc hold " + ch + " off"), "ok queued=0");
  Pump();
  EXPECT_TRUE(isdn.is_ready());

  // A failed read is ignored: the channel stays open and the next frame
  // reaches the link (a UA nobody asked for is only traced).
  EXPECT_EQ(board("mcc read-error " + ch), "ok");
  Pump();
  EXPECT_TRUE(isdn.is_open());
  EXPECT_EQ(board("mcc inject " + ch + " 020173"), "ok received=1");
  Pump();
  EXPECT_THAT(debug(), HasSubstr("isdn-slot[" + ch + "]: : rx 02 01 73"));
  EXPECT_TRUE(isdn.is_open());
  IsdnFactory::instance()->Remove(slot.get());

  // The same on the DSP data device's D-channel, which the switch treats as
  // an MCC channel.
  auto ats = Make(Ats());
  ASSERT_NE(ats, nullptr);
  auto& qsig = dynamic_cast<AtsQsigSlot&>(*ats);
  const std::string d = std::to_string(qsig.channel());
  EXPECT_THAT(board("mcc channels"), HasSubstr(" " + d + ":kind=-1,"));
  EXPECT_EQ(board("mcc read-error " + d), "ok");
  EXPECT_EQ(board("mcc inject " + d + " 000173"), "ok received=1");
  Pump();
  EXPECT_TRUE(qsig.is_open());
  EXPECT_THAT(debug(), HasSubstr("isdn-slot[" + d + "]: : rx 00 01 73"));
  EXPECT_THAT(debug(), Not(HasSubstr("isdn-slot[" + d + "]: : rx 00\n"))) << "the failed read is no frame";
  IsdnFactory::instance()->Remove(ats.get());
}

TEST_F(IsdnSlotBoard, BChannelsOfAQsigLink) {
  auto ats = Make(Ats());
  ASSERT_NE(ats, nullptr);
  auto& qsig = dynamic_cast<AtsQsigSlot&>(*ats);
  std::unique_ptr<Slot> b0(qsig.NewBChannel(0)), b2(qsig.NewBChannel(2));
  ASSERT_NE(b0, nullptr);
  ASSERT_NE(b2, nullptr);
  const DspDataModel::Link& link = *dsp_data->links()[0];
  EXPECT_EQ(b0->IGetTransmitChannel(), link.b[0]);
  EXPECT_EQ(b2->IGetReceiveChannel(), link.b[2]);
  EXPECT_EQ(link.b[1], -1);
  EXPECT_TRUE(platform::sim::ResourceChannels::board().carrier(link.b[0]));
  EXPECT_EQ(qsig.NewBChannel(0), nullptr) << "index 0 is taken";
  EXPECT_EQ(qsig.NewBChannel(3), nullptr) << "three B channels at most";
  EXPECT_THAT(errors(), HasSubstr("ats-qsig: add B channel fail !!!"));

  // Destroyed, a B slot gives its channel back through its signalling slot,
  // found by number (neither is numbered here: both are -1).
  const int b0_channel = link.b[0];
  EXPECT_TRUE(b0->IBeforeDestroy());
  EXPECT_EQ(link.b[0], -1);
  EXPECT_FALSE(platform::sim::ResourceChannels::board().held(b0_channel));

  // Closing the device lets every B channel go.
  const int b2_channel = link.b[2];
  EXPECT_TRUE(qsig.IBeforeDestroy());
  EXPECT_TRUE(dsp_data->links().empty());
  EXPECT_FALSE(platform::sim::ResourceChannels::board().held(b2_channel));
  EXPECT_FALSE(platform::sim::ResourceChannels::board().carrier(b2_channel));
  IsdnFactory::instance()->Remove(ats.get());
}

}  // namespace isdn_slot_test
