/*
 * Builds the text of the two hardware inspection commands from the state that the E1, SPI,
 * bus-clock and RTP objects expose, and registers them. Both commands refuse any argument. Each
 * writes to the given stream and returns true once its report is written. RtpSlot's own
 * description shares the RTP record printer defined here.
 */
#include "hardware/inspect/hardware_show.h"

#include <arpa/inet.h>
#include <iomanip>
#include <ostream>

#include "core/inspect/show_registry.h"
#include "hardware/clock/bus_ctl.h"
#include "hardware/e1/e1_ctl.h"
#include "hardware/rtp/rtp_slot.h"
#include "hardware/spi/bri_line_status.h"
#include "hardware/spi/spi_ctrl.h"
#include "slots/slots.h"

namespace {

// The names the controller knows them by (ACP TrunkState).
const char* TrunkStateName(int state) {
  static const char* const names[] = {"normal", "lossBF", "lossCarrier", "ais", "rai", "unknown", "disabled"};
  // Indexes 0 to 6 follow the table; any other value prints as unknown.
  return state >= 0 && state < 7 ? names[state] : "unknown";
}

std::string Address(uint32_t address, unsigned port) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" + std::to_string(port);
}

bool NoArguments(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) return true;
  // Only the first extra argument is named in the refusal.
  out << "unexpected \"" << args[0] << "\"";
  return false;
}

bool ShowTrunks(const std::vector<std::string>& args, std::ostream& out) {
  if (!NoArguments(args, out)) return false;
  const E1Ctl* e1 = E1Ctl::instance();
  out << "e1 trunks:\n";
  for (int t = 0; t < E1::kTrunks; ++t) {
    out << "  trunk " << t << ": ";
    const E1::SyncStatus* s = e1->last_status(t);
    if (!s) {
      // A trunk whose status was never read successfully prints no counters, CAS or clock state.
      out << "not read\n";
      continue;
    }
    // A set TCLK bit marks the trunk as taking its clock from the line, shown as clock slave.
    out << TrunkStateName(s->state) << ", slips " << s->slips << ", lossBF " << s->lossBF << ", lossCarrier "
        << s->lossCarrier << ", lossAIS " << s->ais << ", lossRAI " << s->rai << ", cas "
        << (e1->cas_open(t) ? "open" : "closed") << ", " << (((e1->tclk_mask() >> t) & 1) ? "clock slave" : "clock master")
        << '\n';
  }
  const auto& bits = e1->cas_bits();
  out << "cas timeslots open: " << bits.size() << '\n';
  for (const auto& [channel, b] : bits) {
    // Each bit value prints in decimal and then as four binary digits, highest first: rx 5 shows
    // as " 5 (0101)".
    out << "  trunk " << channel.first << " timeslot " << channel.second << ": rx " << std::setw(2) << b.rx
        << " (" << ((b.rx >> 3) & 1) << ((b.rx >> 2) & 1) << ((b.rx >> 1) & 1) << (b.rx & 1) << "), tx "
        << std::setw(2) << b.tx << " (" << ((b.tx >> 3) & 1) << ((b.tx >> 2) & 1) << ((b.tx >> 1) & 1)
        << (b.tx & 1) << ")\n";
  }
  const spiCtrl* spi = spiCtrl::instance();
  out << "bri lines:" << (spi->enabled() ? "" : " none (no SPI)") << '\n';
  // Lines are listed only when SPI is enabled.
  for (int n = 0; spi->enabled() && n < Spi::kChannels; ++n) {
    const int reg = spi->line_status(n);
    // A negative register value skips the line.
    if (reg < 0) continue;
    out << "  line " << n << ": " << TrunkStateName(Spi::LineState(uint8_t(reg))) << ", status 0x" << std::hex
        << std::setw(2) << std::setfill('0') << reg << std::dec << std::setfill(' ') << ", slips "
        << spi->line_slips(n) << '\n';
  }
  const BusCtl* bus = BusCtl::instance();
  out << "bus clock: ";
  // Control disabled takes precedence; otherwise a negative source means none has been chosen.
  if (!bus->control_enabled())
    out << "control disabled\n";
  else if (bus->source() < 0)
    out << "not set\n";
  else
    out << Clock::SourceName(bus->source()) << " (" << bus->source() << ")\n";
  return true;
}

void PutRecord(std::ostream& out, const rtp_connection_params& r, const char* indent) {
  // A zero local address prints as "any" with the port alone.
  out << indent << "remote " << Address(r.remote_addr, r.remote_port) << ", local "
      << (r.local_addr ? Address(r.local_addr, r.local_port) : "any:" + std::to_string(r.local_port)) << '\n'
      << indent << "payload types: rx " << r.rx_pt << ", tx " << r.tx_pt;
  if (r.rx_dynamic) out << ", rx dynamic for " << r.rx_static_pt << " at " << r.rx_clock_rate << " Hz";
  if (r.tx_dynamic) out << ", tx dynamic for " << r.tx_static_pt << " at " << r.tx_clock_rate << " Hz";
  out << ", packet factor " << r.packet_factor << ", vad " << unsigned(r.vad) << '\n'
      << indent << "ssrc 0x" << std::hex << r.ssrc << std::dec << ", ttl " << r.ttl << ", tos " << r.tos << '\n';
}

bool ShowRtp(const std::vector<std::string>& args, std::ostream& out) {
  if (!NoArguments(args, out)) return false;
  unsigned count = 0;
  for (Slot* slot : Slots::instance()->live()) {
    // Live slots of other kinds are skipped; only RTP slots count towards the total.
    auto* rtp = dynamic_cast<RtpSlot*>(slot);
    if (!rtp) continue;
    ++count;
    out << "slot " << slot->number() << " (" << slot->GetName() << "): channel " << rtp->channel() << ", "
        << (rtp->receiving() ? "receiving" : "not receiving") << ", driver events " << rtp->driver_events() << '\n';
    PutRecord(out, rtp->record(), "  ");
  }
  out << "rtp sessions: " << count << '\n';
  return true;
}

}  // namespace

void RtpSlot::IDescribe(std::ostream& out) {
  out << "rtp channel: " << channel_ << ", " << (receiving_ ? "receiving" : "not receiving") << '\n';
  PutRecord(out, record_, "");
  out << "driver events: " << driverEvents_;
  if (lastEventType_ >= 0) out << ", last of type " << lastEventType_;
  out << '\n';
  // The RTCP peer is stored in network byte order and printed only once it holds an IPv4 address.
  if (rtcpPeer_.sin_family == AF_INET)
    out << "rtcp peer: " << Address(ntohl(rtcpPeer_.sin_addr.s_addr), ntohs(rtcpPeer_.sin_port)) << '\n';
}

void AddHardwareShowCommands(Inspect::Registry& registry) {
  registry.Add("show trunks", "", "E1 and BRI states and counters, CAS timeslots open, the bus clock source",
               ShowTrunks);
  registry.Add("show rtp", "", "RTP sessions: channel, addresses, payload types, the engine's events", ShowRtp);
}
