#include "tools/ctl/tcp_reassembly.h"

#include <algorithm>

namespace ctl {
namespace {

StreamEvent NewEvent(StreamEvent::Kind kind, int connection, int direction, int64_t time_us) {
  StreamEvent event;
  event.kind = kind;
  event.connection = connection;
  event.direction = direction;
  event.time_us = time_us;
  return event;
}

}  // namespace

struct TcpReassembler::Direction {
  bool started = false;
  uint32_t base = 0;    // sequence number of stream offset 0
  uint64_t next = 0;    // the next offset expected
  bool fin = false;
  uint64_t fin_offset = 0;
  bool ended = false;
  std::map<uint64_t, std::vector<uint8_t>> held;  // early segments by offset
  size_t held_octets = 0;

  // The stream offset of a sequence number near the expected one.
  int64_t OffsetOf(uint32_t seq) const {
    const uint32_t expected = base + uint32_t(next);
    return int64_t(next) + int32_t(seq - expected);
  }
  uint64_t HeldEnd() const {
    uint64_t end = next;
    for (const auto& [offset, bytes] : held) end = std::max<uint64_t>(end, offset + bytes.size());
    return end;
  }
};

struct TcpReassembler::Connection {
  int number = 0;
  Endpoint initiator, responder;
  Direction dir[2];
  bool closed = false;
};

TcpReassembler::TcpReassembler(Sink sink, size_t max_held) : sink_(std::move(sink)), max_held_(max_held) {}
TcpReassembler::~TcpReassembler() = default;

TcpReassembler::Connection& TcpReassembler::Find(const TcpSegment& s, int64_t time_us, int& direction) {
  const bool from_low = s.from < s.to;
  const Key key = from_low ? Key{s.from, s.to} : Key{s.to, s.from};
  auto it = connections_.find(key);
  const bool bare_syn = (s.flags & (kSyn | kAck)) == kSyn;
  if (it != connections_.end()) {
    Connection& c = *it->second;
    const int d = s.from == c.initiator ? 0 : 1;
    // A new connection on the same addresses and ports: a SYN after the end,
    // or a SYN whose sequence number is not the one already seen.
    const bool same_syn = c.dir[d].started && uint32_t(s.seq + 1) == c.dir[d].base;
    if (!(bare_syn && (c.closed || !same_syn))) {
      direction = d;
      return c;
    }
    if (!c.closed) Close(c, time_us);
    connections_.erase(it);
  }
  auto fresh = std::make_unique<Connection>();
  fresh->number = next_number_++;
  // The initiator sent the SYN; a SYN-ACK comes from the responder; without
  // either, the first sender stands for the initiator.
  const bool from_responder = (s.flags & (kSyn | kAck)) == (kSyn | kAck);
  fresh->initiator = from_responder ? s.to : s.from;
  fresh->responder = from_responder ? s.from : s.to;
  StreamEvent open = NewEvent(StreamEvent::kOpen, fresh->number, 0, time_us);
  open.initiator = fresh->initiator;
  open.responder = fresh->responder;
  open.from_start = (s.flags & kSyn) != 0;
  Emit(open);
  direction = from_responder ? 1 : 0;
  Connection& c = *fresh;
  connections_.emplace(key, std::move(fresh));
  return c;
}

void TcpReassembler::Deliver(Connection& c, int d, uint64_t offset, const uint8_t* data, size_t size,
                             int64_t time_us) {
  Direction& dir = c.dir[d];
  if (offset + size <= dir.next || size == 0) return;  // retransmitted
  if (offset < dir.next) {                              // overlaps what came already
    const size_t skip = size_t(dir.next - offset);
    data += skip;
    size -= skip;
    offset = dir.next;
  }
  if (offset > dir.next) {
    auto& slot = dir.held[offset];
    if (slot.size() < size) {
      dir.held_octets += size - slot.size();
      slot.assign(data, data + size);
    }
    if (dir.held_octets > max_held_) Settle(c, d, dir.held.begin()->first, time_us);
    return;
  }
  StreamEvent event = NewEvent(StreamEvent::kData, c.number, d, time_us);
  event.offset = offset;
  event.data = data;
  event.size = size;
  dir.next += size;
  Emit(event);
  Drain(c, d, time_us);
}

void TcpReassembler::Drain(Connection& c, int d, int64_t time_us) {
  Direction& dir = c.dir[d];
  while (!dir.held.empty() && dir.held.begin()->first <= dir.next) {
    auto node = dir.held.extract(dir.held.begin());
    dir.held_octets -= node.mapped().size();
    const std::vector<uint8_t>& bytes = node.mapped();
    if (node.key() + bytes.size() <= dir.next) continue;
    const size_t skip = size_t(dir.next - node.key());
    StreamEvent event = NewEvent(StreamEvent::kData, c.number, d, time_us);
    event.offset = dir.next;
    event.data = bytes.data() + skip;
    event.size = bytes.size() - skip;
    dir.next += event.size;
    Emit(event);
  }
}

void TcpReassembler::Settle(Connection& c, int d, uint64_t upto, int64_t time_us) {
  Direction& dir = c.dir[d];
  while (dir.next < upto) {
    Drain(c, d, time_us);
    if (dir.next >= upto) break;
    const uint64_t hole_end = dir.held.empty() ? upto : std::min(upto, dir.held.begin()->first);
    StreamEvent event = NewEvent(StreamEvent::kMissing, c.number, d, time_us);
    event.offset = dir.next;
    event.octets = hole_end - dir.next;
    dir.next = hole_end;
    Emit(event);
  }
  Drain(c, d, time_us);
}

void TcpReassembler::CheckFin(Connection& c, int d, int64_t time_us) {
  Direction& dir = c.dir[d];
  if (dir.fin && !dir.ended && dir.next >= dir.fin_offset) {
    dir.ended = true;
    Emit(NewEvent(StreamEvent::kFin, c.number, d, time_us));
    if (c.dir[0].ended && c.dir[1].ended) c.closed = true;
  }
}

void TcpReassembler::Close(Connection& c, int64_t time_us) {
  for (int d = 0; d < 2; ++d) {
    Direction& dir = c.dir[d];
    if (!dir.started) continue;
    uint64_t end = dir.HeldEnd();
    if (dir.fin) end = std::max(end, dir.fin_offset);
    Settle(c, d, end, time_us);
    CheckFin(c, d, time_us);
    if (!dir.ended) {
      dir.ended = true;
      Emit(NewEvent(StreamEvent::kUnended, c.number, d, time_us));
    }
  }
  c.closed = true;
}

void TcpReassembler::Add(const TcpSegment& s, int64_t time_us) {
  int d = 0;
  Connection& c = Find(s, time_us, d);
  if (c.closed) return;  // stragglers after a reset or both FINs
  Direction& dir = c.dir[d];
  Direction& back = c.dir[1 - d];
  if (!dir.started) {
    dir.started = true;
    dir.base = (s.flags & kSyn) ? s.seq + 1 : s.seq;
  }
  const uint32_t data_seq = (s.flags & kSyn) ? s.seq + 1 : s.seq;
  const int64_t offset = dir.OffsetOf(data_seq);

  if (s.flags & kRst) {
    // What the capture proved was sent is settled first, then the end.
    for (int k = 0; k < 2; ++k)
      if (c.dir[k].started) Settle(c, k, c.dir[k].HeldEnd(), time_us);
    StreamEvent reset = NewEvent(StreamEvent::kReset, c.number, d, time_us);
    Emit(reset);
    c.dir[0].ended = c.dir[1].ended = true;
    c.closed = true;
    return;
  }

  // Octets that lie before the stream's start (a segment from before the
  // first one seen) are not part of what this reads.
  const uint8_t* data = s.payload;
  size_t size = s.captured;
  int64_t at = offset;
  if (at < 0) {
    const uint64_t cut = uint64_t(-at);
    if (cut >= size) size = 0;
    else {
      data += cut;
      size -= size_t(cut);
    }
    at = 0;
  }
  if (size > 0) Deliver(c, d, uint64_t(at), data, size, time_us);
  // A segment cut short by the capture: the rest of it was sent.
  if (s.length > s.captured && offset + int64_t(s.length) > 0) {
    const uint64_t end = uint64_t(offset + int64_t(s.length));
    if (end > dir.next) {
      auto hole_start = uint64_t(std::max<int64_t>(offset + int64_t(s.captured), 0));
      if (hole_start <= dir.next) Settle(c, d, end, time_us);
      // Else the segment itself came early; its tail is settled with the hole.
    }
  }
  if ((s.flags & kFin) && !dir.fin && offset + int64_t(s.length) >= 0) {
    dir.fin = true;
    dir.fin_offset = uint64_t(offset + int64_t(s.length));
  }
  CheckFin(c, d, time_us);

  // A direction not seen yet starts where the peer's acknowledgement says
  // the next octet is: what the capture then lacks of it shows as missing.
  if ((s.flags & kAck) && !back.started) {
    back.started = true;
    back.base = s.ack;
  }
  // The peer's acknowledgement proves what it received: holes before it
  // were sent and the capture missed them.
  if ((s.flags & kAck) && !back.ended) {
    int64_t acked = back.OffsetOf(s.ack);
    if (back.fin && acked > int64_t(back.fin_offset)) acked = int64_t(back.fin_offset);
    if (acked > int64_t(back.next)) {
      Settle(c, 1 - d, uint64_t(acked), time_us);
      CheckFin(c, 1 - d, time_us);
    }
  }
}

void TcpReassembler::Finish(int64_t time_us) {
  for (auto& [key, c] : connections_)
    if (!c->closed) Close(*c, time_us);
}

}  // namespace ctl
