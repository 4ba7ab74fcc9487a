/*
 * Models a multichannel controller device. Each open file holds a Channel that the allocate ioctl
 * binds to a TDM channel, within a per-kind pool. Written frames join the channel's queue, and
 * pump sends them along the HAL route table to other MCC channels and to lines through LineFrames.
 * Frames from lines return through the arrival callback into route_from_line, and the writable
 * callback pumps every channel again. Backpressure toward the daemon is shown by stuffing its
 * socket until it polls unwritable. Channels that carry audio move raw bytes through take_audio
 * and give_audio instead of frames.
 */
#include "platform/sim/lines/mcc.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <set>
#include <sstream>
#include <sys/socket.h>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/board_watch.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/lines/line_frames.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/resource_channels.h"

namespace platform::sim {

namespace {

// Names under which the refuse fault counts each request separately.
const char* const kMccRequests[] = {"allocate", "timeslot", "info"};

// Needs an even number of hex digits of either case, two per octet: "0aFF" gives {0x0a, 0xff},
// while "abc" fails. The end check rejects a pair such as "1g", where from_chars stops after one
// digit. Empty text gives an empty vector and true.
bool parse_hex(std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(uint8_t(v));
  }
  return true;
}

}  // namespace

// lines_ refers to the LineFrames owned through frames_. Both callbacks capture this and are
// cleared in the destructor.
MccModel::MccModel(ResourceChannels& channels, HalModel& hal, std::unique_ptr<LineFrames> lines,
                   std::array<long, kKinds> pools)
    : resources_(channels), hal_(hal), frames_(std::move(lines)), lines_(*frames_), pools_(pools) {
  lines_.set_arrival([this](const LineAddress& line, std::span<const uint8_t> frame) {
    route_from_line(lines_.channel_of_line(line), frame);
  });
  lines_.set_writable([this] { pump_all(); });
  faults_.counted("refuse", {std::begin(kMccRequests), std::end(kMccRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
}

// The callbacks are cleared first because destroying frames_ runs reset, which may call writable_.
// Otherwise pump_all would run on a model being torn down.
MccModel::~MccModel() {
  lines_.set_arrival(nullptr);
  lines_.set_writable(nullptr);
}

// The Channel is owned by file.state, while open_ keeps only raw pointers, so release must remove
// it from open_.
int MccModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  auto channel = std::make_unique<Channel>();
  channel->file = &file;
  open_.push_back(channel.get());
  file.state = std::move(channel);
  return 0;
}

// Returns the TDM channel to the shared pool and forgets the channel; states of another type are
// ignored.
void MccModel::release(OpenFile& file) {
  auto* c = dynamic_cast<Channel*>(file.state.get());
  if (!c) return;
  if (c->allocated) resources_.release(c->tdm);
  std::erase(open_, c);
}

// Looks linearly through open channels, matching only allocated ones.
MccModel::Channel* MccModel::find(int tdm) {
  for (Channel* c : open_)
    if (c->allocated && c->tdm == tdm) return c;
  return nullptr;
}

const MccModel::Channel* MccModel::channel(int tdm) const {
  return const_cast<MccModel*>(this)->find(tdm);
}

std::vector<const MccModel::Channel*> MccModel::channels() const {
  std::vector<const Channel*> out;
  for (const Channel* c : open_)
    if (c->allocated) out.push_back(c);
  return out;
}

size_t MccModel::in_use(int kind) const {
  return size_t(std::count_if(open_.begin(), open_.end(), [&](const Channel* c) { return c->allocated && c->kind == kind; }));
}

// Allocate reads five big-endian 32-bit words. Word 0 is the kind (0..kKinds-1) and word 1 the
// largest frame in octets (1..65535); all five are kept. Checks run in this order: refuse fault,
// null pointer, already allocated (EBUSY), bad words (EINVAL), pool full (ENOSPC), no free TDM
// channel (ENOSPC).
int MccModel::ioctl_from(OpenFile& file, int daemon_fd, uint32_t request, uintptr_t arg) {
  auto* c = dynamic_cast<Channel*>(file.state.get());
  if (!c) return fail(EBADF);
  auto refused = [this](const char* request) { return faults_.take("refuse", request); };
  switch (request) {
    case kAllocate: {
      if (refused("allocate")) return fail(EIO);
      auto* r = reinterpret_cast<uint8_t*>(arg);
      if (!r) return fail(EFAULT);
      if (c->allocated) return fail(EBUSY);
      std::array<int32_t, 5> words;
      // Octets 00 00 00 02 at offset 4 give words[1] = 2.
      for (size_t i = 0; i < words.size(); ++i) words[i] = be::get32s(r + 4 * i);
      if (words[0] < 0 || words[0] >= kKinds || words[1] <= 0 || words[1] > 65535) return fail(EINVAL);
      if (long(in_use(words[0])) >= pools_[size_t(words[0])]) return fail(ENOSPC);
      const int tdm = resources_.acquire();
      if (tdm < 0) return fail(ENOSPC);
      c->allocated = true;
      c->kind = words[0];
      c->words = words;
      c->tdm = tdm;
      // Channels that transmit audio get a fixed send buffer on the daemon's socket; the
      // setsockopt result is not checked.
      if (transmits_audio(*c) && daemon_fd >= 0) {
        const int size = kAudioSendBuffer;
        ::setsockopt(daemon_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      }
      return 0;
    }
    case kTimeslot:
      if (refused("timeslot")) return fail(EIO);
      if (!c->allocated) return fail(EINVAL);
      // The TDM channel number is the ioctl's return value.
      return c->tdm;
    case kInfo: {
      if (refused("info")) return fail(EIO);
      auto* r = reinterpret_cast<uint8_t*>(arg);
      if (!r) return fail(EFAULT);
      // Writes the free count of the first three kinds at offsets 0, 4 and 8, clamped to 0. A pool
      // lowered to 2 with 5 in use reads 0, not -3.
      for (int k = 0; k < 3; ++k)
        be::put32(r + 4 * k, uint32_t(std::max<long>(0, pools_[size_t(k)] - long(in_use(k)))));
      be::put32(r + 12, 0);
      return 0;
    }
    default: return fail(ENOTTY);
  }
}

// A plain write has no daemon descriptor, so it always takes the frame path.
ssize_t MccModel::write(OpenFile& file, const uint8_t* data, size_t len) { return write_from(file, -1, data, len); }

ssize_t MccModel::write_from(OpenFile& file, int daemon_fd, const uint8_t* data, size_t len) {
  auto* c = dynamic_cast<Channel*>(file.state.get());
  if (!c) return fail(EBADF);
  // Bytes for a transparent channel wait on the descriptor, as a plain write leaves them.
  if (transparent(*c) && daemon_fd >= 0) return ::send(daemon_fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write_channel(*c, daemon_fd, data, len);
}

// Registers a Channel owned elsewhere as kind kForeign with the given frame size, so routing and
// find reach it. detach removes it, and the caller keeps ownership throughout.
void MccModel::attach(Channel& c, const OpenFile& file, int tdm, int32_t frame_size) {
  c.allocated = true;
  c.kind = kForeign;
  c.words = {kForeign, frame_size, 0, 0, 0};
  c.tdm = tdm;
  c.file = &file;
  open_.push_back(&c);
}

void MccModel::detach(Channel& c) { std::erase(open_, &c); }

// Rejects unallocated channels and empty writes, and frames longer than word 1 with EMSGSIZE. At
// kQueueFrames queued frames it answers EAGAIN.
ssize_t MccModel::write_channel(Channel& channel, int daemon_fd, const uint8_t* data, size_t len) {
  Channel* c = &channel;
  if (!c->allocated || len == 0) return fail(EINVAL);
  if (len > size_t(c->words[1])) return fail(EMSGSIZE);
  auto stuff = [&] {
    // Fill the daemon's end with filler toward the board so that it polls
    // unwritable, as a descriptor with a full queue does; unstuff() reads
    // the filler away when there is room again.
    if (daemon_fd < 0 || c->stuffed) return;
    // The zero filler is sent in 16384-octet messages until the socket refuses more.
    static const uint8_t filler[16384] = {};
    while (::send(daemon_fd, filler, sizeof filler, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    c->stuffed = true;
  };
  if (c->queue.size() >= kQueueFrames) {
    stuff();
    return fail(EAGAIN);
  }
  c->queue.emplace_back(data, data + len);
  ++c->written;
  pump(*c);
  // Stuffing right after the queue fills makes the daemon's next poll report the descriptor
  // unwritable before it tries another write.
  if (c->queue.size() >= kQueueFrames) stuff();
  return ssize_t(len);
}

ssize_t MccModel::read(OpenFile& file, int daemon_fd, uint8_t* buf, size_t len) {
  if (auto* c = dynamic_cast<Channel*>(file.state.get())) return read_channel(*c, daemon_fd, buf, len);
  // State that is not a Channel reads the descriptor directly.
  return ::recv(daemon_fd, buf, len, MSG_DONTWAIT);
}

ssize_t MccModel::read_channel(Channel& channel, int daemon_fd, uint8_t* buf, size_t len) {
  Channel* c = &channel;
  // Each queued read error or read-zero consumes one marker record placed by the matching command.
  if (c->read_errors) {
    --c->read_errors;
    uint8_t discard[1];
    (void)::recv(daemon_fd, discard, sizeof discard, MSG_DONTWAIT);  // the record that made it readable
    return fail(EIO);
  }
  if (c->read_zeros) {
    --c->read_zeros;
    uint8_t discard[1];
    (void)::recv(daemon_fd, discard, sizeof discard, MSG_DONTWAIT);
    return 0;
  }
  return ::recv(daemon_fd, buf, len, MSG_DONTWAIT);
}

// Reads everything waiting on the board side until recv returns nothing, which frees the daemon's
// send queue.
void MccModel::unstuff(Channel& c) {
  if (!c.stuffed) return;
  uint8_t buf[16384];
  while (::recv(c.file->board_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  c.stuffed = false;
}

// Walks the HAL table from a TDM channel; an entry whose source is x means its destination hears
// x. Allocated MCC channels and lines end a branch, and other channels are walked through. If
// channel 200 sources from 5 and a line channel sources from 200, the line is reached in two hops.
// seen stops cycles and excludes from itself.
MccModel::Endpoints MccModel::endpoints(int from) const {
  Endpoints out;
  std::set<int> seen{from};
  std::vector<int> frontier{from};
  while (!frontier.empty()) {
    const int x = frontier.back();
    frontier.pop_back();
    for (const auto& [destination, route] : hal_.table()) {
      if (route.what != HalModel::Route::What::source || route.value != x) continue;
      if (!seen.insert(destination).second) continue;
      if (Channel* c = const_cast<MccModel*>(this)->find(destination)) {
        if (!transparent(*c)) out.mcc.push_back(c);  // a transparent one hears audio, not frames
      }
      else if (lines_.line_of_channel(destination))
        out.lines.push_back(destination);
      else
        frontier.push_back(destination);  // a shared or resource channel passes it on
    }
  }
  return out;
}

// Frames longer than the channel's word 1 count as oversize. A frame the file cannot take counts
// as overrun.
void MccModel::deliver(Channel& c, std::span<const uint8_t> frame) {
  if (frame.size() > size_t(c.words[1])) {
    ++c.oversize;  // the controller aborts a frame longer than its buffers
    return;
  }
  if (!c.file->deliver(frame.data(), frame.size())) {
    ++c.overrun;
    return;
  }
  ++c.received;
}

// Sends queued frames in order while not held. If any destination line is busy it stops before
// sending, so no line gets the frame twice. With no destinations at all, a frame is still popped
// and counted as sent.
void MccModel::pump(Channel& c) {
  while (!c.queue.empty() && !c.held) {
    const Endpoints to = endpoints(c.tdm);
    for (int line : to.lines)
      if (lines_.busy(*lines_.line_of_channel(line))) return;  // waits for the far end
    const std::vector<uint8_t>& frame = c.queue.front();
    size_t busy = 0;
    for (int line : to.lines)
      if (lines_.send(*lines_.line_of_channel(line), frame) == LineFrames::Sent::busy) ++busy;
    // A far end that filled up just now takes this frame later, unless
    // another line has it already (it would arrive there twice).
    if (busy && busy == to.lines.size()) break;
    for (Channel* other : to.mcc) deliver(*other, frame);
    c.queue.pop_front();
    ++c.sent;
  }
  // The stuffing is drained once the queue has room.
  if (c.queue.size() < kQueueFrames) unstuff(c);
}

void MccModel::pump_all() {
  // A pump may deliver frames that close nothing, but copy: callbacks can reach back here.
  const std::vector<Channel*> all = open_;
  // A channel released during an earlier pump is no longer in open_ and is skipped.
  for (Channel* c : all)
    if (std::find(open_.begin(), open_.end(), c) != open_.end() && c->allocated) pump(*c);
}

// TDM numbers of channels whose bytes the HAL should play or record, tested per channel by
// transmits_audio and receives_audio.
std::vector<int> MccModel::audio_transmitters() const {
  std::vector<int> out;
  for (const Channel* c : open_)
    if (transmits_audio(*c)) out.push_back(c->tdm);
  return out;
}

std::vector<int> MccModel::audio_receivers() const {
  std::vector<int> out;
  for (const Channel* c : open_)
    if (receives_audio(*c)) out.push_back(c->tdm);
  return out;
}

// Peeks the next record on the board side and copies it out in steps across calls, using audio_at.
// A record is removed with a one-octet recv only after all its bytes are used. With a 160-octet
// request and one 100-octet record, 100 octets are copied; with no further record the other 60 are
// kNothingByte. Those 60 count as underrun only once the channel has played something before.
void MccModel::take_audio(int tdm, std::span<uint8_t> out) {
  Channel* c = find(tdm);
  size_t filled = 0;
  while (c && filled < out.size()) {
    if (c->audio_at == c->audio.size()) {
      // The record sent whole leaves the descriptor now (a short read of a
      // record drops the rest); the next one is looked at where it lies.
      uint8_t one;
      if (!c->audio.empty()) (void)::recv(c->file->board_fd, &one, 1, MSG_DONTWAIT);
      c->audio.resize(65536);
      const ssize_t n = ::recv(c->file->board_fd, c->audio.data(), c->audio.size(), MSG_DONTWAIT | MSG_PEEK);
      c->audio.resize(n > 0 ? size_t(n) : 0);
      c->audio_at = 0;
      if (n <= 0) break;
    }
    const size_t step = std::min(out.size() - filled, c->audio.size() - c->audio_at);
    std::copy_n(c->audio.begin() + long(c->audio_at), step, out.begin() + long(filled));
    c->audio_at += step;
    filled += step;
  }
  if (c) {
    if (filled < out.size() && c->played) c->underrun += out.size() - filled;
    c->played += filled;
  }
  std::fill(out.begin() + long(filled), out.end(), HalModel::kNothingByte);
}

// Audio from the switch is counted as recorded when the daemon side takes it and as dropped when
// it does not.
void MccModel::give_audio(int tdm, std::span<const uint8_t> audio) {
  Channel* c = find(tdm);
  if (!c) return;
  if (c->file->deliver(audio.data(), audio.size()))
    c->recorded += audio.size();
  else
    c->dropped += audio.size();  // the daemon does not read: the controller drops it too
}

// A frame from a line reaches every MCC channel and every other line routed from it, never its own
// line. A busy or absent line simply misses it.
void MccModel::route_from_line(int from, std::span<const uint8_t> frame) {
  const Endpoints to = endpoints(from);
  for (Channel* c : to.mcc) deliver(*c, frame);
  for (int line : to.lines)
    if (line != from) lines_.send(*lines_.line_of_channel(line), frame);
}

std::string MccModel::show(const Channel& c) const {
  std::ostringstream out;
  out << "tdm=" << c.tdm << " kind=" << c.kind << " words=";
  for (size_t i = 0; i < c.words.size(); ++i) out << (i ? "," : "") << c.words[i];
  out << " file=" << c.file->serial << " queued=" << c.queue.size() << " held=" << (c.held ? "on" : "off")
      << " written=" << c.written << " sent=" << c.sent << " received=" << c.received << " overrun=" << c.overrun
      << " oversize=" << c.oversize;
  if (transparent(c))
    out << " played=" << c.played << " underrun=" << c.underrun << " recorded=" << c.recorded
        << " dropped=" << c.dropped;
  return out.str();
}

// CH is a TDM channel number and must name an allocated channel. Each form is recognised by its
// first word and word count; anything else goes to the fault commands, then to the usage text.
std::string MccModel::command(const Args& args) {
  int tdm = 0;
  auto channel_arg = [&](std::string_view word, Channel*& c) {
    if (!parse_whole(word, tdm)) return error("bad CH");
    c = find(tdm);
    return c ? std::string() : error("no MCC channel on " + std::string(word));
  };
  Channel* c = nullptr;
  if (args.size() == 1 && args[0] == "channels") {
    std::ostringstream out;
    out << "count=" << channels().size();
    for (const Channel* ch : channels()) out << ' ' << ch->tdm << ":kind=" << ch->kind << ",queued=" << ch->queue.size();
    return ok(out.str());
  }
  if (args.size() == 1 && args[0] == "pools") {
    std::ostringstream out;
    for (int k = 0; k < kKinds; ++k) out << (k ? " " : "") << k << '=' << in_use(k) << '/' << pools_[size_t(k)];
    return ok(out.str());
  }
  if (args.size() == 3 && args[0] == "pool") {
    long long kind = 0, count = 0;
    if (!parse_number(args[1], kKinds - 1, kind)) return error("bad KIND (0..3)");
    if (!parse_number(args[2], 4096, count)) return error("bad COUNT (0..4096)");
    // A new limit affects only later allocations; channels already allocated stay.
    pools_[size_t(kind)] = long(count);
    return ok();
  }
  if (args.size() == 2 && args[0] == "show") {
    if (auto e = channel_arg(args[1], c); !e.empty()) return e;
    return ok(show(*c));
  }
  if (args.size() == 3 && args[0] == "hold") {
    if (auto e = channel_arg(args[1], c); !e.empty()) return e;
    bool on = false;
    if (!on_off(args[2], on)) return error("bad STATE (on|off)");
    c->held = on;
    // Releasing the hold pumps at once, so the reply's queued count already reflects frames sent.
    if (!on) pump(*c);
    return ok("queued=" + std::to_string(c->queue.size()));
  }
  if ((args.size() == 2 || args.size() == 3) && (args[0] == "read-error" || args[0] == "read-zero")) {
    if (auto e = channel_arg(args[1], c); !e.empty()) return e;
    unsigned times = 1;
    if (args.size() == 3 && (!parse_whole(args[2], times) || times == 0 || times > 1000)) return error("bad COUNT (1..1000)");
    (args[0] == "read-error" ? c->read_errors : c->read_zeros) += times;
    // A marker record per read makes the descriptor readable; the read
    // that fails (or returns nothing) takes it away unseen.
    const uint8_t marker[1] = {0};
    // One marker per count makes the descriptor readable once for each read meant to fail or
    // return nothing.
    for (unsigned i = 0; i < times; ++i) c->file->deliver(marker, sizeof marker);
    return ok();
  }
  if (args.size() == 3 && args[0] == "inject") {
    if (auto e = channel_arg(args[1], c); !e.empty()) return e;
    std::vector<uint8_t> frame;
    if (!parse_hex(args[2], frame) || frame.empty()) return error("bad HEX");
    // Injected frames follow deliver's rules, so an oversize or refused frame leaves received
    // unchanged.
    deliver(*c, frame);
    return ok("received=" + std::to_string(c->received));
  }
  if (auto reply = faults_.command(args)) return *reply;
  return error(
      "usage: mcc channels|pools|pool KIND COUNT|show CH|hold CH on|off|read-error CH [COUNT]|read-zero CH [COUNT]|"
      "inject CH HEX|" + faults_.usage());
}

std::vector<std::string> MccModel::help() const {
  std::vector<std::string> lines = {"channels (count=N then CH:kind=K,queued=Q per allocated channel, CH its TDM channel)",
          "pools (KIND=USED/LIMIT per channel kind, from the profile's mcc-channels)",
          "pool KIND COUNT (channels of that kind the controller may allocate from now on)",
          "show CH (kind, allocation words, queue, held, written/sent/received frames, overrun and oversize drops; "
          "a transparent channel (kind 2) adds played=BYTES underrun=BYTES recorded=BYTES dropped=BYTES)",
          "hold CH on|off (stops or restarts the channel's transmitter: writes queue up, then answer EAGAIN)",
          "read-error CH [COUNT] (the next COUNT reads of the channel fail with EIO)",
          "read-zero CH [COUNT] (the next COUNT reads of the channel return 0 octets)",
          "inject CH HEX (one frame reaches the channel as if the switch brought it)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

// Pools come from two-word mcc-channels profile entries; malformed entries are skipped. A kind
// never mentioned gets 0, so allocating it fails with ENOSPC. The board counts as BRI only when
// e1-trunks is 0 (default 4) and bri-lines is above 0.
std::unique_ptr<DeviceModel> make_mcc(HalModel& hal, LinesModel& lines) {
  const BoardProfile& profile = BoardProfile::current();
  std::array<long, MccModel::kKinds> pools{};
  for (const auto& entry : profile.all("mcc-channels")) {
    long long kind = 0, count = 0;
    if (entry.size() == 2 && parse_number(entry[0], MccModel::kKinds - 1, kind) && parse_number(entry[1], 4096, count))
      pools[size_t(kind)] = long(count);
  }
  const bool bri_board = profile.number("e1-trunks", 4) == 0 && profile.number("bri-lines", 0) > 0;
  return std::make_unique<MccModel>(ResourceChannels::board(), hal,
                                    std::make_unique<LineFrames>(lines, BoardWatch::board(), bri_board), pools);
}

}  // namespace platform::sim
