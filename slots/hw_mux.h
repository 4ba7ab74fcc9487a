#pragma once
// The TDM switch on "/dev/hal". It keeps a shadow of what it last did to
// each shared bus channel and, from a deferred call, keeps re-disabling the
// disabled ones in small slices, so that the hardware follows the shadow
// even if another agent wrote to it.
//
// The device is opened on first need and again before every operation until
// an open succeeds; it then stays open until the object goes.

#include <array>
#include <cstdint>
#include <map>
#include <ostream>

#include "core/loop/dpc.h"
#include "slots/tdm_channel.h"

class HwMux {
 public:
  // Shadow values besides a source channel number.
  static constexpr int16_t kShadowDisabled = -1;
  static constexpr int16_t kShadowConstant = -2;  // disconnected or written
  // Shared channels refreshed per slice: all 2048 in 16 slices. A quiet
  // loop gets one slice per pass; a busy one at most one per kSliceGapMs of
  // the loop's clock, so the refresh never costs more than 128 requests per
  // 10 ms however fast the loop turns.
  static constexpr int kRefreshPerPass = 128;
  static constexpr uint32_t kSliceGapMs = 10;

  // The daemon's switch, created on first use.
  static HwMux* instance();

  // The daemon uses instance(); tests build their own.
  HwMux();
  ~HwMux();
  HwMux(const HwMux&) = delete;
  HwMux& operator=(const HwMux&) = delete;

  // Opens the device if it is not yet open; true when it is.
  bool IsOpened();

  bool Connect(int source, int destination);
  // The destination carries the idle byte 0xD5 afterwards.
  bool Disconnect(int destination);
  // The destination carries nothing afterwards.
  bool Disable(int destination);
  // Takes away the route source -> destination made by Connect, if the
  // destination still carries it: the destination then carries nothing, as
  // on a board just up (a shared channel is refreshed as disabled again).
  // Unlike Disconnect it leaves no idle byte behind, and unlike Disable it
  // leaves alone a destination given another route or a constant since.
  // True when the route was taken away.
  bool RemoveRoute(int source, int destination);
  // A destination left carrying a constant byte (the idle byte of a
  // Disconnect, or a Write) carries nothing again, as on a board just up; one
  // that carries a route is left alone. True when the constant was removed.
  bool ClearConstant(int destination);
  bool Write(int destination, unsigned char value);
  // The byte now on the channel; 255 on failure.
  unsigned char Read(int channel);

  void RefreshChannel(int i);
  void OnDPC();
  void Reset() {}

  void PutHeader(std::ostream& out) const;

  // Inspection: shared channel 8192 + i.
  int16_t shadow(int i) const { return shadow_[size_t(i)]; }
  // The source a destination was last connected to; -1 when it was not, or
  // was disconnected, disabled or written since.
  int route_source(int destination) const;
  uint32_t refresh_cursor() const { return cursor_; }
  bool refreshing() const { return refresh_.active(); }

 private:
  bool Usable(int channel) { return IsOpened() && channel >= 0; }
  // The shadow value of any destination: a source, kShadowConstant or kShadowDisabled.
  int last_done(int destination) const;
  void SetShadow(int channel, int16_t value);

  int descriptor_ = -1;
  std::array<int16_t, Tdm::kSharedCount> shadow_{};
  // What the switch last did to destinations outside the shared range
  // (trunk and resource channels, which the shadow does not cover), as in
  // the shadow: a source, or kShadowConstant; absent when disabled or never
  // touched.
  std::map<int, int> others_;
  uint32_t cursor_ = 0;
  uint32_t last_slice_ms_ = 0;  // loop clock of the last slice
  Dpc refresh_;
};
