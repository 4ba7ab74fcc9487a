#pragma once
// "/dev/hal", the board's hardware access driver. It models the TDM switch
// (per destination channel, what the channel carries: nothing, a source
// channel, or a constant byte), the bus clock source, and passes SPI
// requests on to the BRI line chips. DIP switches, power and LEDs join here
// as further requests.
//
// The switch counts every request it receives by kind (failed ones too) and
// can fail a chosen kind of request on demand, so that every failure path of
// the daemon can be driven. Counts and the table are board-wide; they are
// not reset when the daemon closes the device.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

class BriLinesModel;

class HalModel final : public DeviceModel {
 public:
  // Requests of the TDM switch, as the daemon passes them.
  static constexpr uint32_t kMuxConnect = 0x80084D02;  // {dst, src}
  static constexpr uint32_t kMuxDisable = 0x80044D03;  // {dst}
  static constexpr uint32_t kMuxWrite = 0xC0084D04;    // {dst, byte}
  static constexpr uint32_t kMuxRead = 0xC0084D05;     // {channel, byte out}
  static constexpr uint32_t kClockSelect = 0x80044301;  // {source}
  // DIP switches, power supplies and LEDs: one byte each behind the pointer.
  static constexpr uint32_t kReadDip = 0xC0014205;
  static constexpr uint32_t kReadPower = 0xC0014206;
  static constexpr uint32_t kWriteLeds = 0xC0014207;
  // The source the bus clock runs from when the board comes up: free-run.
  static constexpr int kResetClockSource = 4;

  // Channel ranges of the switch: E1 timeslots (BRI lines share 0..31),
  // DSP resource channels handed out by the resource drivers, shared bus
  // channels. Any other channel fails with EINVAL.
  static constexpr int kTrunkFirst = 0, kTrunkCount = 128;
  static constexpr int kResourceFirst = 1024, kResourceCount = 3072;
  static constexpr int kSharedFirst = 8192, kSharedCount = 2048;
  static bool valid_channel(int channel);

  // What MUX_READ answers for a channel that carries nothing (disabled,
  // never set, or part of a loop of connections): a floating bus reads ones.
  static constexpr uint8_t kNothingByte = 0xFF;

  enum class Kind { open, connect, disable, write, read, other, count_ };
  static constexpr size_t kKinds = size_t(Kind::count_);
  static const char* kind_name(Kind kind);
  static std::optional<Kind> kind_named(std::string_view name);

  struct Route {
    enum class What { nothing, source, constant } what = What::nothing;
    int value = 0;  // the source channel or the constant byte
    bool operator==(const Route&) const = default;
  };

  // SPI requests go to these chips; without them they fail with ENODEV.
  void attach_spi(BriLinesModel* chips) { spi_ = chips; }

  std::string_view path() const override { return "/dev/hal"; }
  std::string_view name() const override { return "hal"; }
  int open(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // Inspection.
  Route route(int destination) const;
  // The byte on a channel, following connections to their source.
  uint8_t carried(int channel) const;
  uint64_t count(Kind kind) const { return counts_[size_t(kind)]; }
  // MUX_DISABLE requests received for one destination (since reset_counts).
  uint64_t disables_of(int destination) const;
  const std::map<int, Route>& table() const { return table_; }
  int clock_source() const { return clock_source_; }
  // Every source selected since the board came up (or the last reset), oldest first.
  const std::vector<int>& clock_history() const { return clock_history_; }

  // Reads of the channel answer its byte with these bits flipped (a broken
  // line of the backplane); 0 mends it.
  void corrupt(int channel, uint8_t flip);
  // The next `times` requests of that kind fail (EIO; ENODEV for an open).
  void fail(Kind kind, unsigned times) { failures_[size_t(kind)] = times; }
  void reset_counts();
  // Counts, failures and the table: a board as it came up.
  void reset();

  void set_bytes(uint8_t power, uint8_t dip) { power_ = power, dip_ = dip; }
  uint8_t power() const { return power_; }
  uint8_t dip() const { return dip_; }
  uint8_t leds() const { return leds_; }
  // Every LED byte written since the board came up, oldest first.
  const std::vector<uint8_t>& led_history() const { return led_history_; }

 private:
  int mux_request(uint32_t request, uint8_t* arg);
  int clock_request(uint8_t* arg);
  std::string clock_command(const Args& args);
  int byte_request(uint32_t request, uint8_t* arg);
  std::string byte_command(const Args& args);
  bool consume_failure(Kind kind);

  std::map<int, Route> table_;  // destinations that carry something
  std::map<int, uint8_t> corrupted_;  // channel -> bits flipped on read
  std::map<int, uint64_t> disables_;
  std::array<uint64_t, kKinds> counts_{};
  std::array<unsigned, kKinds> failures_{};
  uint64_t failed_ = 0;
  int clock_source_ = kResetClockSource;
  std::vector<int> clock_history_;
  unsigned clock_failures_ = 0;
  BriLinesModel* spi_ = nullptr;
  uint8_t power_ = 3;
  uint8_t dip_ = 0;
  uint8_t leds_ = 0;
  std::vector<uint8_t> led_history_;
  unsigned byte_failures_ = 0;
};

}  // namespace platform::sim
