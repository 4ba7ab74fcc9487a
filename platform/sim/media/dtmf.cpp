/*
 * Keeps per-timeslot detector and generator state for the tone device, and turns board commands
 * into detector records for the daemon. ioctl maps each request code to a Request kind. handle
 * applies it to the Channel of the timeslot given by the argument, creating that Channel on first
 * use; dial requests also append to the journal. open and release maintain the reader list, and
 * inject delivers one 16-byte record to every reader. command reports a channel or the journal,
 * and rewrites the digit and code forms as an event before injecting it.
 */
#include "platform/sim/media/dtmf.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>
#include <sys/time.h>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by Request values in handle, so the order must match the Request enum.
const char* const kDtmfRequests[] = {"configure", "enable", "disable", "dial", "lms",
                                     "reject", "iva", "iva-configure", "selcal"};

// The detector's code for a keypad sign: digits are their value, then *, #
// and A-D from 10 on; the daemon reports the code itself as the digit.
std::optional<uint32_t> digit_code(std::string_view sign) {
  if (sign.size() != 1) return std::nullopt;
  const char c = sign[0];
  if (c >= '0' && c <= '9') return uint32_t(c - '0');
  if (c == '*') return 10;
  if (c == '#') return 11;
  // For example '#' gives 11, and 'B' or 'b' gives 13.
  if (c >= 'A' && c <= 'D') return uint32_t(12 + (c - 'A'));
  if (c >= 'a' && c <= 'd') return uint32_t(12 + (c - 'a'));
  return std::nullopt;
}

// Milliseconds of the platform clock, with the sub-millisecond part dropped: tv_sec 5 and tv_usec
// 250999 give 5250.
uint64_t daemon_clock_ms() {
  timeval tv{};
  platform::gettimeofday(&tv);
  return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

}  // namespace

DtmfModel::DtmfModel() {
  faults_.counted("refuse", {std::begin(kDtmfRequests), std::end(kDtmfRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
  faults_.junk(readers_, "one N-byte record of the wrong size for the daemon to read, N 1..64");
}

// readers_ is left alone, so open files stay registered; only channel state, the journal and the
// fault switches start over.
void DtmfModel::reset() {
  channels_.clear();
  journal_.clear();
  faults_.reset();
}

int DtmfModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  // Every open file is a reader; each injected event is delivered to all of them.
  readers_.push_back(&file);
  return 0;
}

void DtmfModel::release(OpenFile& file) { std::erase(readers_, &file); }

int DtmfModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  switch (request) {
    case 0x40144202: return handle(Request::configure, request, arg);
    case 0x40084203: return handle(Request::enable, request, arg);
    case 0x40044204: return handle(Request::disable, request, arg);
    case 0x400C4205: return handle(Request::dial, request, arg);
    case 0x40044206:
    // Two codes map to each of lms, reject and iva, one turning it on and the other off; handle
    // tells them apart by the low bit.
    case 0x40044207: return handle(Request::lms, request, arg);
    case 0x40044209:
    case 0x4004420A: return handle(Request::reject, request, arg);
    case 0x4004420B:
    case 0x4004420C: return handle(Request::iva, request, arg);
    case 0x4008420D: return handle(Request::iva_configure, request, arg);
    case 0x400C420E: return handle(Request::selcal, request, arg);
    default: return fail(ENOTTY);
  }
}

int DtmfModel::handle(Request kind, uint32_t request, uintptr_t arg) {
  if (faults_.take("refuse", kDtmfRequests[size_t(kind)])) return fail(EIO);
  // The on/off requests and the detector disable take the timeslot itself.
  if (kind == Request::disable || kind == Request::lms || kind == Request::reject || kind == Request::iva) {
    // These requests pass the timeslot as the argument value, not as a pointer. The value is
    // truncated to 32 bits and read as signed, and operator[] creates the Channel if that timeslot
    // was never seen.
    Channel& c = channels_[int32_t(uint32_t(arg))];
    // Example: LMS 0x40044206 is even, so on is true. Reject 0x40044209 is odd, so false == false
    // gives on; reject 0x4004420A is even, so true == false gives off.
    const bool on = !(request & 1) == (kind == Request::lms);  // LMS on is even, the others' enable is odd
    if (kind == Request::disable) c.detector = false;
    if (kind == Request::lms) c.lms = on;
    if (kind == Request::reject) c.rejection = on;
    if (kind == Request::iva) c.iva = on;
    return 0;
  }
  // The other requests point to a big-endian record whose first word is the timeslot; a zero
  // pointer is EFAULT.
  if (arg == 0) return fail(EFAULT);
  const auto* r = reinterpret_cast<const uint8_t*>(arg);
  Channel& c = channels_[be::get32s(r)];
  switch (kind) {
    case Request::configure:
      // The four words from bytes 4..19 are stored as they arrive; no range is checked.
      c.twist = be::get32(r + 4);
      c.ratio = be::get32(r + 8);
      c.noise = be::get32(r + 12);
      c.silence = be::get32(r + 16);
      break;
    case Request::enable:
      c.detector = true;
      // This id is what event, digit and code use when no ID is given.
      c.id = be::get32(r + 4);
      break;
    case Request::dial:
      // Four 16-bit words from bytes 4..11 become the generator output, and the journal records
      // that output with the daemon clock and the timeslot.
      for (size_t i = 0; i < 4; ++i) c.output[i] = be::get16(r + 4 + 2 * i);
      journal_.push_back(Dialled{daemon_clock_ms(), be::get32s(r), c.output});
      break;
    case Request::iva_configure: c.iva_level = be::get32s(r + 4); break;
    // Always exactly four bytes starting at byte 6, taken as they are.
    case Request::selcal: c.selcal.assign(reinterpret_cast<const char*>(r + 6), 4); break;
    default: break;
  }
  return 0;
}

// event TS CODE [ID [TIMESTAMP]]
std::string DtmfModel::inject(const Args& args) {
  // Callers pass three to five words. The channel lookup comes before the optional ID, so an
  // untouched timeslot gets id 0 unless ID is given.
  int32_t ts = 0;
  uint32_t code = 0, id = 0, stamp = 0;
  if (!parse_whole(args[1], ts)) return error("bad TS");
  if (!parse_whole(args[2], code)) return error("bad CODE");
  auto it = channels_.find(ts);
  // Example: after enable with id 7 on timeslot 3, event 3 5 sends id 7, while event 3 5 9 sends
  // 9.
  id = it == channels_.end() ? 0 : it->second.id;
  if (args.size() >= 4 && !parse_whole(args[3], id)) return error("bad ID");
  if (args.size() == 5 && !parse_whole(args[4], stamp)) return error("bad TIMESTAMP");
  // Four big-endian words: code, timeslot, timestamp (0 unless given), id.
  uint8_t record[16];
  be::put32(record, code);
  be::put32(record + 4, uint32_t(ts));
  be::put32(record + 8, stamp);
  be::put32(record + 12, id);
  // With no reader open nothing is delivered, yet the reply still succeeds with readers=0.
  for (const OpenFile* file : readers_) file->deliver(record, sizeof record);
  return ok("readers=" + std::to_string(readers_.size()) + " id=" + std::to_string(id));
}

std::string DtmfModel::command(const Args& args) {
  int32_t ts = 0;
  if (args.size() == 2 && args[0] == "show" && parse_whole(args[1], ts)) {
    auto it = channels_.find(ts);
    // A timeslot no request has touched has no Channel, and find keeps show from creating one.
    if (it == channels_.end()) return ok("ts=" + std::to_string(ts) + " untouched");
    const Channel& c = it->second;
    std::ostringstream out;
    out << "ts=" << ts << " detector=" << (c.detector ? "on" : "off") << " id=" << c.id << " twist=" << c.twist
        << " ratio=" << c.ratio << " noise=" << c.noise << " silence=" << c.silence
        << " rejection=" << (c.rejection ? "on" : "off") << " lms=" << (c.lms ? "on" : "off")
        << " iva=" << (c.iva ? "on" : "off") << " iva_level=" << c.iva_level << " output=" << c.output[0] << ','
        << c.output[1] << ',' << c.output[2] << ',' << c.output[3] << " selcal=" << (c.selcal.empty() ? "-" : c.selcal);
    return ok(out.str());
  }
  if (args.size() == 1 && args[0] == "journal") {
    std::ostringstream out;
    out << "tones=" << journal_.size();
    for (const Dialled& d : journal_)
      out << ' ' << d.at_ms << ':' << d.timeslot << ':' << d.tone[0] << ',' << d.tone[1] << ',' << d.tone[2] << ','
          << d.tone[3];
    return ok(out.str());
  }
  // Clearing the journal leaves all channel state, including generator output, unchanged.
  if (args.size() == 2 && args[0] == "journal" && args[1] == "clear") {
    journal_.clear();
    return ok();
  }
  if (args.size() >= 3 && args.size() <= 5 && args[0] == "event") return inject(args);
  // Example: digit 3 * becomes event 3 10, taking the id from timeslot 3's last enable.
  if (args.size() == 3 && args[0] == "digit") {
    const std::optional<uint32_t> code = digit_code(args[2]);
    if (!code) return error("bad DIGIT (0-9, *, #, A-D)");
    const std::string text = std::to_string(*code);
    return inject({"event", args[1], text});
  }
  // code CH N [ID] passes its words through unchanged as event CH N [ID].
  if ((args.size() == 3 || args.size() == 4) && args[0] == "code") {
    Args event{"event"};
    event.insert(event.end(), args.begin() + 1, args.end());
    return inject(event);
  }
  // Anything else goes to the fault switches before the usage error.
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: dtmf show TS|journal [clear]|event TS CODE [ID [TIMESTAMP]]|digit CH D|code CH N [ID]|" +
               faults_.usage());
}

std::vector<std::string> DtmfModel::help() const {
  std::vector<std::string> lines = {"show TS (the channel's detector, its configuration, rejection, echo canceller, IVA and generator output)",
          "journal [clear] (every tone the generator was set to: daemon-clock-ms:ts:f1,f2,a1,a2)",
          "event TS CODE [ID [TIMESTAMP]] (one detector record to the daemon; ID defaults to the last enable's)",
          "digit CH D (the detector record of DTMF digit D, 0-9 * # A-D, with the last enable's id)",
          "code CH N [ID] (the detector record of code N; ID, stale or wrong if wanted, defaults to the last enable's)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_dtmf() { return std::make_unique<DtmfModel>(); }

}  // namespace platform::sim
