/*
 * Simulates BRI line chips reached over SPI: each line has a register file, a line state set from
 * the control socket and a slip flag. spi() serves the daemon's read and write records against
 * those registers and computes the status register from state, reset bit and slip. command() lets
 * tests change states, raise slips, inspect registers and make SPI requests fail.
 */
#include "platform/sim/lines/bri_lines.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Indexed by int(LineState), so the order must match the enum; command() also maps names back to
// states by this index.
const char* const kLineStateNames[] = {"deactivated", "activated", "lossframe", "ais", "rai"};

// Bit 0 carrier, bit 2 frame sync, bits 7..6: 11 activated, 10 far-end alarm,
// 00 alarm indication.
uint8_t status_bits(BriLinesModel::LineState state) {
  switch (state) {
    case BriLinesModel::LineState::activated: return 0xC5;
    case BriLinesModel::LineState::rai: return 0x85;
    case BriLinesModel::LineState::ais: return 0x05;
    case BriLinesModel::LineState::lossframe: return 0x01;
    case BriLinesModel::LineState::deactivated: break;
  }
  return 0x00;
}

std::string hex(unsigned v) {
  char text[8];
  // Only the low byte is printed, so the text always fits "0xHH" and the eight-byte buffer.
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

}  // namespace

BriLinesModel::BriLinesModel(int lines, bool spi)
    : lines_(size_t(lines < 0 ? 0 : lines > kChips ? kChips : lines)), spi_(spi) {
  for (Line& line : lines_) line.registers[kModeRegister] = 0x80;  // held in reset until set up
}

uint8_t BriLinesModel::status(int n) const {
  const Line& line = lines_[size_t(n)];
  if (line.registers[kModeRegister] & 0x80) return 0x00;  // a chip in reset sees no line
  // Slip adds bit 5 over the state bits: an activated line with a pending slip reads 0xE5.
  return uint8_t(status_bits(line.state) | (line.slip ? 0x20 : 0x00));
}

int BriLinesModel::spi(uint32_t request, uint8_t* record) {
  if (!spi_) {
    errno = ENODEV;
    return -1;
  }
  if (!record) {
    errno = EFAULT;
    return -1;
  }
  // Any request other than kSpiRead counts against the write failures.
  unsigned& failures = request == kSpiRead ? fail_reads_ : fail_writes_;
  // Checks run in order: no SPI bus, null record, injected EIO, then the chip number, so an
  // injected failure is used up even by a request for a missing chip.
  if (failures) {
    --failures;
    errno = EIO;
    return -1;
  }
  // The record holds the chip in byte 0, the register address in byte 1 and, for writes, the value
  // in byte 2.
  const uint8_t chip = be::get8(record), address = be::get8(record + 1);
  if (chip >= lines_.size()) {
    errno = ENXIO;  // no chip answers on that channel
    return -1;
  }
  Line& line = lines_[chip];
  if (request == kSpiWrite) {
    // Writes to the status register succeed but change nothing, since status is computed.
    if (address != kStatusRegister) line.registers[address] = be::get8(record + 2);
    return 0;
  }
  // A read returns the register value as a non-negative result, leaving -1 for failures.
  if (address != kStatusRegister) return line.registers[address];
  const uint8_t value = status(chip);
  line.slip = false;  // reading the status clears the slip indication
  return value;
}

std::string BriLinesModel::show() const {
  std::ostringstream out;
  out << "lines=" << lines_.size() << " spi=" << (spi_ ? "yes" : "no");
  for (size_t n = 0; n < lines_.size(); ++n) {
    const Line& line = lines_[n];
    out << ' ' << n << ':' << kLineStateNames[int(line.state)] << ",status=" << hex(status(int(n)))
        << ",mode=" << hex(line.registers[kModeRegister]) << ",clock=" << hex(line.registers[kClockRegister]);
  }
  return out.str();
}

std::string BriLinesModel::command(const Args& args) {
  long long n = 0;
  if (args.size() == 1 && args[0] == "show") return ok(show());
  if ((args.size() == 2 || args.size() == 3) && args[0] == "fail" && (args[1] == "read" || args[1] == "write")) {
    long long times = 1;
    // COUNT replaces any remaining count; 0 stops further injected failures.
    if (args.size() == 3 && !parse_number(args[2], 1000000000, times)) return error("bad COUNT");
    (args[1] == "read" ? fail_reads_ : fail_writes_) = unsigned(times);
    return ok();
  }
  if (args.size() == 3 && args[0] == "reg") {
    long long reg = 0;
    if (!parse_number(args[1], 1 << 20, n) || size_t(n) >= lines_.size())
      return error("no line \"" + std::string(args[1]) + "\" (the board has " + std::to_string(lines_.size()) + ")");
    if (!parse_number(args[2], 255, reg)) return error("bad REGISTER (0..255)");
    // Reading the status through reg leaves the slip pending, unlike an SPI read.
    const uint8_t value = reg == kStatusRegister ? status(int(n)) : lines_[size_t(n)].registers[size_t(reg)];
    return ok("line=" + std::to_string(n) + " reg=" + hex(unsigned(reg)) + " value=" + hex(value));
  }
  // "show" and "reg" are matched first, so only a numeric first word reaches the per-line
  // commands.
  if (args.size() >= 2 && parse_number(args[0], 1 << 20, n)) {
    if (size_t(n) >= lines_.size())
      return error("no line \"" + std::string(args[0]) + "\" (the board has " + std::to_string(lines_.size()) + ")");
    Line& line = lines_[size_t(n)];
    if (args.size() == 3 && args[1] == "state") {
      for (int s = 0; s < 5; ++s)
        if (args[2] == kLineStateNames[s]) {
          line.state = LineState(s);
          return ok();
        }
      return error("no such state \"" + std::string(args[2]) + "\"");
    }
    if (args.size() == 2 && args[1] == "slip") {
      line.slip = true;
      return ok();
    }
  }
  return error("usage: bri show|L state deactivated|activated|lossframe|ais|rai|L slip|reg L REGISTER|fail read|write [COUNT]");
}

std::vector<std::string> BriLinesModel::help() const {
  return {"show (lines=N spi=yes|no then L:STATE,status=0xHH,mode=0xHH,clock=0xHH per line)",
          "L state deactivated|activated|lossframe|ais|rai (status 0x00, 0xC5, 0x01, 0x05, 0x85 while the chip runs)",
          "L slip (status bit 5 until the next status read)",
          "reg L REGISTER (value=0xHH: a chip register as the daemon last wrote it)",
          "fail read|write [COUNT] (the next COUNT SPI requests of that kind fail with EIO, default 1, 0 stops)"};
}

std::unique_ptr<BriLinesModel> make_bri_lines() {
  const BoardProfile& profile = BoardProfile::current();
  // Absent keys give no lines and no bus; the e1 profile sets 0 lines and the bri profile 8 with
  // SPI.
  return std::make_unique<BriLinesModel>(int(profile.number("bri-lines", 0)), profile.flag("spi", false));
}

}  // namespace platform::sim
