#pragma once
// The state record of one LAPD data link, as status reports carry it.

#include <cstdint>
#include <ostream>
#include <string>

#include "signalling/lapd/cyclic.h"
#include "transport/protocol_status.h"

namespace ISDN {

typedef Cyclic<unsigned int, 127> Seq;

struct Side {
  enum type { user = 0, network = 1 };
  static const char* text(type side) { return side == network ? "network" : "user"; }
};

// Numbered as ACP::LAPDState.
struct LAPDState {
  enum type : uint8_t {
    tei_unassigned = 0,
    assign_awaiting_tei = 1,
    establish_awaiting_tei = 2,
    tei_assigned = 3,
    awaiting_establishment = 4,
    awaiting_release = 5,
    multiple_frame_established = 6,
    timer_recovery = 7,
  };
  static const char* text(unsigned state);
};

struct LAPDFullState {
  uint8_t state = LAPDState::tei_assigned;
  uint32_t TEI = 0, SAPI = 0;
  uint32_t peer_TEI = 0, peer_SAPI = 0;  // of the last frame received
  uint32_t RC = 0;                       // retransmissions, and T202 retries
  bool peer_busy = false;
  bool own_busy = false;  // never set: enquiries and acknowledgements are RR
  bool reject_exception = false;
  bool l3_initiated = false;
  bool establishable = true;
  bool queued_up = false, retr_rq = false, ack_rq = false;
  bool t200_running = false, t202_running = false, t203_running = false;
  Seq VS, VA, VR;
};

// A status report: a message and the state it was raised in.
class LAPDStatus : public Protocol_status_error {
 public:
  LAPDStatus(Protocol* producer, std::string message, const LAPDFullState& state)
      : Protocol_status_error(producer, std::move(message)), state_(state) {}
  const LAPDFullState& state() const { return state_; }
  void out(std::ostream& stream) const override;

 private:
  LAPDFullState state_;
};

}  // namespace ISDN
