/*
 * Models the header-extension device. Each open file gets a Session that ioctls configure (init,
 * attach by the daemon's RTP descriptor, detach, filter). Writes fill the Session with records to
 * send, and reads drain records received. RTP streams call the RtpStreamExtensions hooks with
 * their RtpModel session, and attached_to finds the extension sessions whose stored serial equals
 * that session's file serial. Received records go through deliver, which queues their sender for
 * packet info; read pops that sender again. Board commands list, decode, clear and inject records
 * and drive the fault switches.
 */
#include "platform/sim/media/rtp_ext.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/command_words.h"

namespace platform::sim {

namespace {

// Kept in the order of the Request enumerators, because refused indexes this array by the
// enumerator's value.
const char* const kRtpExtRequests[] = {"init", "attach", "detach", "filter"};

constexpr uint16_t kProfileOrva = 0x1337;
constexpr uint16_t kProfileR2S = 0x0167;

// Prints a host-order address with the most significant byte first, so 0xC0A80001 gives
// 192.168.0.1.
std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
         '.' + std::to_string(a & 0xFF);
}

// Shifts each dot-separated part in, so the first part lands in the top byte; each part goes
// through parse_number with a limit of 255. With fewer than four parts, as in 1.2.3, it fails and
// leaves out untouched.
bool parse_dotted(std::string_view text, uint32_t& out) {
  uint32_t a = 0;
  int parts = 0;
  size_t at = 0;
  while (parts < 4) {
    const size_t dot = text.find('.', at);
    const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    long long v = 0;
    if (!parse_number(part, 255, v)) return false;
    a = (a << 8) | uint32_t(v);
    ++parts;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts != 4) return false;
  out = a;
  return true;
}

// Writes two upper-case digits per byte, so {0x0A, 0xFF} gives 0AFF; an empty span prints as - so
// the field is never blank.
std::string record_hex(std::span<const uint8_t> bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out.empty() ? "-" : out;
}

// Accepts an even number of hex digits of either case, for 1 to kMaxRecord bytes, which is at most
// 2048 characters; bytes are appended to out.
bool parse_hex(std::string_view text, std::vector<uint8_t>& out) {
  if (text.empty() || text.size() % 2 || text.size() / 2 > RtpExtModel::kMaxRecord) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

// Types 1 to 13 index the first table and 129 to 135 the second, so 130 gives WM_TRANS; any other
// type yields nullptr.
const char* orva_name(uint8_t type) {
  static const char* const gw[] = {"GW_FLAG",     "GW_ADJUST_CHAN",    "GW_FLAG_PTT",        "GW_FLAG_BSS",
                                   "GW_FLAG_RV",  "GW_FLAG_SH",        "GW_FLAG_PW",         "GW_FLAG_RS",
                                   "GW_SEL_CALL", "GW_SELECT_RC_CHAN", "GW_ADJUST_SQUELSHE", "GW_ADJUST_RTE",
                                   "GW_ADJUST_STANDBY"};
  static const char* const wm[] = {"WM_FLAG", "WM_TRANS",          "WM_RADIO_QUALITY", "WM_CHAN",
                                   "WM_SEL_CALL_TRANS", "WM_SELECT_RC_CHAN", "WM_STANDBY"};
  if (type >= 1 && type <= 13) return gw[type - 1];
  if (type >= 129 && type <= 135) return wm[type - 129];
  return nullptr;
}

}  // namespace

// Reads fields from fixed bit positions. The R2S form takes the first two bytes as one big-endian
// word; every other profile is decoded as ORVA from four single bytes. Shorter records print only
// their hex.
std::string describe_extension_record(uint16_t profile, std::span<const uint8_t> r) {
  std::ostringstream out;
  if (profile == kProfileR2S) {
    if (r.size() < 2) return "r2s short=" + record_hex(r);
    const uint16_t h = be::get16(r.data());
    out << "r2s ptt_type=" << (h >> 13) << " bit12=" << ((h >> 12) & 1) << " ptt_id=" << ((h >> 6) & 0x3F)
        << " pm=" << ((h >> 5) & 1) << " ptts=" << ((h >> 4) & 1) << " sct=" << ((h >> 3) & 1) << " x=" << (h & 1)
        << " rest=" << record_hex(r.subspan(2));
    return out.str();
  }
  if (r.size() < 4) return "orva short=" + record_hex(r);
  const char* name = orva_name(r[0]);
  // Unknown types print as typeN. status joins the low four bits of r[2] with the top five of
  // r[3]: r[2]=0x01 and r[3]=0x08 give (1<<5)|1 = 33.
  out << (name ? name : ("type" + std::to_string(r[0])).c_str()) << " prio=" << (r[1] >> 4)
      << " t=" << ((r[1] >> 3) & 1) << " p=" << ((r[1] >> 2) & 1) << " r=" << ((r[1] >> 1) & 1)
      << " s=" << (r[1] & 1) << " b=" << (r[2] >> 7) << " rv=" << ((r[2] >> 6) & 1) << " sh=" << ((r[2] >> 5) & 1)
      << " pw=" << ((r[2] >> 4) & 1) << " status=" << (((r[2] & 0xF) << 5) | (r[3] >> 3))
      << " c=" << ((r[3] >> 1) & 3) << " rs=" << (r[3] & 1) << " payload=" << record_hex(r.subspan(4));
  return out.str();
}

RtpExtModel::RtpExtModel(SimBoard& board) : board_(board) {
  faults_.counted("refuse", {std::begin(kRtpExtRequests), std::end(kRtpExtRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
}

// Resets only the fault switches; open sessions and their queues stay.
void RtpExtModel::reset() {
  faults_.reset();
}

// open_ holds a plain pointer for the hooks while the file's state owns the Session, so the
// pointer is taken before the unique_ptr moves.
int RtpExtModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  auto session = std::make_unique<Session>();
  session->file = &file;
  open_.push_back(session.get());
  file.state = std::move(session);
  return 0;
}

// Unlisting stops every hook from reaching the session; the Session itself goes with the file's
// state.
void RtpExtModel::release(OpenFile& file) {
  auto* s = dynamic_cast<Session*>(file.state.get());
  if (s) std::erase(open_, s);
}

bool RtpExtModel::refused(Request kind) {
  return faults_.take("refuse", kRtpExtRequests[size_t(kind)]);
}

int RtpExtModel::ioctl(OpenFile& file, uint32_t request, uintptr_t arg) {
  auto* s = dynamic_cast<Session*>(file.state.get());
  if (!s) return fail(EBADF);
  return handle(*s, request, arg);
}

// Refusal is checked before the null argument, so a refused call with a null pointer still uses up
// a refusal. Packet info has no refusal switch.
int RtpExtModel::handle(Session& s, uint32_t request, uintptr_t arg) {
  auto* r = reinterpret_cast<uint8_t*>(arg);
  switch (request) {
    case kInit:
      if (refused(Request::init)) return fail(EIO);
      if (!r) return fail(EFAULT);
      // Fields are big-endian at offsets 0, 4, 8, 12 and 16; bytes 2 and 3 are not read. Init may
      // be repeated, replacing the profile even while attached.
      s.profile = be::get16(r);
      s.ka_enable = be::get32(r + 4);
      s.ka_payload_type = be::get32(r + 8);
      s.ka_packets = be::get32(r + 12);
      s.ka_sigtime = be::get32(r + 16);
      s.inited = true;
      return 0;
    case kAttach: {
      if (refused(Request::attach)) return fail(EIO);
      if (!r) return fail(EFAULT);
      // Attach needs a prior init and no current attachment.
      if (!s.inited || s.rtp_serial) return fail(EINVAL);
      const int32_t fd = be::get32s(r);
      const int32_t pid = be::get32s(r + 4);
      // The board serves this process only: its own descriptors, or none named.
      if (pid != -1 && pid != ::getpid()) return fail(ESRCH);
      const OpenFile* rtp_file = board_.file_of(fd);
      if (!rtp_file || !dynamic_cast<const RtpModel::Session*>(rtp_file->state.get())) return fail(EBADF);
      // Only the serial is kept, so attached_to matches by serial, and a closed RTP file simply
      // stops matching.
      s.rtp_serial = rtp_file->serial;
      return 0;
    }
    case kDetach:
      if (refused(Request::detach)) return fail(EIO);
      if (!s.rtp_serial) return fail(EINVAL);
      // Detach clears the filter, the records still waiting to be sent and the keep-alive record.
      // Received senders, the written log and the counters remain.
      s.rtp_serial = 0;
      s.filter = false;
      s.outgoing.clear();
      s.last_r2s.clear();
      return 0;
    case kPacketInfo:
      if (!r) return fail(EFAULT);
      if (s.senders.empty()) return fail(EAGAIN);
      // The front sender belongs to the next record to be read. read removes it, so repeated calls
      // here name the same sender.
      be::put32(r, s.senders.front().ssrc);
      be::put32(r + 4, s.senders.front().address);
      be::put32(r + 8, 0);
      return 0;
    case kSetFilter:
      if (refused(Request::filter)) return fail(EIO);
      if (!r) return fail(EFAULT);
      s.filter = true;
      s.filter_address = be::get32(r);
      return 0;
    case kResetFilter:
      if (refused(Request::filter)) return fail(EIO);
      s.filter = false;
      s.filter_address = 0;
      return 0;
    default: return fail(ENOTTY);
  }
}

// Copies each record into last_r2s (R2S sessions only), into the written log kept for show, and
// into the outgoing queue.
ssize_t RtpExtModel::write(OpenFile& file, const uint8_t* data, size_t len) {
  auto* s = dynamic_cast<Session*>(file.state.get());
  if (!s) return fail(EBADF);
  if (!s->rtp_serial) return fail(ENOTCONN);
  if (len == 0 || len > kMaxRecord) return fail(EINVAL);
  std::vector<uint8_t> record(data, data + len);
  ++s->writes;
  if (s->profile == kProfileR2S) s->last_r2s = record;
  s->written.push_back(record);
  if (s->written.size() > kLogLimit) s->written.pop_front();
  s->outgoing.push_back(std::move(record));
  // A full queue loses its oldest record and counts it as dropped, so the 65th waiting record
  // pushes out the first.
  if (s->outgoing.size() > kQueueLimit) {
    s->outgoing.pop_front();
    ++s->dropped;
  }
  return ssize_t(len);
}

// Each successful read consumes one queued sender, keeping packet info pointed at the next
// record's sender.
ssize_t RtpExtModel::read(OpenFile& file, int daemon_fd, uint8_t* buf, size_t len) {
  const ssize_t n = DeviceModel::read(file, daemon_fd, buf, len);
  auto* s = dynamic_cast<Session*>(file.state.get());
  if (n > 0 && s && !s->senders.empty()) s->senders.pop_front();
  return n;
}

std::vector<RtpExtModel::Session*> RtpExtModel::attached_to(const RtpModel::Session& rtp) const {
  std::vector<Session*> out;
  if (!rtp.file) return out;
  for (Session* s : open_)
    if (s->rtp_serial == rtp.file->serial) out.push_back(s);
  return out;
}

// Counts a record as dropped, and queues no sender, when it is empty, longer than kMaxRecord, or
// refused by the file.
bool RtpExtModel::deliver(Session& s, std::span<const uint8_t> record, uint32_t ssrc, uint32_t address) {
  if (record.empty() || record.size() > kMaxRecord || !s.file->deliver(record.data(), record.size())) {
    ++s.dropped;
    return false;
  }
  s.senders.push_back({ssrc, address});
  ++s.arrived;
  return true;
}

// Called for each packet sent. The first attached session with a queued record gives its oldest
// one. If nothing is queued, a keep-alive flag sends a copy of last_r2s, which stays for later
// keep-alives. Each session visited has its flag cleared.
std::optional<RtpStreamExtensions::Extension> RtpExtModel::outgoing(const RtpModel::Session& rtp) {
  for (Session* s : attached_to(rtp)) {
    const bool keepalive = s->keepalive_next;
    s->keepalive_next = false;
    if (s->outgoing.empty()) {
      if (!keepalive || s->last_r2s.empty()) continue;
      ++s->sent;
      return Extension{s->profile, s->last_r2s};
    }
    Extension e{s->profile, std::move(s->outgoing.front())};
    s->outgoing.pop_front();
    ++s->sent;
    return e;
  }
  return std::nullopt;
}

// Only sessions of the extension's profile receive it.
void RtpExtModel::arrived(const RtpModel::Session& rtp, uint16_t profile, std::span<const uint8_t> data,
                          uint32_t ssrc, uint32_t address) {
  for (Session* s : attached_to(rtp))
    if (s->profile == profile) deliver(*s, data, ssrc, address);
}

// Any attached session filtering on another address blocks the audio; with no filters, or no
// sessions, everything passes.
bool RtpExtModel::audio_admitted(const RtpModel::Session& rtp, uint32_t address) {
  for (const Session* s : attached_to(rtp))
    if (s->filter && s->filter_address != address) return false;
  return true;
}

// With ka_packets 3, the counter reaches 3 on the third packet, resets to 0 and sets
// keepalive_next. The low seven bits of ka_payload_type become the keep-alive's payload type.
std::optional<uint8_t> RtpExtModel::keepalive_due(const RtpModel::Session& rtp) {
  for (Session* s : attached_to(rtp)) {
    if (!s->ka_enable || s->ka_packets == 0) continue;
    if (++s->packets_since_keepalive < s->ka_packets) continue;
    s->packets_since_keepalive = 0;
    s->keepalive_next = true;
    return uint8_t(s->ka_payload_type & 0x7F);
  }
  return std::nullopt;
}

// inject SSRC A.B.C.D HEX: one record to every attached session.
std::string RtpExtModel::inject(const Args& args) {
  uint32_t ssrc = 0, address = 0;
  std::vector<uint8_t> record;
  if (!parse_whole(args[1], ssrc)) return error("bad SSRC");
  if (!parse_dotted(args[2], address)) return error("bad ADDRESS");
  if (!parse_hex(args[3], record)) return error("bad HEX (1..1024 bytes)");
  // Unattached sessions are skipped, and readers counts only the files that accepted the record;
  // profiles are not checked.
  size_t readers = 0;
  for (Session* s : open_)
    if (s->rtp_serial && deliver(*s, record, ssrc, address)) ++readers;
  return ok("readers=" + std::to_string(readers));
}

// Profile prints as four hex digits, or - before init.
std::string RtpExtModel::list() const {
  std::ostringstream out;
  out << "count=" << open_.size();
  for (const Session* s : open_) {
    char profile[8];
    std::snprintf(profile, sizeof profile, "%04X", s->profile);
    out << ' ' << s->file->serial << ":profile=" << (s->inited ? profile : "-") << ",rtp=";
    if (s->rtp_serial)
      out << s->rtp_serial;
    else
      out << '-';
    out << ",filter=" << (s->filter ? dotted(s->filter_address) : "off") << ",ka=" << s->ka_enable << '/'
        << s->ka_payload_type << '/' << s->ka_packets << '/' << s->ka_sigtime << ",written=" << s->writes
        << ",sent=" << s->sent << ",arrived=" << s->arrived << ",dropped=" << s->dropped;
  }
  return ok(out.str());
}

// Decodes with each session's current profile.
std::string RtpExtModel::show() const {
  std::ostringstream out;
  size_t count = 0;
  for (const Session* s : open_) count += s->written.size();
  out << "records=" << count;
  for (const Session* s : open_)
    for (const auto& r : s->written) out << " | " << s->file->serial << ": " << describe_extension_record(s->profile, r);
  return ok(out.str());
}

// Each command needs an exact word count; anything else goes to the fault switches before the
// usage error.
std::string RtpExtModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "sessions") return list();
  if (args.size() == 1 && args[0] == "show") return show();
  if (args.size() == 1 && args[0] == "clear") {
    for (Session* s : open_) s->written.clear();
    return ok();
  }
  if (args.size() == 4 && args[0] == "inject") return inject(args);
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: rtpext sessions|show|clear|inject SSRC A.B.C.D HEX|" + faults_.usage());
}

std::vector<std::string> RtpExtModel::help() const {
  std::vector<std::string> lines = {"sessions (count=N then FILE:profile=HEX,rtp=FILE|-,filter=ADDR|off,ka=ENABLE/PT/PACKETS/SIGTIME,"
          "written=N,sent=N,arrived=N,dropped=N per session)",
          "show (records=N then | FILE: RECORD for the last records written, decoded)",
          "clear (forgets the records written)",
          "inject SSRC A.B.C.D HEX (one record from that sender to every attached session)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_rtp_ext(SimBoard& board) {
  return std::make_unique<RtpExtModel>(board);
}

}  // namespace platform::sim
