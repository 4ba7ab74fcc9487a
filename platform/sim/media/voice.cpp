/*
 * Answers the capacity request from a mask-to-count table read from the profile. Each answer is
 * capped, when it is asked, by what the RTP model reports as channels left, so the answer follows
 * the engine's use from query to query. Queries are counted for "voice show", and fault switches
 * can refuse them or make the device fail to open.
 */
#include "platform/sim/media/voice.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/rtp.h"

namespace platform::sim {

VoiceModel::VoiceModel(const RtpModel& rtp, std::map<uint32_t, long> capacities)
    : rtp_(rtp), capacities_(std::move(capacities)) {
  faults_.counted("refuse", {}, "the next COUNT capacity queries fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
}

int VoiceModel::open(OpenFile&) { return faults_.on("absent") ? ENODEV : 0; }

long VoiceModel::available(uint32_t mask) const {
  auto it = capacities_.find(mask);
  if (it == capacities_.end()) return 0;
  // For example, a capacity of 30 with a limit of 64 and 60 in use gives 4. When use exceeds the
  // limit, left goes negative and the max gives 0.
  const long left = rtp_.channel_limit() - long(rtp_.channels_in_use());
  return std::max(0L, std::min(it->second, left));
}

int VoiceModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  if (request != kCapacity) {
    errno = ENOTTY;
    return -1;
  }
  // Counted before the refusal and argument checks, so refused and faulty queries also appear in
  // "queries=".
  ++queries_;
  if (faults_.take("refuse")) {
    errno = EIO;
    return -1;
  }
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  // arg points at the mask as a big-endian 32-bit word. The free count is the request's return
  // value; nothing is written back.
  return int(available(be::get32(reinterpret_cast<const uint8_t*>(arg))));
}

std::string VoiceModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "show") {
    std::ostringstream out;
    out << "queries=" << queries_;
    for (auto [mask, count] : capacities_) out << ' ' << mask << ':' << available(mask) << '/' << count;
    return ok(out.str());
  }
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: voice show|" + faults_.usage());
}

std::vector<std::string> VoiceModel::help() const {
  std::vector<std::string> lines = {"show (queries=N then MASK:FREE/CAPACITY per codec mask of the profile)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_voice(const RtpModel& rtp) {
  std::map<uint32_t, long> capacities;
  for (const auto& values : BoardProfile::current().all("voice")) {
    uint32_t mask = 0;
    long count = 0;
    // Profile lines with other than two values, unparsable numbers or a negative count are
    // skipped. A mask named twice keeps its last count.
    if (values.size() == 2 && parse_whole(values[0], mask) && parse_whole(values[1], count) && count >= 0)
      capacities[mask] = count;
  }
  return std::make_unique<VoiceModel>(rtp, std::move(capacities));
}

}  // namespace platform::sim
