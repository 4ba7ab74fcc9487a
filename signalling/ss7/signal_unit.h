#pragma once
// The signal units of MTP level 2 with basic error correction: three header
// octets (BIB/BSN, FIB/FSN, LI), then an LSSU's status field or an MSU's SIO
// and SIF. The length indicator tells the kind: 0 FISU, 1 or 2 LSSU, 3 or
// more MSU, saturating at 63.

#include <cstddef>
#include <cstdint>
#include <string>

namespace SS7 {

namespace SignalUnit {

constexpr size_t header_size = 3;
constexpr unsigned li_max = 63;       // "63 or more octets follow"
constexpr size_t min_msu_size = 3;    // SIO and two SIF octets: shorter would read as FISU or LSSU
constexpr size_t max_msu_size = 273;  // SIO and a SIF of 272 octets

// The LI for a unit with n octets after the header.
inline uint8_t length_indicator(size_t n) { return uint8_t(n > 62 ? li_max : n); }

// One line for traces: "FISU BSN=3 BIB=1 FSN=5 FIB=1", "LSSU SIN BSN=127 BIB=1
// FSN=127 FIB=1", "MSU BSN=0 BIB=1 FSN=4 FIB=1 LI=5 SIO=03 [..]", or
// "short unit [..]".
std::string text(const uint8_t* unit, size_t length);

}  // namespace SignalUnit

// The status field of an LSSU.
struct Indication {
  enum type : uint8_t { sio = 0, sin = 1, sie = 2, sios = 3 };
  // "out of alignment", ..., or "unknown:" and the value in hex.
  static std::string text(unsigned status);
  // "SIO", "SIN", "SIE", "SIOS", or "status 0x.." for the rest.
  static std::string short_name(unsigned status);
};

}  // namespace SS7
