#pragma once
// The records of the local authentication socket: 32-bit big-endian words,
// the first the record's whole length (4..512), then its type and session id
// (the modem id, -1 for digital modems), then the type's body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Modem {

enum AuthType : uint32_t { kAuthRequest = 1, kAuthAccept = 2, kAuthIp = 3, kAccounting = 4 };

inline constexpr size_t kAuthRecordMax = 512;
inline constexpr size_t kAuthHeaderSize = 12;
inline constexpr size_t kAuthRequestSize = 140;
inline constexpr size_t kAuthAcceptSize = 16;
inline constexpr size_t kAuthIpSize = 36;
inline constexpr size_t kAccountingSize = 64;
inline constexpr size_t kAuthNameField = 64;

// One received record, as it came.
struct AuthRecord {
  uint32_t length = 0;
  uint32_t type = 0;
  int32_t session = 0;
  std::vector<uint8_t> bytes;  // the whole record, length bytes
};

// Assembles records from a byte stream: the length word first, then the
// rest. The caller reads at most wanted() bytes into space() and reports them
// with received().
class AuthRecordReader {
 public:
  enum class State { partial, complete, bad_length };

  uint8_t* space() { return buffer_.data() + fill_; }
  size_t wanted() const { return end_ - fill_; }
  State received(size_t n);
  // The length word that was refused (bad_length).
  uint32_t refused_length() const { return refused_; }
  // The complete record; the reader starts on the next one.
  AuthRecord take();

 private:
  std::array<uint8_t, kAuthRecordMax> buffer_{};
  size_t fill_ = 0;
  size_t end_ = 4;
  uint32_t refused_ = 0;
};

struct AuthRequest {
  std::string username, password;
};
struct Accounting {
  uint64_t octets_out = 0, octets_in = 0, packets_out = 0, packets_in = 0;
  uint32_t session_time = 0;
};

// Body of a type 1 record of kAuthRequestSize bytes: each text ends at its
// first zero or at the end of its 64-byte field.
AuthRequest ParseAuthRequest(const AuthRecord& record);
// Body of a type 4 record of kAccountingSize bytes.
Accounting ParseAccounting(const AuthRecord& record);

std::array<uint8_t, kAuthAcceptSize> AuthAcceptRecord(int32_t session);
// Addresses in host order; each goes out most significant byte first.
struct AuthIp {
  uint32_t remote = 0, netmask = 0, gateway = 0, dns = 0, mtu = 0;
};
std::array<uint8_t, kAuthIpSize> AuthIpRecord(int32_t session, const AuthIp& ip);

}  // namespace Modem
