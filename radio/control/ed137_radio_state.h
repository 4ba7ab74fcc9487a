#pragma once
// One view of an ED-137 radio link (what the controller stated for the radio
// set, or what the peers last sent) and the radio's ED-137 parameters.

#include <cstdint>

namespace TERM {
class ED137RadioResponse;
}

namespace RTPSignalling {

// Kind flags of a state. "Holds SQI" is added to a receive-direction header.
inline constexpr uint32_t kED137RxHeader = 0x1001;
inline constexpr uint32_t kED137RxSqi = 0x1002;
inline constexpr uint32_t kED137TxHeader = 0x2001;
inline constexpr uint32_t kED137DirectionMask = 0xF000;
inline constexpr uint32_t kED137Rx = 0x1000;
inline constexpr uint32_t kED137Tx = 0x2000;

struct ED137RadioState {
  uint32_t kind = 0;
  uint32_t ptt_type = 0;  // ED137RadioPTT
  uint32_t squ = 0;
  uint32_t ptt_id = 0;
  uint32_t ptt_mute = 0;
  uint32_t ptt_summation = 0;
  uint32_t sct = 0;
  uint32_t bss_method = 0;
  uint32_t bss_quality = 0;
  uint32_t session_addr = 0;  // s_addr
  uint32_t session_ssrc = 0;

  bool IsEqual(const ED137RadioState& other) const;
  bool HoldsSqi() const { return (kind & kED137RxSqi) == kED137RxSqi; }
  uint32_t Direction() const { return kind & kED137DirectionMask; }
};

struct ED137RadioParams {
  bool transmission_depends_on_squ = false;
  uint32_t sigtime = 1;
  uint32_t keepalive_period = 200;  // ms
  uint32_t keepalive_multiplier = 10;
  uint32_t radio_type = 2;  // ED137RadioType radio-txrx
  uint32_t txrx_mode = 2;   // ED137RadioTxRxMode txrx

  void Init(const TERM::ED137RadioResponse& response);
};

}  // namespace RTPSignalling
