/*
 * Connects each signalling line to one far end and moves frames both ways between that far end and
 * the arrival callback's owner. The far end is either a program on a per-line Unix seqpacket
 * socket or a built-in peer. Outbound frames go through send. It writes to the socket without
 * blocking, hands the frame to any peer and records it in any capture. When the socket is full the
 * line turns busy until on_far_end sees EPOLLOUT and calls the writable callback. Inbound frames,
 * whether from the socket or from a peer's answers, are queued by arrive and drained by
 * deliver_pending, so arrivals nested inside callbacks never recurse.
 */
#include "platform/sim/lines/line_frames.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/sim/board/board_watch.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/lines/hdlc_peers.h"
#include "platform/sim/lines/line_peer.h"

namespace platform::sim {

namespace {

// A built-in far end by kind: ARGS are the words after the kind.
using PeerMaker = std::function<std::unique_ptr<LinePeer>(const LineAddress& line, const Args& args,
                                                          LinePeer::Send send, std::string& why)>;

// Needs exactly one word, a number no greater than 0xFFFF, passed to the peer as its address; any
// other words fill why and give null.
std::unique_ptr<LinePeer> hdlc_slot(const LineAddress&, const Args& args, LinePeer::Send send, std::string& why) {
  long long address = 0;
  // The comma expression sets why and returns null in one statement; callers test the pointer and
  // then read why.
  if (args.size() != 1 || !parse_number(args[0], 0xFFFF, address))
    return why = "hdlc-slot needs an ADDRESS (0..65535)", nullptr;
  return make_hdlc_slot_peer(uint16_t(address), std::move(send));
}

// Refuses any line that is not BRI. The count is capped at 16 by parse_number, and the count < 1
// test rules out 0, so 1..16 pass.
std::unique_ptr<LinePeer> bri_terminals(const LineAddress& line, const Args& args, LinePeer::Send send,
                                        std::string& why) {
  long long count = 0;
  if (line.kind != LineAddress::Kind::bri) return why = "terminals sit on a bri line", nullptr;
  if (args.size() != 1 || !parse_number(args[0], 16, count) || count < 1)
    return why = "terminals needs a COUNT (1..16)", nullptr;
  return make_bri_terminals_peer(unsigned(count), std::move(send));
}

// A kind that takes no words after its name.
PeerMaker no_words(std::function<std::unique_ptr<LinePeer>(const LineAddress&, LinePeer::Send)> make) {
  // Wraps a two-argument maker so that words after the kind are rejected with a reason rather than
  // silently ignored.
  return [make](const LineAddress& line, const Args& args, LinePeer::Send send, std::string& why) {
    if (!args.empty()) return why = "this peer takes no words", std::unique_ptr<LinePeer>();
    return make(line, std::move(send));
  };
}

// One line per kind of built-in far end.
const std::map<std::string, PeerMaker, std::less<>>& peer_kinds() {
  // Built once on first call. std::less<> lets find take the command word without first building a
  // std::string. The map iterates alphabetically, so the written order here does not matter.
  static const std::map<std::string, PeerMaker, std::less<>> kinds = {
      {"echo", no_words([](const LineAddress&, LinePeer::Send s) { return make_echo_peer(std::move(s)); })},
      {"hdlc-slot", hdlc_slot},
      {"lapd-network", no_words([](const LineAddress& l, LinePeer::Send s) {
         // lapd-network and lapd-user differ only in the first argument. Both pass whether the
         // line is BRI, which the peer may use to model a basic-rate link.
         return make_lapd_peer(true, l.kind == LineAddress::Kind::bri, std::move(s));
       })},
      {"terminals", bri_terminals},
      {"lapd-user", no_words([](const LineAddress& l, LinePeer::Send s) {
         return make_lapd_peer(false, l.kind == LineAddress::Kind::bri, std::move(s));
       })},
      {"mtp2", no_words([](const LineAddress&, LinePeer::Send s) { return make_mtp2_peer(std::move(s)); })},
  };
  return kinds;
}

// Joins the kind names with '|' in map order for help and error text:
// echo|hdlc-slot|lapd-network|lapd-user|mtp2|terminals.
std::string kinds_text() {
  std::string out;
  for (auto& [name, maker] : peer_kinds()) out += (out.empty() ? "" : "|") + name;
  return out;
}

}  // namespace

// listener and far_end are descriptors, or -1 when closed. busy is set only after a send to
// far_end failed with EAGAIN. path is kept so close_line can unlink the socket file. An entry may
// exist with neither socket nor peer, only to hold counters or a capture.
struct LineFrames::Line {
  int listener = -1;
  int far_end = -1;
  bool busy = false;
  std::string path;
  std::unique_ptr<LinePeer> peer;
  std::unique_ptr<LineCapture> capture;
  Counters counters;
};

// Each verb lambda captures this, so the LinesModel must not run these handlers after this object
// is destroyed.
LineFrames::LineFrames(LinesModel& lines, BoardWatch& watch, bool bri_board) : watch_(watch), bri_board_(bri_board) {
  lines.add_verb("open", [this](const Args& a) { return open(a); },
                 {"open e1 T S|bri L (listens on DIR/var/run/kelvad-board/line-e1-T-S.sock or line-bri-L.sock; "
                  "a program connecting there is the line's far end, one message per frame)"});
  lines.add_verb("close", [this](const Args& a) { return close(a); },
                 {"close e1 T S|bri L (ends the line's far end: socket, peer and capture)"});
  lines.add_verb("peer", [this](const Args& a) { return peer(a); },
                 {"peer e1 T S|bri L [" + kinds_text() + " [ARGS]|off] (a built-in far end; hdlc-slot takes an ADDRESS, terminals a COUNT; "
                  "without a kind shows what the peer has seen)"});
  lines.add_verb("capture", [this](const Args& a) { return capture(a); },
                 {"capture e1 T S|bri L FILE [lapd|mtp2|raw] (every frame crossing the line, both directions, to a pcap "
                  "file; default lapd)",
                  "capture e1 T S|bri L off"});
  lines.add_verb("mtp2", [this](const Args& a) { return peer_command(a); },
                 {"mtp2 e1 T S drop-next|bad-bsn|emergency|stop (tells the line's mtp2 peer to lose the next MSU, send "
                  "two units with a bad BSN, align with SIE, or go out of service)"});
  lines.add_verb("frames", [this](const Args& a) { return frames(a); },
                 {"frames e1 T S|bri L (far=socket|listening|peer|none out=N in=N no-far-end=N empty=N oversize=N looped=N "
                  "captured=N)"});
}

// Destruction unwatches and closes every descriptor and unlinks every socket file through reset.
LineFrames::~LineFrames() { reset(); }

// Each line is closed before the map is cleared so its descriptors leave the watch first. Clearing
// pending_ discards frames not yet delivered, and counters are lost with the entries.
void LineFrames::reset() {
  for (auto& [address, line] : lines_) close_line(address, *line);
  lines_.clear();
  pending_.clear();
}

// On a BRI board only channel 4L+2 is a line: channel 10 is bri 2, while 9 and 11 give nullopt,
// and channels up to 31 are valid. On an E1 board channels 0..127 map directly, e.g. 70 is e1 2 6
// (70/32 = 2, 70%32 = 6).
std::optional<LineAddress> LineFrames::line_of_channel(int channel) const {
  if (bri_board_) {
    if (channel < 0 || channel >= LinesModel::kBriLines * 4 || channel % 4 != 2) return std::nullopt;
    return LineAddress{LineAddress::Kind::bri, channel / 4, 0};
  }
  if (channel < 0 || channel >= LinesModel::kE1Trunks * LinesModel::kE1Timeslots) return std::nullopt;
  return LineAddress{LineAddress::Kind::e1, channel / 32, channel % 32};
}

// Inverse of line_of_channel, chosen by the address's kind rather than by bri_board_. For example,
// bri 3 gives 14 and e1 1 5 gives 37.
int LineFrames::channel_of_line(const LineAddress& line) const {
  return line.kind == LineAddress::Kind::bri ? line.trunk * 4 + 2 : line.trunk * 32 + line.timeslot;
}

// For e1 0 16 this yields line-e1-0-16.sock inside kSocketDir, passed through resolve.
std::string LineFrames::socket_path(const LineAddress& line) const {
  return resolve(std::string(kSocketDir) + "/line-" + line.file_name() + ".sock");
}

// Returns a pointer into lines_. Callbacks such as writable_ or arrival_ may run reset and empty
// the map, so callers find the line again after any such call.
LineFrames::Line* LineFrames::find(const LineAddress& line) {
  auto it = lines_.find(line);
  return it == lines_.end() ? nullptr : it->second.get();
}

// A line never seen is not busy.
bool LineFrames::busy(const LineAddress& line) const {
  auto it = lines_.find(line);
  return it != lines_.end() && it->second->busy;
}

// An unknown line reports all-zero counters.
LineFrames::Counters LineFrames::counters(const LineAddress& line) const {
  auto it = lines_.find(line);
  return it == lines_.end() ? Counters{} : it->second->counters;
}

// Does nothing without a socket. The descriptor leaves the watch before it is closed, so the watch
// never keeps a number the kernel may hand out again.
void LineFrames::drop_far_end(Line& l) {
  if (l.far_end < 0) return;
  watch_.unwatch(l.far_end);
  ::close(l.far_end);
  l.far_end = -1;
  // A sender blocked on this line is woken; its retry then finds no far end and the frame is
  // dropped and counted as no_far_end.
  if (l.busy) {
    l.busy = false;
    if (writable_) writable_();  // what waited for it now drops
  }
}

// The far end goes first because dropping it may call writable_. The listener follows and its
// socket file is removed, then the peer and the capture are freed. The map entry and its counters
// stay.
void LineFrames::close_line(const LineAddress&, Line& l) {
  drop_far_end(l);
  if (l.listener >= 0) {
    watch_.unwatch(l.listener);
    ::close(l.listener);
    ::unlink(l.path.c_str());
    l.listener = -1;
  }
  l.peer.reset();
  l.capture.reset();
}

// Three outcomes. busy means nothing was tried. dropped means no socket and no peer, and the entry
// is created if needed so no_far_end and any capture still see the frame. taken means the socket
// accepted the frame or a peer is present.
LineFrames::Sent LineFrames::send(const LineAddress& address, std::span<const uint8_t> frame) {
  Line* l = find(address);
  // Refusing while busy keeps frame order: a later frame cannot overtake the one still waiting to
  // be sent.
  if (l && l->busy) return Sent::busy;
  if (!l || (!l->peer && l->far_end < 0)) {
    if (!l) l = (lines_[address] = std::make_unique<Line>()).get();
    ++l->counters.no_far_end;
    if (l->capture) l->capture->record(true, frame);
    return Sent::dropped;
  }
  if (l->far_end >= 0) {
    // MSG_DONTWAIT keeps the event loop from blocking. MSG_NOSIGNAL turns a vanished reader into
    // an EPIPE error instead of SIGPIPE.
    const ssize_t n = ::send(l->far_end, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // The socket queue is full: the line waits for EPOLLOUT, and the caller keeps the frame to try
    // again (MccModel::pump does).
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      l->busy = true;
      watch_.modify(l->far_end, EPOLLIN | EPOLLOUT);
      return Sent::busy;
    }
    // Any other error means the far end is gone. The frame is still captured as outgoing but
    // counted as no_far_end.
    if (n < 0) {
      drop_far_end(*l);
      ++l->counters.no_far_end;
      if (l->capture) l->capture->record(true, frame);
      return Sent::dropped;
    }
  }
  ++l->counters.out;
  // The capture records the frame before the peer sees it, so answers the peer sends at once
  // through arrive appear after it in the file.
  if (l->capture) l->capture->record(true, frame);
  if (l->peer) l->peer->receive(frame);
  return Sent::taken;
}

// If a delivery is already running further up the stack, the frame only joins the queue and that
// outer loop picks it up. Peers answering inside send, or arrival_ causing further arrivals, are
// therefore handled in FIFO order without recursion.
void LineFrames::arrive(const LineAddress& line, std::vector<uint8_t> frame) {
  pending_.emplace_back(line, std::move(frame));
  if (!delivering_) deliver_pending();
}

// Each outermost call passes at most 10000 frames to arrival_. Everything queued after that is
// drained and counted as looped, so two peers answering each other without end stop here.
void LineFrames::deliver_pending() {
  delivering_ = true;
  // Peers answering peers through the switch could go on for ever.
  size_t budget = 10000;
  while (!pending_.empty()) {
    // The pair is moved out before pop_front, so arrival_ can push more frames without disturbing
    // this one.
    auto [line, frame] = std::move(pending_.front());
    pending_.pop_front();
    // The line is looked up afresh for each frame because arrival_ may have reset the map; a
    // missing entry is recreated so the counters land somewhere.
    Line* l = find(line);
    if (!l) l = (lines_[line] = std::make_unique<Line>()).get();
    if (budget == 0) {
      ++l->counters.looped;
      continue;
    }
    --budget;
    ++l->counters.in;
    if (l->capture) l->capture->record(false, frame);
    // false marks the incoming direction in the capture.
    if (arrival_) arrival_(line, frame);
  }
  delivering_ = false;
}

// Accepts until accept4 fails, which on the non-blocking listener ends with EAGAIN once the
// backlog is empty. A client arriving while a far end or peer is present is closed at once.
void LineFrames::on_listener(const LineAddress& address, uint32_t) {
  Line* l = find(address);
  if (!l) return;
  int client;
  while ((client = ::accept4(l->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
    if (l->far_end >= 0 || l->peer) {
      ::close(client);  // one far end per line
      continue;
    }
    l->far_end = client;
    // The new far end is watched for input only; EPOLLOUT is added by send only while the line is
    // busy.
    watch_.watch(client, EPOLLIN, [this, address](uint32_t events) { on_far_end(address, events); });
  }
}

// Writability is handled first. It clears busy, drops the watch back to EPOLLIN and runs
// writable_, which may send, drop the far end or reset everything, hence the second find. Then up
// to kBurst messages are read.
void LineFrames::on_far_end(const LineAddress& address, uint32_t events) {
  Line* l = find(address);
  if (!l || l->far_end < 0) return;
  if ((events & EPOLLOUT) && l->busy) {
    l->busy = false;
    watch_.modify(l->far_end, EPOLLIN);
    if (writable_) writable_();
    l = find(address);
    if (!l || l->far_end < 0) return;
  }
  // EPOLLHUP and EPOLLERR also lead to a recv, whose result or error reveals the hang-up.
  if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  // One static buffer is shared by every line; each frame is copied into its own vector before
  // arrive, so reusing the buffer is harmless. Its size is kMaxFrame + 1 and MSG_TRUNC makes recv
  // return the full message length. A 5000-octet message therefore returns 5000, is counted
  // oversize and is discarded.
  static uint8_t buffer[kMaxFrame + 1];
  for (int i = 0; i < kBurst && l->far_end >= 0; ++i) {
    const ssize_t n = ::recv(l->far_end, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    // The socket is drained; the next readiness event resumes reading.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      drop_far_end(*l);
      return;
    }
    if (n == 0) {
      // An empty message, or the far end has gone.
      pollfd p{l->far_end, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
        drop_far_end(*l);
        return;
      }
      ++l->counters.empty;
      continue;
    }
    if (size_t(n) > kMaxFrame) {
      ++l->counters.oversize;
      continue;
    }
    // arrive may run the switch and reset lines, so the line is found again. If its far end was
    // dropped meanwhile, the loop condition ends the burst.
    arrive(address, std::vector<uint8_t>(buffer, buffer + n));
    l = find(address);
    if (!l) return;
  }
}

// Opening a line that is already listening repeats the existing path. A line with a built-in peer
// is refused, since accepted clients and peers exclude each other.
std::string LineFrames::open(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  if (pos != args.size()) return error("usage: line open e1 T S|bri L");
  Line* l = find(address);
  if (l && l->listener >= 0) return ok("path=" + l->path);
  if (l && l->peer) return error("line has a built-in peer (line peer " + address.text() + " off first)");
  const std::string path = socket_path(address);
  // The create_directories result is ignored on purpose; a missing directory surfaces as bind's
  // error.
  std::error_code ignored;  // a directory that cannot be made shows in bind's error
  std::filesystem::create_directories(resolve(kSocketDir), ignored);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL, hence >=.
  if (path.size() >= sizeof addr.sun_path) return error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) return error(std::string("socket: ") + std::strerror(errno));
  ::unlink(path.c_str());
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(sock, 4) < 0) {
    const std::string text = std::strerror(errno);
    ::close(sock);
    return error("can't listen on " + path + ": " + text);
  }
  // The entry is created only after listening succeeds, so a failed open leaves no state.
  if (!l) l = (lines_[address] = std::make_unique<Line>()).get();
  l->listener = sock;
  l->path = path;
  watch_.watch(sock, EPOLLIN, [this, address](uint32_t events) { on_listener(address, events); });
  return ok("path=" + path);
}

// The entry survives with its counters. was=open means a listener, a peer or a capture existed
// before closing.
std::string LineFrames::close(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  if (pos != args.size()) return error("usage: line close e1 T S|bri L");
  auto it = lines_.find(address);
  if (it == lines_.end()) return ok("was=none");
  const bool had = it->second->listener >= 0 || it->second->peer || it->second->capture;
  close_line(address, *it->second);
  // Counters stay readable until the board is reset.
  return ok(had ? "was=open" : "was=none");
}

// With no words after the address it shows the peer's describe text. "off" removes any peer and
// succeeds even when there was none. Otherwise it builds the named kind from the remaining words,
// replacing an existing peer. A line listening on a socket is refused.
std::string LineFrames::peer(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  Line* l = find(address);
  if (pos == args.size()) {
    if (!l || !l->peer) return error("no peer on line " + address.text());
    return ok(l->peer->describe());
  }
  if (args[pos] == "off" && pos + 1 == args.size()) {
    if (l) l->peer.reset();
    return ok();
  }
  auto kind = peer_kinds().find(args[pos]);
  if (kind == peer_kinds().end())
    return error("unknown peer \"" + std::string(args[pos]) + "\" (" + kinds_text() + ")");
  if (l && l->listener >= 0) return error("line is open to a socket (line close " + address.text() + " first)");
  // Peers answer through arrive, like socket frames, but empty frames are ignored here, so a peer
  // never produces zero-length arrivals.
  auto send = [this, address](std::vector<uint8_t> frame) {
    if (frame.empty()) return;
    arrive(address, std::move(frame));
  };
  auto made = kind->second(address, Args(args.begin() + long(pos) + 1, args.end()), send, why);
  if (!made) return error(why);
  if (!l) l = (lines_[address] = std::make_unique<Line>()).get();
  l->peer = std::move(made);
  return ok(l->peer->describe());
}

// Every word after the address goes to the peer's command. Peers that take no words reject them
// through LinePeer's default, e.g. "line mtp2 e1 0 16 drop-next" on an echo peer.
std::string LineFrames::peer_command(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  Line* l = find(address);
  if (!l || !l->peer) return error("no peer on line " + address.text());
  if (!l->peer->command(std::vector<std::string>(args.begin() + long(pos), args.end()), why)) return error(why);
  return ok(l->peer->describe());
}

// Takes FILE with an optional KIND, or "off". A lone "off" stops capturing and reports the frame
// count. "off lapd" instead captures to a file named off, because the off test requires it to be
// the last word.
std::string LineFrames::capture(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  if (pos == args.size() || args.size() - pos > 2) return error("usage: line capture e1 T S|bri L FILE [lapd|mtp2|raw]|off");
  Line* l = find(address);
  if (args[pos] == "off" && pos + 1 == args.size()) {
    if (!l || !l->capture) return ok("frames=0");
    const uint64_t n = l->capture->frames();
    l->capture.reset();
    return ok("frames=" + std::to_string(n));
  }
  auto kind = LineCapture::Kind::lapd;
  if (pos + 2 == args.size()) {
    auto named = LineCapture::kind_named(args[pos + 1]);
    if (!named) return error("bad kind \"" + std::string(args[pos + 1]) + "\" (lapd|mtp2|raw)");
    kind = *named;
  }
  std::string file(args[pos]);
  auto capture = LineCapture::open(file, kind);
  if (!capture) return error("can't write " + file + ": " + std::strerror(errno));
  // Assigning over an existing capture frees the old one, which ends that file.
  if (!l) l = (lines_[address] = std::make_unique<Line>()).get();
  l->capture = std::move(capture);
  return ok("file=" + file + " kind=" + LineCapture::kind_name(kind));
}

std::string LineFrames::frames(const Args& args) {
  size_t pos = 0;
  LineAddress address;
  std::string why;
  if (!parse_line_address(args, pos, address, why)) return error(why);
  if (pos != args.size()) return error("usage: line frames e1 T S|bri L");
  Line* l = find(address);
  const Counters c = l ? l->counters : Counters{};
  // The far state is chosen in this order: a connected socket, then a peer, then a listener, then
  // none.
  const char* far = !l ? "none" : l->far_end >= 0 ? "socket" : l->peer ? "peer" : l->listener >= 0 ? "listening" : "none";
  return ok(std::string("far=") + far + " out=" + std::to_string(c.out) + " in=" + std::to_string(c.in) +
            " no-far-end=" + std::to_string(c.no_far_end) + " empty=" + std::to_string(c.empty) +
            " oversize=" + std::to_string(c.oversize) + " looped=" + std::to_string(c.looped) +
            " captured=" + std::to_string(l && l->capture ? l->capture->frames() : 0));
}

}  // namespace platform::sim
