#pragma once
// ORVA radio signalling packet: the record carried in the RTP header
// extension of ORVA radio streams. Plain record and plain functions; packers
// and unpackers return 0 or a length, or a PROTO_ERR_* code.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "radio/formats/proto_result.h"

enum sig_proto_packet_type : uint32_t {
  GW_FLAG = 1,
  GW_ADJUST_CHAN = 2,
  GW_FLAG_PTT = 3,
  GW_FLAG_BSS = 4,
  GW_FLAG_RV = 5,
  GW_FLAG_SH = 6,
  GW_FLAG_PW = 7,
  GW_FLAG_RS = 8,
  GW_SEL_CALL = 9,
  GW_SELECT_RC_CHAN = 10,
  GW_ADJUST_SQUELSHE = 11,
  GW_ADJUST_RTE = 12,
  GW_ADJUST_STANDBY = 13,
  WM_FLAG = 129,
  WM_TRANS = 130,
  WM_RADIO_QUALITY = 131,
  WM_CHAN = 132,
  WM_SEL_CALL_TRANS = 133,
  WM_SELECT_RC_CHAN = 134,
  WM_STANDBY = 135,
};

// Text form options.
enum : int {
  SIG_PROTO_PRINT_TYPE_ID = 1,    // "type : 0x%08lX"
  SIG_PROTO_PRINT_TYPE_NAME = 2,  // "type : NAME" (wins over the id)
  SIG_PROTO_PRINT_FLAGS_ONLY = 4, // stop after the flags
};

constexpr size_t SIG_PROTO_CALLER_ID_MAX = 255;

struct sig_proto_caller_id {
  uint8_t callerID_length;
  uint8_t callerID[SIG_PROTO_CALLER_ID_MAX];
};

// The payload of each type has its own member, so a record filled for one
// type never aliases another.
struct sig_proto_payload {
  struct { uint32_t id; float freq; } gw_adjust_chan;
  sig_proto_caller_id gw_sel_call;
  struct { uint8_t interface, channel; } gw_select_rc_chan;
  struct { uint8_t squelsh; } gw_adjust_squelsh;
  struct { uint8_t rte; } gw_adjust_rte;
  struct { uint8_t state; } gw_adjust_standby;
  struct { in_addr session_addr; uint32_t ssrc; } wm_trans;
  struct { float radio_quality; } wm_radio_quality;
  struct { uint32_t id; float freq; uint8_t squelsh, rte; } wm_chan;
  struct { in_addr session_addr; uint32_t ssrc; sig_proto_caller_id caller; } wm_sel_call_trans;
  struct { uint8_t interface, channel; } wm_select_rc_chan;
  struct { uint8_t state, group, receiver_state; } wm_standby;
};

struct sig_proto {
  uint32_t source[2];  // filled by the receiver: sender address, SSRC
  uint32_t type;
  uint32_t priority;
  uint32_t flag_t, flag_p, flag_r, flag_s;
  uint32_t flag_b, flag_rv, flag_sh, flag_rs, flag_pw;
  uint32_t flag_c;
  uint32_t status;
  sig_proto_payload payload;
};

// Name of a packet type, nullptr for an unknown id.
const char* sig_proto_packet_const_name(uint32_t id);
const char* sig_proto_find_name_by_id(uint32_t id);
// Id of a packet type name, -1 when unknown.
int sig_proto_find_id_by_name(const char* name);
bool sig_proto_is_ptt_command(uint32_t type);

void sig_proto_init(sig_proto* p);
// A negative argument leaves its field unchanged.
void sig_proto_set_base(sig_proto* p, long priority, long flag_t, long flag_p, long flag_r, long flag_s,
                        long flag_b, long flag_rv, long flag_sh, long flag_pw, long flag_rs, long flag_c,
                        long status);
void sig_proto_set_ptt(sig_proto* p, long v);

// Payload setters fill fields only; the caller sets the type.
void sig_proto_set_gw_adjust_chan(sig_proto* p, uint32_t id, float frequency);
void sig_proto_set_gw_selcall(sig_proto* p, const void* callerID, size_t length);
void sig_proto_set_gw_select_rc_chan(sig_proto* p, uint8_t interface, uint8_t channel);
void sig_proto_set_gw_adjust_squelsh(sig_proto* p, uint8_t v);
void sig_proto_set_gw_adjust_rte(sig_proto* p, uint8_t v);
void sig_proto_set_gw_adjust_standby(sig_proto* p, uint8_t v);
void sig_proto_set_wm_transmite(sig_proto* p, in_addr address, uint32_t ssrc);
void sig_proto_set_wm_selcall_transmite(sig_proto* p, in_addr address, uint32_t ssrc, const void* callerID,
                                        size_t length);
void sig_proto_set_wm_select_rc_chan(sig_proto* p, uint8_t interface, uint8_t channel);
void sig_proto_set_wm_radio_quality(sig_proto* p, float quality);
void sig_proto_set_wm_chan(sig_proto* p, uint32_t id, float frequency, uint8_t squelch, uint8_t rte);
void sig_proto_set_wm_standby(sig_proto* p, uint8_t state, uint8_t group, uint8_t receiver_state);

// Packed length, 0 for a missing record or buffer, PROTO_ERR_SHORT.
int sig_proto_pack(const sig_proto* p, uint8_t* buffer, size_t size);
// 0, or PROTO_ERR_*; a short packet leaves the record unchanged, an unknown
// type stores only the type.
int sig_proto_unpack(sig_proto* p, const uint8_t* data, size_t length);

// 0 when type and source are equal.
int cmp_sig_proto_header(const sig_proto* a, const sig_proto* b);
// 0 when the text forms are equal (whole record / header flags only).
int cmp_sig_proto(const sig_proto* a, const sig_proto* b);
int cmp_sig_proto_flags(const sig_proto* a, const sig_proto* b);

// Text form into buffer (zeroed first, always terminated); characters written.
int sprintf_sig_proto(char* buffer, size_t size, const sig_proto* p, int options);
