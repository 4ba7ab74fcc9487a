// ORVA signalling packets against hand-made byte vectors, both directions,
// the return codes on short buffers, random round trips and the text form.

#include "radio/formats/sig_proto.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sig_proto_test {

using Bytes = std::vector<uint8_t>;

// Parses a dotted quad into an in_addr in the network octet order that inet_pton gives; the wire
// vectors below show how the packer lays those octets out.
in_addr addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a;
}

// Packs into a buffer filled with 0xEE, so any octet within the packed length that the packer
// leaves unwritten shows up as 0xEE and cannot match an expected zero pad. A negative return gives
// an empty vector, which no expected wire equals.
Bytes pack(const sig_proto& p, size_t room = 1024) {
  Bytes out(room, 0xEE);
  int n = sig_proto_pack(&p, out.data(), out.size());
  if (n < 0) return {};
  out.resize(size_t(n));
  return out;
}

// Formats through sprintf_sig_proto into a large zeroed buffer, then trims to the count it returns
// so the string has no trailing NULs.
std::string text(const sig_proto& p, int options) {
  std::string out(8192, '\0');
  int n = sprintf_sig_proto(out.data(), out.size(), &p, options);
  out.resize(size_t(n));
  return out;
}

// The starting point of every case: an initialised record with only the type set.
sig_proto base(uint32_t type) {
  sig_proto p;
  sig_proto_init(&p);
  p.type = type;
  return p;
}

// One named case: a record and the exact octets it must pack to and unpack from.
struct SigVector {
  const char* name;
  sig_proto record;
  Bytes wire;
};

// Gives one case or more per packet type. Every wire is a multiple of four octets, with zero
// padding after the payload.
std::vector<SigVector> sig_vectors() {
  std::vector<SigVector> v;
  {
    sig_proto p = base(GW_ADJUST_CHAN);
    // Arguments given as -1 keep their sig_proto_init values. Only priority 3, flag_p 1 and status
    // 300 are set, the same argument order the text test prints.
    sig_proto_set_base(&p, 3, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, 300);
    // 118.5f goes out after the 32-bit id 7 as its big-endian IEEE-754 bits, 42 ED 00 00.
    sig_proto_set_gw_adjust_chan(&p, 7, 118.5f);
    v.push_back({"adjust_chan", p, {0x02, 0x34, 0x09, 0x60, 0, 0, 0, 7, 0x42, 0xED, 0, 0}});
  }
  {
    // Every header bit on its own position.
    sig_proto p = base(GW_FLAG);
    // flags_a and flags_b set opposite values: priority 0xA against 0x5, alternating flags, 2
    // against 1 in the two-bit field, and status 0x1FF against 0x100. A field packed onto the
    // wrong bit therefore breaks at least one of the two vectors.
    sig_proto_set_base(&p, 0xA, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 0x1FF);
    v.push_back({"flags_a", p, {0x01, 0xAA, 0xAF, 0xFD}});
    sig_proto q = base(GW_FLAG_PTT);
    sig_proto_set_base(&q, 5, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0x100);
    v.push_back({"flags_b", q, {0x03, 0x55, 0x58, 0x02}});
  }
  // These types carry no payload, so each packs to the 4-octet header alone, with the type in
  // octet 0.
  for (uint32_t t : {GW_FLAG_BSS, GW_FLAG_RV, GW_FLAG_SH, GW_FLAG_PW, GW_FLAG_RS, WM_FLAG}) {
    sig_proto p = base(t);
    v.push_back({"no_payload", p, {uint8_t(t), 0, 0, 0}});
  }
  {
    sig_proto p = base(GW_SEL_CALL);
    // The length octet comes first, then the id, padded to a multiple of four. "abc" gives 4+1+3 =
    // 8 octets with no pad; "abcd" gives 4+1+4 = 9, padded with three zeros to 12.
    sig_proto_set_gw_selcall(&p, "abc", 3);
    v.push_back({"selcall_3", p, {0x09, 0, 0, 0, 3, 'a', 'b', 'c'}});
    sig_proto_set_gw_selcall(&p, "abcd", 4);
    v.push_back({"selcall_4", p, {0x09, 0, 0, 0, 4, 'a', 'b', 'c', 'd', 0, 0, 0}});
    // A null id with a non-zero length stores length 0, and the packet still takes 8 octets.
    sig_proto_set_gw_selcall(&p, nullptr, 9);
    v.push_back({"selcall_empty", p, {0x09, 0, 0, 0, 0, 0, 0, 0}});
  }
  {
    sig_proto p = base(GW_SELECT_RC_CHAN);
    sig_proto_set_gw_select_rc_chan(&p, 2, 9);
    v.push_back({"select_rc", p, {0x0A, 0, 0, 0, 2, 9, 0, 0}});
    p = base(GW_ADJUST_SQUELSHE);
    sig_proto_set_gw_adjust_squelsh(&p, 0x81);
    v.push_back({"squelsh", p, {0x0B, 0, 0, 0, 0x81, 0, 0, 0}});
    p = base(GW_ADJUST_RTE);
    sig_proto_set_gw_adjust_rte(&p, 4);
    v.push_back({"rte", p, {0x0C, 0, 0, 0, 4, 0, 0, 0}});
    p = base(GW_ADJUST_STANDBY);
    sig_proto_set_gw_adjust_standby(&p, 1);
    v.push_back({"standby", p, {0x0D, 0, 0, 0, 1, 0, 0, 0}});
  }
  {
    sig_proto p = base(WM_TRANS);
    sig_proto_set_wm_transmite(&p, addr("10.1.2.3"), 0xDEADBEEF);
    v.push_back({"wm_trans", p, {0x82, 0, 0, 0, 0x03, 0x02, 0x01, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF}});
    p = base(WM_RADIO_QUALITY);
    // -2.0f is C0 00 00 00 as big-endian IEEE-754.
    sig_proto_set_wm_radio_quality(&p, -2.0f);
    v.push_back({"quality", p, {0x83, 0, 0, 0, 0xC0, 0, 0, 0}});
    p = base(WM_CHAN);
    sig_proto_set_wm_chan(&p, 0x01020304, 1.0f, 5, 6);
    // This is 16 octets: header, the id 01 02 03 04, 1.0f as 3F 80 00 00, the octets 5 and 6, then
    // two zeros of pad.
    v.push_back({"wm_chan", p, {0x84, 0, 0, 0, 1, 2, 3, 4, 0x3F, 0x80, 0, 0, 5, 6, 0, 0}});
    p = base(WM_SEL_CALL_TRANS);
    sig_proto_set_wm_selcall_transmite(&p, addr("192.168.0.1"), 7, "xy", 2);
    // The sum is 4 header + 4 address + 4 ssrc + 1 length + 2 id = 15, padded to 16.
    v.push_back({"wm_selcall", p, {0x85, 0, 0, 0, 1, 0, 168, 192, 0, 0, 0, 7, 2, 'x', 'y', 0}});
    p = base(WM_SELECT_RC_CHAN);
    sig_proto_set_wm_select_rc_chan(&p, 1, 200);
    v.push_back({"wm_select_rc", p, {0x86, 0, 0, 0, 1, 200, 0, 0}});
    p = base(WM_STANDBY);
    sig_proto_set_wm_standby(&p, 1, 2, 3);
    v.push_back({"wm_standby", p, {0x87, 0, 0, 0, 1, 2, 3, 0}});
  }
  return v;
}

// Unpacking goes into a freshly initialised record. On a mismatch both records are printed with
// type names (option 2), so the differing field shows.
TEST(SigProto, PacksAndUnpacksEveryTypeAsTheHandMadeBytes) {
  for (const SigVector& v : sig_vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(pack(v.record), v.wire);

    sig_proto back;
    sig_proto_init(&back);
    ASSERT_EQ(sig_proto_unpack(&back, v.wire.data(), v.wire.size()), 0);
    EXPECT_EQ(cmp_sig_proto(&back, &v.record), 0) << text(back, 2) << "\nvs\n" << text(v.record, 2);
  }
}

// Each value is just past what its field holds, and only its low bits survive. 0x1F keeps F, every
// 2 keeps 0, the 4 in the two-bit field keeps 0, and 0x200 keeps nine zero bits. Only the F
// remains, with nothing spilled into the neighbouring fields.
TEST(SigProto, FieldsWiderThanTheirBitsAreMaskedNotSpilled) {
  sig_proto p = base(GW_FLAG);
  sig_proto_set_base(&p, 0x1F, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 0x200);
  EXPECT_EQ(pack(p), (Bytes{0x01, 0xF0, 0x00, 0x00}));
}

// Passing -1 for every field leaves the record equal to its copy. sig_proto_set_ptt follows the
// same rule: 0 clears flag_p and -1 keeps it.
TEST(SigProto, SetBaseKeepsFieldsGivenNegative) {
  sig_proto p = base(GW_FLAG);
  sig_proto_set_base(&p, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 77);
  sig_proto before = p;
  sig_proto_set_base(&p, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  EXPECT_EQ(cmp_sig_proto(&p, &before), 0);
  sig_proto_set_ptt(&p, 0);
  EXPECT_EQ(p.flag_p, 0u);
  sig_proto_set_ptt(&p, -1);
  EXPECT_EQ(p.flag_p, 0u);
}

// A null record or a null buffer returns 0, not an error code. Room below the packed size returns
// PROTO_ERR_SHORT; 3 octets of room fails and 4, the bare header, succeeds.
TEST(SigProto, PackReturnCodes) {
  sig_proto p = base(GW_FLAG);
  uint8_t buf[300];
  EXPECT_EQ(sig_proto_pack(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(sig_proto_pack(&p, nullptr, 10), 0);
  EXPECT_EQ(sig_proto_pack(&p, buf, 3), PROTO_ERR_SHORT);
  EXPECT_EQ(sig_proto_pack(&p, buf, 4), 4);

  struct Case {
    uint32_t type;
    size_t tooSmall;
  };
  // tooSmall is one octet under each type's packed size: 12 for the adjust_chan and wm_trans
  // payloads, 16 for wm_chan, and 8 for the one-word payloads.
  for (Case c : {Case{GW_ADJUST_CHAN, 11}, Case{WM_TRANS, 11}, Case{WM_CHAN, 15}, Case{GW_SELECT_RC_CHAN, 7},
                 Case{GW_ADJUST_SQUELSHE, 7}, Case{GW_ADJUST_RTE, 7}, Case{GW_ADJUST_STANDBY, 7},
                 Case{WM_RADIO_QUALITY, 7}, Case{WM_SELECT_RC_CHAN, 7}, Case{WM_STANDBY, 7}}) {
    SCOPED_TRACE(c.type);
    p = base(c.type);
    EXPECT_EQ(sig_proto_pack(&p, buf, c.tooSmall), PROTO_ERR_SHORT);
    EXPECT_GT(sig_proto_pack(&p, buf, c.tooSmall + 1), 0);
  }
  // The 8-octet id packs to 4+1+8 = 13, padded to 16, yet the packer needs 20 octets of room. The
  // wm form packs to 24 and needs 28.
  p = base(GW_SEL_CALL);
  sig_proto_set_gw_selcall(&p, "abcdefgh", 8);
  EXPECT_EQ(sig_proto_pack(&p, buf, 19), PROTO_ERR_SHORT);
  EXPECT_EQ(sig_proto_pack(&p, buf, 20), 16);
  p = base(WM_SEL_CALL_TRANS);
  sig_proto_set_wm_selcall_transmite(&p, addr("1.2.3.4"), 1, "abcdefgh", 8);
  EXPECT_EQ(sig_proto_pack(&p, buf, 27), PROTO_ERR_SHORT);
  EXPECT_EQ(sig_proto_pack(&p, buf, 28), 24);
}

// A 400-octet id is cut to 255, so the packet is 4+1+255 = 260 octets, already a multiple of four;
// the wm form adds address and ssrc for 268.
TEST(SigProto, CallerIdIsCappedAt255Octets) {
  std::string longId(400, 'q');
  sig_proto p = base(GW_SEL_CALL);
  sig_proto_set_gw_selcall(&p, longId.data(), longId.size());
  EXPECT_EQ(p.payload.gw_sel_call.callerID_length, 255);
  EXPECT_EQ(pack(p).size(), 260u);
  p = base(WM_SEL_CALL_TRANS);
  sig_proto_set_wm_selcall_transmite(&p, addr("1.2.3.4"), 1, longId.data(), longId.size());
  EXPECT_EQ(pack(p).size(), 268u);
}

// The record is saved with memcpy and later compared with memcmp, so any write by a refused
// unpack, padding octets included, is caught.
TEST(SigProto, ShortPacketsAreRefusedAndLeaveTheRecordAsItWas) {
  sig_proto p = base(WM_FLAG);
  sig_proto_set_base(&p, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5);
  sig_proto before;
  std::memcpy(&before, &p, sizeof p);

  struct Case {
    const char* name;
    Bytes wire;
  };
  const Case cases[] = {
      {"three octets", {0x01, 0, 0}},
      {"adjust_chan header only", {0x02, 0x34, 0x09, 0x60}},
      {"adjust_chan 11", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"wm_chan 15", {0x84, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"standby 7", {0x87, 0, 0, 0, 0, 0, 0}},
      {"selcall no length", {0x09, 0, 0, 0}},
      {"selcall id past end", {0x09, 0, 0, 0, 4, 'a', 'b', 'c'}},
      {"wm_selcall no length", {0x85, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 1}},
      {"wm_selcall id past end", {0x85, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 1, 200, 'x', 'y', 0}},
  };
  // Each case ends before its type's fixed part is complete, or before the id its length octet
  // announces, such as a length of 4 followed by only three characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sig_proto_unpack(&p, c.wire.data(), c.wire.size()), PROTO_ERR_SHORT);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
  // A null record or null data is an argument error, not a short packet.
  EXPECT_EQ(sig_proto_unpack(nullptr, cases[1].wire.data(), 4), PROTO_ERR_ARGUMENT);
  EXPECT_EQ(sig_proto_unpack(&p, nullptr, 4), PROTO_ERR_ARGUMENT);
}

// An unknown type octet returns PROTO_ERR_TYPE after storing the type. Priority and status keep
// the values set before, even though the header octets are all ones.
TEST(SigProto, UnknownTypeStoresOnlyTheType) {
  for (uint8_t type : {0, 14, 20, 128, 136, 255}) {
    SCOPED_TRACE(int(type));
    sig_proto p = base(WM_CHAN);
    sig_proto_set_base(&p, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 8);
    const Bytes wire{type, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(sig_proto_unpack(&p, wire.data(), wire.size()), PROTO_ERR_TYPE);
    EXPECT_EQ(p.type, type);
    EXPECT_EQ(p.priority, 3u);
    EXPECT_EQ(p.status, 8u);
  }
}

TEST(SigProto, LongerPacketsUnpackTheirOwnPart) {
  // A caller-id of 3 arrives padded; trailing octets beyond the type are ignored.
  const Bytes wire{0x09, 0x04, 0, 0, 3, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF};
  sig_proto p;
  sig_proto_init(&p);
  ASSERT_EQ(sig_proto_unpack(&p, wire.data(), wire.size()), 0);
  // The 0x04 in octet 1 is what sets flag_p here.
  EXPECT_EQ(p.flag_p, 1u);
  EXPECT_EQ(p.payload.gw_sel_call.callerID_length, 3);
  // Reading callerID as a C string relies on a zero right after the three stored octets.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload.gw_sel_call.callerID)), "abc");
}

// NaN and both infinities must come back with the same bits. The check compares bit patterns
// rather than floats, because NaN never compares equal.
TEST(SigProto, NonFiniteFrequenciesTravelBitExact) {
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    sig_proto p = base(WM_CHAN);
    sig_proto_set_wm_chan(&p, 1, f, 0, 0);
    Bytes wire = pack(p);
    sig_proto back;
    sig_proto_init(&back);
    ASSERT_EQ(sig_proto_unpack(&back, wire.data(), wire.size()), 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(back.payload.wm_chan.freq), std::bit_cast<uint32_t>(f));
    // "-inf" also contains "inf", so one substring covers both infinities.
    EXPECT_THAT(text(back, 0), testing::HasSubstr(std::isnan(f) ? "nan" : "inf"));
  }
}

TEST(SigProto, RandomRecordsRoundTrip) {
  // A fixed seed makes any failing record repeat on every run.
  std::mt19937 rng(20);
  const auto types = sig_vectors();
  for (int i = 0; i < 2000; ++i) {
    // Types are drawn from the vector list, which names some types more than once (GW_SEL_CALL
    // three times), so those come up more often.
    sig_proto p = base(types[rng() % types.size()].record.type);
    sig_proto_set_base(&p, rng() % 16, rng() % 2, rng() % 2, rng() % 2, rng() % 2, rng() % 2, rng() % 2,
                       rng() % 2, rng() % 2, rng() % 2, rng() % 4, rng() % 512);
    // A random id of 0 to 255 octets, with any byte values, zero included.
    std::string id(rng() % 256, '\0');
    for (char& c : id) c = char(rng());
    // The mask clears the sign bit and the lowest exponent bit, so the exponent is at most 0xFE.
    // The float is then always finite and non-negative, never NaN, which would make the record
    // unequal to itself.
    const float f = std::bit_cast<float>(uint32_t(rng()) & 0x7F7FFFFF);
    // Every payload setter is called, so whichever type was drawn has its own payload filled with
    // random values.
    sig_proto_set_gw_adjust_chan(&p, rng(), f);
    sig_proto_set_gw_selcall(&p, id.data(), id.size());
    sig_proto_set_gw_select_rc_chan(&p, rng(), rng());
    sig_proto_set_gw_adjust_squelsh(&p, rng());
    sig_proto_set_gw_adjust_rte(&p, rng());
    sig_proto_set_gw_adjust_standby(&p, rng());
    sig_proto_set_wm_transmite(&p, in_addr{uint32_t(rng())}, rng());
    sig_proto_set_wm_selcall_transmite(&p, in_addr{uint32_t(rng())}, rng(), id.data(), id.size());
    sig_proto_set_wm_select_rc_chan(&p, rng(), rng());
    sig_proto_set_wm_radio_quality(&p, f);
    sig_proto_set_wm_chan(&p, rng(), f, rng(), rng());
    sig_proto_set_wm_standby(&p, rng(), rng(), rng());

    // The packed octets must be a non-empty multiple of four, must unpack to an equal record, and
    // must pack again to the same octets.
    Bytes wire = pack(p);
    ASSERT_FALSE(wire.empty());
    ASSERT_EQ(wire.size() % 4, 0u);
    sig_proto back;
    sig_proto_init(&back);
    ASSERT_EQ(sig_proto_unpack(&back, wire.data(), wire.size()), 0);
    ASSERT_EQ(cmp_sig_proto(&back, &p), 0) << text(p, 2);
    ASSERT_EQ(pack(back), wire);
  }
}

// Ids 0 and 14 have no name. Every id in 0..255 that has a name must map back to itself, and an
// unknown or null name gives -1.
TEST(SigProto, TypeNamesBothWays) {
  EXPECT_STREQ(sig_proto_find_name_by_id(GW_ADJUST_SQUELSHE), "GW_ADJUST_SQUELSHE");
  EXPECT_STREQ(sig_proto_packet_const_name(WM_SEL_CALL_TRANS), "WM_SEL_CALL_TRANS");
  EXPECT_EQ(sig_proto_find_name_by_id(0), nullptr);
  EXPECT_EQ(sig_proto_find_name_by_id(14), nullptr);
  for (uint32_t id = 0; id < 256; ++id) {
    const char* name = sig_proto_find_name_by_id(id);
    if (name != nullptr) {
      EXPECT_EQ(sig_proto_find_id_by_name(name), int(id));
    }
  }
  EXPECT_EQ(sig_proto_find_id_by_name("GW_NOTHING"), -1);
  EXPECT_EQ(sig_proto_find_id_by_name(nullptr), -1);
}

// Scans all 256 type values, and exactly these six must count as PTT commands.
TEST(SigProto, PttCommands) {
  std::vector<uint32_t> ptt;
  for (uint32_t t = 0; t < 256; ++t)
    if (sig_proto_is_ptt_command(t)) ptt.push_back(t);
  EXPECT_EQ(ptt, (std::vector<uint32_t>{1, 3, 9, 129, 130, 133}));
}

// Option 0 prints the flags, priority, status and payload. Option 1 adds the type in hex, options
// 2 and 3 add it by name, and option 4 prints the flags alone. The adjust_chan frequency prints
// with four decimals and the radio quality with five.
TEST(SigProto, TextFormOfEachOption) {
  sig_proto p = base(GW_ADJUST_CHAN);
  sig_proto_set_base(&p, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 300);
  sig_proto_set_gw_adjust_chan(&p, 7, 118.5f);
  const std::string flags =
      "flag_t   : 0,\nflag_p   : 1,\nflag_r   : 0,\nflag_s   : 0,\nflag_b   : 0,\nflag_rv  : 0,\n"
      "flag_sh  : 0,\nflag_rs  : 0,\nflag_pw  : 0,\nflag_c   : 0,\n";
  const std::string rest = "priority : 3,\nstatus   : 300,\ngw_adjust_chan.id   : 7,\ngw_adjust_chan.freq : 118.5000,\n";
  EXPECT_EQ(text(p, 0), flags + rest);
  EXPECT_EQ(text(p, 1), "type      : 0x00000002,\n" + flags + rest);
  EXPECT_EQ(text(p, 2), "type      : GW_ADJUST_CHAN,\n" + flags + rest);
  EXPECT_EQ(text(p, 3), "type      : GW_ADJUST_CHAN,\n" + flags + rest);
  EXPECT_EQ(text(p, 4), flags);

  p = base(WM_SEL_CALL_TRANS);
  // The caller id prints one line per octet, index first, in hex.
  sig_proto_set_wm_selcall_transmite(&p, addr("10.1.2.3"), 0xAB, "\x01\xFF", 2);
  EXPECT_THAT(text(p, 0), testing::EndsWith("wm_sel_call_trans.session_addr : 10.1.2.3,\n"
                                            "wm_sel_call_trans.ssrc         : 0x000000AB,\n"
                                            "wm_sel_call_trans.callerID_length: 2,\n"
                                            "wm_sel_call_trans.callerID : \n"
                                            "[0] : 0x01,\n[1] : 0xFF,\n"));
  p = base(WM_RADIO_QUALITY);
  sig_proto_set_wm_radio_quality(&p, 0.25f);
  EXPECT_THAT(text(p, 0), testing::EndsWith("wm_radio_quality.radio_quality : 0.25000,\n"));
  p = base(WM_STANDBY);
  sig_proto_set_wm_standby(&p, 1, 2, 3);
  EXPECT_THAT(text(p, 0), testing::EndsWith("wm_standby.state           : 1,\nwm_standby.group           : 2,\n"
                                            "wm_standby.receiver_state  : 3,\n"));
  // An unknown type, here 20, prints nothing at all with option 3.
  EXPECT_EQ(text(base(20), 3), "");
}

// With 32 octets of room the text is cut to 31 characters plus a NUL at index 31, and the return
// is the 31 written, not the full length. The 'X' at index 32 shows nothing is written past the
// given size.
TEST(SigProto, TextNeverRunsPastTheBuffer) {
  sig_proto p = base(GW_SEL_CALL);
  std::string id(255, 'z');
  sig_proto_set_gw_selcall(&p, id.data(), id.size());
  char small[40];
  std::memset(small, 'X', sizeof small);
  int n = sprintf_sig_proto(small, 32, &p, 2);
  EXPECT_EQ(n, 31);
  EXPECT_EQ(small[31], '\0');
  EXPECT_EQ(small[32], 'X');
}

// The header comparison looks at source[1] before source[0]. With source[0] 5 against 6 the result
// is less, but once source[1] is 9 against 8 it is greater, even though source[0] still says less.
TEST(SigProto, Comparisons) {
  sig_proto a = base(WM_TRANS);
  a.source[0] = 5;
  a.source[1] = 9;
  sig_proto b = a;
  EXPECT_EQ(cmp_sig_proto_header(&a, &b), 0);
  b.source[0] = 6;
  EXPECT_LT(cmp_sig_proto_header(&a, &b), 0);
  b.source[1] = 8;
  EXPECT_GT(cmp_sig_proto_header(&a, &b), 0);  // second word decides before the first
  b = a;
  b.type = WM_FLAG;
  // WM_TRANS compares greater than WM_FLAG, so the type is part of the header order.
  EXPECT_GT(cmp_sig_proto_header(&a, &b), 0);

  // cmp_sig_proto sees differences in priority and payload; cmp_sig_proto_flags sees only the
  // flags, flag_sh among them.
  b = a;
  b.priority = 4;
  EXPECT_NE(cmp_sig_proto(&a, &b), 0);
  EXPECT_EQ(cmp_sig_proto_flags(&a, &b), 0);  // priority is not a flag
  b.flag_sh = 1;
  EXPECT_NE(cmp_sig_proto_flags(&a, &b), 0);
  b = a;
  sig_proto_set_wm_transmite(&b, addr("1.1.1.1"), 0);
  EXPECT_NE(cmp_sig_proto(&a, &b), 0);
}

}  // namespace sig_proto_test
