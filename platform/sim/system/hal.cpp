/*
 * Simulates the board's hardware access device. ioctl sends each request code to the switch,
 * clock, SPI or single-byte handler, and command lets tests inspect and steer the same state. The
 * switch keeps a routing table from destination channel to a Route. Reads follow source links
 * through that table until they reach a constant byte or nothing. Per-kind request counts,
 * per-kind failure budgets, per-channel disable counts and bit flips live in the model and persist
 * across opens until reset_counts or reset. Clock selections and LED writes are recorded in order,
 * so tests can check the sequence the daemon produced.
 */
#include "platform/sim/system/hal.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/lines/bri_lines.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by Kind, so the order must match the enum; kind_name, kind_named and the counts report
// all rely on it.
const char* const kKindNames[HalModel::kKinds] = {"open", "connect", "disable", "write", "read", "other"};

// Only the low eight bits are printed, so 0x1AB gives "0xAB".
std::string hex_byte(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

// Formats a route for the channel command: a connection from 12 prints as "source:12" and a
// constant 5 as "constant:0x05".
std::string route_text(const HalModel::Route& r) {
  switch (r.what) {
    case HalModel::Route::What::source: return "source:" + std::to_string(r.value);
    case HalModel::Route::What::constant: return "constant:" + hex_byte(unsigned(r.value));
    case HalModel::Route::What::nothing: break;
  }
  return "nothing";
}

}  // namespace

// The valid channels are 0..127, 1024..4095 and 8192..10239; any number in the gaps between these
// ranges is rejected.
bool HalModel::valid_channel(int c) {
  return (c >= kTrunkFirst && c < kTrunkFirst + kTrunkCount) ||
         (c >= kResourceFirst && c < kResourceFirst + kResourceCount) ||
         (c >= kSharedFirst && c < kSharedFirst + kSharedCount);
}

const char* HalModel::kind_name(Kind kind) { return kKindNames[size_t(kind)]; }

// A linear search over the name table. "other" is found too, so a caller that must not arm it has
// to check for it itself.
std::optional<HalModel::Kind> HalModel::kind_named(std::string_view name) {
  for (size_t i = 0; i < kKinds; ++i)
    if (name == kKindNames[i]) return Kind(i);
  return std::nullopt;
}

// Each kind has its own remaining budget. A nonzero budget is reduced by one and the failure is
// added to failed_; a zero budget lets the request proceed.
bool HalModel::consume_failure(Kind kind) {
  unsigned& left = failures_[size_t(kind)];
  if (left == 0) return false;
  --left;
  ++failed_;
  return true;
}

// The open is counted before the failure budget is checked, so a failed open still appears in the
// counts.
int HalModel::open(OpenFile&) {
  ++counts_[size_t(Kind::open)];
  return consume_failure(Kind::open) ? ENODEV : 0;
}

// The four switch requests refuse a null pointer here with EFAULT; the clock and byte handlers
// check theirs themselves, and SPI requests are handed with their pointer to the attached chips.
// Unknown codes are counted as other and fail with ENOTTY.
int HalModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  switch (request) {
    case kMuxConnect:
    case kMuxDisable:
    case kMuxWrite:
    case kMuxRead:
      if (arg == 0) {
        ++failed_;
        errno = EFAULT;
        return -1;
      }
      return mux_request(request, reinterpret_cast<uint8_t*>(arg));
    case kClockSelect:
      return clock_request(reinterpret_cast<uint8_t*>(arg));
    case BriLinesModel::kSpiRead:
    case BriLinesModel::kSpiWrite:
      if (!spi_) {
        errno = ENODEV;
        return -1;
      }
      return spi_->spi(request, reinterpret_cast<uint8_t*>(arg));
    case kReadDip:
    case kReadPower:
    case kWriteLeds:
      return byte_request(request, reinterpret_cast<uint8_t*>(arg));
    default:
      ++counts_[size_t(Kind::other)];
      ++failed_;
      errno = ENOTTY;
      return -1;
  }
}

// The argument is a pair of big-endian 32-bit words. The channel is at offset 0, and except for a
// disable there is a second word at offset 4: the source, the constant byte, or for a read the
// place where the answer is written.
int HalModel::mux_request(uint32_t request, uint8_t* arg) {
  Kind kind = request == kMuxConnect   ? Kind::connect
              : request == kMuxDisable ? Kind::disable
              : request == kMuxWrite   ? Kind::write
                                       : Kind::read;
  // Counting comes first, so requests that later fail are counted too.
  ++counts_[size_t(kind)];
  int channel = be::get32s(arg);
  // Disables of a valid channel are tallied even when the request then fails by injection.
  if (kind == Kind::disable && valid_channel(channel)) ++disables_[channel];
  // An injected failure is taken before the arguments are checked, so it wins over EINVAL.
  if (consume_failure(kind)) {
    errno = EIO;
    return -1;
  }
  // A disable carries only one word, so no second word is read for it.
  int second = kind == Kind::disable ? 0 : be::get32s(arg + 4);
  // A read needs only a valid channel; its second word is output, and whatever it held on entry is
  // ignored.
  bool bad = !valid_channel(channel) || (kind == Kind::connect && !valid_channel(second)) ||
             (kind == Kind::write && (second < 0 || second > 255));
  if (bad) {
    ++failed_;
    errno = EINVAL;
    return -1;
  }
  // Connect and write replace whatever route the destination had. Disable removes the route, so
  // the channel then reads kNothingByte.
  switch (kind) {
    case Kind::connect: table_[channel] = {Route::What::source, second}; break;
    case Kind::disable: table_.erase(channel); break;
    case Kind::write: table_[channel] = {Route::What::constant, second}; break;
    default: {
      // The carried byte is XORed with the channel's flip bits, if it has any. With 7 carrying
      // 0x2A and flips of 0x0F, the read answers 0x25, written as a 32-bit word.
      auto flip = corrupted_.find(channel);
      be::put32(arg + 4, uint8_t(carried(channel) ^ (flip == corrupted_.end() ? 0 : flip->second)));
      break;
    }
  }
  return 0;
}

int HalModel::clock_request(uint8_t* arg) {
  // A null pointer is refused before the failure budget is touched, so it does not use up an
  // injected failure.
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  if (clock_failures_) {
    --clock_failures_;
    errno = EIO;
    return -1;
  }
  const int source = be::get32s(arg);
  // The selector has three bits; other numbers name no source.
  if (source < 0 || source > 7) {
    errno = EINVAL;
    return -1;
  }
  // Only a valid selection changes the source and is appended, so the history lists accepted
  // sources oldest first.
  clock_source_ = source;
  clock_history_.push_back(source);
  return 0;
}

// With nothing after "clock" it reports the current source, the number of selections and the
// comma-joined history.
std::string HalModel::clock_command(const Args& args) {
  if (args.size() == 1) {
    std::ostringstream out;
    out << "source=" << clock_source_ << " selects=" << clock_history_.size() << " history=";
    for (size_t i = 0; i < clock_history_.size(); ++i) out << (i ? "," : "") << clock_history_[i];
    return ok(out.str());
  }
  long long times = 1;
  // "fail" alone sets the budget to one. A COUNT replaces the budget rather than adding to it, and
  // 0 stops further failures.
  if ((args.size() == 2 || args.size() == 3) && args[1] == "fail") {
    if (args.size() == 3 && !parse_number(args[2], 1000000000, times)) return error("bad COUNT");
    clock_failures_ = unsigned(times);
    return ok();
  }
  // Clearing forgets the history but leaves the current source as it is.
  if (args.size() == 2 && args[1] == "clear") {
    clock_history_.clear();
    return ok();
  }
  return error("usage: hal clock [fail [COUNT]|clear]");
}

// DIP, power and LED requests share one failure budget. A failure armed through either "dip fail"
// or "power fail" lands on whichever of the three requests comes next.
int HalModel::byte_request(uint32_t request, uint8_t* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  if (byte_failures_) {
    --byte_failures_;
    errno = EIO;
    return -1;
  }
  // DIP and power are written into the caller's byte; an LED request reads the caller's byte and
  // appends it to the history.
  if (request == kReadDip) *arg = dip_;
  else if (request == kReadPower) *arg = power_;
  else {
    leds_ = *arg;
    led_history_.push_back(leds_);
  }
  return 0;
}

// The byte is chosen by comparing args[0] with "power", so any other word selects dip. "fail" is
// tested first because it is not a number.
std::string HalModel::byte_command(const Args& args) {
  long long value = 0;
  if (args.size() == 2 && args[1] == "fail") {
    byte_failures_ = 1;
    return ok();
  }
  // parse_number is given 255 as its limit, so the value fits the byte it is stored in.
  if (args.size() == 2 && parse_number(args[1], 255, value)) {
    (args[0] == "power" ? power_ : dip_) = uint8_t(value);
    return ok();
  }
  // With no value the named byte is reported, for example "power=3".
  if (args.size() == 1) return ok(std::string(args[0]) + "=" + std::to_string(args[0] == "power" ? power_ : dip_));
  return error("usage: hal power|dip [N (0..255)|fail]");
}

// A destination that is not in the table yields a default Route, which means nothing.
HalModel::Route HalModel::route(int destination) const {
  auto it = table_.find(destination);
  return it == table_.end() ? Route{} : it->second;
}

// Follows source links until it reaches a constant or an empty route, and the visited set stops a
// cycle. With 5 connected from 7 and 7 set to 0x2A, channel 5 reads 0x2A. With 5 and 7 connected
// to each other, the walk revisits 5 and answers kNothingByte. Corruption flips are not applied
// here.
uint8_t HalModel::carried(int channel) const {
  std::set<int> seen;
  for (;;) {
    if (!seen.insert(channel).second) return kNothingByte;  // a loop of connections
    Route r = route(channel);
    if (r.what == Route::What::constant) return uint8_t(r.value);
    if (r.what == Route::What::nothing) return kNothingByte;
    channel = r.value;
  }
}

// Returns zero for a destination that has not been disabled since the counts were last cleared.
uint64_t HalModel::disables_of(int destination) const {
  auto it = disables_.find(destination);
  return it == disables_.end() ? 0 : it->second;
}

// Clears only the counters; the table, the failure budgets and the corruption stay.
void HalModel::reset_counts() {
  counts_.fill(0);
  disables_.clear();
  failed_ = 0;
}

// A flip of zero removes the entry, so corrupted_ holds only channels whose reads are altered.
void HalModel::corrupt(int channel, uint8_t flip) {
  if (flip)
    corrupted_[channel] = flip;
  else
    corrupted_.erase(channel);
}

// Restores the switch and clock state. The power and DIP bytes, the LED byte and the LED history
// are kept.
void HalModel::reset() {
  reset_counts();
  corrupted_.clear();
  failures_.fill(0);
  table_.clear();
  clock_source_ = kResetClockSource;
  clock_history_.clear();
  clock_failures_ = 0;
}

std::string HalModel::command(const Args& args) {
  long long a = 0, b = 0;
  // The clock, power and dip subcommands are dispatched before the others, and each does its own
  // argument checks.
  if (!args.empty() && args[0] == "clock") return clock_command(args);
  if (!args.empty() && (args[0] == "power" || args[0] == "dip")) return byte_command(args);
  if (args.size() == 1 && args[0] == "leds") {
    std::string history;
    // The history is comma-joined with no leading comma, for example "0x01,0x03".
    for (uint8_t b : led_history_) history += (history.empty() ? "" : ",") + hex_byte(b);
    return ok("leds=" + hex_byte(leds_) + " writes=" + std::to_string(led_history_.size()) + " history=" + history);
  }
  if (!args.empty() && args[0] == "table" && args.size() <= 3) {
    // The default range 0..10239 covers every valid channel. The walk starts at the first
    // destination at or after FROM and stops before FROM+COUNT, so "table 8 4" lists destinations
    // 8 to 11.
    long long from = 0, count = kSharedFirst + kSharedCount;
    if (args.size() >= 2 && !parse_number(args[1], 1 << 30, from)) return error("bad FROM");
    if (args.size() == 3 && !parse_number(args[2], 1 << 30, count)) return error("bad COUNT");
    std::ostringstream list;
    size_t n = 0;
    for (auto it = table_.lower_bound(int(from)); it != table_.end() && it->first < from + count; ++it) {
      ++n;
      if (it->second.what == Route::What::source)
        list << ' ' << it->first << "<-" << it->second.value;
      else
        list << ' ' << it->first << '=' << hex_byte(unsigned(it->second.value));
    }
    return ok("count=" + std::to_string(n) + list.str());
  }
  if (args.size() == 2 && args[0] == "channel") {
    // The number must both parse and name a valid channel; either failure gives the same message.
    if (!parse_number(args[1], 1 << 30, a) || !valid_channel(int(a)))
      return error("no such channel \"" + std::string(args[1]) + "\"");
    int c = int(a);
    // "reads" shows the carried byte without the corruption flips that MUX_READ applies.
    return ok("channel=" + std::to_string(c) + " route=" + route_text(route(c)) +
              " reads=" + hex_byte(carried(c)) + " disables=" + std::to_string(disables_of(c)));
  }
  if (args.size() == 3 && args[0] == "corrupt") {
    unsigned v = 0;
    const std::string_view word = args[2];
    if (!parse_number(args[1], 1 << 30, a) || !valid_channel(int(a)))
      return error("no such channel \"" + std::string(args[1]) + "\"");
    // The bits must be exactly "0x" followed by two hex digits, and from_chars has to consume
    // both, so "0x1G" and "0x123" are refused.
    if (word.size() != 4 || word.substr(0, 2) != "0x" ||
        std::from_chars(word.data() + 2, word.data() + 4, v, 16).ptr != word.data() + 4)
      return error("bad bits \"" + std::string(word) + "\" (0x00..0xFF)");
    // Passing 0x00 mends the channel through corrupt.
    corrupt(int(a), uint8_t(v));
    return ok("channel=" + std::to_string(a) + " flips=" + hex_byte(v));
  }
  if (args.size() == 1 && args[0] == "counts") {
    std::ostringstream out;
    // Reports every kind in enum order, then failed_.
    for (size_t i = 0; i < kKinds; ++i) out << (i ? " " : "") << kKindNames[i] << '=' << counts_[i];
    out << " failed=" << failed_;
    return ok(out.str());
  }
  if ((args.size() == 2 || args.size() == 3) && args[0] == "fail") {
    auto kind = kind_named(args[1]);
    // "other" cannot be armed, because requests of that kind never consult a budget.
    if (!kind || *kind == Kind::other) return error("no such request \"" + std::string(args[1]) + "\"");
    b = 1;
    // COUNT replaces the kind's budget, and 0 disarms it.
    if (args.size() == 3 && !parse_number(args[2], 1000000000, b)) return error("bad COUNT");
    fail(*kind, unsigned(b));
    return ok();
  }
  if (args.size() == 1 && args[0] == "reset-counts") {
    reset_counts();
    return ok();
  }
  if (args.size() == 1 && args[0] == "reset") {
    reset();
    return ok();
  }
  return error("usage: hal table [FROM [COUNT]]|channel N|counts|fail REQUEST [COUNT]|corrupt N 0xHH|reset-counts|reset|clock [fail [COUNT]|clear]");
}

std::vector<std::string> HalModel::help() const {
  return {"table [FROM [COUNT]] (count=N then DST<-SRC or DST=0xHH for channels FROM..FROM+COUNT-1)",
          "channel N (route=nothing|source:S|constant:0xHH reads=0xHH disables=K)",
          "counts (requests received by kind, failed ones included)",
          "fail open|connect|disable|write|read [COUNT] (the next COUNT fail, default 1, 0 stops)",
          "corrupt N 0xHH (reads of channel N answer its byte with those bits flipped; 0x00 mends it)",
          "reset-counts", "reset (empty table, no counts, no failures, no corruption, clock back to free-run)",
          "clock (source=N selects=K history=A,B,...: the bus clock source, then every source selected)",
          "clock fail [COUNT] (the next COUNT clock selections fail with EIO, default 1, 0 stops)",
          "clock clear (forgets the history)",
          "power [N] (the power supplies byte the driver reads: 1 standby, 2 main, 3 both; shown without N)",
          "dip [N] (the DIP switches byte; shown without N)",
          "power fail|dip fail (the next DIP, power or LED request fails with EIO)",
          "leds (leds=0xHH writes=K history=0xHH,...: the LED byte and every byte written)"};
}

// The power and DIP bytes come from the board profile with defaults 3 and 0 and are truncated to
// eight bits. spi may be null, and then SPI requests fail with ENODEV.
std::unique_ptr<DeviceModel> make_hal(BriLinesModel* spi) {
  auto hal = std::make_unique<HalModel>();
  hal->set_bytes(uint8_t(BoardProfile::current().number("power", 3)), uint8_t(BoardProfile::current().number("dip", 0)));
  hal->attach_spi(spi);
  return hal;
}

}  // namespace platform::sim
