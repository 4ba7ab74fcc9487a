// ED-137 R2S header extensions against hand-made byte vectors, both
// directions and every feature, the return codes, and random round trips.

#include "radio/formats/r2s_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace r2s_proto_test {

using Bytes = std::vector<uint8_t>;

Bytes pack(const r2s_proto& p, size_t room = 1024) {
  // Filling with 0xEE makes any byte the packer leaves unwritten show up in comparisons.
  Bytes out(room, 0xEE);
  int n = r2s_proto_pack(&p, out.data(), out.size());
  // A negative error code gives an empty vector, which the round-trip test rejects.
  if (n < 0) return {};
  out.resize(size_t(n));
  return out;
}

r2s_proto_rx_additional_rrc rxRrc(uint8_t flags, uint32_t form, uint32_t e0 = 0, uint32_t e1 = 0,
                                  uint32_t o0 = 0, uint32_t o1 = 0) {
  r2s_proto_rx_additional_rrc v{};
  // The most significant bit goes to flags[0]: 0xA1 gives 1,0,1,0,0,0,0,1.
  for (int i = 0; i < 8; ++i) v.flags[i] = (flags >> (7 - i)) & 1;
  v.form = form;
  v.ext_flags[0] = e0;
  v.ext_flags[1] = e1;
  v.octets[0] = o0;
  v.octets[1] = o1;
  return v;
}

r2s_proto_tx_additional_rrc txRrc(uint8_t flags) {
  r2s_proto_tx_additional_rrc v{};
  for (int i = 0; i < 8; ++i) v.flags[i] = (flags >> (7 - i)) & 1;
  return v;
}

void expectSame(const r2s_proto& a, const r2s_proto& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.ptt_type, b.ptt_type);
  EXPECT_EQ(a.squ, b.squ);
  EXPECT_EQ(a.ptt_id, b.ptt_id);
  EXPECT_EQ(a.pm, b.pm);
  EXPECT_EQ(a.ptts, b.ptts);
  EXPECT_EQ(a.sct, b.sct);
  // ASSERT, so a mismatched count stops before the loop indexes features one record lacks.
  ASSERT_EQ(a.additionals_count, b.additionals_count);
  for (uint32_t i = 0; i < a.additionals_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.additionals[i].kind, b.additionals[i].kind);
    // All R2S_PROTO_MAX_VALUES slots are compared, so unused slots must match too, as zero from
    // the value-initialised helpers.
    for (size_t k = 0; k < R2S_PROTO_MAX_VALUES; ++k) EXPECT_EQ(a.additionals[i].values[k], b.additionals[i].values[k]);
  }
}

struct R2sVector {
  const char* name;
  r2s_proto record;
  Bytes wire;
};

std::vector<R2sVector> r2s_vectors() {
  std::vector<R2sVector> v;
  // Vectors are built cumulatively: each push copies p, and the next step adds to the same record.
  r2s_proto p;
  r2s_proto_init(&p, R2S_PROTO_RX);
  r2s_proto_set_rx_header(&p, 1, 1, 5, 0, 0, 0);
  v.push_back({"rx plain", p, {0x31, 0x40, 0x00, 0x00}});
  r2s_proto_add_rx_sqi(&p, 20, 1);
  v.push_back({"rx sqi", p, {0x31, 0x41, 0x11, 0xA1}});

  r2s_proto_init(&p, R2S_PROTO_RX);
  r2s_proto_set_rx_header(&p, 7, 0, 0x3F, 1, 1, 1);
  v.push_back({"rx header bits", p, {0xEF, 0xF8, 0x00, 0x00}});
  r2s_proto_add_rx_rrc(&p, rxRrc(0xA1, R2S_RRC_SHORT));
  r2s_proto_add_rx_rrc(&p, rxRrc(0xFF, R2S_RRC_LONG, 1, 0, 0x12, 0x34));
  r2s_proto_add_rx_mam(&p, r2s_proto_rx_additional_mam{1, 0x123456, 0, 0x7FFFFF, {0x0102, 0x0304, 0xFFFF}});
  r2s_proto_add_rx_sqi(&p, r2s_proto_rx_additional_sqi{31, 7});
  v.push_back({"rx every feature",
               p,
               {0xEF, 0xF9, 0x31, 0xA1, 0x34, 0xFF, 0x80, 0x12, 0x34, 0x4C, 0x92, 0x34, 0x56, 0x7F, 0xFF, 0xFF,
                0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0x11, 0xFF}});

  r2s_proto_init(&p, R2S_PROTO_TX);
  r2s_proto_set_tx_header(&p, 2, 1, 1, 0);
  v.push_back({"tx plain", p, {0x40, 0x60, 0x00, 0x00}});
  // Resets the header of the "tx plain" record before adding features, so both TX vectors share
  // one record.
  r2s_proto_set_tx_header(&p, 7, 0x3F, 1, 1);
  r2s_proto_add_tx_time_delay(&p, {0x10});
  r2s_proto_add_tx_rrc(&p, txRrc(0x5A));
  r2s_proto_add_tx_rrm(&p, {1, 0x010203});
  r2s_proto_add_tx_rrm(&p, {0, 0x7FFFFF});
  v.push_back({"tx every feature",
               p,
               {0xEF, 0xF1, 0x21, 0x10, 0x31, 0x5A, 0x43, 0x81, 0x02, 0x03, 0x43, 0x7F, 0xFF, 0xFF}});
  return v;
}

TEST(R2sProto, PacksAndUnpacksTheHandMadeBytes) {
  for (const R2sVector& v : r2s_vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(pack(v.record), v.wire);
    r2s_proto back;
    // Type 0 belongs to neither direction, so the direction can only come from the unpack call
    // that is used.
    r2s_proto_init(&back, 0);
    const int r = v.record.type == R2S_PROTO_RX ? r2s_proto_unpack_rx(&back, v.wire.data(), v.wire.size())
                                                : r2s_proto_unpack_tx(&back, v.wire.data(), v.wire.size());
    ASSERT_EQ(r, 0);
    expectSame(back, v.record);
  }
}

TEST(R2sProto, PackReturnCodes) {
  r2s_proto p;
  r2s_proto_init(&p, R2S_PROTO_RX);
  uint8_t buf[64];
  // A null record or buffer returns 0 bytes written, not an error code.
  EXPECT_EQ(r2s_proto_pack(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(r2s_proto_pack(&p, nullptr, 8), 0);
  EXPECT_EQ(r2s_proto_pack(&p, buf, 1), PROTO_ERR_SHORT);
  EXPECT_EQ(r2s_proto_pack(&p, buf, 3), PROTO_ERR_SHORT);
  // An empty RX record still needs 4 bytes; 1 and 3 are both too short.
  EXPECT_EQ(r2s_proto_pack(&p, buf, 4), 4);

  r2s_proto_add_rx_sqi(&p, 1, 1);
  EXPECT_EQ(r2s_proto_pack(&p, buf, 3), PROTO_ERR_SHORT);
  // Adding one feature of this kind still fits in the 4 bytes.
  EXPECT_EQ(r2s_proto_pack(&p, buf, 4), 4);
  r2s_proto_add_rx_mam(&p, {});
  EXPECT_EQ(r2s_proto_pack(&p, buf, 16), PROTO_ERR_SHORT);
  // With the second feature added the record needs exactly 17 bytes.
  EXPECT_EQ(r2s_proto_pack(&p, buf, 17), 17);

  r2s_proto_init(&p, R2S_PROTO_RX);
  // A form of 2 is refused as a type error.
  r2s_proto_add_rx_rrc(&p, rxRrc(0, 2));
  EXPECT_EQ(r2s_proto_pack(&p, buf, sizeof buf), PROTO_ERR_TYPE);

  // A feature of the other direction is refused, not written as garbage.
  r2s_proto_init(&p, R2S_PROTO_TX);
  r2s_proto_add_rx_sqi(&p, 1, 1);
  EXPECT_EQ(r2s_proto_pack(&p, buf, sizeof buf), PROTO_ERR_TYPE);
  r2s_proto_init(&p, R2S_PROTO_TX);
  r2s_proto_add_tx_rrm(&p, {1, 1});
  EXPECT_EQ(r2s_proto_pack(&p, buf, 5), PROTO_ERR_SHORT);
  EXPECT_EQ(r2s_proto_pack(&p, buf, 6), 6);

  // A record whose type is neither RX nor TX cannot be packed at all.
  r2s_proto_init(&p, 3);
  EXPECT_EQ(r2s_proto_pack(&p, buf, sizeof buf), PROTO_ERR_TYPE);
}

TEST(R2sProto, SeventeenthFeatureIsNotAdded) {
  r2s_proto p;
  r2s_proto_init(&p, R2S_PROTO_TX);
  for (int i = 0; i < 17; ++i) r2s_proto_add_tx_time_delay(&p, {uint32_t(i)});
  // The cap is 16: the 17th add is dropped, and the last entry kept holds value 15.
  EXPECT_EQ(p.additionals_count, 16u);
  EXPECT_EQ(p.additionals[15].values[0], 15u);
  r2s_proto_reset_additionals(&p);
  EXPECT_EQ(p.additionals_count, 0u);
}

TEST(R2sProto, UnpackWalksFeaturesSafely) {
  struct Case {
    const char* name;
    bool rx;
    Bytes wire;
    int result;
    std::vector<uint32_t> kinds;
  };
  // Two header bytes, then the same two-byte feature 17 times; only 16 may be kept, and the result
  // is still success.
  Bytes seventeen{0x00, 0x01};
  for (int i = 0; i < 17; ++i) seventeen.insert(seventeen.end(), {0x11, uint8_t(i)});
  const Case cases[] = {
      {"value past the end", true, {0x31, 0x41, 0x4C, 0x00}, PROTO_ERR_SHORT, {}},
      {"second feature past the end", true, {0x31, 0x41, 0x11, 0xA1, 0x34, 0xFF}, PROTO_ERR_SHORT, {1}},
      {"unknown feature skipped by its length", true, {0x31, 0x41, 0x22, 0xAA, 0xBB, 0x11, 0xA1}, 0, {1}},
      {"padding after the features", true, {0x31, 0x41, 0x11, 0xA1, 0, 0, 0, 0}, 0, {1}},
      {"X clear ignores what follows", true, {0x31, 0x40, 0x11, 0xA1}, 0, {}},
      {"X set and nothing follows", true, {0x31, 0x41}, 0, {}},
      {"receive descriptor in transmit", false, {0x00, 0x01, 0x11, 0xA1, 0x21, 0x05}, 0, {2}},
      {"sixteen entries at most", true, seventeen, 0, std::vector<uint32_t>(16, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r2s_proto p;
    r2s_proto_init(&p, 0);
    // A leftover count proves each unpack resets it, even when it fails early, as the cases with
    // empty kinds expect.
    p.additionals_count = 5;  // stale count from an earlier record
    const int r = c.rx ? r2s_proto_unpack_rx(&p, c.wire.data(), c.wire.size())
                       : r2s_proto_unpack_tx(&p, c.wire.data(), c.wire.size());
    EXPECT_EQ(r, c.result);
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < p.additionals_count; ++i) kinds.push_back(p.additionals[i].kind);
    EXPECT_EQ(kinds, c.kinds);
  }
  r2s_proto p;
  const uint8_t one[] = {0x31};
  // A single byte, or none at all, is too short for any header.
  EXPECT_EQ(r2s_proto_unpack_rx(&p, one, 1), PROTO_ERR_SHORT);
  EXPECT_EQ(r2s_proto_unpack_tx(&p, one, 0), PROTO_ERR_SHORT);
  EXPECT_EQ(r2s_proto_unpack_rx(nullptr, one, 1), PROTO_ERR_ARGUMENT);
  EXPECT_EQ(r2s_proto_unpack_tx(&p, nullptr, 4), PROTO_ERR_ARGUMENT);
}

TEST(R2sProto, RandomRecordsRoundTrip) {
  // A fixed seed makes every run build the same 2000 records, so a failure can be reproduced.
  std::mt19937 gen(137);
  auto rng = [&] { return uint32_t(gen()); };
  auto bit = [&] { return uint32_t(rng() & 1); };
  for (int i = 0; i < 2000; ++i) {
    r2s_proto p;
    const bool rx = rng() & 1;
    r2s_proto_init(&p, rx ? R2S_PROTO_RX : R2S_PROTO_TX);
    if (rx)
      r2s_proto_set_rx_header(&p, rng() % 8, bit(), rng() % 64, bit(), bit(), bit());
    else
      r2s_proto_set_tx_header(&p, rng() % 8, rng() % 64, bit(), bit());
    // From 0 to 16 features, which reaches the cap but never the dropped 17th.
    const int features = int(rng() % 17);
    for (int f = 0; f < features; ++f) {
      switch (rng() % 3) {
        case 0:
          if (rx)
            r2s_proto_add_rx_sqi(&p, rng() % 32, rng() % 8);
          else
            r2s_proto_add_tx_time_delay(&p, {rng() % 256});
          break;
        case 1:
          if (rx)
            r2s_proto_add_rx_rrc(&p, (rng() & 1) ? rxRrc(uint8_t(rng()), R2S_RRC_SHORT)
                                                  : rxRrc(uint8_t(rng()), R2S_RRC_LONG, bit(), bit(), rng() % 256,
                                                          rng() % 256));
          else
            r2s_proto_add_tx_rrc(&p, txRrc(uint8_t(rng())));
          break;
        default:
          if (rx)
            r2s_proto_add_rx_mam(&p, {bit(), rng() % 0x800000, bit(), rng() % 0x800000,
                                      {rng() % 0x10000, rng() % 0x10000, rng() % 0x10000}});
          else
            r2s_proto_add_tx_rrm(&p, {bit(), rng() % 0x800000});
      }
    }
    Bytes wire = pack(p);
    ASSERT_FALSE(wire.empty());
    r2s_proto back;
    r2s_proto_init(&back, 0);
    ASSERT_EQ(rx ? r2s_proto_unpack_rx(&back, wire.data(), wire.size())
                 : r2s_proto_unpack_tx(&back, wire.data(), wire.size()),
              0);
    expectSame(back, p);
    // Stops at the first record that fails instead of reporting up to 2000 of them.
    ASSERT_FALSE(testing::Test::HasFailure());
  }
}

TEST(R2sProto, SourceComparison) {
  r2s_proto a;
  r2s_proto_init(&a, R2S_PROTO_TX);
  a.source[0] = 1;
  a.source[1] = 2;
  r2s_proto b = a;
  EXPECT_EQ(cmp_r2s_proto_source(&a, &b), 0);
  b.source[0] = 0;
  // b now differs only in source[0], which is lower, so a compares greater.
  EXPECT_GT(cmp_r2s_proto_source(&a, &b), 0);
  b.source[1] = 3;
  // a = {1, 2} against b = {0, 3} must compare lower, so source[1] decides before source[0].
  EXPECT_LT(cmp_r2s_proto_source(&a, &b), 0);
  b = a;
  r2s_proto_set_type(&b, R2S_PROTO_RX);
  // With equal sources the type still separates the records, and TX compares lower than RX here.
  EXPECT_LT(cmp_r2s_proto_source(&a, &b), 0);
}

}  // namespace r2s_proto_test
