#pragma once
// Q.921 frame layout: control field values and the command/response rule.

#include <cstdint>

namespace ISDN::LapdFrame {

// Control octets; the P/F bit of U frames (pf_bit) is cleared for matching.
// I frames: N(S) x 2, then N(R) x 2 + P. S frames: the value, then N(R) x 2 + P/F.
constexpr uint8_t rr = 0x01, rnr = 0x05, rej = 0x09;
constexpr uint8_t ui = 0x03, dm = 0x0F, disc = 0x43, ua = 0x63, sabme = 0x6F, frmr = 0x87, xid = 0xAF;
constexpr uint8_t pf_bit = 0x10;

constexpr unsigned broadcast_tei = 127;
constexpr unsigned tei_management_sapi = 63;

// C/R (Q.921 3.3.2): commands from the network side and responses from the
// user side carry 1, the other two carry 0.
//                                       command  response
constexpr bool cr_table[2][2] = {/* user */ {false, true},
                                 /* network */ {true, false}};
constexpr bool cr_bit(bool network_side, bool command) { return cr_table[network_side][command ? 0 : 1]; }

// TEI management (Q.921 5.3): UI frames on SAPI 63, TEI 127.
constexpr uint8_t tei_entity = 0x0F;
enum TeiMessage : uint8_t {
  identity_request = 1,
  identity_assigned = 2,
  identity_denied = 3,
  identity_check_request = 4,
  identity_check_response = 5,
  identity_remove = 6,
  identity_verify = 7,
};

}  // namespace ISDN::LapdFrame
