#pragma once
// Requests about the synchronous HDLC interfaces ("hdlc%d") of the board,
// through the platform's interface seam (Linux generic HDLC ioctls on a UDP
// socket).

#include <string>
#include <vector>

namespace HdlcIface {

// Point-to-point, not loopback interfaces "hdlc0".."hdlc255", in order, up
// to the first name the board does not know.
std::vector<std::string> FindPointToPoint();

// The interface's E1 slot map (the switch channel), or -1.
int SlotMap(const std::string& name);
// Puts the interface into PPP (true) or plain HDLC (false) mode.
bool SetProtocol(const std::string& name, bool ppp);
// Clears IFF_UP. On failure what failed is in *failed.
bool TakeDown(const std::string& name, const char** failed);

}  // namespace HdlcIface
