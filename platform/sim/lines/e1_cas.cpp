/*
 * Implements "/dev/e1-cas". Each open file is kept as a reader, and `ioctl` sends the five request
 * codes through `handle`. For trunk open and close the argument is the trunk number itself; for
 * the others it points at a big-endian record. A trunk must be opened before any of its timeslots,
 * and a timeslot before set or get. The control-socket command `T S rx ABCD` stores the far end's
 * bits, and when they change on an open channel, `notify` sends one record to every reader.
 */
#include "platform/sim/lines/e1_cas.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by `Request`, so the order must stay open, close, set, get, channel; the "refuse" switch
// counts its requests under these names.
const char* const kCasRequests[] = {"open", "close", "set", "get", "channel"};

// Renders the low four bits with bit 3 (A) first, e.g. 0x9 gives "1001"; higher bits are ignored.
std::string abcd(uint8_t bits) {
  std::string out;
  for (int bit = 3; bit >= 0; --bit) out += (bits >> bit) & 1 ? '1' : '0';
  return out;
}

// Four binary digits, A first.
bool parse_abcd(std::string_view text, uint8_t& out) {
  // "1001" gives 9; any other length or digit returns false and leaves `out` unchanged.
  if (text.size() != 4) return false;
  uint8_t v = 0;
  for (char c : text) {
    if (c != '0' && c != '1') return false;
    v = uint8_t(v << 1 | (c - '0'));
  }
  out = v;
  return true;
}

}  // namespace

// A negative count becomes zero trunks, and the last line then marks the device absent.
E1CasModel::E1CasModel(int trunks) : trunks_(size_t(trunks < 0 ? 0 : trunks)) {
  faults_.counted("refuse", {std::begin(kCasRequests), std::end(kCasRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
  faults_.junk(readers_, "one N-byte record that is not a CAS change, N 1..64");
  faults_.set("absent", trunks <= 0);  // a board without framers has no CAS device
}

int E1CasModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  // Kept until `release`; `notify` delivers each record to every file listed here.
  readers_.push_back(&file);
  return 0;
}

void E1CasModel::release(OpenFile& file) { std::erase(readers_, &file); }

E1CasModel::Trunk* E1CasModel::trunk(int32_t number) {
  // Rejects negative numbers as well as numbers past the board's trunks.
  return number >= 0 && size_t(number) < trunks_.size() ? &trunks_[size_t(number)] : nullptr;
}

E1CasModel::Timeslot* E1CasModel::channel(int32_t t, int32_t timeslot) {
  Trunk* tr = trunk(t);
  // Timeslot 0, the signalling timeslot 16 and anything from 32 up give null; callers turn that
  // into EINVAL or a command error.
  if (!tr || timeslot <= 0 || timeslot >= kTimeslots || timeslot == kSignallingTimeslot) return nullptr;
  return &tr->slots[size_t(timeslot)];
}

int E1CasModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  switch (request) {
    case kOpenTrunk: return handle(Request::open, request, arg);
    case kCloseTrunk: return handle(Request::close, request, arg);
    case kSet: return handle(Request::set, request, arg);
    case kGet: return handle(Request::get, request, arg);
    case kChannel: return handle(Request::channel, request, arg);
    // Unknown codes fail before the refusal switch is consulted, so they never use up a refusal
    // count.
    default: return fail(ENOTTY);
  }
}

int E1CasModel::handle(Request kind, uint32_t request, uintptr_t arg) {
  // A refusal is taken before any checks, so a refused request changes no state.
  if (faults_.take("refuse", kCasRequests[size_t(kind)])) return fail(EIO);
  if (kind == Request::open || kind == Request::close) {
    // Opening an already open trunk succeeds again; closing one also closes all its timeslots, so
    // they must be reopened after the trunk.
    Trunk* tr = trunk(int32_t(arg));
    if (!tr) return fail(ENXIO);
    if (kind == Request::open) {
      tr->open = true;
      return 0;
    }
    if (!tr->open) return fail(EBADF);
    tr->open = false;
    for (Timeslot& slot : tr->slots) slot.open = false;
    return 0;
  }
  // Record: trunk at offset 0, timeslot at 4 (both 32-bit), rx at 8, tx at 9, and for `channel` a
  // 32-bit operation at 12.
  if (arg == 0) return fail(EFAULT);
  auto* record = reinterpret_cast<uint8_t*>(arg);
  const int32_t t = be::get32s(record);
  const int32_t timeslot = be::get32s(record + 4);
  Trunk* tr = trunk(t);
  Timeslot* slot = channel(t, timeslot);
  // The error order is ENXIO for an unknown trunk, then EINVAL for a bad timeslot, then EBADF for
  // a closed trunk.
  if (!tr) return fail(ENXIO);
  if (!slot) return fail(EINVAL);
  if (!tr->open) return fail(EBADF);
  if (kind == Request::channel) {
    const uint32_t operation = be::get32(record + 12);
    // Operation 0 opens the timeslot, even if it is already open, and sets tx from the low four
    // bits of byte 9. Operation 1 closes it, and closing a closed timeslot gives EBADF.
    if (operation == 0) {
      slot->open = true;
      slot->tx = be::get8(record + 9) & 0x0F;
      return 0;
    }
    if (operation != 1) return fail(EINVAL);
    if (!slot->open) return fail(EBADF);
    slot->open = false;
    return 0;
  }
  if (!slot->open) return fail(EBADF);
  if (kind == Request::set) {
    slot->tx = be::get8(record + 9) & 0x0F;
    return 0;
  }
  // What remains is get, which writes both bit sets back into the caller's record.
  be::put8(record + 8, slot->rx);
  be::put8(record + 9, slot->tx);
  (void)request;
  return 0;
}

void E1CasModel::notify(int t, int timeslot) {
  const Timeslot& slot = trunks_[size_t(t)].slots[size_t(timeslot)];
  // Bytes 10 and 11 stay zero; callers must pass a trunk and timeslot already checked.
  uint8_t record[12] = {};
  be::put32(record, uint32_t(t));
  be::put32(record + 4, uint32_t(timeslot));
  be::put8(record + 8, slot.rx);
  be::put8(record + 9, slot.tx);
  for (const OpenFile* file : readers_) file->deliver(record, sizeof record);
}

std::string E1CasModel::show(size_t t) const {
  const Trunk& tr = trunks_[t];
  std::ostringstream out;
  out << "trunk=" << t << " open=" << (tr.open ? "yes" : "no");
  // Lists only open timeslots, so a trunk with none shows just its open flag.
  for (int s = 0; s < kTimeslots; ++s)
    if (tr.slots[size_t(s)].open)
      out << ' ' << s << ":tx=" << abcd(tr.slots[size_t(s)].tx) << ",rx=" << abcd(tr.slots[size_t(s)].rx);
  return out.str();
}

std::string E1CasModel::command(const Args& args) {
  long long t = 0, s = 0;
  if (args.size() == 2 && args[0] == "show") {
    if (!parse_number(args[1], 1 << 20, t) || size_t(t) >= trunks_.size())
      return error("no trunk \"" + std::string(args[1]) + "\" (the board has " + std::to_string(trunks_.size()) + ")");
    return ok(show(size_t(t)));
  }
  if (args.size() == 4 && args[2] == "rx") {
    if (!parse_number(args[0], 1 << 20, t) || size_t(t) >= trunks_.size())
      return error("no trunk \"" + std::string(args[0]) + "\" (the board has " + std::to_string(trunks_.size()) + ")");
    if (!parse_number(args[1], 1 << 20, s) || !channel(int32_t(t), int32_t(s)))
      return error("no CAS timeslot \"" + std::string(args[1]) + "\" (1..31 but 16)");
    uint8_t bits = 0;
    if (!parse_abcd(args[3], bits)) return error("bad ABCD (four binary digits, A first)");
    Timeslot& slot = trunks_[size_t(t)].slots[size_t(s)];
    // `rx` is stored even on a closed channel, so a later get returns it, but no record is sent.
    // Example: rx 0000 set to "1001" on an open channel gives sent=1, and repeating it gives
    // sent=0.
    const bool changed = slot.rx != bits;
    slot.rx = bits;
    const bool heard = trunks_[size_t(t)].open && slot.open;
    if (changed && heard) notify(int(t), int(s));
    return ok(heard ? (changed ? "sent=1" : "sent=0") : "sent=0 (channel closed)");
  }
  // Any other words go to the fault switches.
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: cas show T|T S rx ABCD|" + faults_.usage());
}

std::vector<std::string> E1CasModel::help() const {
  std::vector<std::string> lines = {"show T (trunk=T open=yes|no then S:tx=ABCD,rx=ABCD per open timeslot)",
          "T S rx ABCD (the far end's bits; one record to the daemon when they change on an open channel)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_e1_cas() {
  // Uses the profile's `e1-trunks`, or 4 when it has none.
  return std::make_unique<E1CasModel>(int(BoardProfile::current().number("e1-trunks", 4)));
}

}  // namespace platform::sim
