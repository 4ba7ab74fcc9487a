/*
 * Each open file gets an MctlFile that records the index of the modem it holds, or -1. Allocate
 * gives the file the first free modem that can also get a resource channel, and timeslot returns
 * that channel. The recording requests name a modem in the first big-endian word of their argument
 * and act only on the caller's own modem. Release hands the channel back and resets the modem.
 * Fault switches make the device absent or refuse each request kind.
 */
#include "platform/sim/modems/mctl.h"

#include <cerrno>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/resource_channels.h"

namespace platform::sim {

namespace {

// Indexed by the Refusal enum in refused(), so the order here must match the enum's.
constexpr const char* kRefusalNames[] = {"enum", "allocate", "timeslot", "ddm", "reset", "param", "answer", "originate"};

struct MctlFile : FileState {
  int modem = -1;
};

// arg points at consecutive big-endian 32-bit words: word 0 is the modem id, and words 1 and 2
// carry the values.
int32_t Word(uintptr_t arg, size_t index) {
  return int32_t(be::get32(reinterpret_cast<const uint8_t*>(arg) + 4 * index));
}

}  // namespace

// A negative count from the profile gives an empty pool.
MctlModel::MctlModel(int modems) : modems_(size_t(modems < 0 ? 0 : modems)) {
  faults_.on_off("absent", "/dev/mctl fails to open with ENODEV");
  faults_.counted("refuse", {std::begin(kRefusalNames), std::end(kRefusalNames)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
}

int MctlModel::open(OpenFile& f) {
  if (faults_.on("absent")) return ENODEV;
  f.state = std::make_unique<MctlFile>();
  return 0;
}

void MctlModel::release(OpenFile& f) {
  auto* state = static_cast<MctlFile*>(f.state.get());
  // A file that never allocated has nothing to give back.
  if (!state || state->modem < 0) return;
  Modem& m = modems_[size_t(state->modem)];
  if (m.channel >= 0) ResourceChannels::board().release(m.channel);
  // Reset to a free modem: file 0, channel -1, mode "idle", no DDM and no parameters.
  m = Modem{};
  state->modem = -1;
}

bool MctlModel::refused(Refusal kind) {
  if (!faults_.take("refuse", kRefusalNames[kind])) return false;
  errno = EIO;
  return true;
}

MctlModel::Modem* MctlModel::held_by(const OpenFile& f, int id) {
  auto* state = static_cast<MctlFile*>(f.state.get());
  // Only the file's own modem qualifies; an id held by another file gives nullptr, as a free one
  // does.
  if (!state || state->modem < 0 || state->modem != id) return nullptr;
  return &modems_[size_t(id)];
}

int MctlModel::ioctl(OpenFile& f, uint32_t request, uintptr_t arg) {
  auto* state = static_cast<MctlFile*>(f.state.get());
  if (request == kEnumerate) {
    if (refused(enumerate)) return -1;
    // arg holds the previous id as a signed 32-bit value, so -1 asks for id 0. With 8 modems, 6
    // gives 7 and 7 gives ENODEV. The 64-bit sum keeps 0x7fffffff from wrapping.
    const int64_t next = int64_t(int32_t(uint32_t(arg))) + 1;
    if (next < 0 || next >= int64_t(modems_.size())) {
      errno = ENODEV;
      return -1;
    }
    return int(next);
  }
  if (request == kAllocate) {
    if (refused(allocate)) return -1;
    // A repeated allocate returns the same modem without taking another channel.
    if (state->modem >= 0) return state->modem;
    for (size_t i = 0; i < modems_.size(); ++i) {
      if (modems_[i].file) continue;
      const int channel = ResourceChannels::board().acquire();
      // When no resource channel is left, the search stops and reports EBUSY, as a full pool does.
      if (channel < 0) break;
      modems_[i].file = f.serial;
      modems_[i].channel = channel;
      state->modem = int(i);
      return int(i);
    }
    errno = EBUSY;
    return -1;
  }
  if (request == kTimeslot) {
    if (refused(timeslot)) return -1;
    if (state->modem < 0) {
      errno = EINVAL;
      return -1;
    }
    return modems_[size_t(state->modem)].channel;
  }
  const bool record = request == kSetDdm || request == kResetParams || request == kSetParam ||
                      request == kAnswer || request == kOriginate || request == kOriginateFax;
  // An unknown request fails with ENOTTY before arg is looked at.
  if (!record) {
    errno = ENOTTY;
    return -1;
  }
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  // kOriginateFax shares the "originate" refusal. The refusal is checked before ownership, so it
  // fires even for a modem the file does not hold.
  const Refusal kind = request == kSetDdm         ? ddm
                       : request == kResetParams  ? reset
                       : request == kSetParam     ? param
                       : request == kAnswer       ? answer
                                                  : originate;
  if (refused(kind)) return -1;
  Modem* m = held_by(f, Word(arg, 0));
  if (!m) {
    errno = EINVAL;
    return -1;
  }
  switch (request) {
    case kSetDdm: m->ddm = uint32_t(Word(arg, 1)); break;
    case kResetParams: m->params.clear(); break;
    case kSetParam:
      // At most kParamLimit pairs are kept, appended in order, with repeated offsets also kept.
      // Further sets fail with ENOSPC until a reset clears the list.
      if (m->params.size() >= kParamLimit) {
        errno = ENOSPC;
        return -1;
      }
      m->params.emplace_back(Word(arg, 1), Word(arg, 2));
      break;
    case kAnswer: m->mode = "answer"; break;
    case kOriginate: m->mode = "originate"; break;
    // Only kOriginateFax reaches this branch.
    default: m->mode = "fax-originate"; break;
  }
  return 0;
}

std::string MctlModel::show() const {
  std::ostringstream out;
  size_t used = 0;
  // A modem counts as used while a file serial holds it.
  for (const Modem& m : modems_) used += m.file ? 1 : 0;
  out << "modems=" << modems_.size() << " used=" << used;
  for (size_t i = 0; i < modems_.size(); ++i) {
    const Modem& m = modems_[i];
    if (!m.file) continue;
    // For example, "3:file=12,ts=5,mode=answer,ddm=0x1f,params=-". std::dec restores decimal
    // output for the parameters and the next modem's fields.
    out << ' ' << i << ":file=" << m.file << ",ts=" << m.channel << ",mode=" << m.mode << ",ddm=0x" << std::hex
        << m.ddm << std::dec << ",params=";
    if (m.params.empty()) out << '-';
    for (size_t p = 0; p < m.params.size(); ++p)
      out << (p ? "/" : "") << m.params[p].first << '=' << m.params[p].second;
  }
  return out.str();
}

std::string MctlModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "show") return ok(show());
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: modem show|" + faults_.usage());
}

std::vector<std::string> MctlModel::help() const {
  std::vector<std::string> lines = {"show (modems=N used=K then ID:file=SERIAL,ts=CH,mode=idle|answer|originate|fax-originate,ddm=0xF,"
          "params=OFFSET=VALUE/...|- per allocated modem)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_mctl() {
  return std::make_unique<MctlModel>(int(BoardProfile::current().number("modems", 8)));
}

}  // namespace platform::sim
