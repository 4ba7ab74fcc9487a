/*
 * Converts ORVA signalling records to and from packets and into a text form. A packet is a 4-octet
 * header carrying the type, priority, flag bits and a 9-bit status, then a payload at offset 4
 * whose layout depends on the type. The setters fill only the matching member of the payload.
 * sig_proto_pack turns the record into a zeroed buffer and pads caller-id packets to a multiple of
 * 4 octets. sig_proto_unpack checks the type against the name table and checks the length before
 * it changes the record. The two text comparisons render both records through sprintf_sig_proto
 * and compare the resulting strings.
 */
#include "radio/formats/sig_proto.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/byte_order.h"

namespace {

using namespace platform::be;

struct TypeName {
  uint32_t id;
  const char* name;
};

// The only list of known types: sig_proto_unpack rejects any id missing here, and name lookups in
// both directions go through it.
constexpr TypeName kNames[] = {
    {GW_FLAG, "GW_FLAG"},
    {GW_ADJUST_CHAN, "GW_ADJUST_CHAN"},
    {GW_FLAG_PTT, "GW_FLAG_PTT"},
    {GW_FLAG_BSS, "GW_FLAG_BSS"},
    {GW_FLAG_RV, "GW_FLAG_RV"},
    {GW_FLAG_SH, "GW_FLAG_SH"},
    {GW_FLAG_PW, "GW_FLAG_PW"},
    {GW_FLAG_RS, "GW_FLAG_RS"},
    {GW_SEL_CALL, "GW_SEL_CALL"},
    {GW_SELECT_RC_CHAN, "GW_SELECT_RC_CHAN"},
    {GW_ADJUST_SQUELSHE, "GW_ADJUST_SQUELSHE"},
    {GW_ADJUST_RTE, "GW_ADJUST_RTE"},
    {GW_ADJUST_STANDBY, "GW_ADJUST_STANDBY"},
    {WM_FLAG, "WM_FLAG"},
    {WM_TRANS, "WM_TRANS"},
    {WM_RADIO_QUALITY, "WM_RADIO_QUALITY"},
    {WM_CHAN, "WM_CHAN"},
    {WM_SEL_CALL_TRANS, "WM_SEL_CALL_TRANS"},
    {WM_SELECT_RC_CHAN, "WM_SELECT_RC_CHAN"},
    {WM_STANDBY, "WM_STANDBY"},
};

// The float's bit pattern goes through put32, so it is written like every other 32-bit field;
// getFloat reverses it bit for bit.
void putFloat(uint8_t* p, float v) { put32(p, std::bit_cast<uint32_t>(v)); }
float getFloat(const uint8_t* p) { return std::bit_cast<float>(get32(p)); }

// The one little-endian field: the session address as a 32-bit number
// (10.1.2.3 is 0x0A010203) written least significant octet first.
void putAddressLE(uint8_t* p, in_addr a) {
  uint32_t v = ntohl(a.s_addr);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// Inverse of putAddressLE: octets 03 02 01 0A give the host number 0x0A010203, which is turned
// back into network order as 10.1.2.3.
in_addr getAddressLE(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return in_addr{htonl(v)};
}

// Octets a type needs in a buffer to pack, or in a packet to unpack (fixed part).
size_t fixedLength(uint32_t type) {
  // A caller-id type counts only the octets before the id (header plus length octet, and for
  // WM_SEL_CALL_TRANS also address and SSRC: 4+4+4+1 = 13); the id length is added by the caller.
  // Header-only and unknown types need the 4 header octets.
  switch (type) {
    case GW_ADJUST_CHAN:
    case WM_TRANS: return 12;
    case WM_CHAN: return 16;
    case GW_SELECT_RC_CHAN:
    case GW_ADJUST_SQUELSHE:
    case GW_ADJUST_RTE:
    case GW_ADJUST_STANDBY:
    case WM_RADIO_QUALITY:
    case WM_SELECT_RC_CHAN:
    case WM_STANDBY: return 8;
    case GW_SEL_CALL: return 5;
    case WM_SEL_CALL_TRANS: return 13;
    default: return 4;
  }
}

// Rounds up to a multiple of 4: 8 stays 8, 9 becomes 12.
size_t roundUp4(size_t n) { return (n + 3) & ~size_t(3); }

// Zeroes the whole target first, so octets past the id are 0 and a null id leaves length 0;
// lengths above 255 are cut to 255 so they fit the one-octet length field.
void copyCallerId(sig_proto_caller_id& to, const void* callerID, size_t length) {
  std::memset(&to, 0, sizeof to);
  if (callerID == nullptr) return;
  if (length > SIG_PROTO_CALLER_ID_MAX) length = SIG_PROTO_CALLER_ID_MAX;
  to.callerID_length = uint8_t(length);
  std::memcpy(to.callerID, callerID, length);
}

// Appends to a fixed buffer, never past its end, counting what was written.
class Text {
 public:
  // Zeroing the whole buffer up front is what keeps the text terminated even when add is never
  // called or output is cut.
  Text(char* buffer, size_t size) : buf_(buffer), size_(size) {
    if (size_ > 0) std::memset(buf_, 0, size_);
  }
  // vsnprintf returns the length the text would have had, so used_ is capped at the room left
  // before the terminator; with size 10 and a 15-character text, 9 characters are kept and every
  // later add returns at once. An encoding error (n < 0) adds nothing.
  __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
    if (size_ == 0 || used_ + 1 >= size_) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf_ + used_, size_ - used_, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    used_ += std::min(size_t(n), size_ - used_ - 1);
  }
  int length() const { return int(used_); }

 private:
  char* buf_;
  size_t size_;
  size_t used_ = 0;
};

// Prints only the first callerID_length octets, one hex line each, so octets past the length never
// reach the text or the comparisons.
void printCallerId(Text& t, const char* prefix, const sig_proto_caller_id& c) {
  t.add("%s.callerID_length: %d,\n", prefix, c.callerID_length);
  t.add("%s.callerID : \n", prefix);
  for (int i = 0; i < c.callerID_length; ++i) t.add("[%d] : 0x%02X,\n", i, c.callerID[i]);
}

// The buffer starts zeroed, so an address inet_ntop cannot format prints as an empty string.
std::string dotted(in_addr a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Prints only the member belonging to the record's type; header-only types add no lines.
void printPayload(Text& t, const sig_proto& p) {
  const sig_proto_payload& v = p.payload;
  switch (p.type) {
    case GW_ADJUST_CHAN:
      t.add("gw_adjust_chan.id   : %lu,\n", (unsigned long)v.gw_adjust_chan.id);
      t.add("gw_adjust_chan.freq : %4.4f,\n", double(v.gw_adjust_chan.freq));
      break;
    case GW_SEL_CALL: printCallerId(t, "gw_sel_call", v.gw_sel_call); break;
    case GW_SELECT_RC_CHAN:
      t.add("gw_select_rc_chan.interface : %d,\n", v.gw_select_rc_chan.interface);
      t.add("gw_select_rc_chan.channel   : %d,\n", v.gw_select_rc_chan.channel);
      break;
    case GW_ADJUST_SQUELSHE: t.add("gw_adjust_squelsh.squelsh   : %d,\n", v.gw_adjust_squelsh.squelsh); break;
    case GW_ADJUST_RTE: t.add("gw_adjust_rte.rte   : %d,\n", v.gw_adjust_rte.rte); break;
    case GW_ADJUST_STANDBY: t.add("gw_adjust_standby.state   : %d,\n", v.gw_adjust_standby.state); break;
    case WM_TRANS:
      t.add("wm_trans.session_addr : %s,\n", dotted(v.wm_trans.session_addr).c_str());
      t.add("wm_trans.ssrc         : 0x%08lX,\n", (unsigned long)v.wm_trans.ssrc);
      break;
    case WM_RADIO_QUALITY:
      t.add("wm_radio_quality.radio_quality : %4.5f,\n", double(v.wm_radio_quality.radio_quality));
      break;
    case WM_CHAN:
      t.add("wm_chan.id   : %lu,\n", (unsigned long)v.wm_chan.id);
      t.add("wm_chan.freq : %4.4f,\n", double(v.wm_chan.freq));
      t.add("wm_chan.squelsh : %d,\n", v.wm_chan.squelsh);
      t.add("wm_chan.rte     : %d,\n", v.wm_chan.rte);
      break;
    case WM_SEL_CALL_TRANS:
      t.add("wm_sel_call_trans.session_addr : %s,\n", dotted(v.wm_sel_call_trans.session_addr).c_str());
      t.add("wm_sel_call_trans.ssrc         : 0x%08lX,\n", (unsigned long)v.wm_sel_call_trans.ssrc);
      printCallerId(t, "wm_sel_call_trans", v.wm_sel_call_trans.caller);
      break;
    case WM_SELECT_RC_CHAN:
      t.add("wm_select_rc_chan.interface : %d,\n", v.wm_select_rc_chan.interface);
      t.add("wm_select_rc_chan.channel   : %d,\n", v.wm_select_rc_chan.channel);
      break;
    case WM_STANDBY:
      t.add("wm_standby.state           : %d,\n", v.wm_standby.state);
      t.add("wm_standby.group           : %d,\n", v.wm_standby.group);
      t.add("wm_standby.receiver_state  : %d,\n", v.wm_standby.receiver_state);
      break;
    default: break;
  }
}

// Type 0 also passes, because the first test is an unsigned <= 13; such a record prints its
// header, and with names asked for the type shows as NONE.
bool hasPrinter(uint32_t type) { return type <= GW_ADJUST_STANDBY || (type >= WM_FLAG && type <= WM_STANDBY); }

// Orders first by the length of the text, then by strcmp. A record whose type has no printer gives
// an empty text, so two such records compare equal. source is never printed, so it never affects
// the result.
int compareTexts(const sig_proto* a, const sig_proto* b, int options) {
  // Large enough for the longest form: two 255-octet caller-ids are never in one record.
  static constexpr size_t kSize = 8192;
  std::string ta(kSize, '\0'), tb(kSize, '\0');
  int la = sprintf_sig_proto(ta.data(), kSize, a, options);
  int lb = sprintf_sig_proto(tb.data(), kSize, b, options);
  if (la != lb) return la - lb;
  return std::strcmp(ta.c_str(), tb.c_str());
}

}  // namespace

// Linear search over the 20 entries; nullptr for any id not in the table.
const char* sig_proto_packet_const_name(uint32_t id) {
  for (const TypeName& n : kNames)
    if (n.id == id) return n.name;
  return nullptr;
}

const char* sig_proto_find_name_by_id(uint32_t id) { return sig_proto_packet_const_name(id); }

// Exact, case-sensitive match against the table names; -1 for null or unknown.
int sig_proto_find_id_by_name(const char* name) {
  if (name == nullptr) return -1;
  for (const TypeName& n : kNames)
    if (std::strcmp(n.name, name) == 0) return int(n.id);
  return -1;
}

// True for the six types GW_FLAG, GW_FLAG_PTT, GW_SEL_CALL, WM_FLAG, WM_TRANS and
// WM_SEL_CALL_TRANS.
bool sig_proto_is_ptt_command(uint32_t type) {
  return type == GW_FLAG || type == GW_FLAG_PTT || type == GW_SEL_CALL || type == WM_FLAG || type == WM_TRANS ||
         type == WM_SEL_CALL_TRANS;
}

// Clears source and every payload member too.
void sig_proto_init(sig_proto* p) {
  if (p != nullptr) std::memset(p, 0, sizeof *p);
}

void sig_proto_set_base(sig_proto* p, long priority, long flag_t, long flag_p, long flag_r, long flag_s,
                        long flag_b, long flag_rv, long flag_sh, long flag_pw, long flag_rs, long flag_c,
                        long status) {
  if (p == nullptr) return;
  // Values are stored whole; the masks in sig_proto_pack trim them later, so a flag_c of 5 packs
  // as 1.
  auto set = [](uint32_t& field, long v) {
    if (v >= 0) field = uint32_t(v);
  };
  set(p->priority, priority);
  set(p->flag_t, flag_t);
  set(p->flag_p, flag_p);
  set(p->flag_r, flag_r);
  set(p->flag_s, flag_s);
  set(p->flag_b, flag_b);
  set(p->flag_rv, flag_rv);
  set(p->flag_sh, flag_sh);
  set(p->flag_pw, flag_pw);
  set(p->flag_rs, flag_rs);
  set(p->flag_c, flag_c);
  set(p->status, status);
}

// Same rule as sig_proto_set_base: a negative value leaves flag_p as it was.
void sig_proto_set_ptt(sig_proto* p, long v) {
  if (p != nullptr && v >= 0) p->flag_p = uint32_t(v);
}

void sig_proto_set_gw_adjust_chan(sig_proto* p, uint32_t id, float frequency) {
  if (p == nullptr) return;
  p->payload.gw_adjust_chan.id = id;
  p->payload.gw_adjust_chan.freq = frequency;
}

// The id is copied into the record, cut to 255 octets; a null id clears it.
void sig_proto_set_gw_selcall(sig_proto* p, const void* callerID, size_t length) {
  if (p != nullptr) copyCallerId(p->payload.gw_sel_call, callerID, length);
}

void sig_proto_set_gw_select_rc_chan(sig_proto* p, uint8_t interface, uint8_t channel) {
  if (p == nullptr) return;
  p->payload.gw_select_rc_chan.interface = interface;
  p->payload.gw_select_rc_chan.channel = channel;
}

void sig_proto_set_gw_adjust_squelsh(sig_proto* p, uint8_t v) {
  if (p != nullptr) p->payload.gw_adjust_squelsh.squelsh = v;
}
void sig_proto_set_gw_adjust_rte(sig_proto* p, uint8_t v) {
  if (p != nullptr) p->payload.gw_adjust_rte.rte = v;
}
void sig_proto_set_gw_adjust_standby(sig_proto* p, uint8_t v) {
  if (p != nullptr) p->payload.gw_adjust_standby.state = v;
}

void sig_proto_set_wm_transmite(sig_proto* p, in_addr address, uint32_t ssrc) {
  if (p == nullptr) return;
  p->payload.wm_trans.session_addr = address;
  p->payload.wm_trans.ssrc = ssrc;
}

void sig_proto_set_wm_selcall_transmite(sig_proto* p, in_addr address, uint32_t ssrc, const void* callerID,
                                        size_t length) {
  if (p == nullptr) return;
  p->payload.wm_sel_call_trans.session_addr = address;
  p->payload.wm_sel_call_trans.ssrc = ssrc;
  copyCallerId(p->payload.wm_sel_call_trans.caller, callerID, length);
}

void sig_proto_set_wm_select_rc_chan(sig_proto* p, uint8_t interface, uint8_t channel) {
  if (p == nullptr) return;
  p->payload.wm_select_rc_chan.interface = interface;
  p->payload.wm_select_rc_chan.channel = channel;
}

void sig_proto_set_wm_radio_quality(sig_proto* p, float quality) {
  if (p != nullptr) p->payload.wm_radio_quality.radio_quality = quality;
}

void sig_proto_set_wm_chan(sig_proto* p, uint32_t id, float frequency, uint8_t squelch, uint8_t rte) {
  if (p == nullptr) return;
  p->payload.wm_chan.id = id;
  p->payload.wm_chan.freq = frequency;
  p->payload.wm_chan.squelsh = squelch;
  p->payload.wm_chan.rte = rte;
}

void sig_proto_set_wm_standby(sig_proto* p, uint8_t state, uint8_t group, uint8_t receiver_state) {
  if (p == nullptr) return;
  p->payload.wm_standby.state = state;
  p->payload.wm_standby.group = group;
  p->payload.wm_standby.receiver_state = receiver_state;
}

// The return value is the packet length: 4 for header-only types, a fixed size for most others,
// and 4-octet padding for the caller-id types.
int sig_proto_pack(const sig_proto* p, uint8_t* buffer, size_t size) {
  if (p == nullptr || buffer == nullptr) return 0;
  // Fewer than 4 octets cannot hold the header.
  if (size <= 3) return PROTO_ERR_SHORT;
  // Zeroing the whole buffer first gives zero padding after a caller id and zero in every unused
  // payload octet. It runs before the size check below, so a buffer that is rejected there has
  // still been zeroed and holds the header.
  std::memset(buffer, 0, size);
  buffer[0] = uint8_t(p->type);
  // Octet 1: priority in the upper 4 bits, then t, p, r, s; priorities above 15 lose their high
  // bits.
  buffer[1] = uint8_t(((p->priority & 0xF) << 4) | ((p->flag_t & 1) << 3) | ((p->flag_p & 1) << 2) |
                      ((p->flag_r & 1) << 1) | (p->flag_s & 1));
  // Octet 2 takes bits 5 to 8 of the 9-bit status in its low nibble; status 291 puts 291 >> 5 = 9
  // here and 291 & 0x1F = 3 into octet 3, and unpacking rebuilds (9 << 5) | 3 = 291.
  buffer[2] = uint8_t(((p->flag_b & 1) << 7) | ((p->flag_rv & 1) << 6) | ((p->flag_sh & 1) << 5) |
                      ((p->flag_pw & 1) << 4) | ((p->status >> 5) & 0xF));
  // Octet 3: status low 5 bits, then the 2-bit flag_c, then rs.
  buffer[3] = uint8_t(((p->status & 0x1F) << 3) | ((p->flag_c & 3) << 1) | (p->flag_rs & 1));

  const sig_proto_payload& v = p->payload;
  // The room a caller-id type asks for is generous on purpose: any buffer that
  // passes also holds the padding.
  size_t need = fixedLength(p->type);
  // Checks for the id length plus 12 rather than the padded size; roundUp4(5 + n) is never more
  // than n + 8, so a buffer that passes also holds the padding. With n = 3 the check asks for 15
  // octets and 8 are written.
  if (p->type == GW_SEL_CALL) need = v.gw_sel_call.callerID_length + 12u;
  if (p->type == WM_SEL_CALL_TRANS) need = v.wm_sel_call_trans.caller.callerID_length + 20u;
  if (size < need) return PROTO_ERR_SHORT;

  uint8_t* b = buffer;
  switch (p->type) {
    case GW_ADJUST_CHAN:
      put32(b + 4, v.gw_adjust_chan.id);
      putFloat(b + 8, v.gw_adjust_chan.freq);
      return 12;
    case GW_SEL_CALL: {
      const sig_proto_caller_id& c = v.gw_sel_call;
      b[4] = c.callerID_length;
      std::memcpy(b + 5, c.callerID, c.callerID_length);
      // The octets after the id up to the next multiple of 4 are the zeros from the memset.
      return int(roundUp4(5u + c.callerID_length));
    }
    case GW_SELECT_RC_CHAN:
      b[4] = v.gw_select_rc_chan.interface;
      b[5] = v.gw_select_rc_chan.channel;
      return 8;
    case GW_ADJUST_SQUELSHE: b[4] = v.gw_adjust_squelsh.squelsh; return 8;
    case GW_ADJUST_RTE: b[4] = v.gw_adjust_rte.rte; return 8;
    case GW_ADJUST_STANDBY: b[4] = v.gw_adjust_standby.state; return 8;
    // The session address is the single little-endian field; the SSRC follows through put32.
    case WM_TRANS:
      putAddressLE(b + 4, v.wm_trans.session_addr);
      put32(b + 8, v.wm_trans.ssrc);
      return 12;
    case WM_RADIO_QUALITY: putFloat(b + 4, v.wm_radio_quality.radio_quality); return 8;
    case WM_CHAN:
      put32(b + 4, v.wm_chan.id);
      putFloat(b + 8, v.wm_chan.freq);
      b[12] = v.wm_chan.squelsh;
      b[13] = v.wm_chan.rte;
      return 16;
    case WM_SEL_CALL_TRANS: {
      const sig_proto_caller_id& c = v.wm_sel_call_trans.caller;
      putAddressLE(b + 4, v.wm_sel_call_trans.session_addr);
      put32(b + 8, v.wm_sel_call_trans.ssrc);
      b[12] = c.callerID_length;
      std::memcpy(b + 13, c.callerID, c.callerID_length);
      // 13 + n is padded the same way; the longest id (255) gives 268.
      return int(roundUp4(13u + c.callerID_length));
    }
    case WM_SELECT_RC_CHAN:
      b[4] = v.wm_select_rc_chan.interface;
      b[5] = v.wm_select_rc_chan.channel;
      return 8;
    case WM_STANDBY:
      b[4] = v.wm_standby.state;
      b[5] = v.wm_standby.group;
      b[6] = v.wm_standby.receiver_state;
      return 8;
    // Header-only and unrecognised types emit just the 4 header octets.
    default: return 4;
  }
}

// Every check runs before anything is written, so a packet that is too short leaves the record as
// it was.
int sig_proto_unpack(sig_proto* p, const uint8_t* data, size_t length) {
  if (p == nullptr || data == nullptr) return PROTO_ERR_ARGUMENT;
  if (length <= 3) return PROTO_ERR_SHORT;
  const uint32_t type = data[0];
  // Only ids in kNames are accepted; for any other id the type is stored and the rest of the
  // record is left alone.
  if (sig_proto_packet_const_name(type) == nullptr) {
    p->type = type;
    return PROTO_ERR_TYPE;
  }
  // The fixed part is checked first because the caller-id length octet (data[4] or data[12]) lies
  // inside it; the second check then adds that length. Padding is not required: a GW_SEL_CALL with
  // a 3-octet id is accepted at 8 octets.
  size_t need = fixedLength(type);
  if (length < need) return PROTO_ERR_SHORT;
  if (type == GW_SEL_CALL) need += data[4];
  if (type == WM_SEL_CALL_TRANS) need += data[12];
  if (length < need) return PROTO_ERR_SHORT;

  // Works on a copy that starts from the current payload, so the members of other types keep their
  // values; header and payload are then stored together.
  sig_proto_payload v = p->payload;
  const uint8_t* b = data;
  switch (type) {
    case GW_ADJUST_CHAN:
      v.gw_adjust_chan.id = get32(b + 4);
      v.gw_adjust_chan.freq = getFloat(b + 8);
      break;
    case GW_SEL_CALL: copyCallerId(v.gw_sel_call, b + 5, b[4]); break;
    case GW_SELECT_RC_CHAN:
      v.gw_select_rc_chan.interface = b[4];
      v.gw_select_rc_chan.channel = b[5];
      break;
    case GW_ADJUST_SQUELSHE: v.gw_adjust_squelsh.squelsh = b[4]; break;
    case GW_ADJUST_RTE: v.gw_adjust_rte.rte = b[4]; break;
    case GW_ADJUST_STANDBY: v.gw_adjust_standby.state = b[4]; break;
    case WM_TRANS:
      v.wm_trans.session_addr = getAddressLE(b + 4);
      v.wm_trans.ssrc = get32(b + 8);
      break;
    case WM_RADIO_QUALITY: v.wm_radio_quality.radio_quality = getFloat(b + 4); break;
    case WM_CHAN:
      v.wm_chan.id = get32(b + 4);
      v.wm_chan.freq = getFloat(b + 8);
      v.wm_chan.squelsh = b[12];
      v.wm_chan.rte = b[13];
      break;
    case WM_SEL_CALL_TRANS:
      v.wm_sel_call_trans.session_addr = getAddressLE(b + 4);
      v.wm_sel_call_trans.ssrc = get32(b + 8);
      copyCallerId(v.wm_sel_call_trans.caller, b + 13, b[12]);
      break;
    case WM_SELECT_RC_CHAN:
      v.wm_select_rc_chan.interface = b[4];
      v.wm_select_rc_chan.channel = b[5];
      break;
    case WM_STANDBY:
      v.wm_standby.state = b[4];
      v.wm_standby.group = b[5];
      v.wm_standby.receiver_state = b[6];
      break;
    default: break;
  }

  // Exact reverse of the bit layout in sig_proto_pack; source is not touched.
  p->type = type;
  p->priority = b[1] >> 4;
  p->flag_t = (b[1] >> 3) & 1;
  p->flag_p = (b[1] >> 2) & 1;
  p->flag_r = (b[1] >> 1) & 1;
  p->flag_s = b[1] & 1;
  p->flag_b = (b[2] >> 7) & 1;
  p->flag_rv = (b[2] >> 6) & 1;
  p->flag_sh = (b[2] >> 5) & 1;
  p->flag_pw = (b[2] >> 4) & 1;
  p->status = (uint32_t(b[2] & 0xF) << 5) | (b[3] >> 3);
  p->flag_c = (b[3] >> 1) & 3;
  p->flag_rs = b[3] & 1;
  p->payload = v;
  return 0;
}

// Orders by type, then source[1], then source[0], giving -1, 0 or 1; the flags and payload are
// ignored.
int cmp_sig_proto_header(const sig_proto* a, const sig_proto* b) {
  if (a->type != b->type) return a->type < b->type ? -1 : 1;
  if (a->source[1] != b->source[1]) return a->source[1] < b->source[1] ? -1 : 1;
  if (a->source[0] != b->source[0]) return a->source[0] < b->source[0] ? -1 : 1;
  return 0;
}

// Prints the type as a hex id, so records of different types never compare equal.
int cmp_sig_proto(const sig_proto* a, const sig_proto* b) { return compareTexts(a, b, SIG_PROTO_PRINT_TYPE_ID); }

// Flags-only text has no type, priority, status or payload, so only the ten flag lines are
// compared.
int cmp_sig_proto_flags(const sig_proto* a, const sig_proto* b) {
  return compareTexts(a, b, SIG_PROTO_PRINT_FLAGS_ONLY);
}

// Returns the number of characters written, without the terminator, cut to what fits in size. A
// record with no printer leaves the buffer zeroed and returns 0.
int sprintf_sig_proto(char* buffer, size_t size, const sig_proto* p, int options) {
  if (buffer == nullptr || p == nullptr) return 0;
  Text t(buffer, size);
  if (!hasPrinter(p->type)) return 0;
  // When both type options are set, the name is printed and the id is not.
  if (options & SIG_PROTO_PRINT_TYPE_NAME) {
    const char* name = sig_proto_packet_const_name(p->type);
    t.add("type      : %s,\n", name != nullptr ? name : "NONE");
  } else if (options & SIG_PROTO_PRINT_TYPE_ID) {
    t.add("type      : 0x%08lX,\n", (unsigned long)p->type);
  }
  t.add("flag_t   : %lu,\n", (unsigned long)p->flag_t);
  t.add("flag_p   : %lu,\n", (unsigned long)p->flag_p);
  t.add("flag_r   : %lu,\n", (unsigned long)p->flag_r);
  t.add("flag_s   : %lu,\n", (unsigned long)p->flag_s);
  t.add("flag_b   : %lu,\n", (unsigned long)p->flag_b);
  t.add("flag_rv  : %lu,\n", (unsigned long)p->flag_rv);
  t.add("flag_sh  : %lu,\n", (unsigned long)p->flag_sh);
  t.add("flag_rs  : %lu,\n", (unsigned long)p->flag_rs);
  t.add("flag_pw  : %lu,\n", (unsigned long)p->flag_pw);
  t.add("flag_c   : %lu,\n", (unsigned long)p->flag_c);
  // Stops before priority, status and payload; with this option no type line is printed unless a
  // type option is also set.
  if (options & SIG_PROTO_PRINT_FLAGS_ONLY) return t.length();
  t.add("priority : %lu,\n", (unsigned long)p->priority);
  t.add("status   : %lu,\n", (unsigned long)p->status);
  printPayload(t, *p);
  return t.length();
}
