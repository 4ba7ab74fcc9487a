#pragma once
// Frames on the board's signalling lines (E1 timeslots, BRI D-channels) and
// their far ends. A line's far end is an outside program connected to the
// line's Unix SOCK_SEQPACKET socket (one message = one frame: address,
// control and information octets, no flags, no FCS), or a built-in peer.
// Frames toward a line without a far end are counted and dropped. Any line
// may also be captured to a pcap file.
//
// Adds the verbs open, close, peer, mtp2, capture and frames to "line". The MCC
// model routes frames between lines and its channels through the switch.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/lines/line_capture.h"
#include "platform/sim/lines/line_peer.h"
#include "platform/sim/lines/lines.h"

namespace platform::sim {

class BoardWatch;

class LineFrames {
 public:
  // Where line sockets live, under the root.
  static constexpr const char* kSocketDir = "/var/run/kelvad-board";
  // Frames longer than this from a far end are dropped as oversize.
  static constexpr size_t kMaxFrame = 4096;
  // Frames one far end may pass per readiness before others get a turn.
  static constexpr int kBurst = 64;

  struct Counters {
    uint64_t out = 0;         // toward the far end, delivered
    uint64_t in = 0;          // from the far end, passed to the switch
    uint64_t no_far_end = 0;  // toward a line with nobody on it: dropped
    uint64_t empty = 0;       // empty messages from the far end: dropped
    uint64_t oversize = 0;    // too long from the far end: dropped
    uint64_t looped = 0;      // dropped to break an endless loop of peers
  };

  using Arrival = std::function<void(const LineAddress& line, std::span<const uint8_t> frame)>;

  LineFrames(LinesModel& lines, BoardWatch& watch, bool bri_board);
  ~LineFrames();

  // Frames arriving from far ends go here (the switch).
  void set_arrival(Arrival arrival) { arrival_ = std::move(arrival); }
  // Called when a far end that was busy can take frames again.
  void set_writable(std::function<void()> writable) { writable_ = std::move(writable); }

  // The line a switch channel belongs to: on an E1 board channel t*32+s is
  // e1 t s; on a BRI board channel l*4+2 is bri line l's D-channel.
  std::optional<LineAddress> line_of_channel(int channel) const;
  int channel_of_line(const LineAddress& line) const;

  enum class Sent { taken, dropped, busy };
  // A frame leaving the board on a line.
  Sent send(const LineAddress& line, std::span<const uint8_t> frame);
  bool busy(const LineAddress& line) const;
  // A frame arriving on a line from its far end.
  void arrive(const LineAddress& line, std::vector<uint8_t> frame);

  Counters counters(const LineAddress& line) const;
  std::string socket_path(const LineAddress& line) const;
  // Closes every far end, peer and capture.
  void reset();

 private:
  struct Line;
  std::string open(const Args& args);
  std::string close(const Args& args);
  std::string peer(const Args& args);
  std::string peer_command(const Args& args);
  std::string capture(const Args& args);
  std::string frames(const Args& args);
  Line* find(const LineAddress& line);
  void close_line(const LineAddress& line, Line& l);
  void drop_far_end(Line& l);
  void on_listener(const LineAddress& line, uint32_t events);
  void on_far_end(const LineAddress& line, uint32_t events);
  void deliver_pending();

  BoardWatch& watch_;
  bool bri_board_;
  std::map<LineAddress, std::unique_ptr<Line>> lines_;
  Arrival arrival_;
  std::function<void()> writable_;
  std::deque<std::pair<LineAddress, std::vector<uint8_t>>> pending_;
  bool delivering_ = false;
};

}  // namespace platform::sim
