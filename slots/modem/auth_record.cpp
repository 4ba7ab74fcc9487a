/*
 * Turns the byte stream of the authentication socket into records and builds the outgoing ones.
 * AuthRecordReader fills one fixed 512-byte buffer in two stages: first the 4-byte length word,
 * then the rest of the record. take() copies a complete record out and resets the reader. The
 * parse and build functions read or write big-endian words at fixed offsets, and a parser given
 * too short a record returns default values.
 */
#include "slots/modem/auth_record.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace be = platform::be;

namespace Modem {

// end_ starts at 4, so the first reads gather only the length word. Once that word is in, end_
// becomes the record length: a length of 140 makes wanted() ask for 136 more bytes. A record of
// exactly 4 bytes is complete as soon as its length word is.
AuthRecordReader::State AuthRecordReader::received(size_t n) {
  fill_ += n;
  if (fill_ < end_) return State::partial;
  if (end_ == 4) {
    const uint32_t length = be::get32(buffer_.data());
    // A length outside 4..512 could not fit the buffer. The reader drops the word by setting fill_
    // back to 0 and keeps end_ at 4, so the next bytes are read as a new length word.
    if (length < 4 || length > kAuthRecordMax) {
      refused_ = length;
      fill_ = 0;
      return State::bad_length;
    }
    end_ = length;
    if (fill_ < end_) return State::partial;
  }
  return State::complete;
}

AuthRecord AuthRecordReader::take() {
  AuthRecord r;
  r.length = uint32_t(end_);
  r.bytes.assign(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(end_));
  // Short records (4 or 8 bytes) have no type or session: they read as 0.
  std::array<uint8_t, 12> head{};
  // At most 12 bytes are copied, so type and session come from a zero-padded copy even for short
  // records.
  std::memcpy(head.data(), buffer_.data(), std::min<size_t>(end_, head.size()));
  r.type = be::get32(head.data() + 4);
  r.session = int32_t(be::get32(head.data() + 8));
  // The reader goes back to the length-word stage for the next record.
  fill_ = 0;
  end_ = 4;
  return r;
}

namespace {

std::string Text(const uint8_t* field) {
  // The text ends at the first zero byte or after 64 bytes, whichever comes first, so a field with
  // no zero is still bounded.
  std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), kAuthNameField));
  // The controller's strings are IA5: bytes above 127 cannot travel.
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return text;
}

uint64_t Get64(const uint8_t* p) { return be::get64(p); }

}  // namespace

AuthRequest ParseAuthRequest(const AuthRecord& record) {
  AuthRequest r;
  // A record that is too short gives an empty username and password rather than a read past its
  // end.
  if (record.bytes.size() < kAuthRequestSize) return r;
  // The username sits at offset 12, right after the header, and the password at 76 (12 + 64). 76 +
  // 64 = 140, which is kAuthRequestSize.
  r.username = Text(record.bytes.data() + 12);
  r.password = Text(record.bytes.data() + 76);
  return r;
}

Accounting ParseAccounting(const AuthRecord& record) {
  Accounting a;
  if (record.bytes.size() < kAccountingSize) return a;
  const uint8_t* p = record.bytes.data();
  // Four 64-bit counters fill offsets 24..55 and the 32-bit session time sits at 56. Bytes 12..23
  // and 60..63 are not read.
  a.octets_out = Get64(p + 24);
  a.octets_in = Get64(p + 32);
  a.packets_out = Get64(p + 40);
  a.packets_in = Get64(p + 48);
  a.session_time = be::get32(p + 56);
  return a;
}

std::array<uint8_t, kAuthAcceptSize> AuthAcceptRecord(int32_t session) {
  std::array<uint8_t, kAuthAcceptSize> r{};
  be::put32(r.data(), kAuthAcceptSize);
  be::put32(r.data() + 4, kAuthAccept);
  be::put32(r.data() + 8, uint32_t(session));
  // The accept record is the header plus one word set to 1: 4 words, 16 bytes.
  be::put32(r.data() + 12, 1);
  return r;
}

std::array<uint8_t, kAuthIpSize> AuthIpRecord(int32_t session, const AuthIp& ip) {
  std::array<uint8_t, kAuthIpSize> r{};
  be::put32(r.data(), kAuthIpSize);
  be::put32(r.data() + 4, kAuthIp);
  be::put32(r.data() + 8, uint32_t(session));
  // The header and a zero word come first, then five 32-bit values at offsets 16..35, 36 bytes in
  // all.
  be::put32(r.data() + 12, 0);
  be::put32(r.data() + 16, ip.remote);
  be::put32(r.data() + 20, ip.netmask);
  be::put32(r.data() + 24, ip.gateway);
  be::put32(r.data() + 28, ip.dns);
  be::put32(r.data() + 32, ip.mtu);
  return r;
}

}  // namespace Modem
