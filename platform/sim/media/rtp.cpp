/*
 * Models the RTP device: each open file gets a Session, recorded in open_ for as long as the file
 * is open. Begin stores the decoded session record. Add-channel then gives the session a switch
 * channel, either newly acquired from ResourceChannels or shared with another open session that
 * already has it. The watcher hears session_started once a channel is assigned and session_ended
 * when a session with a channel is released. Commands list and show sessions, and inject event
 * records into open files.
 */
#include "platform/sim/media/rtp.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/resource_channels.h"

namespace platform::sim {

namespace {

// Indexed by the Request enum, so the refuse fault names must keep its order.
const char* const kRtpRequests[] = {"begin", "add", "teardown", "receive", "event", "attach"};

std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
         '.' + std::to_string(a & 0xFF);
}

}  // namespace

// Fields sit at fixed big-endian offsets. Bytes 22..23, 28..35, 46..47 and 58..59 are not read.
RtpModel::Record RtpModel::Record::decode(const uint8_t* r) {
  Record d;
  d.remote_addr = be::get32(r);
  d.remote_port = be::get16(r + 4);
  d.local_addr = be::get32(r + 8);
  d.local_port = be::get16(r + 12);
  d.rx_pt = be::get16(r + 14);
  d.tx_pt = be::get16(r + 16);
  d.packet_factor = be::get16(r + 18);
  d.vad = be::get8(r + 20);
  d.crate = be::get8(r + 21);
  d.ssrc = be::get32(r + 24);
  d.ttl = be::get32s(r + 36);
  d.tos = be::get32s(r + 40);
  d.rx_static_pt = be::get16(r + 44);
  d.rx_clock_rate = be::get32(r + 48);
  d.rx_dynamic = be::get32(r + 52);
  d.tx_static_pt = be::get16(r + 56);
  d.tx_clock_rate = be::get32(r + 60);
  d.tx_dynamic = be::get32(r + 64);
  return d;
}

// limit_ caps distinct channels across all sessions, as counted by channels_in_use, not the number
// of sessions.
RtpModel::RtpModel(ResourceChannels& channels, long channel_limit) : channels_(channels), limit_(channel_limit) {
  faults_.counted("refuse", {std::begin(kRtpRequests), std::end(kRtpRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
  // Only sessions with a channel are offered the bytes. readers counts those whose file accepted
  // the delivery.
  faults_.action("junk", 64, [this](unsigned n) {
    const std::vector<uint8_t> bytes(n, 0x5A);
    size_t readers = 0;
    for (const Session* s : open_)
      if (s->channel >= 0 && s->file->deliver(bytes.data(), bytes.size())) ++readers;
    return ok("readers=" + std::to_string(readers));
  }, "one N-byte record of the wrong size to every session, N 1..64");
}

// Only the fault switches are reset; open sessions and their channels stay.
void RtpModel::reset() {
  faults_.reset();
}

int RtpModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  // The Session is owned by the file's state. open_ keeps only its address and drops it in
  // release. With the absent fault on, no session is made.
  auto session = std::make_unique<Session>();
  session->file = &file;
  open_.push_back(session.get());
  file.state = std::move(session);
  return 0;
}

// The channel hold is dropped and the session leaves open_ before the watcher is told. The watcher
// hears only of sessions that had a channel.
void RtpModel::release(OpenFile& file) {
  auto* s = dynamic_cast<Session*>(file.state.get());
  if (!s) return;
  if (s->channel >= 0) channels_.release(s->channel);
  std::erase(open_, s);
  if (watcher_ && s->channel >= 0) watcher_->session_ended(*s);
}

bool RtpModel::refused(Request kind) {
  return faults_.take("refuse", kRtpRequests[size_t(kind)]);
}

int RtpModel::ioctl(OpenFile& file, uint32_t request, uintptr_t arg) {
  auto* s = dynamic_cast<Session*>(file.state.get());
  // A file opened on this device always carries a Session. Anything else answers EBADF.
  if (!s) return fail(EBADF);
  return handle(*s, request, arg);
}

// Sessions sharing a channel count once.
size_t RtpModel::channels_in_use() const {
  std::set<int> used;
  for (const Session* s : open_)
    if (s->channel >= 0) used.insert(s->channel);
  return used.size();
}

int RtpModel::handle(Session& s, uint32_t request, uintptr_t arg) {
  auto* r = reinterpret_cast<uint8_t*>(arg);
  switch (request) {
    case kBegin:
      // Each request consumes a pending refusal before its argument is checked.
      if (refused(Request::begin)) return fail(EIO);
      if (!r) return fail(EFAULT);
      if (s.begun) return fail(EBUSY);
      s.record = Record::decode(r);
      s.begun = true;
      return 0;
    case kAddChannel: {
      if (refused(Request::add)) return fail(EIO);
      if (!r) return fail(EFAULT);
      // A channel may be added only after begin, and only once per session.
      if (!s.begun || s.channel >= 0) return fail(EINVAL);
      const int wanted = be::get32s(r);
      if (wanted == -1) {
        // -1 asks for a fresh channel. It is refused at the profile's limit or when the allocator
        // is empty.
        if (long(channels_in_use()) >= limit_) return fail(ENOSPC);
        const int channel = channels_.acquire();
        if (channel < 0) return fail(ENOSPC);
        s.channel = channel;
      } else {
        // A session begun again keeps the channel its first session had.
        const bool ours = std::any_of(open_.begin(), open_.end(),
                                      [&](const Session* o) { return o != &s && o->channel == wanted; });
        if (!ours || !channels_.hold(wanted)) return fail(EINVAL);
        s.channel = wanted;
      }
      // The answer is written back: the channel, a zero word, and the channel less 1024 (1030
      // gives 6).
      be::put32(r, uint32_t(s.channel));
      be::put32(r + 4, 0);
      be::put32(r + 8, uint32_t(s.channel - 1024));
      if (watcher_) watcher_->session_started(s);
      return 0;
    }
    case kTeardown1:
    case kTeardown2:
    case kTeardown3:
      if (refused(Request::teardown)) return fail(EIO);
      // Steps are kept in arrival order as 1, 2 or 3; show lists them.
      s.teardown.push_back(request == kTeardown1 ? 1 : request == kTeardown2 ? 2 : 3);
      return 0;
    case kReceiveStart:
    case kReceiveStop:
      if (refused(Request::receive)) return fail(EIO);
      if (s.channel < 0) return fail(EINVAL);
      s.receiving = request == kReceiveStart;
      return 0;
    case kEventSet:
    case kEventReset:
      if (refused(Request::event)) return fail(EIO);
      if (!r) return fail(EFAULT);
      // The first word must be 1. The timeout word is kept only on set; reset zeroes it.
      if (be::get32(r) != 1) return fail(EINVAL);
      s.pd = request == kEventSet;
      s.pd_timeout = s.pd ? be::get32(r + 8) : 0;
      return 0;
    case kAttach:
      if (refused(Request::attach)) return fail(EIO);
      // Attach checks only that an argument was given.
      return r ? 0 : fail(EFAULT);
    default: return fail(ENOTTY);
  }
}

// Sessions that never got a channel are left out of the listing and of the channel count.
std::vector<const RtpModel::Session*> RtpModel::sessions() const {
  std::vector<const Session*> out;
  for (const Session* s : open_)
    if (s->channel >= 0) out.push_back(s);
  return out;
}

std::string RtpModel::show(int channel) const {
  const Session* found = nullptr;
  for (const Session* s : open_)
    if (s->channel == channel) found = s;  // the newest session on the channel
  if (!found) return error("no session on channel " + std::to_string(channel));
  const Record& d = found->record;
  std::ostringstream out;
  out << "ch=" << channel << " file=" << found->file->serial << " remote=" << dotted(d.remote_addr) << ':'
      << d.remote_port << " local=" << dotted(d.local_addr) << ':' << d.local_port << " rx_pt=" << d.rx_pt
      << " tx_pt=" << d.tx_pt << " factor=" << d.packet_factor << " vad=" << int(d.vad) << " crate=" << int(d.crate)
      << " ssrc=" << d.ssrc << " ttl=" << d.ttl << " tos=" << d.tos << " rx_static=" << d.rx_static_pt
      << " rx_rate=" << d.rx_clock_rate << " rx_dynamic=" << d.rx_dynamic << " tx_static=" << d.tx_static_pt
      << " tx_rate=" << d.tx_clock_rate << " tx_dynamic=" << d.tx_dynamic
      << " receiving=" << (found->receiving ? "yes" : "no") << " pd=";
  if (found->pd)
    out << found->pd_timeout;
  else
    out << "off";
  out << " teardown=";
  for (size_t i = 0; i < found->teardown.size(); ++i) out << (i ? "," : "") << found->teardown[i];
  if (found->teardown.empty()) out << '-';
  return ok(out.str());
}

// pd CH VALUE TIMEOUT: to every open session on the channel.
std::string RtpModel::inject_pd(const Args& args) {
  int channel = 0;
  uint32_t value = 0, timeout = 0;
  if (!parse_whole(args[1], channel)) return error("bad CH");
  if (!parse_whole(args[2], value)) return error("bad VALUE");
  if (!parse_whole(args[3], timeout)) return error("bad TIMEOUT");
  // The record's first word is 1, as the event requests require, followed by the value, the
  // timeout and zero bytes to 36. readers counts sessions on the channel whose file accepted it.
  uint8_t record[36] = {};
  be::put32(record, 1);
  be::put32(record + 4, value);
  be::put32(record + 8, timeout);
  size_t readers = 0;
  for (const Session* s : open_)
    if (s->channel == channel && s->file->deliver(record, sizeof record)) ++readers;
  return ok("readers=" + std::to_string(readers));
}

std::string RtpModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "sessions") {
    std::ostringstream out;
    auto list = sessions();
    // channels shows distinct channels in use against the limit, so it can be lower than count
    // when sessions share a channel.
    out << "count=" << list.size() << " channels=" << channels_in_use() << '/' << limit_;
    for (const Session* s : list)
      out << ' ' << s->channel << ':' << dotted(s->record.remote_addr) << ':' << s->record.remote_port << ','
          << s->record.local_port << ",pt=" << s->record.rx_pt << '/' << s->record.tx_pt;
    return ok(out.str());
  }
  int channel = 0;
  if (args.size() == 2 && args[0] == "show") {
    if (!parse_whole(args[1], channel)) return error("bad CH");
    return show(channel);
  }
  if (args.size() == 4 && args[0] == "pd") return inject_pd(args);
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: rtp sessions|show CH|pd CH VALUE TIMEOUT|" + faults_.usage());
}

std::vector<std::string> RtpModel::help() const {
  std::vector<std::string> lines = {"sessions (count=N channels=USED/LIMIT then CH:REMOTE:PORT,LOCALPORT,pt=RX/TX per session)",
          "show CH (the newest session on the channel: its decoded session record, receiving, pd, teardown steps)",
          "pd CH VALUE TIMEOUT (one packet-detection event record to every session on the channel)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_rtp() {
  // The channel limit comes from the profile's "rtp-channels", 120 when absent.
  return std::make_unique<RtpModel>(ResourceChannels::board(), BoardProfile::current().number("rtp-channels", 120));
}

}  // namespace platform::sim
