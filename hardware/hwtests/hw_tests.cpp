/*
 * Validates a testBpc run and seeds random() with its seed. It then writes, reads or disables the
 * channels through the hardware mux and answers the command itself. Writes and reads draw one byte
 * per channel in channel order, so reseeding before each pass replays the same pattern.
 */
#include "hardware/hwtests/hw_tests.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "core/diagnostics/ext.h"
#include "slots/hw_mux.h"
#include "slots/tdm_channel.h"

namespace {

constexpr useconds_t kWriteSettleUs = 500;
constexpr useconds_t kDisableSettleUs = 250;

// Only the low byte of each random() draw is used.
uint8_t NextByte() { return uint8_t(::random() & 0xFF); }

}  // namespace

HwTests* HwTests::instance() {
  static HwTests* tests = new HwTests;
  return tests;
}

bool HwTests::OnCommand(const LGCP::Command& command) {
  if (!command.is_testBpc()) return false;
  OnTestBpc(command.get_testBpc());
  return true;
}

void HwTests::OnTestBpc(const LGCP::BpcTestParams& params) {
  const int bus = params.get_bus().getValue();
  const int start = params.get_timeslot_start().getValue();
  const int length = params.get_timeslot_length().getValue();
  // A run must stay on its bus: past its end it would test another bus's
  // channels, and past the last bus channels the switch does not have.
  if (bus < 0 || bus >= Tdm::kBuses || start < 0 || length < 0 || start + length > Tdm::kBusChannels) {
    std::cerr << "bus " << bus << ": " << "test refused: timeslots " << start << " + " << length
              << " beyond the bus's " << Tdm::kBusChannels << std::endl;
    Error(LGCP::ErrorCause::invalidParams);
    return;
  }
  bus_ = uint32_t(bus);
  // first_ is the switch-wide number of the run's first channel and end_ is one past its last, so
  // a zero length gives an empty run that passes at once.
  first_ = uint32_t(Tdm::BusChannel(bus, start));
  end_ = first_ + uint32_t(length);
  seed_ = params.get_seed().getValue();
  ::srandom(unsigned(seed_));
  const LGCP::BpcTestMode& mode = params.get_mode();
  if (mode.is_read())
    TestRead();
  else if (mode.is_write())
    TestWrite();
  else if (mode.is_disconnect())
    TestDisconnect();
  else
    Error(LGCP::ErrorCause::invalidParams);
}

void HwTests::Compare(const char* failed, const char* expected, const char* got) {
  for (uint32_t ch = first_; ch < end_; ++ch) {
    const uint8_t want = NextByte();
    const uint8_t read = HwMux::instance()->Read(int(ch));
    // The first mismatch logs the channel's number within its bus and answers busError; the
    // remaining channels are not checked.
    if (read == want) continue;
    std::cerr << ext::header(this) << failed << ch % Tdm::kBusChannels << expected << ext::OutBufInHex(&want, 1) << got
              << ext::OutBufInHex(&read, 1) << std::endl;
    Error(LGCP::ErrorCause::busError);
    return;
  }
  Success();
}

void HwTests::TestRead() { Compare("test failed on channel ", " expected ", " read "); }

void HwTests::TestWrite() {
  for (uint32_t ch = first_; ch < end_; ++ch) (void)HwMux::instance()->Write(int(ch), NextByte());
  ::usleep(kWriteSettleUs);
  ::srandom(unsigned(seed_));
  // Reseeding after the settle delay makes Compare draw exactly the bytes just written.
  Compare("write failed on channel ", " write ", " written ");
}

void HwTests::TestDisconnect() {
  for (uint32_t ch = first_; ch < end_; ++ch) (void)HwMux::instance()->Disable(int(ch));
  ::usleep(kDisableSettleUs);
  // Success is answered without reading the channels back.
  Success();
}
