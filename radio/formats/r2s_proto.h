#pragma once
// ED-137 R2S header extension: a two-octet PTT/squelch header and optional
// additional features. Plain record and plain functions; packers and
// unpackers return 0 or a length, or a PROTO_ERR_* code.

#include <cstddef>
#include <cstdint>

#include "radio/formats/proto_result.h"

enum r2s_proto_type : uint32_t {
  R2S_PROTO_TX = 1,  // gateway to radio
  R2S_PROTO_RX = 2,  // radio to gateway
};

// Feature kinds (the descriptor's upper four bits).
enum : uint32_t {
  R2S_RX_SQI = 1,
  R2S_TX_CLIMAX_TIME_DELAY = 2,
  R2S_RRC = 3,
  R2S_RX_MAM = 4,
  R2S_TX_RRM = 4,
};

// RRC forms: the value length of the descriptor.
enum : uint32_t {
  R2S_RRC_SHORT = 1,
  R2S_RRC_LONG = 4,
};

constexpr size_t R2S_PROTO_MAX_ADDITIONALS = 16;
constexpr size_t R2S_PROTO_MAX_VALUES = 13;

struct r2s_proto_rx_additional_sqi {
  uint32_t sqi;     // 5 bits
  uint32_t method;  // 3 bits
};

struct r2s_proto_rx_additional_rrc {
  uint32_t flags[8];
  uint32_t form;         // R2S_RRC_SHORT or R2S_RRC_LONG
  uint32_t ext_flags[2]; // long form only
  uint32_t octets[2];    // long form only
};

struct r2s_proto_rx_additional_mam {
  uint32_t flag1;
  uint32_t number1;  // 23 bits
  uint32_t flag2;
  uint32_t number2;  // 23 bits
  uint32_t words[3]; // 16 bits each
};

struct r2s_proto_tx_additional_climax_time_delay {
  uint32_t delay;  // 8 bits
};

struct r2s_proto_tx_additional_rrc {
  uint32_t flags[8];
};

struct r2s_proto_tx_additional_rrm {
  uint32_t flag;
  uint32_t number;  // 23 bits
};

// One feature: its kind and its values, laid out as the value records above.
struct r2s_proto_additional {
  uint32_t kind;
  uint32_t values[R2S_PROTO_MAX_VALUES];
};

struct r2s_proto {
  uint32_t source[2];  // filled by the receiver: sender address, SSRC
  uint32_t type;       // r2s_proto_type
  uint32_t ptt_type;
  uint32_t squ;        // receive only
  uint32_t ptt_id;
  uint32_t pm;
  uint32_t ptts;
  uint32_t sct;        // receive only
  r2s_proto_additional additionals[R2S_PROTO_MAX_ADDITIONALS];
  uint32_t additionals_count;
};

void r2s_proto_init(r2s_proto* p, uint32_t type);
void r2s_proto_set_type(r2s_proto* p, uint32_t type);
void r2s_proto_set_tx_header(r2s_proto* p, uint32_t ptt_type, uint32_t ptt_id, uint32_t pm, uint32_t ptts);
void r2s_proto_set_rx_header(r2s_proto* p, uint32_t ptt_type, uint32_t squ, uint32_t ptt_id, uint32_t pm,
                             uint32_t ptts, uint32_t sct);
void r2s_proto_reset_additionals(r2s_proto* p);

// Each appends one entry; nothing happens when the record is full.
void r2s_proto_add_rx_sqi(r2s_proto* p, uint32_t sqi, uint32_t method);
void r2s_proto_add_rx_sqi(r2s_proto* p, const r2s_proto_rx_additional_sqi& v);
void r2s_proto_add_rx_rrc(r2s_proto* p, const r2s_proto_rx_additional_rrc& v);
void r2s_proto_add_rx_mam(r2s_proto* p, const r2s_proto_rx_additional_mam& v);
void r2s_proto_add_tx_time_delay(r2s_proto* p, const r2s_proto_tx_additional_climax_time_delay& v);
void r2s_proto_add_tx_rrc(r2s_proto* p, const r2s_proto_tx_additional_rrc& v);
void r2s_proto_add_tx_rrm(r2s_proto* p, const r2s_proto_tx_additional_rrm& v);

// Octets written (no padding), 0 for a missing record or buffer, or PROTO_ERR_*.
int r2s_proto_pack(const r2s_proto* p, uint8_t* buffer, size_t size);
int r2s_proto_pack_rx(const r2s_proto* p, uint8_t* buffer, size_t size);
int r2s_proto_pack_tx(const r2s_proto* p, uint8_t* buffer, size_t size);

// 0, or PROTO_ERR_*; the entries read before a truncated feature are kept.
int r2s_proto_unpack_rx(r2s_proto* p, const uint8_t* data, size_t length);
int r2s_proto_unpack_tx(r2s_proto* p, const uint8_t* data, size_t length);

// 0 when type and source are equal.
int cmp_r2s_proto_source(const r2s_proto* a, const r2s_proto* b);
