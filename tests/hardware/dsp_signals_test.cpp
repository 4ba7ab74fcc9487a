// The detector and processing events as the controller is told them, and
// the driver records byte by byte as the big-endian board lays them out.

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "hardware/dsp/dsp_events.h"
#include "hardware/dsp/dsp_records.h"

namespace dsp_signals_test {

// The record is copied into a vector so a mismatch prints byte by byte.
template <size_t N>
std::vector<uint8_t> Bytes(const Driver::Record<N>& r) {
  return {r.begin(), r.end()};
}

// Value notation on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

template <class T>
std::string Text(const T& value) {
  return OneLine(value.asValueNotation());
}

// An absent signal prints as "none", so tables can list missing signals as text.
std::string Text(const std::optional<LGCP::Signal>& signal) { return signal ? Text(*signal) : std::string("none"); }

TEST(DspRecords, RequestsAreBigEndianFieldByField) {
  // Each field is big-endian at its own width: 0x0102 fills four bytes, 697 is 0x02B9, 1209 is
  // 0x04B9 and 16384 is 0x4000.
  EXPECT_EQ(Bytes(Dsp::PackDial(0x0102, 697, 1209, 16384, 0x8001)),
            (std::vector<uint8_t>{0, 0, 1, 2, 0x02, 0xB9, 0x04, 0xB9, 0x40, 0x00, 0x80, 0x01}));
  // 12000 is 0x2EE0, the six signs are cut to four, and two zero bytes pad the record.
  EXPECT_EQ(Bytes(Dsp::PackSelcalDial(7, 12000, "ABCDEF")),
            (std::vector<uint8_t>{0, 0, 0, 7, 0x2E, 0xE0, 'A', 'B', 'C', 'D', 0, 0}));
  EXPECT_EQ(Bytes(Dsp::PackVadV2(3, 300, 0x1234, -6)),
            (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 1, 0x01, 0x2C, 0x12, 0x34, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(Dsp::PackVadOther(3)),
            (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 127, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(Dsp::PackToneFilter(9, 2100, 1, 500, -20)),
            (std::vector<uint8_t>{0, 0, 0, 9, 0, 0, 1, 0, 0x08, 0x34, 1, 0, 0x01, 0xF4, 0xEC, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(Dsp::PackRxGain(9, -3)),
            (std::vector<uint8_t>{0, 0, 0, 9, 0, 0, 0, 0x40, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // -1 fills its four bytes with 0xFF.
  EXPECT_EQ(Bytes(Dsp::PackFeatures(-1, 0xA0B0C0D0, 0x400)),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 0x04, 0}));
}

TEST(DspRecords, EventRecordsAreReadBigEndian) {
  // Code 0x1500 comes from bytes 0 to 3 and timeslot 9 from bytes 4 to 7. The timestamp's top bit
  // is set, so it must be read unsigned to give 0x80000001.
  const Driver::Record<16> tone{0, 0, 0x15, 0, 0, 0, 0, 9, 0x80, 0, 0, 1, 0, 0, 1, 2};
  const Dsp::TonecRecord t = Dsp::UnpackTonecRecord(tone);
  EXPECT_EQ(t.code, 0x1500u);
  EXPECT_EQ(t.timeslot, 9);
  EXPECT_EQ(t.timestamp, 0x80000001u);
  EXPECT_EQ(t.id, 0x102u);

  const Driver::Record<24> dsp{0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  const Dsp::DSProcRecord d = Dsp::UnpackDSProcRecord(dsp);
  EXPECT_EQ(d.timeslot, 4);
  EXPECT_EQ(d.id, 8u);
  EXPECT_EQ(d.type, 1u);
  // Direction mask 2: transmit reported, receive not.
  const Hardware::DSProcVADEvent vad = Hardware::VadEventOf(d);
  EXPECT_EQ(vad.receive, -1);
  EXPECT_EQ(vad.transmit, 1);
}

TEST(DspSignals, ToneCodes) {
  struct Case {
    uint32_t code;
    std::string signal;
  };
  // In these cases, 0 to 16 and 19 to 127 are DTMF codes, 17 and 18 are named tones, and 128 to
  // 255 give nothing. From 256 the high byte gives the IVA code: 0x100 gives 1 and 0x14FF gives
  // 20. 0x1500 to 0x15FF give ringoff, and anything above gives nothing.
  const Case cases[] = {
      {0, "{ timestamp 77, event dtmf : 0 }"},
      {16, "{ timestamp 77, event dtmf : 16 }"},
      {17, "{ timestamp 77, event ced : NULL }"},
      {18, "{ timestamp 77, event cng : NULL }"},
      {127, "{ timestamp 77, event dtmf : 127 }"},
      {128, "none"},
      {255, "none"},
      {256, "{ timestamp 77, event iva : code : 1 }"},
      {5375, "{ timestamp 77, event iva : code : 20 }"},
      {5376, "{ timestamp 77, event iva : ringoff : NULL }"},
      {5631, "{ timestamp 77, event iva : ringoff : NULL }"},
      {5632, "none"},
      {6000, "none"},
      {0xFFFFFFFF, "none"},
  };
  for (const Case& c : cases) {
    const auto signal = Hardware::TonecSignal(c.code, 77);
    if (c.signal == "none") {
      EXPECT_FALSE(signal) << c.code;
      continue;
    }
    ASSERT_TRUE(signal && signal->is_tonec()) << c.code;
    EXPECT_EQ(Text(signal->get_tonec()), c.signal) << c.code;
  }
}

TEST(DspSignals, ProcessingEvents) {
  // -1 marks a direction as not reported: that field is left out, and with both at -1 no signal is
  // made. Any other non-zero value counts as TRUE.
  EXPECT_EQ(Text(Hardware::VadSignal({-1, -1})), "none");
  EXPECT_EQ(Text(Hardware::VadSignal({1, -1})->get_vad()), "{ vad-rx TRUE }");
  EXPECT_EQ(Text(Hardware::VadSignal({0, 5})->get_vad()), "{ vad-rx FALSE, vad-tx TRUE }");
  EXPECT_EQ(Text(Hardware::SdSignal({-1})), "none");
  EXPECT_EQ(Text(Hardware::SdSignal({0})->get_sd()), "{ sd-rx FALSE }");
  EXPECT_EQ(std::string(Hardware::BssSignal({1.5f}).get_bss().get_score()), "1.500000");
  // The biggest float keeps all its digits rather than becoming another number.
  const std::string big = Hardware::BssSignal({3.0e38f}).get_bss().get_score();
  EXPECT_EQ(big.substr(0, 3), "300");
  EXPECT_EQ(big.size(), 39u + 7u);
  EXPECT_EQ(Text(Hardware::ToneFilterSignal({2100, 4}).get_tonec()),
            "{ timestamp 0, event tone-presence : { freq 2100, presence TRUE } }");
  EXPECT_EQ(Text(Hardware::ToneGenDoneSignal().get_tonec()), "{ timestamp 0, event dtmfDone : NULL }");
}

TEST(DspSignals, FlagsGiveVadThenSelcal) {
  struct Case {
    uint32_t values, mask;
    std::string vad, selcal;
  };
  // In these cases the mask picks what is reported and the values give its state: 0x80000000 is
  // selcal in progress, 0x40000000 VAD transmit and 0x20000000 VAD receive. Bits under the mask
  // 0x1FFFFFFF produce no signal.
  const Case cases[] = {
      {0x80000000, 0x80000000, "none", "{ in-progress TRUE }"},
      {0x00000000, 0x80000000, "none", "{ in-progress FALSE }"},
      {0x20000000, 0x60000000, "{ vad-rx TRUE, vad-tx FALSE }", "none"},
      {0xFFFFFFFF, 0x40000000, "{ vad-tx TRUE }", "none"},
      {0xE0000000, 0xE0000000, "{ vad-rx TRUE, vad-tx TRUE }", "{ in-progress TRUE }"},
      {0xFFFFFFFF, 0x1FFFFFFF, "none", "none"},
  };
  for (const Case& c : cases) {
    const auto out = Hardware::FlagsSignalsOf({c.values, c.mask});
    EXPECT_EQ(out.vad ? Text(out.vad->get_vad()) : "none", c.vad) << std::hex << c.mask;
    EXPECT_EQ(out.selcal ? Text(out.selcal->get_selcal()) : "none", c.selcal) << std::hex << c.mask;
  }
}

}  // namespace dsp_signals_test
