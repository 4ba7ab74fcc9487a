#pragma once
// One view of an ORVA radio link: what the controller last stated for the
// radio set (the radio state) or what the peers last sent (the channel
// state), field by field as the ORVA records carry them.

#include <cstdint>

namespace RTPSignalling {

struct OrvaRadioState {
  int32_t type = 0;  // ORVA packet type; 0 for a whole status
  int32_t priority = 15;
  uint32_t ptt = 0;
  uint32_t session_addr = 0;  // s_addr of the session that transmits
  uint32_t session_ssrc = 0;
  char caller_id[256] = {};  // zero-terminated
  uint32_t flag_b = 0, flag_r = 0, flag_t = 0, flag_s = 0, flag_sh = 0, flag_pw = 0, flag_rv = 0, flag_rs = 0;
  uint32_t flag_c = 0;
  uint32_t status = 0;
  uint32_t interface = 0, channel = 0;
  int32_t channel_id = 0;
  float frequency = 0.0f;
  int32_t squelch = -1, rte = -1;
  int32_t standby_state = -1, standby_group = -1, standby_receiver_state = -1;
  float radio_quality = 0.0f;
  uint32_t source_addr = 0;  // s_addr of the record's sender, or a modifier's addr
  uint32_t source_ssrc = 0;
};

}  // namespace RTPSignalling
