/*
 * Turns SS7 level 2 signal units and LSSU status values into one-line trace text. The unit's kind
 * comes from the number of octets actually present after the header, not from its LI. A
 * disagreeing LI is appended as a note, so malformed units still print.
 */
#include "signalling/ss7/signal_unit.h"

#include <cstdio>

namespace SS7 {

namespace {

std::string octets_hex(const uint8_t* d, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    // Only the first octet has no leading blank.
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", d[i]);
    out += buf;
  }
  return out;
}

}  // namespace

std::string Indication::text(unsigned status) {
  switch (status) {
    case sio: return "out of alignment";
    case sin: return "normal alignment";
    case sie: return "emergency alignment";
    case sios: return "out of service";
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "unknown:%x", status);
  return buf;
}

std::string Indication::short_name(unsigned status) {
  switch (status) {
    case sio: return "SIO";
    case sin: return "SIN";
    case sie: return "SIE";
    case sios: return "SIOS";
  }
  char buf[24];
  // Only the low eight bits are shown.
  std::snprintf(buf, sizeof buf, "status 0x%02X", status & 0xFF);
  return buf;
}

std::string SignalUnit::text(const uint8_t* unit, size_t length) {
  if (length < header_size) return "short unit [" + octets_hex(unit, length) + "]";
  const size_t rest = length - header_size;
  // The LI is the low six bits of the third octet; its top two bits are ignored.
  const unsigned li = unit[2] & 0x3F;
  std::string seq = " BSN=" + std::to_string(unit[0] & 0x7F) + " BIB=" + std::to_string(unit[0] >> 7) +
                    " FSN=" + std::to_string(unit[1] & 0x7F) + " FIB=" + std::to_string(unit[1] >> 7);
  std::string li_note;
  // The LI is checked against what the real length should give: 70 octets after the header expect
  // LI 63.
  if (li != length_indicator(rest)) li_note = " (LI=" + std::to_string(li) + " for " + std::to_string(rest) + ")";
  if (rest == 0) return "FISU" + seq + li_note;
  // The status is the first octet after the header; a second status octet is not shown.
  if (rest <= 2) return "LSSU " + Indication::short_name(unit[3]) + seq + li_note;
  char sio[4];
  std::snprintf(sio, sizeof sio, "%02X", unit[3]);
  // The SIO is octet 3, and the SIF is the remaining rest - 1 octets from offset 4.
  return "MSU" + seq + " LI=" + std::to_string(li) + " SIO=" + sio + " [" + octets_hex(unit + 4, rest - 1) + "]" + li_note;
}

}  // namespace SS7
