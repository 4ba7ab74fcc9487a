/*
 * Simulates the maintenance device, with one framer per E1 trunk. ioctl answers a status request
 * by filling in the counters and state of the framer the record names, and it stores the TCLK mask
 * the daemon sets; both requests can be made to fail through the fault switches. command lets
 * tests change a framer's state or counters. Every such change rewrites the framer status file, so
 * readers of that file see the same values. A board with no trunks is modelled as a device that
 * does not open.
 */
#include "platform/sim/system/maintenance.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_files.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by state number, so the order must follow the protocol numbering.
const char* const kFramerStateNames[] = {"normal", "lossBF", "lossCarrier", "ais", "rai", "unknown", "disabled"};
constexpr int kStates = 7;
// Indexed by Counter, so the order must follow that enum.
const char* const kCounterNames[] = {"slips", "lossBF", "lossCarrier", "ais", "rai"};

int state_named(std::string_view name) {
  for (int i = 0; i < kStates; ++i)
    if (name == kFramerStateNames[i]) return i;
  return -1;
}

int counter_named(std::string_view name) {
  for (int i = 0; i < MaintenanceModel::kCounters; ++i)
    if (name == kCounterNames[i]) return i;
  return -1;
}

// The counter a state counts into, or -1.
int counter_of_state(int state) {
  // States 1 to 4 each count into their own counter. Normal, unknown and disabled count nothing,
  // and slips is only ever set directly.
  switch (state) {
    case 1: return MaintenanceModel::lossBF;
    case 2: return MaintenanceModel::lossCarrier;
    case 3: return MaintenanceModel::ais;
    case 4: return MaintenanceModel::rai;
    default: return -1;
  }
}

}  // namespace

// A board without framers has no maintenance driver at all.
MaintenanceModel::MaintenanceModel(int trunks) : framers_(size_t(trunks < 0 ? 0 : trunks)) {
  // The fail switch keeps separate budgets for status and tclk requests.
  faults_.counted("fail", {"status", "tclk"}, "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
  // absent is on from the start when there are no framers, so the device refuses to open.
  faults_.set("absent", trunks <= 0);
}

int MaintenanceModel::open(OpenFile&) { return faults_.on("absent") ? ENODEV : 0; }

int MaintenanceModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  // For this request arg is the mask itself rather than a pointer, and only successful sets add to
  // tclk_writes_.
  if (request == kSetTclk) {
    if (faults_.take("fail", "tclk")) {
      errno = EIO;
      return -1;
    }
    tclk_ = uint32_t(arg);
    ++tclk_writes_;
    return 0;
  }
  if (request != kSyncStatus) {
    errno = ENOTTY;
    return -1;
  }
  // A null record is refused before a failure is taken, so it does not use up an injected one.
  if (arg == 0) {
    errno = EFAULT;
    return -1;
  }
  auto* record = reinterpret_cast<uint8_t*>(arg);
  if (faults_.take("fail", "status")) {
    errno = EIO;
    return -1;
  }
  // The trunk number is the big-endian word at the start of the record.
  const int32_t trunk = be::get32s(record);
  if (trunk < 0 || size_t(trunk) >= framers_.size()) {
    errno = ENXIO;  // no framer for that trunk on this board
    return -1;
  }
  const Framer& f = framers_[size_t(trunk)];
  // The counters go out as big-endian words at offsets 36, 40, 44, 48 and 52 in Counter order, and
  // the state at offset 76, all inside the 80-byte record. Other bytes are left as the caller
  // wrote them.
  for (int i = 0; i < kCounters; ++i) be::put32(record + 36 + 4 * i, uint32_t(f.counters[size_t(i)]));
  be::put32(record + 76, uint32_t(f.state));
  return 0;
}

// Produces output such as "trunks=1 tclk=0x3 0:ais/slips=0,lossBF=0,lossCarrier=0,ais=1,rai=0".
std::string MaintenanceModel::show() const {
  char mask[16];
  std::snprintf(mask, sizeof mask, "0x%X", tclk_);
  std::ostringstream out;
  out << "trunks=" << framers_.size() << " tclk=" << mask;
  for (size_t t = 0; t < framers_.size(); ++t) {
    const Framer& f = framers_[t];
    out << ' ' << t << ':' << kFramerStateNames[f.state];
    for (int i = 0; i < kCounters; ++i) out << (i ? ',' : '/') << kCounterNames[i] << '=' << f.counters[size_t(i)];
  }
  return out.str();
}

std::string MaintenanceModel::command(const Args& args) {
  long long n = 0, value = 0;
  if (args.size() == 1 && args[0] == "show") return ok(show());
  // Fault switch commands are tried after show and before the trunk commands; a reply means the
  // switches handled the words.
  if (auto reply = faults_.command(args)) return *reply;
  // Every trunk command begins with the trunk number.
  if (args.size() >= 3 && parse_number(args[0], 1 << 20, n)) {
    if (size_t(n) >= framers_.size())
      return error("no trunk " + std::string(args[0]) + " (the board has " + std::to_string(framers_.size()) + ")");
    Framer& f = framers_[size_t(n)];
    if (args.size() == 3 && args[1] == "state") {
      const int state = state_named(args[2]);
      if (state < 0) return error("no such state \"" + std::string(args[2]) + "\"");
      // A counter moves only on a change of state: going from normal to ais adds one to ais, but
      // setting ais again leaves it alone.
      if (state != f.state) {
        const int counter = counter_of_state(state);
        if (counter >= 0) ++f.counters[size_t(counter)];
      }
      f.state = state;
      // Keeps the status file in step with the framer after each change.
      write_framer_status_file(int(n), f.state, f.counters[slips]);
      return ok();
    }
    if (args.size() == 4 && args[1] == "counter") {
      const int counter = counter_named(args[2]);
      if (counter < 0) return error("no such counter \"" + std::string(args[2]) + "\"");
      // Setting a counter never changes the state.
      if (!parse_number(args[3], 0x7FFFFFFF, value)) return error("bad N");
      f.counters[size_t(counter)] = int32_t(value);
      write_framer_status_file(int(n), f.state, f.counters[slips]);
      return ok();
    }
  }
  return error(
      "usage: e1 show|T state normal|lossBF|lossCarrier|ais|rai|unknown|disabled|T counter "
      "slips|lossBF|lossCarrier|ais|rai N|" + faults_.usage());
}

std::vector<std::string> MaintenanceModel::help() const {
  std::vector<std::string> lines = {"show (trunks=N tclk=0xM then T:STATE/slips=N,lossBF=N,lossCarrier=N,ais=N,rai=N per trunk)",
          "T state normal|lossBF|lossCarrier|ais|rai|unknown|disabled (entering a loss or alarm state counts one)",
          "T counter slips|lossBF|lossCarrier|ais|rai N"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_maintenance() {
  // e1-trunks defaults to 4.
  return std::make_unique<MaintenanceModel>(int(BoardProfile::current().number("e1-trunks", 4)));
}

}  // namespace platform::sim
