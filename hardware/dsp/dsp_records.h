#pragma once
// The requests and records of the tone detector/generator ("/dev/dtmf") and
// of the processing block ("/dev/dsp"), big-endian as the board is.

#include <cstdint>
#include <string_view>

#include "slots/driver_record.h"

namespace Dsp {

inline constexpr const char kTonecDevName[] = "/dev/dtmf";
inline constexpr const char kDSProcDevName[] = "/dev/dsp";

// "/dev/dtmf"; a timeslot "by value" is the ioctl argument itself.
inline constexpr uint32_t DTMF_CONFIGURE_DETECTOR = 0x40144202;
inline constexpr uint32_t DTMF_ENABLE_DETECTOR = 0x40084203;
inline constexpr uint32_t DTMF_DISABLE_DETECTOR = 0x40044204;  // by value
inline constexpr uint32_t DTMF_DIAL = 0x400C4205;
inline constexpr uint32_t CHANNEL_LMS_ON = 0x40044206;          // by value
inline constexpr uint32_t CHANNEL_LMS_OFF = 0x40044207;         // by value
inline constexpr uint32_t DTMF_REJECTION_ENABLE = 0x40044209;   // by value
inline constexpr uint32_t DTMF_REJECTION_DISABLE = 0x4004420A;  // by value
inline constexpr uint32_t IVA_DETECTOR_ENABLE = 0x4004420B;     // by value
inline constexpr uint32_t IVA_DETECTOR_DISABLE = 0x4004420C;    // by value
inline constexpr uint32_t IVA_CONFIGURE_DETECTOR = 0x4008420D;
inline constexpr uint32_t SELCAL_DIAL = 0x400C420E;

static_assert(DTMF_CONFIGURE_DETECTOR == Driver::Request(Driver::Dir::read, 'B', 2, 20));
static_assert(DTMF_ENABLE_DETECTOR == Driver::Request(Driver::Dir::read, 'B', 3, 8));
static_assert(DTMF_DISABLE_DETECTOR == Driver::Request(Driver::Dir::read, 'B', 4, 4));
static_assert(DTMF_DIAL == Driver::Request(Driver::Dir::read, 'B', 5, 12));
static_assert(CHANNEL_LMS_ON == Driver::Request(Driver::Dir::read, 'B', 6, 4));
static_assert(CHANNEL_LMS_OFF == Driver::Request(Driver::Dir::read, 'B', 7, 4));
static_assert(DTMF_REJECTION_ENABLE == Driver::Request(Driver::Dir::read, 'B', 9, 4));
static_assert(DTMF_REJECTION_DISABLE == Driver::Request(Driver::Dir::read, 'B', 10, 4));
static_assert(IVA_DETECTOR_ENABLE == Driver::Request(Driver::Dir::read, 'B', 11, 4));
static_assert(IVA_DETECTOR_DISABLE == Driver::Request(Driver::Dir::read, 'B', 12, 4));
static_assert(IVA_CONFIGURE_DETECTOR == Driver::Request(Driver::Dir::read, 'B', 13, 8));
static_assert(SELCAL_DIAL == Driver::Request(Driver::Dir::read, 'B', 14, 12));

// "/dev/dsp"
inline constexpr uint32_t DSPROC_CONFIGURE = 0x40146401;
inline constexpr uint32_t DSPROC_ENABLE = 0x400C6402;
inline constexpr uint32_t DSPROC_DISABLE = 0x400C6403;
inline constexpr uint32_t DSPROC_VERSION = 0x40046404;  // null argument; the result is the version

static_assert(DSPROC_CONFIGURE == Driver::Request(Driver::Dir::read, 'd', 1, 20));
static_assert(DSPROC_ENABLE == Driver::Request(Driver::Dir::read, 'd', 2, 12));
static_assert(DSPROC_DISABLE == Driver::Request(Driver::Dir::read, 'd', 3, 12));
static_assert(DSPROC_VERSION == Driver::Request(Driver::Dir::read, 'd', 4, 4));

// Kinds of DSPROC_CONFIGURE.
enum class ConfigureKind : uint32_t { vad = 1, sd = 2, delays = 0x20, rx_gain = 0x40, tone_filter = 0x100 };

// Feature bits of DSPROC_ENABLE / DSPROC_DISABLE.
namespace Feature {
inline constexpr uint32_t vad = 0x1;
inline constexpr uint32_t sd = 0x2;
inline constexpr uint32_t mute_rx = 0x4;
inline constexpr uint32_t mute_tx = 0x8;
inline constexpr uint32_t bss = 0x10;
inline constexpr uint32_t ng = 0x80;
inline constexpr uint32_t tones = 0x100;
inline constexpr uint32_t selcal_sh = 0x400;
}  // namespace Feature

// Event types of a "/dev/dsp" record.
enum class DSProcEventType : uint32_t { vad = 1, sd = 2, bss = 16, tone = 256, flags = 512 };

// ---- "/dev/dtmf" records ----

struct DtmfThresholds {
  uint32_t twist = 0, ratio = 0, noise = 0, silence = 0;
};
Driver::Record<20> PackDtmfConfigure(int32_t timeslot, const DtmfThresholds& t);
Driver::Record<8> PackTimeslotId(int32_t timeslot, uint32_t id);
Driver::Record<12> PackDial(int32_t timeslot, uint16_t f1, uint16_t f2, uint16_t a1, uint16_t a2);
// signs must hold at least four characters; only the first four travel.
Driver::Record<12> PackSelcalDial(int32_t timeslot, uint16_t amp, std::string_view signs);

// What the tone driver reports: code, timeslot, timestamp, id.
struct TonecRecord {
  static constexpr size_t kSize = 16;
  uint32_t code = 0;
  int32_t timeslot = 0;
  uint32_t timestamp = 0;
  uint32_t id = 0;
};
TonecRecord UnpackTonecRecord(const Driver::Record<TonecRecord::kSize>& bytes);
Driver::Record<TonecRecord::kSize> Pack(const TonecRecord& record);

// ---- "/dev/dsp" records ----

Driver::Record<20> PackConfigureHead(int32_t timeslot, ConfigureKind kind);
Driver::Record<20> PackVadV2(int32_t timeslot, uint16_t voice_ms, uint16_t silence_ms, int8_t energy_db);
Driver::Record<20> PackVadOther(int32_t timeslot);
Driver::Record<20> PackDelays(int32_t timeslot, uint32_t rx, uint32_t tx, uint32_t selcal);
Driver::Record<20> PackRxGain(int32_t timeslot, int8_t gain_db);
Driver::Record<20> PackToneFilter(int32_t timeslot, uint16_t freq, uint8_t enable, uint16_t duration_ms,
                                  int8_t level_db);
Driver::Record<12> PackFeatures(int32_t timeslot, uint32_t id, uint32_t bits);

// What the processing block reports: timeslot, id, type and three words
// whose meaning the type gives.
struct DSProcRecord {
  static constexpr size_t kSize = 24;
  int32_t timeslot = 0;
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t word[3] = {};
};
DSProcRecord UnpackDSProcRecord(const Driver::Record<DSProcRecord::kSize>& bytes);
Driver::Record<DSProcRecord::kSize> Pack(const DSProcRecord& record);

}  // namespace Dsp
