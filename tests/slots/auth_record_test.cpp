// The authentication records: assembled from any cut of the byte stream,
// lengths outside 4..512 refused, bodies read field by field most
// significant byte first, answers built the same way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "slots/modem/auth_record.h"

namespace auth_record_test {

using Modem::AuthRecordReader;
using State = AuthRecordReader::State;

// Lays out the length word big-endian at offset 0, the type at 4 and the session at 8, each only
// when the record is long enough to hold it; the rest stays zero, so Record(4, ...) is just the
// four-byte length word.
std::vector<uint8_t> Record(uint32_t length, uint32_t type, int32_t session) {
  std::vector<uint8_t> r(length, 0);
  platform::be::put32(r.data(), length);
  if (length >= 8) platform::be::put32(r.data() + 4, type);
  if (length >= 12) platform::be::put32(r.data() + 8, uint32_t(session));
  return r;
}

// Feeds bytes in pieces of at most piece; the records completed and the last state.
struct Fed {
  std::vector<Modem::AuthRecord> records;
  State last = State::partial;
};
// Each read is capped by piece, by what the reader still wants and by what is left, so no read
// asks for more than the reader announced. A refused length stops the feed, because nothing after
// it is read.
Fed Feed(AuthRecordReader& reader, const std::vector<uint8_t>& bytes, size_t piece) {
  Fed out;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min({piece, reader.wanted(), bytes.size() - at});
    std::memcpy(reader.space(), bytes.data() + at, n);
    at += n;
    out.last = reader.received(n);
    if (out.last == State::complete) out.records.push_back(reader.take());
    if (out.last == State::bad_length) break;
  }
  return out;
}

// The stream is 140 + 64 + 4 = 208 bytes. The piece sizes cover reads smaller than the length word
// (1, 3), exactly the word (4), odd cuts across record bounds (7), a whole first record (140) and
// a piece of 512 that wanted() alone has to cap.
TEST(AuthRecordReader, AssemblesRecordsWhateverTheReadSizes) {
  std::vector<uint8_t> stream = Record(140, 1, 3);
  const auto acct = Record(64, 4, 3);
  const auto shortest = Record(4, 0, 0);
  stream.insert(stream.end(), acct.begin(), acct.end());
  stream.insert(stream.end(), shortest.begin(), shortest.end());
  for (size_t piece : {1u, 3u, 4u, 7u, 140u, 512u}) {
    SCOPED_TRACE(piece);
    AuthRecordReader reader;
    const Fed fed = Feed(reader, stream, piece);
    ASSERT_EQ(fed.records.size(), 3u);
    EXPECT_EQ(fed.records[0].length, 140u);
    EXPECT_EQ(fed.records[0].type, 1u);
    EXPECT_EQ(fed.records[0].session, 3);
    EXPECT_EQ(fed.records[1].length, 64u);
    EXPECT_EQ(fed.records[1].type, 4u);
    EXPECT_EQ(fed.records[2].length, 4u);
    EXPECT_EQ(fed.records[2].type, 0u) << "no type word: reads as 0";
    EXPECT_EQ(fed.records[2].bytes.size(), 4u);
  }
}

// The cases sit on both sides of each bound: 3 and 4, 512 and 513, plus 0 and the largest 32-bit
// value.
TEST(AuthRecordReader, RefusesLengthsOutsideFourTo512) {
  const struct {
    uint32_t length;
    bool accepted;
  } cases[] = {{0, false}, {3, false}, {4, true}, {512, true}, {513, false}, {600, false}, {0xFFFFFFFF, false}};
  for (auto k : cases) {
    SCOPED_TRACE(k.length);
    AuthRecordReader reader;
    uint8_t word[4];
    platform::be::put32(word, k.length);
    std::memcpy(reader.space(), word, 4);
    const State s = reader.received(4);
    EXPECT_EQ(s == State::bad_length, !k.accepted);
    if (!k.accepted) {
      EXPECT_EQ(reader.refused_length(), k.length);
    } else if (k.length > 4) {
      EXPECT_EQ(reader.wanted(), k.length - 4);
    }
  }
}

// The username field starts at offset 12 and the password field at 76; each is 64 bytes, so
// together they end at 140. The password has no zero, so it runs to the end of its field. Byte 80
// is its fifth octet, read back as '?', giving 4 + 1 + 59 = 64 characters.
TEST(AuthRecords, RequestTextsEndAtTheirZeroOrTheirField) {
  auto bytes = Record(140, 1, 0);
  std::memcpy(bytes.data() + 12, "alice", 5);
  std::memset(bytes.data() + 76, 'p', 64);  // no terminating zero
  bytes[80] = char(0xE9);                   // not IA5
  Modem::AuthRecord r{140, 1, 0, bytes};
  const Modem::AuthRequest request = Modem::ParseAuthRequest(r);
  EXPECT_EQ(request.username, "alice");
  EXPECT_EQ(request.password, std::string(4, 'p') + "?" + std::string(59, 'p'));
}

// The counters sit at 24, 32, 40 and 48 and the session time at 56. The value 0x100000005 only
// reads back whole if the high word comes first.
TEST(AuthRecords, AccountingCountersAreSixtyFourBitsHighWordFirst) {
  auto bytes = Record(64, 4, 2);
  platform::be::put64(bytes.data() + 24, 0x100000005ULL);
  platform::be::put64(bytes.data() + 32, 7);
  platform::be::put64(bytes.data() + 40, 0xFFFFFFFFFFFFFFFFULL);
  platform::be::put64(bytes.data() + 48, 9);
  platform::be::put32(bytes.data() + 56, 120);
  const Modem::Accounting a = Modem::ParseAccounting({64, 4, 2, bytes});
  EXPECT_EQ(a.octets_out, 0x100000005ULL);
  EXPECT_EQ(a.octets_in, 7u);
  EXPECT_EQ(a.packets_out, 0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(a.packets_in, 9u);
  EXPECT_EQ(a.session_time, 120u);
}

// Accept record: length 16, type 2, session -1 as FF FF FF FF, then a last word of 1. The IP
// record is 36 bytes: length, type 3, session 5, a zero word, then each of the five values as one
// big-endian word, 1500 becoming 00 00 05 DC.
TEST(AuthRecords, AnswersAreLaidOutWordByWord) {
  const auto accept = Modem::AuthAcceptRecord(-1);
  EXPECT_EQ(std::vector<uint8_t>(accept.begin(), accept.end()),
            (std::vector<uint8_t>{0, 0, 0, 16, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}));
  const auto ip = Modem::AuthIpRecord(5, {0x0A010203, 0xFFFFFF00, 0x0A010201, 0x0A000035, 1500});
  EXPECT_EQ(std::vector<uint8_t>(ip.begin(), ip.end()),
            (std::vector<uint8_t>{0, 0, 0, 36, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0, 10, 1, 2, 3, 255, 255, 255, 0,
                                  10, 1, 2, 1, 10, 0, 0, 0x35, 0, 0, 0x05, 0xDC}));
}

}  // namespace auth_record_test
