#pragma once
// Puts the byte streams of TCP connections together again from captured
// segments: per connection and direction it follows the sequence numbers,
// drops retransmitted octets, trims overlaps, holds segments that came early
// until the hole before them fills, and reports a hole as missing octets
// once the capture proves it was sent and it never came: the peer
// acknowledged past it, the stream ended, or the capture did.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tools/ctl/tcp_segment.h"

namespace ctl {

struct StreamEvent {
  enum Kind {
    kOpen,    // a connection seen for the first time (from_start: with its SYN)
    kData,    // octets in order
    kMissing, // octets that the capture lacks
    kFin,     // the direction's sender closed it
    kReset,   // the connection was reset (direction: who sent the RST)
    kUnended, // the capture ended with the direction still open
  };
  Kind kind = kData;
  int connection = 0;  // numbered from 1 in order of appearance
  int direction = 0;   // 0: from the initiator (the SYN's sender, else the first sender), 1: back
  int64_t time_us = 0;
  uint64_t offset = 0;  // stream offset of data or of the missing octets
  uint64_t octets = 0;  // missing octets
  const uint8_t* data = nullptr;
  size_t size = 0;
  Endpoint initiator, responder;  // kOpen
  bool from_start = false;        // kOpen
};

class TcpReassembler {
 public:
  using Sink = std::function<void(const StreamEvent&)>;
  // max_held: octets held out of order per direction before the hole in
  // front of them is given up as missing.
  explicit TcpReassembler(Sink sink, size_t max_held = 4u << 20);
  ~TcpReassembler();

  void Add(const TcpSegment& segment, int64_t time_us);
  // The end of the capture: every hole still open is missing.
  void Finish(int64_t time_us);

 private:
  struct Direction;
  struct Connection;
  using Key = std::pair<Endpoint, Endpoint>;  // lower endpoint first

  Connection& Find(const TcpSegment& segment, int64_t time_us, int& direction);
  void Emit(StreamEvent event) { sink_(event); }
  void Deliver(Connection& c, int d, uint64_t offset, const uint8_t* data, size_t size, int64_t time_us);
  void Drain(Connection& c, int d, int64_t time_us);
  // Gives up the holes before `upto` as missing and delivers what was held.
  void Settle(Connection& c, int d, uint64_t upto, int64_t time_us);
  void CheckFin(Connection& c, int d, int64_t time_us);
  void Close(Connection& c, int64_t time_us);

  Sink sink_;
  size_t max_held_;
  int next_number_ = 1;
  std::map<Key, std::unique_ptr<Connection>> connections_;
};

}  // namespace ctl
