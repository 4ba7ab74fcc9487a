/*
 * Packs and unpacks R2S records. Each record is a 16-bit header whose bit 0 says features follow,
 * then a run of features. Every feature is one descriptor octet whose low four bits give its value
 * length, followed by that many value octets. Callers fill an r2s_proto with the init, header and
 * add functions. packFrame then writes the header and hands each entry to a per-direction feature
 * packer. unpackFeatures walks the bytes with a per-direction reader. RX and TX share the RRC
 * entry kind but use different descriptors, and only RX carries squ and sct.
 */
#include "radio/formats/r2s_proto.h"

#include <cstring>

#include "platform/byte_order.h"

namespace {

using namespace platform::be;

// The low nibble of each descriptor is the value length the unpacker steps by; for example, 0x4C
// carries 12 value octets and 0x43 carries 3.
constexpr uint8_t kRxSqi = 0x11;
constexpr uint8_t kRxRrcShort = 0x31;
constexpr uint8_t kRxRrcLong = 0x34;
constexpr uint8_t kRxMam = 0x4C;
constexpr uint8_t kTxClimax = 0x21;
constexpr uint8_t kTxRrc = 0x31;
constexpr uint8_t kTxRrm = 0x43;

// When the table is full, the entry is dropped silently. Otherwise the slot is zeroed first, so
// values the caller does not pass read as 0.
void addEntry(r2s_proto* p, uint32_t kind, const uint32_t* values, size_t count) {
  if (p == nullptr || p->additionals_count >= R2S_PROTO_MAX_ADDITIONALS) return;
  r2s_proto_additional& e = p->additionals[p->additionals_count++];
  std::memset(&e, 0, sizeof e);
  e.kind = kind;
  std::memcpy(e.values, values, count * sizeof(uint32_t));
}

// flags[0] goes to bit 7 and flags[7] to bit 0, using only the low bit of each; for example,
// {1,0,0,0,0,0,0,1} gives 0x81. readFlags reverses this.
uint8_t flagsOctet(const uint32_t* flags) {
  uint8_t o = 0;
  for (int i = 0; i < 8; ++i) o = uint8_t(o | ((flags[i] & 1) << (7 - i)));
  return o;
}
void readFlags(uint32_t* flags, uint8_t o) {
  for (int i = 0; i < 8; ++i) flags[i] = (o >> (7 - i)) & 1;
}

// Flag in bit 7 and a 23-bit number over three octets.
void putFlagNumber(uint8_t* b, uint32_t flag, uint32_t number) {
  // Bits above 23 of number are lost; for example, flag 1 with number 0x012345 gives 0x81 0x23
  // 0x45.
  b[0] = uint8_t(((flag & 1) << 7) | ((number >> 16) & 0x7F));
  b[1] = uint8_t(number >> 8);
  b[2] = uint8_t(number);
}
void getFlagNumber(const uint8_t* b, uint32_t& flag, uint32_t& number) {
  flag = b[0] >> 7;
  number = (uint32_t(b[0] & 0x7F) << 16) | (uint32_t(b[1]) << 8) | b[2];
}

// Writes one feature (descriptor and value) or returns an error code; the
// feature's octets on success.
int packRxFeature(const r2s_proto_additional& e, uint8_t* b, size_t room) {
  const uint32_t* v = e.values;
  switch (e.kind) {
    // sqi fills bits 7..3 and method fills bits 2..0; for example, sqi 20 with method 1 gives
    // 0xA1.
    case R2S_RX_SQI:
      if (room < 2) return PROTO_ERR_SHORT;
      b[0] = kRxSqi;
      b[1] = uint8_t(((v[0] & 0x1F) << 3) | (v[1] & 7));
      return 2;
    // values[8] selects the form. The long form adds an octet holding two extension flags in bits
    // 7 and 6, then two raw octets. Any other form returns PROTO_ERR_TYPE.
    case R2S_RRC: {
      const uint32_t form = v[8];
      if (form == R2S_RRC_SHORT) {
        if (room < 2) return PROTO_ERR_SHORT;
        b[0] = kRxRrcShort;
        b[1] = flagsOctet(v);
        return 2;
      }
      if (form != R2S_RRC_LONG) return PROTO_ERR_TYPE;
      if (room < 5) return PROTO_ERR_SHORT;
      b[0] = kRxRrcLong;
      b[1] = flagsOctet(v);
      b[2] = uint8_t(((v[9] & 1) << 7) | ((v[10] & 1) << 6));
      b[3] = uint8_t(v[11]);
      b[4] = uint8_t(v[12]);
      return 5;
    }
    // Two flag-and-number triples and three 16-bit words, 12 value octets in all.
    case R2S_RX_MAM:
      if (room < 13) return PROTO_ERR_SHORT;
      b[0] = kRxMam;
      putFlagNumber(b + 1, v[0], v[1]);
      putFlagNumber(b + 4, v[2], v[3]);
      put16(b + 7, uint16_t(v[4]));
      put16(b + 9, uint16_t(v[5]));
      put16(b + 11, uint16_t(v[6]));
      return 13;
    default: return PROTO_ERR_TYPE;
  }
}

// On TX, RRC is always the short form with only the eight flags, whatever values[8] holds.
int packTxFeature(const r2s_proto_additional& e, uint8_t* b, size_t room) {
  const uint32_t* v = e.values;
  switch (e.kind) {
    case R2S_TX_CLIMAX_TIME_DELAY:
      if (room < 2) return PROTO_ERR_SHORT;
      b[0] = kTxClimax;
      b[1] = uint8_t(v[0]);
      return 2;
    case R2S_RRC:
      if (room < 2) return PROTO_ERR_SHORT;
      b[0] = kTxRrc;
      b[1] = flagsOctet(v);
      return 2;
    case R2S_TX_RRM:
      if (room < 4) return PROTO_ERR_SHORT;
      b[0] = kTxRrm;
      putFlagNumber(b + 1, v[0], v[1]);
      return 4;
    default: return PROTO_ERR_TYPE;
  }
}

using FeaturePacker = int (*)(const r2s_proto_additional&, uint8_t*, size_t);

// A null record or buffer returns 0, not an error code. The buffer is zeroed first. With no
// entries, only the header is written, yet 4 is returned: the two octets after it are zero from
// the memset, so size must be at least 4. A feature packer error returns at once and leaves the
// bytes written so far. For example, one RX SQI entry gives 2 + 2 = 4.
int packFrame(const r2s_proto* p, uint8_t* buffer, size_t size, uint16_t header, FeaturePacker packFeature) {
  if (p == nullptr || buffer == nullptr) return 0;
  if (size <= 1) return PROTO_ERR_SHORT;
  std::memset(buffer, 0, size);
  const size_t count = p->additionals_count > R2S_PROTO_MAX_ADDITIONALS ? R2S_PROTO_MAX_ADDITIONALS
                                                                       : p->additionals_count;
  if (count == 0) {
    if (size <= 3) return PROTO_ERR_SHORT;
    put16(buffer, header);
    return 4;
  }
  put16(buffer, uint16_t(header | 1));
  size_t at = 2;
  for (size_t i = 0; i < count; ++i) {
    int n = packFeature(p->additionals[i], buffer + at, size - at);
    if (n < 0) return n;
    at += size_t(n);
  }
  return int(at);
}

// Reads one known feature into an entry; false for a descriptor this direction does not know.
bool readRxFeature(uint8_t descriptor, const uint8_t* v, r2s_proto_additional& e) {
  std::memset(&e, 0, sizeof e);
  switch (descriptor) {
    case kRxSqi:
      e.kind = R2S_RX_SQI;
      e.values[0] = v[0] >> 3;
      e.values[1] = v[0] & 7;
      return true;
    case kRxRrcShort:
      e.kind = R2S_RRC;
      readFlags(e.values, v[0]);
      e.values[8] = R2S_RRC_SHORT;
      return true;
    case kRxRrcLong:
      e.kind = R2S_RRC;
      readFlags(e.values, v[0]);
      e.values[8] = R2S_RRC_LONG;
      e.values[9] = v[1] >> 7;
      e.values[10] = (v[1] >> 6) & 1;
      e.values[11] = v[2];
      e.values[12] = v[3];
      return true;
    case kRxMam:
      e.kind = R2S_RX_MAM;
      getFlagNumber(v, e.values[0], e.values[1]);
      getFlagNumber(v + 3, e.values[2], e.values[3]);
      e.values[4] = get16(v + 6);
      e.values[5] = get16(v + 8);
      e.values[6] = get16(v + 10);
      return true;
    default: return false;
  }
}

bool readTxFeature(uint8_t descriptor, const uint8_t* v, r2s_proto_additional& e) {
  std::memset(&e, 0, sizeof e);
  switch (descriptor) {
    case kTxClimax:
      e.kind = R2S_TX_CLIMAX_TIME_DELAY;
      e.values[0] = v[0];
      return true;
    case kTxRrc:
      e.kind = R2S_RRC;
      readFlags(e.values, v[0]);
      return true;
    case kTxRrm:
      e.kind = R2S_TX_RRM;
      getFlagNumber(v, e.values[0], e.values[1]);
      return true;
    default: return false;
  }
}

using FeatureReader = bool (*)(uint8_t, const uint8_t*, r2s_proto_additional&);

// Reading starts after the 2-octet header. Unknown descriptors are stepped over without using a
// slot. Features beyond R2S_PROTO_MAX_ADDITIONALS are ignored and the result is still 0. A
// truncated feature gives PROTO_ERR_SHORT but keeps the entries already read. For example, 00 01
// 11 A1 yields one SQI entry with sqi 20 and method 1.
int unpackFeatures(r2s_proto* p, const uint8_t* data, size_t length, FeatureReader read) {
  size_t count = 0;
  int result = 0;
  size_t at = 2;
  while (at < length && count < R2S_PROTO_MAX_ADDITIONALS) {
    const uint8_t descriptor = data[at];
    const size_t valueLength = descriptor & 0xF;
    if (at + 1 + valueLength > length) {
      result = PROTO_ERR_SHORT;
      break;
    }
    if (read(descriptor, data + at + 1, p->additionals[count])) ++count;
    at += 1 + valueLength;
  }
  p->additionals_count = uint32_t(count);
  return result;
}

}  // namespace

// The whole record is zeroed, so source, the header fields and every entry start at 0.
void r2s_proto_init(r2s_proto* p, uint32_t type) {
  if (p == nullptr) return;
  std::memset(p, 0, sizeof *p);
  p->type = type;
}

void r2s_proto_set_type(r2s_proto* p, uint32_t type) {
  if (p != nullptr) p->type = type;
}

// squ and sct are left as they are; the TX packer does not read them.
void r2s_proto_set_tx_header(r2s_proto* p, uint32_t ptt_type, uint32_t ptt_id, uint32_t pm, uint32_t ptts) {
  if (p == nullptr) return;
  p->type = R2S_PROTO_TX;
  p->ptt_type = ptt_type;
  p->ptt_id = ptt_id;
  p->pm = pm;
  p->ptts = ptts;
}

void r2s_proto_set_rx_header(r2s_proto* p, uint32_t ptt_type, uint32_t squ, uint32_t ptt_id, uint32_t pm,
                             uint32_t ptts, uint32_t sct) {
  if (p == nullptr) return;
  p->type = R2S_PROTO_RX;
  p->ptt_type = ptt_type;
  p->squ = squ;
  p->ptt_id = ptt_id;
  p->pm = pm;
  p->ptts = ptts;
  p->sct = sct;
}

void r2s_proto_reset_additionals(r2s_proto* p) {
  if (p == nullptr) return;
  std::memset(p->additionals, 0, sizeof p->additionals);
  p->additionals_count = 0;
}

void r2s_proto_add_rx_sqi(r2s_proto* p, uint32_t sqi, uint32_t method) {
  const uint32_t v[] = {sqi, method};
  addEntry(p, R2S_RX_SQI, v, 2);
}
void r2s_proto_add_rx_sqi(r2s_proto* p, const r2s_proto_rx_additional_sqi& v) {
  r2s_proto_add_rx_sqi(p, v.sqi, v.method);
}
// The packed layout is flags in 0..7, form in 8, extension flags in 9 and 10, and raw octets in 11
// and 12, as packRxFeature reads them.
void r2s_proto_add_rx_rrc(r2s_proto* p, const r2s_proto_rx_additional_rrc& v) {
  uint32_t w[13];
  std::memcpy(w, v.flags, sizeof v.flags);
  w[8] = v.form;
  w[9] = v.ext_flags[0];
  w[10] = v.ext_flags[1];
  w[11] = v.octets[0];
  w[12] = v.octets[1];
  addEntry(p, R2S_RRC, w, 13);
}
void r2s_proto_add_rx_mam(r2s_proto* p, const r2s_proto_rx_additional_mam& v) {
  const uint32_t w[] = {v.flag1, v.number1, v.flag2, v.number2, v.words[0], v.words[1], v.words[2]};
  addEntry(p, R2S_RX_MAM, w, 7);
}
void r2s_proto_add_tx_time_delay(r2s_proto* p, const r2s_proto_tx_additional_climax_time_delay& v) {
  addEntry(p, R2S_TX_CLIMAX_TIME_DELAY, &v.delay, 1);
}
void r2s_proto_add_tx_rrc(r2s_proto* p, const r2s_proto_tx_additional_rrc& v) { addEntry(p, R2S_RRC, v.flags, 8); }
void r2s_proto_add_tx_rrm(r2s_proto* p, const r2s_proto_tx_additional_rrm& v) {
  const uint32_t w[] = {v.flag, v.number};
  addEntry(p, R2S_TX_RRM, w, 2);
}

// The header holds ptt_type in bits 15..13, squ in 12, ptt_id in 11..6, pm in 5, ptts in 4 and sct
// in 3; packFrame sets bit 0. For example, ptt_type 1, squ 1 and ptt_id 5 give 0x3140.
int r2s_proto_pack_rx(const r2s_proto* p, uint8_t* buffer, size_t size) {
  if (p == nullptr) return 0;
  const uint16_t header = uint16_t(((p->ptt_type & 7) << 13) | ((p->squ & 1) << 12) | ((p->ptt_id & 0x3F) << 6) |
                                   ((p->pm & 1) << 5) | ((p->ptts & 1) << 4) | ((p->sct & 1) << 3));
  return packFrame(p, buffer, size, header, packRxFeature);
}

int r2s_proto_pack_tx(const r2s_proto* p, uint8_t* buffer, size_t size) {
  if (p == nullptr) return 0;
  const uint16_t header =
      uint16_t(((p->ptt_type & 7) << 13) | ((p->ptt_id & 0x3F) << 6) | ((p->pm & 1) << 5) | ((p->ptts & 1) << 4));
  return packFrame(p, buffer, size, header, packTxFeature);
}

// Dispatches on type; any type other than TX or RX gives PROTO_ERR_TYPE.
int r2s_proto_pack(const r2s_proto* p, uint8_t* buffer, size_t size) {
  if (p == nullptr || buffer == nullptr) return 0;
  if (p->type == R2S_PROTO_TX) return r2s_proto_pack_tx(p, buffer, size);
  if (p->type == R2S_PROTO_RX) return r2s_proto_pack_rx(p, buffer, size);
  return PROTO_ERR_TYPE;
}

// Header fields are taken even when the features that follow are cut short. When bit 0 is clear,
// any trailing bytes are ignored. Fields not in the header, such as source, keep their previous
// values.
int r2s_proto_unpack_rx(r2s_proto* p, const uint8_t* data, size_t length) {
  if (p == nullptr || data == nullptr) return PROTO_ERR_ARGUMENT;
  if (length < 2) return PROTO_ERR_SHORT;
  const uint16_t h = get16(data);
  p->type = R2S_PROTO_RX;
  p->ptt_type = h >> 13;
  p->squ = (h >> 12) & 1;
  p->ptt_id = (h >> 6) & 0x3F;
  p->pm = (h >> 5) & 1;
  p->ptts = (h >> 4) & 1;
  p->sct = (h >> 3) & 1;
  if ((h & 1) == 0) {
    p->additionals_count = 0;
    return 0;
  }
  return unpackFeatures(p, data, length, readRxFeature);
}

// squ and sct are forced to 0 because the TX header has no bits for them.
int r2s_proto_unpack_tx(r2s_proto* p, const uint8_t* data, size_t length) {
  if (p == nullptr || data == nullptr) return PROTO_ERR_ARGUMENT;
  if (length < 2) return PROTO_ERR_SHORT;
  const uint16_t h = get16(data);
  p->type = R2S_PROTO_TX;
  p->ptt_type = h >> 13;
  p->squ = 0;
  p->ptt_id = (h >> 6) & 0x3F;
  p->pm = (h >> 5) & 1;
  p->ptts = (h >> 4) & 1;
  p->sct = 0;
  if ((h & 1) == 0) {
    p->additionals_count = 0;
    return 0;
  }
  return unpackFeatures(p, data, length, readTxFeature);
}

// A three-way comparison that orders by type, then source[1], then source[0].
int cmp_r2s_proto_source(const r2s_proto* a, const r2s_proto* b) {
  if (a->type != b->type) return a->type < b->type ? -1 : 1;
  if (a->source[1] != b->source[1]) return a->source[1] < b->source[1] ? -1 : 1;
  if (a->source[0] != b->source[0]) return a->source[0] < b->source[0] ? -1 : 1;
  return 0;
}
