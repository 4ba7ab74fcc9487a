/*
 * Hands out the lowest free resource channel and keeps a hold count per channel, so a channel
 * shared by several holders returns to the pool only when its count reaches zero.
 */
#include "platform/sim/media/resource_channels.h"

#include "platform/sim/system/hal.h"

namespace platform::sim {

ResourceChannels& ResourceChannels::board() {
  static ResourceChannels channels;
  return channels;
}

int ResourceChannels::acquire() {
  int candidate = HalModel::kResourceFirst;
  // holds_ is ordered, so the first gap in the run from kResourceFirst is the answer. With the
  // first, second and fourth resource channels held, the third is returned.
  for (const auto& [channel, holds] : holds_) {
    if (channel != candidate) break;
    ++candidate;
  }
  if (candidate >= HalModel::kResourceFirst + HalModel::kResourceCount) return -1;
  holds_[candidate] = 1;
  return candidate;
}

bool ResourceChannels::hold(int channel) {
  auto it = holds_.find(channel);
  if (it == holds_.end()) return false;
  ++it->second;
  return true;
}

void ResourceChannels::release(int channel) {
  auto it = holds_.find(channel);
  if (it == holds_.end()) return;
  if (--it->second == 0) holds_.erase(it);
}

}  // namespace platform::sim
