/*
 * Models the DSP processing device: ioctl requests arrive as big-endian records, are decoded by
 * handle into per-timeslot Channel settings, and board commands show those settings or build
 * 24-byte event records. Every descriptor that opens successfully joins readers_ until release
 * removes it, and inject delivers each record to all of them. Fault switches can refuse any
 * request kind, make open fail, or send junk records to the same reader list. reset clears every
 * channel, restores version 2 and resets the faults.
 */
#include "platform/sim/media/dsp.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by Request's value in handle, so the order must match the enum; these are also the names
// the refuse fault counts.
const char* const kDspRequests[] = {"configure", "enable", "disable", "version"};

// The feature bit whose id an injected event of this type carries by default.
uint32_t feature_of(uint32_t type) {
  switch (type) {
    case 1: return 0x1;
    case 2: return 0x2;
    case 16: return 0x10;
    default: return 0x100;
  }
}

}  // namespace

DspModel::DspModel() {
  faults_.counted("refuse", {std::begin(kDspRequests), std::end(kDspRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
  // Junk records go to readers_, the same list inject delivers to.
  faults_.junk(readers_, "one N-byte record of the wrong size for the daemon to read, N 1..64");
}

void DspModel::reset() {
  channels_.clear();
  version_ = 2;
  faults_.reset();
}

int DspModel::open(OpenFile& file) {
  // A refused open returns before registering, so that descriptor never receives events.
  if (faults_.on("absent")) return ENODEV;
  readers_.push_back(&file);
  return 0;
}

void DspModel::release(OpenFile& file) { std::erase(readers_, &file); }

int DspModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  switch (request) {
    case 0x40146401: return handle(Request::configure, arg);
    case 0x400C6402: return handle(Request::enable, arg);
    case 0x400C6403: return handle(Request::disable, arg);
    case 0x40046404: return handle(Request::version, arg);
    // Any request code not listed answers ENOTTY.
    default: return fail(ENOTTY);
  }
}

int DspModel::handle(Request kind, uintptr_t arg) {
  // The refusal check comes first, so a refused request changes no state, and even version fails
  // with EIO.
  if (faults_.take("refuse", kDspRequests[size_t(kind)])) return fail(EIO);
  // Version reads no argument; the number itself is the ioctl result.
  if (kind == Request::version) return version_;
  if (arg == 0) return fail(EFAULT);
  const auto* r = reinterpret_cast<const uint8_t*>(arg);
  // operator[] creates the channel on first mention, even when the request then fails with EINVAL,
  // so show reports it afterwards instead of "untouched". Word 0 is the timeslot and word 4 the id
  // (enable) or type (configure).
  Channel& c = channels_[be::get32s(r)];
  if (kind == Request::enable || kind == Request::disable) {
    const uint32_t bits = be::get32(r + 8);
    if (kind == Request::disable) {
      c.features &= ~bits;
      return 0;
    }
    c.features |= bits;
    // Each set bit records the id, e.g. bits 0x3 with id 7 give ids[1]=7 and ids[2]=7; disable
    // clears only the feature bits and leaves the ids.
    for (uint32_t bit = 1; bit; bit <<= 1)
      if (bits & bit) c.ids[bit] = be::get32(r + 4);
    return 0;
  }
  // Configure data starts at offset 8; its layout depends on the type word at offset 4.
  switch (be::get32(r + 4)) {
    case 1:
      // The VAD payload is the 12 bytes at offsets 8..19, kept raw and shown in hex.
      std::copy(r + 8, r + 20, c.vad.begin());
      c.vad_set = true;
      return 0;
    case 2: c.sd_set = true; return 0;
    case 0x20:
      for (size_t i = 0; i < 3; ++i) c.delays[i] = be::get32(r + 8 + 4 * i);
      return 0;
    case 0x40: c.gain = int8_t(be::get8(r + 8)); return 0;
    // The tone fields sit at offsets 8, 10, 12 and 14, with the level read as a signed byte.
    case 0x100:
      c.tone_freq = be::get16(r + 8);
      c.tone_enable = be::get8(r + 10);
      c.tone_duration = be::get16(r + 12);
      c.tone_level = int8_t(be::get8(r + 14));
      return 0;
    default: return fail(EINVAL);
  }
}

std::string DspModel::show(int32_t ts) const {
  auto it = channels_.find(ts);
  // A timeslot no request has named has no entry at all.
  if (it == channels_.end()) return "ts=" + std::to_string(ts) + " untouched";
  const Channel& c = it->second;
  std::ostringstream out;
  out << "ts=" << ts << " features=0x" << std::hex << c.features << std::dec << " ids=";
  bool first = true;
  // The map yields ids in ascending bit order; "-" is printed when there are none.
  for (auto [bit, id] : c.ids) {
    out << (first ? "" : ",") << "0x" << std::hex << bit << std::dec << ':' << id;
    first = false;
  }
  if (first) out << '-';
  out << " vad=";
  if (c.vad_set) {
    out << std::hex;
    for (uint8_t b : c.vad) out << (b < 16 ? "0" : "") << int(b);
    out << std::dec;
  } else {
    out << '-';
  }
  out << " sd=" << (c.sd_set ? "yes" : "no") << " delays=" << c.delays[0] << ',' << c.delays[1] << ','
      << c.delays[2] << " gain=" << int(c.gain) << " tone=" << c.tone_freq << ',' << int(c.tone_enable) << ','
      << c.tone_duration << ',' << int(c.tone_level);
  return out.str();
}

// event TS TYPE W1 [W2 [W3]] [id=ID]
std::string DspModel::inject(const Args& args) {
  int32_t ts = 0;
  if (!parse_whole(args[1], ts)) return error("bad TS");
  uint32_t type = 0;
  if (args[2] == "vad") type = 1;
  else if (args[2] == "sd") type = 2;
  else if (args[2] == "bss") type = 16;
  else if (args[2] == "tone") type = 256;
  else if (args[2] == "flags") type = 512;
  else if (!parse_whole(args[2], type)) return error("bad TYPE (vad|sd|bss|tone|flags|NUMBER)");
  uint32_t words[3] = {};
  auto c = channels_.find(ts);
  // The default id is the one recorded by the channel's last enable of the type's feature, or 0 if
  // either is missing.
  auto id_it = c == channels_.end() ? decltype(c->second.ids.end()){} : c->second.ids.find(feature_of(type));
  uint32_t id = (c != channels_.end() && id_it != c->second.ids.end()) ? id_it->second : 0;
  size_t n = 0;
  for (size_t i = 3; i < args.size(); ++i) {
    std::string_view a = args[i];
    // An id= argument may appear anywhere after TYPE, overrides the default, and does not count
    // toward the three words.
    if (a.starts_with("id=")) {
      if (!parse_whole(a.substr(3), id)) return error("bad ID");
      continue;
    }
    if (n == 3) return error("at most three words");
    // The whole text must parse as a float; for example, 0.5 is sent as 0x3F000000.
    if (type == 16) {
      // The score as a number, sent as its IEEE single bits.
      char* end = nullptr;
      const std::string text(a);
      const float score = std::strtof(text.c_str(), &end);
      if (end != text.c_str() + text.size()) return error("bad SCORE");
      words[n++] = std::bit_cast<uint32_t>(score);
      continue;
    }
    int64_t v = 0;
    if (a.starts_with("0x")) {
      uint32_t u = 0;
      const auto [end, ec] = std::from_chars(a.data() + 2, a.data() + a.size(), u, 16);
      if (ec != std::errc() || end != a.data() + a.size()) return error("bad WORD");
      v = u;
    } else if (!parse_whole(a, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) {
      return error("bad WORD");
    }
    words[n++] = uint32_t(v);
  }
  // Layout: timeslot, id, type, then three words, all big-endian; words not given stay 0.
  uint8_t record[24];
  be::put32(record, uint32_t(ts));
  be::put32(record + 4, id);
  be::put32(record + 8, type);
  for (size_t i = 0; i < 3; ++i) be::put32(record + 12 + 4 * i, words[i]);
  for (const OpenFile* file : readers_) file->deliver(record, sizeof record);
  // The reply reports how many readers got the record and which id it carried.
  return ok("readers=" + std::to_string(readers_.size()) + " id=" + std::to_string(id));
}

// vad CH rx|tx on|off, sd CH on|off, bss CH SCORE, flags CH VALUES MASK:
// the words of the matching `event`. A VAD record reports one direction; the
// other is left out of its mask and sent as -1 (not reported).
std::string DspModel::inject_short(const Args& args) {
  const std::string_view kind = args[0];
  if (kind == "vad" && args.size() == 4) {
    const bool rx = args[2] == "rx";
    if (!rx && args[2] != "tx") return error("bad DIRECTION (rx|tx)");
    if (args[3] != "on" && args[3] != "off") return error("bad STATE (on|off)");
    const std::string_view state = args[3] == "on" ? "1" : "0";
    // rx puts W1=1 and the state in W2, with W3=-1; tx puts W1=2 and the state in W3, with W2=-1.
    if (rx) return inject({"event", args[1], "vad", "1", state, "-1"});
    return inject({"event", args[1], "vad", "2", "-1", state});
  }
  if (kind == "sd" && args.size() == 3) {
    if (args[2] != "on" && args[2] != "off") return error("bad STATE (on|off)");
    return inject({"event", args[1], "sd", args[2] == "on" ? "1" : "0"});
  }
  if (kind == "bss" && args.size() == 3) return inject({"event", args[1], "bss", args[2]});
  if (kind == "flags" && args.size() == 4) return inject({"event", args[1], "flags", args[2], args[3]});
  return error("usage: dsp vad CH rx|tx on|off|sd CH on|off|bss CH SCORE|flags CH VALUES MASK");
}

std::string DspModel::command(const Args& args) {
  int32_t ts = 0;
  // A show with a non-numeric TS falls through to the fault commands and then to usage.
  if (args.size() == 2 && args[0] == "show" && parse_whole(args[1], ts)) return ok(show(ts));
  if (args.size() >= 3 && args[0] == "event") return inject(args);
  if (!args.empty() && (args[0] == "vad" || args[0] == "sd" || args[0] == "bss" || args[0] == "flags"))
    return inject_short(args);
  if (args.size() == 2 && args[0] == "version") {
    if (!parse_whole(args[1], version_)) return error("bad VERSION");
    return ok();
  }
  // Fault commands are tried only after every DSP form has failed to match.
  if (auto reply = faults_.command(args)) return *reply;
  return error(
      "usage: dsp show TS|event TS vad|sd|bss|tone|flags|TYPE WORD... [id=ID]|vad CH rx|tx on|off|sd CH on|off|"
      "bss CH SCORE|flags CH VALUES MASK|version N|" + faults_.usage());
}

std::vector<std::string> DspModel::help() const {
  std::vector<std::string> lines = {"show TS (features=0xBITS ids=0xBIT:ID,... vad=HEX sd=yes|no delays=RX,TX,SELCAL gain=DB tone=F,EN,DUR,LVL)",
          "event TS vad|sd|bss|tone|flags|TYPE WORD... [id=ID] (one processing record to the daemon; a bss WORD is "
          "the score; ID defaults to the last enable's of the type's feature)",
          "vad CH rx|tx on|off (a VAD record reporting that direction, the other not reported)",
          "sd CH on|off (an SD record)",
          "bss CH SCORE (a BSS record with that score)",
          "flags CH VALUES MASK (a flags record: the MASK bits changed to those of VALUES)",
          "version N (the interface version the driver reports, 2 at start)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_dsp() { return std::make_unique<DspModel>(); }

}  // namespace platform::sim
