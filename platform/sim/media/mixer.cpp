/*
 * Serves "/dev/mixer" requests and the board's `mixer` commands over a map of units, each owning
 * switch channels taken from the shared resource allocator. A unit's channels are acquired all at
 * once in add_unit, and by_channel_ is kept in step so a switch channel resolves back to its unit
 * and endpoint number; sources_of uses it to turn an output's sum into a list of source switch
 * channels with gains. mix then combines those sources' tick audio. Every ioctl is counted, then
 * checked against the refuse fault, then against a null argument, before serve decodes the
 * big-endian words.
 */
#include "platform/sim/media/mixer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/g711.h"
#include "platform/sim/media/resource_channels.h"

namespace platform::sim {

namespace {

// Indexed by the Request enum (info, tdm, clear, add, remove), so the refuse fault names and the
// request counters in show line up only while this order matches the enum.
const char* const kMixerRequests[] = {"info", "tdm", "clear", "add", "remove"};

}  // namespace

// Sources are counted over every output of the unit. For example, output 0 summing endpoints 1 and
// 2 and output 3 summing endpoint 0 gives 3, which is what the add request compares against
// inputs.
size_t MixerModel::Unit::summed() const {
  size_t n = 0;
  for (const auto& [output, sources] : sums) n += sources.size();
  return n;
}

MixerModel::MixerModel(ResourceChannels& channels) : resources_(channels) {
  faults_.counted("refuse", {std::begin(kMixerRequests), std::end(kMixerRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
}

MixerModel::~MixerModel() {
  for (const auto& [id, unit] : units_)
    for (int channel : unit.channels) resources_.release(channel);
}

// Checks run in a fixed order: id sign, duplicate id, channel count, input count. A unit that
// fails any check takes no switch channel.
bool MixerModel::add_unit(int id, int channels, int inputs, std::string& why) {
  if (id < 0) return why = "bad UNIT", false;
  if (units_.count(id)) return why = "unit " + std::to_string(id) + " exists", false;
  if (channels < 1 || channels > kMaxChannels) return why = "bad CHANNELS (1..256)", false;
  if (inputs < 0 || inputs > kMaxInputs) return why = "bad INPUTS (0..4096)", false;
  Unit unit;
  unit.id = id;
  unit.inputs = inputs;
  for (int n = 0; n < channels; ++n) {
    const int channel = resources_.acquire();
    // When the allocator runs dry partway through, every channel this unit already took is given
    // back, so a failed add leaves the pool as it was.
    if (channel < 0) {
      for (int taken : unit.channels) resources_.release(taken);
      return why = "no switch channel left", false;
    }
    unit.channels.push_back(channel);
  }
  // by_channel_ is written only once every acquisition has succeeded, so it never points at a unit
  // that was not stored.
  for (int n = 0; n < channels; ++n) by_channel_[unit.channels[size_t(n)]] = {id, n};
  units_[id] = std::move(unit);
  return true;
}

bool MixerModel::remove_unit(int id) {
  auto it = units_.find(id);
  if (it == units_.end()) return false;
  // The mapping and the channel hold go together. The unit's sums go with the unit.
  for (int channel : it->second.channels) {
    by_channel_.erase(channel);
    resources_.release(channel);
  }
  units_.erase(it);
  return true;
}

// Returns true with an empty list for an endpoint whose output sums nothing. out is cleared only
// when the channel belongs to a unit; otherwise it is left untouched.
bool MixerModel::sources_of(int channel, std::vector<Source>& out) const {
  auto at = by_channel_.find(channel);
  if (at == by_channel_.end()) return false;
  const Unit& unit = units_.at(at->second.first);
  out.clear();
  if (auto sum = unit.sums.find(at->second.second); sum != unit.sums.end())
    for (auto [source, gain] : sum->second) out.push_back({unit.channels[size_t(source)], gain});
  return true;
}

// Each byte is decoded from A-law, scaled by gain / kFullGain (integer division, so anything under
// full gain truncates toward zero), and summed in 32 bits. The sum is clamped to 16 bits before
// re-encoding, so loud sums saturate instead of wrapping. Two full-gain inputs decoding to 20000
// each sum to 40000, which is clamped to 32767. An empty input list encodes a zero sum.
TickAudio MixerModel::mix(const std::vector<std::pair<const TickAudio*, int32_t>>& inputs) {
  std::array<int32_t, kTickBytes> sum{};
  for (const auto& [audio, gain] : inputs)
    for (size_t i = 0; i < kTickBytes; ++i)
      sum[i] += int32_t(g711::linear_from_alaw((*audio)[i])) * gain / kFullGain;
  TickAudio out;
  for (size_t i = 0; i < kTickBytes; ++i)
    out[i] = g711::alaw_from_linear(int16_t(std::clamp(sum[i], int32_t(INT16_MIN), int32_t(INT16_MAX))));
  return out;
}

int MixerModel::open(OpenFile&) {
  // Counted even when the absent fault makes the open fail.
  ++opens_;
  return faults_.on("absent") ? ENODEV : 0;
}

// A triple of words: unit id, a word that must be zero, and the endpoint number. number is written
// even when null is returned.
MixerModel::Unit* MixerModel::endpoint(const uint8_t* words, int& number) {
  auto it = units_.find(be::get32s(words));
  number = be::get32s(words + 8);
  if (it == units_.end() || be::get32s(words + 4) != 0) return nullptr;
  if (number < 0 || number >= int(it->second.channels.size())) return nullptr;
  return &it->second;
}

int MixerModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  Request kind;
  switch (request) {
    case kInfo: kind = info; break;
    case kTdm: kind = tdm; break;
    case kClear: kind = clear; break;
    case kAdd: kind = add; break;
    case kRemove: kind = remove; break;
    // Unknown requests fail before being counted. Known ones are counted even when they are
    // refused or their argument is null.
    default: return fail(ENOTTY);
  }
  ++counts_[kind];
  if (faults_.take("refuse", kMixerRequests[kind])) return fail(EIO);
  if (!arg) return fail(EFAULT);
  return serve(kind, reinterpret_cast<uint8_t*>(arg));
}

int MixerModel::serve(Request kind, uint8_t* arg) {
  int n = 0, source = 0;
  if (kind == info) {
    // upper_bound returns the unit with the next higher id. Asking with -1 yields the lowest id,
    // and asking with the highest id yields ENOENT, so a caller walks every unit by feeding back
    // each answer's id.
    auto next = units_.upper_bound(be::get32s(arg));
    if (next == units_.end()) return fail(ENOENT);
    const Unit& unit = next->second;
    be::put32(arg, uint32_t(unit.id));
    be::put32(arg + 4, uint32_t(unit.channels.size()));
    be::put32(arg + 8, uint32_t(unit.channels.front()));
    be::put32(arg + 12, uint32_t(unit.inputs));
    return 0;
  }
  Unit* unit = endpoint(arg, n);
  if (!unit) return fail(EINVAL);
  // The switch channel is the ioctl's result rather than 0.
  if (kind == tdm) return unit->channels[size_t(n)];
  if (kind == clear) {
    // Clearing an output that sums nothing still succeeds.
    unit->sums.erase(n);
    return 0;
  }
  // A source is an endpoint of the same unit.
  if (endpoint(arg + 12, source) != unit) return fail(EINVAL);
  if (kind == remove) {
    auto sum = unit->sums.find(n);
    // An output map left empty is dropped, so summed and show never see outputs with no sources.
    if (sum == unit->sums.end() || !sum->second.erase(source)) return fail(ENOENT);
    if (sum->second.empty()) unit->sums.erase(sum);
    return 0;
  }
  // The gain word follows the two endpoint triples.
  const int32_t gain = be::get32s(arg + 24);
  if (gain < 0 || gain > kFullGain) return fail(EINVAL);
  // operator[] creates an empty entry for a new output. The ENOSPC path erases it again, so a
  // refused add leaves no trace. Changing the gain of a source already present never counts
  // against the limit.
  auto& sources = unit->sums[n];
  if (!sources.count(source) && unit->summed() >= size_t(unit->inputs)) {
    if (sources.empty()) unit->sums.erase(n);
    return fail(ENOSPC);
  }
  sources[source] = gain;
  return 0;
}

std::string MixerModel::show() const {
  std::ostringstream out;
  out << "units=" << units_.size() << " opens=" << opens_ << " requests=";
  for (size_t i = 0; i < kRequests; ++i) out << (i ? "," : "") << kMixerRequests[i] << ':' << counts_[i];
  for (const auto& [id, unit] : units_) {
    out << "; " << id << ": channels=" << unit.channels.size() << " inputs=" << unit.summed() << '/' << unit.inputs
        << " tdm=" << unit.channels.front() << ".." << unit.channels.back() << " sums=";
    bool first = true;
    for (const auto& [output, sources] : unit.sums) {
      out << (first ? "" : ",") << output << "<-";
      first = false;
      bool first_source = true;
      for (auto [source, gain] : sources) {
        out << (first_source ? "" : "+") << source << '*' << gain;
        first_source = false;
      }
    }
    if (first) out << '-';
  }
  return out.str();
}

std::string MixerModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "show") return ok(show());
  if (args.size() == 5 && args[0] == "unit" && args[1] == "add") {
    int id = 0, channels = 0, inputs = 0;
    if (!parse_whole(args[2], id) || !parse_whole(args[3], channels) || !parse_whole(args[4], inputs))
      return error("usage: mixer unit add UNIT CHANNELS INPUTS");
    std::string why;
    if (!add_unit(id, channels, inputs, why)) return error(why);
    // Answers with the unit's first switch channel, the same value info reports.
    return ok("unit=" + std::to_string(id) + " tdm=" + std::to_string(units_.at(id).channels.front()));
  }
  if (args.size() == 3 && args[0] == "unit" && args[1] == "remove") {
    int id = 0;
    if (!parse_whole(args[2], id)) return error("usage: mixer unit remove UNIT");
    if (!remove_unit(id)) return error("no unit " + std::string(args[2]));
    return ok();
  }
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: mixer show|unit add UNIT CHANNELS INPUTS|unit remove UNIT|" + faults_.usage());
}

std::vector<std::string> MixerModel::help() const {
  std::vector<std::string> lines = {"show (units=N opens=K requests=info:N,... then per unit U: channels=N inputs=USED/MAX tdm=FIRST..LAST "
          "sums=OUT<-SRC*GAIN+...,...)",
          "unit add UNIT CHANNELS INPUTS (a mixer unit appears, its endpoints on free resource channels)",
          "unit remove UNIT (the unit is gone, its switch channels free)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

// Profile lines that fail to parse or to add are reported on stderr and skipped; the board still
// gets its mixer. An empty why means the line failed to parse rather than being refused by
// add_unit.
std::unique_ptr<DeviceModel> make_mixer() {
  auto mixer = std::make_unique<MixerModel>(ResourceChannels::board());
  for (const auto& values : BoardProfile::current().all("mixer-unit")) {
    int id = 0, channels = 0, inputs = 0;
    std::string why;
    if (values.size() != 3 || !parse_whole(values[0], id) || !parse_whole(values[1], channels) ||
        !parse_whole(values[2], inputs) || !mixer->add_unit(id, channels, inputs, why))
      std::fprintf(stderr, "board: profile line \"mixer-unit%s\" ignored: %s\n",
                   [&] {
                     std::string text;
                     for (const auto& v : values) text += " " + v;
                     return text;
                   }()
                       .c_str(),
                   why.empty() ? "needs UNIT CHANNELS INPUTS" : why.c_str());
  }
  return mixer;
}

}  // namespace platform::sim
