#include "tests/e2e/slot_mix.h"

#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {

namespace {

LGCP::Message CreateModem(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::ModemParams& p = c.get_create().get_modem();
        p.get_cid() = "5550000";
        p.get_cdid() = "100";
      },
      seq, slot);
}

LGCP::Message CreateHdlc(int seq, unsigned slot, int trunk, int address) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::HdlcParams& p = c.get_create().get_hdlcParams();
        p.get_trunk() = trunk;
        p.get_log() = 0;
        p.get_address() = address;
      },
      seq, slot);
}

LGCP::Message CreateMcc(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MccParams& m = c.get_create().get_mcc();
        m.get_type() = index % 2 ? LGCP::MccType::transparent : LGCP::MccType::data;
        m.get_mode() = index % 5 == 4 ? LGCP::MccMode::ss7 : LGCP::MccMode::standard;
      },
      seq, slot);
}

LGCP::Message CreateEcho(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        c.get_create().get_echo().get_bus() = int(index % 16);
        c.get_create().get_echo().get_channel() = int(index / 16);
      },
      seq, slot);
}

LGCP::Message CreateExt(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        // Shared channels 256 and up: clear of the map slots' buses 0 and 1.
        c.get_create().get_ext().get_transmitter() = int(256 + 2 * index);
        c.get_create().get_ext().get_receiver() = int(257 + 2 * index);
      },
      seq, slot);
}

LGCP::Message CreateT38(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::T38Soft& t = c.get_create().get_t38soft();
        t.get_dhost().get_iaddr() = ASN1::IA5String("127.0.0.1");
        t.get_dhost().get_port() = int(30000 + index);
        t.get_shost().get_iaddr() = ASN1::IA5String("0.0.0.0");
        t.get_shost().get_port() = int(31000 + index);
        t.get_rx_packet_size() = 160;
        t.get_rx_threshold() = 1;
        t.get_tx_threshold() = 1;
        t.get_args().push_back(ASN1::IA5String("--mix"));
      },
      seq, slot);
}

bool IsAnswerTo(const std::string& text, int seq) {
  return text.rfind("{ seq " + std::to_string(seq) + ",", 0) == 0;
}

std::string OneLine(const LGCP::Message& message) {
  std::string out;
  for (char c : message.asValueNotation()) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

}  // namespace

std::vector<SlotKind> BoardSlotKinds(const MixPeers& peers) {
  return {
      // E1 trunk timeslots: trunk index % 4, timeslot 1 + index / 4.
      {"trunk", 120, true, true,
       [](int seq, unsigned slot, unsigned i) { return CreateTrunk(seq, slot, i % 4, 1 + i / 4); }},
      {"map", 64, true, true,
       [](int seq, unsigned slot, unsigned i) { return CreateMap(seq, slot, Bus{0, i}, Bus{1, i}); }},
      {"rtp", 16, true, true,
       [peers](int seq, unsigned slot, unsigned) {
         RtpCreate r;
         r.remote_port = peers.rtp_sink_port;
         return CreateRtp(seq, slot, r);
       }},
      {"modem", 4, true, true, [](int seq, unsigned slot, unsigned) { return CreateModem(seq, slot); }},
      {"hdlc", 8, true, true,
       [](int seq, unsigned slot, unsigned i) { return CreateHdlc(seq, slot, int(i % 4), int(0x0100 + i)); }},
      {"mcc", 16, true, true, [](int seq, unsigned slot, unsigned i) { return CreateMcc(seq, slot, i); }},
      {"echo", 8, true, true, [](int seq, unsigned slot, unsigned i) { return CreateEcho(seq, slot, i); }},
      {"ext", 8, true, true, [](int seq, unsigned slot, unsigned i) { return CreateExt(seq, slot, i); }},
      {"t38soft", 4, true, true, [](int seq, unsigned slot, unsigned i) { return CreateT38(seq, slot, i); }},
  };
}

SlotMix::SlotMix(std::vector<SlotKind> kinds, uint32_t seed, int first_seq, MixShares shares)
    : kinds_(std::move(kinds)), shares_(shares), random_(seed), seq_(first_seq - 1), slots_(0) {
  for (const SlotKind& k : kinds_) slots_ += k.capacity;
}

LGCP::Message SlotMix::Create() {
  // A kind with a free instance, then its lowest free index.
  std::vector<size_t> open;
  for (size_t k = 0; k < kinds_.size(); ++k) {
    unsigned used = 0;
    for (const auto& [slot, l] : live_) used += l.kind == k;
    if (used < kinds_[k].capacity) open.push_back(k);
  }
  const size_t kind = open[Draw(uint32_t(open.size()))];
  unsigned index = 0;
  for (bool taken = true; taken; ++index) {
    taken = false;
    for (const auto& [slot, l] : live_) taken |= l.kind == kind && l.index == index;
    if (!taken) break;
  }
  unsigned slot = kFirstSlot + Draw(slots_);
  while (live_.count(slot)) slot = kFirstSlot + (slot - kFirstSlot + 1) % slots_;
  pending_ = Pending::create;
  pending_slot_ = slot;
  pending_live_ = {kind, index};
  ++given_["create " + kinds_[kind].name];
  return kinds_[kind].create(seq_, slot, index);
}

bool SlotMix::PickConnection(unsigned& source, unsigned& receiver) {
  std::vector<unsigned> sources, receivers;
  for (const auto& [slot, l] : live_) {
    if (kinds_[l.kind].transmits) sources.push_back(slot);
    if (kinds_[l.kind].receives) receivers.push_back(slot);
  }
  if (sources.empty() || receivers.empty()) return false;
  source = sources[Draw(uint32_t(sources.size()))];
  receiver = receivers[Draw(uint32_t(receivers.size()))];
  return source != receiver;
}

LGCP::Message SlotMix::Next() {
  ++seq_;
  pending_ = Pending::other;
  const unsigned total = shares_.create + shares_.connect + shares_.disconnect + shares_.destroy;
  unsigned pick = Draw(total);
  if (live_.empty()) return Create();
  auto any_live = [&] {
    auto it = live_.begin();
    std::advance(it, Draw(uint32_t(live_.size())));
    return it->first;
  };
  if (pick < shares_.create) {
    if (live_.size() < slots_) return Create();
    pick = shares_.create;  // the board is full: something else
  }
  pick -= shares_.create;
  if (pick < shares_.connect) {
    unsigned source = 0, receiver = 0;
    if (PickConnection(source, receiver)) {
      ++given_["connect"];
      return ConnectTo(seq_, source, receiver);
    }
  } else if (pick - shares_.connect < shares_.disconnect) {
    ++given_["disconnect"];
    return DisconnectSlot(seq_, any_live());
  }
  pending_ = Pending::destroy;
  pending_slot_ = any_live();
  ++given_["destroy"];
  return DestroySlot(seq_, pending_slot_);
}

void SlotMix::Answered(bool success) {
  if (pending_ == Pending::create && success) live_[pending_slot_] = pending_live_;
  // A destroy that fails leaves no slot either: the number was not in use.
  if (pending_ == Pending::destroy) live_.erase(pending_slot_);
  pending_ = Pending::none;
}

std::string RunMix(Controller& c, SlotMix& mix, unsigned commands, unsigned* successes) {
  for (unsigned n = 0; n < commands; ++n) {
    const LGCP::Message command = mix.Next();
    const int seq = mix.seq();
    if (!c.send(command)) return "send failed at seq " + std::to_string(seq);
    for (;;) {
      const auto message = c.receive(10000);
      if (!message) return "no answer to seq " + std::to_string(seq) + ": " + OneLine(command);
      const std::string text = OneLine(*message);
      if (text.find("pdu response") == std::string::npos) continue;  // a signal
      if (!IsAnswerTo(text, seq)) return "answer for another command while waiting for seq " + std::to_string(seq) + ": " + text;
      const bool ok = text.find("response : success") != std::string::npos;
      if (ok && successes) ++*successes;
      mix.Answered(ok);
      break;
    }
  }
  return "";
}

}  // namespace e2e
