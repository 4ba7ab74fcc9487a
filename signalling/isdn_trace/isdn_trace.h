#pragma once
// Text of ISDN D-channel frames for link traces and the operator's decoder:
// the Q.921 address and control fields, and for I and UI frames the Q.931
// (or 1TR6) message with its information elements, TEI management messages
// by name. Never reads past the frame; what it cannot decode it shows as hex.

#include <cstddef>
#include <cstdint>
#include <string>

namespace IsdnTrace {

enum class Direction { network_to_user, user_to_network };

// One LAPD frame: address, control and information octets (no flags, no FCS).
// The first line names the direction and the frame; each further line, two
// blanks deeper per level, one part of the layer-3 message.
std::string frame_text(const uint8_t* frame, size_t length, Direction direction);

// One layer-3 message (the information field of an I or UI frame).
std::string message_text(const uint8_t* message, size_t length);

}  // namespace IsdnTrace
