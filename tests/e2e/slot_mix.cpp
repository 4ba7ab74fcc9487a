/*
 * Builds the create commands of every slot kind of the E1 board, picks a seeded random sequence of
 * slot commands from them, and runs that sequence against a controller. Each helper fills one
 * create through Command's callback and varies its fields by the instance index, so that instances
 * of one kind differ. BoardSlotKinds puts the helpers into the table of kinds. SlotMix draws from
 * that table: Next chooses a command by the shares, Create chooses a kind, an index and a free
 * slot number, and Answered turns the pending create or destroy into a change of live_. Answered
 * must therefore follow each Next before the next call, or the pending record is overwritten.
 * RunMix sends one command at a time, skips messages that are not responses, and matches each
 * answer by its seq.
 */
#include "tests/e2e/slot_mix.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/loopback_udp.h"

#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {

namespace {

// Every modem instance gets the same two numbers; only the seq and slot tell instances apart.
LGCP::Message CreateModem(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::ModemParams& p = c.get_create().get_modem();
        p.get_cid() = "5550000";
        p.get_cdid() = "100";
      },
      seq, slot);
}

LGCP::Message CreateMcc(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MccParams& m = c.get_create().get_mcc();
        // Type alternates with the index's parity, and every fifth index is SS7: index 4 gives
        // data and ss7, index 9 gives transparent and ss7.
        m.get_type() = index % 2 ? LGCP::MccType::transparent : LGCP::MccType::data;
        m.get_mode() = index % 5 == 4 ? LGCP::MccMode::ss7 : LGCP::MccMode::standard;
      },
      seq, slot);
}

LGCP::Message CreateEcho(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        // Bus is index % 16 and channel is index / 16; index 3 gives bus 3 on channel 0.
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
        // Each index takes its own even/odd pair; index 3 gives transmitter 262 and receiver 263,
        // so two instances never share a channel.
        c.get_create().get_ext().get_receiver() = int(257 + 2 * index);
      },
      seq, slot);
}

LGCP::Message CreateT38(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::T38Soft& t = c.get_create().get_t38soft();
        t.get_dhost().get_iaddr() = ASN1::IA5String("127.0.0.1");
        // Each instance has its own destination and source port; index 2 sends to 30002 from
        // 31002.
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

// Wraps a channel number as the TDM form of a mixer channel, used both for a slot's own channel
// and for an output's inputs.
LGCP::MixerChannel MixerTdm(int channel) {
  LGCP::MixerChannel c;
  c.get_tdm() = channel;
  return c;
}

// Units 0 and 1 in turn; channels stay below 16, the smaller unit's count.
LGCP::Message CreateMixerIn(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MixerInParams& p = c.get_create().get_mixerIn();
        // Index 5 gives unit 1, channel 2; with indices up to 31 the channel stays at 15 or below.
        p.get_unit() = int(index % 2);
        p.get_channel() = MixerTdm(int(index / 2));
        // Echo cancelling is set on every third index, and suppression only where that index is
        // also even: index 3 gets ec only, index 6 gets ec and es.
        if (index % 3 == 0) {
          LGCP::EchoCancelMode m;
          m.get_ec() = true;
          m.get_es() = index % 2 == 0;
          p.set_ecm(m);
        }
      },
      seq, slot);
}

// Each output sums two inputs of its unit: at most 16 sums of a unit's 32.
LGCP::Message CreateMixerOut(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MixerOutParams& p = c.get_create().get_mixerOut();
        // Index 7 gives unit 1, channel 3, summing inputs 4 and 8 of that unit.
        const int channel = int(index / 2);
        p.get_unit() = int(index % 2);
        p.get_channel() = MixerTdm(channel);
        for (int source : {(channel + 1) % 16, (channel + 5) % 16}) {
          LGCP::MixerInput in;
          in.get_channel() = MixerTdm(source);
          in.get_gain() = 0x4000;
          p.get_inputs().push_back(in);
        }
      },
      seq, slot);
}

// Plays the mix's voice file until the slot goes.
LGCP::Message CreateVoicePlayer(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::PlayerParams_file& file = c.get_create().get_voice().get_player().get_file();
        const std::string path = kMixVoiceFile;
        // Only the part after the last '/' is sent. When the path has no '/', rfind gives npos,
        // and npos + 1 wraps to 0, so the whole path is kept.
        file.get_name().push_back(ASN1::IA5String(path.substr(path.rfind('/') + 1)));
        file.get_repeat() = 0;
      },
      seq, slot);
}

LGCP::Message CreateVoiceRecorder(int seq, unsigned slot, int port) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::HostAddress& host = c.get_create().get_voice().get_record();
        host.get_iaddr() = ASN1::IA5String("127.0.0.1");
        host.get_port() = port;
      },
      seq, slot);
}

// The E1 board's PSTN links in turn: primary-rate ISDN on the user and on the
// network side, CAS, SS7; trunks are numbered from 1.
LGCP::Message CreatePstn(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::PstnParams& pstn = c.get_create().get_pstn();
        // Adding index / 4 shifts each link type to another trunk every round of four: indices
        // 0..3 get trunks 1..4, index 4 gets trunk 2 and index 5 gets trunk 3.
        const int trunk = 1 + int(index / 4 + index) % 4;
        switch (index % 4) {
          case 0:
          case 1: {
            LGCP::IsdnParams& p = pstn.get_isdn();
            p.get_type() = LGCP::IsdnType::pri;
            p.get_trunk() = trunk;
            p.get_log() = 0;
            if (index % 4 == 0)
              p.get_side().get_user();
            else
              p.get_side().get_network();
            break;
          }
          case 2:
            pstn.get_cas().get_trunk() = trunk;
            break;
          default: {
            LGCP::SS7Params& p = pstn.get_ss7();
            p.get_trunk() = trunk;
            // Only indices with index % 4 == 3 reach this case, so with 8 instances the links are
            // 3 and 7.
            p.get_slc() = int(index % 16);
            p.get_dpc() = 100;
            p.get_opc() = 200;
            p.get_emergency() = false;
          }
        }
      },
      seq, slot);
}

LGCP::Message CreateRadioRtp(int seq, unsigned slot, int remote_port, int local_port,
                             const TERM::RtpRadioRequest& radio) {
  RtpCreate r;
  r.remote_port = remote_port;
  r.local_port = local_port;
  // A plain RTP create with the two ports comes first; the radio request is then set into its
  // codec part, so the radio kinds share CreateRtp's other fields.
  LGCP::Message m = CreateRtp(seq, slot, r);
  m.get_pdu().get_command().get_create().get_rtp().get_codecRTP().set_radio(radio);
  return m;
}

TERM::RtpRadioRequest OrvaRadio(unsigned index) {
  TERM::RtpRadioRequest radio;
  TERM::OrvaRadioStatus& o = radio.get_status().get_orva();
  // Index 2 gives "120.0".
  o.get_freq().get_frequency() = std::to_string(118 + index) + ".0";
  o.get_standby_state_channel().setValue(0);
  o.get_standby_state_receiver().setValue(0);
  return radio;
}

// Odd instances carry a radio response, so that their session keeps alive.
TERM::RtpRadioRequest Ed137Radio(unsigned index) {
  TERM::RtpRadioRequest radio;
  TERM::ED137RadioStatus& s = radio.get_status().get_ed_137();
  TERM::ED137RadioHeader& h = s.get_header();
  h.get_ptt().setValue(TERM::ED137RadioPTT::normal_ptt_on);
  h.get_squ().setValue(TERM::ED137RadioSQU::squ_on);
  // The PTT id is 1 + index, so it is never 0; the response below repeats the same id.
  h.get_ptt_id() = int(1 + index);
  h.get_ptt_mute() = false;
  h.get_ptt_summation() = false;
  h.get_sct() = false;
  if (index % 2) {
    TERM::ED137RadioResponse resp;
    resp.get_type().setValue(TERM::ED137RadioType::radio_txrx);
    resp.get_txrxmode().setValue(TERM::ED137RadioTxRxMode::txrx);
    resp.get_ptt_id() = int(1 + index);
    TERM::ED137RadioResponse::r2s_keepalive_period::value_type period;
    period = 200;
    resp.set_r2s_keepalive_period(period);
    s.set_radio_response(resp);
  }
  return radio;
}

// ISDN links the controller makes directly: a D-channel on an MCC channel of
// its own, user and network side in turn.
LGCP::Message CreateIsdnLink(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::IsdnParams& p = c.get_create().get_isdn();
        p.get_type() = LGCP::IsdnType::pri;
        // Trunks 1..4 repeat with the index, and even indices take the user side.
        p.get_trunk() = int(1 + index % 4);
        p.get_log() = 0;
        if (index % 2)
          p.get_side().get_network();
        else
          p.get_side().get_user();
      },
      seq, slot);
}

// A QSIG link on the DSP data device.
LGCP::Message CreateAtsQsig(int seq, unsigned slot, unsigned index) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::AtsQsigParams& p = c.get_create().get_ats_qsig();
        if (index % 2)
          p.get_side().get_network();
        else
          p.get_side().get_user();
        p.get_log() = 0;
      },
      seq, slot);
}

// One of a QSIG link's three B channels; two of the same link on one index
// are refused.
LGCP::Message CreateAtsQsigB(int seq, unsigned slot, unsigned index, unsigned link) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::AtsQsigBParams& p = c.get_create().get_ats_qsig_b();
        // link is the slot number of the live QSIG slot the channel is made in; the subslot cycles
        // 1..3, so indices 1 and 4 both ask for subslot 2.
        p.get_slot() = int(link);
        p.get_subslot() = int(1 + index % 3);
      },
      seq, slot);
}

bool IsAnswerTo(const std::string& text, int seq) {
  // A starts-with test. The comma after the number keeps seq 12 from matching an answer to seq
  // 123.
  return text.rfind("{ seq " + std::to_string(seq) + ",", 0) == 0;
}

// Collapses each run of spaces and newlines into one space and drops leading blanks, so "{\n  seq
// 3," becomes "{ seq 3," and IsAnswerTo can match the start.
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

// Asks the system for any free port by binding port 0, then checks the whole run from that even
// port by binding each port and holding it until all are tried. All ports are closed again before
// returning. After 50 failed tries the result is 0.
int FreeUdpPorts(unsigned count) {
  for (int tries = 0; tries < 50; ++tries) {
    int first = 0;
    ::close(BindLoopbackUdp(0, &first, INADDR_ANY));
    // Rounds down to even, for example 40001 to 40000, so pairs start on an even port.
    first &= ~1;
    // Skips candidates below 1024 and runs that would pass 65535.
    if (first < 1024 || first + int(count) > 65535) continue;
    std::vector<int> held;
    bool free = true;
    for (unsigned n = 0; n < count && free; ++n) {
      int bound = 0;
      held.push_back(BindLoopbackUdp(first + int(n), &bound, INADDR_ANY));
      // A bound port of 0 counts as taken and ends this run.
      free = bound != 0;
    }
    for (int fd : held) ::close(fd);
    if (free) return first;
  }
  return 0;
}

// Capacities fix the index range each lambda sees. The peers are captured by value, so the table
// stays usable after peers goes. ats-qsig-b has no plain create and is made only inside a live
// ats-qsig slot.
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
      // A mixer input takes a party's audio, an output gives the sum.
      {"mixer-in", 32, false, true, [](int seq, unsigned slot, unsigned i) { return CreateMixerIn(seq, slot, i); }},
      {"mixer-out", 16, true, false, [](int seq, unsigned slot, unsigned i) { return CreateMixerOut(seq, slot, i); }},
      {"voice-play", 4, true, false, [](int seq, unsigned slot, unsigned) { return CreateVoicePlayer(seq, slot); }},
      {"voice-record", 4, false, true,
       [peers](int seq, unsigned slot, unsigned) { return CreateVoiceRecorder(seq, slot, peers.refusing_tcp_port); }},
      {"pstn", 8, true, true, [](int seq, unsigned slot, unsigned i) { return CreatePstn(seq, slot, i); }},
      {"rtp-orva", 4, true, true,
       [peers](int seq, unsigned slot, unsigned i) {
         // The four ORVA slots take local ports at offsets 0, 2, 4 and 6, and the ED-137 slots
         // take offsets 8 to 14. Each also takes the next port for RTCP, which uses all 16 ports
         // of kRadioLocalPorts.
         return CreateRadioRtp(seq, slot, peers.rtp_sink_port, peers.radio_local_ports + int(2 * i), OrvaRadio(i));
       }},
      {"rtp-ed137", 4, true, true,
       [peers](int seq, unsigned slot, unsigned i) {
         return CreateRadioRtp(seq, slot, peers.rtp_sink_port, peers.radio_local_ports + 8 + int(2 * i),
                               Ed137Radio(i));
       }},
      {"isdn", 4, true, true, [](int seq, unsigned slot, unsigned i) { return CreateIsdnLink(seq, slot, i); }},
      {"ats-qsig", 4, true, true, [](int seq, unsigned slot, unsigned i) { return CreateAtsQsig(seq, slot, i); }},
      {"ats-qsig-b", 6, true, true, {}, "ats-qsig",
       [](int seq, unsigned slot, unsigned i, unsigned link) { return CreateAtsQsigB(seq, slot, i, link); }},
  };
}

// seq_ starts one below first_seq because Next increments it before use. slots_ is the sum of all
// capacities, so while fewer slots are live than that, a free slot number exists.
SlotMix::SlotMix(std::vector<SlotKind> kinds, uint32_t seed, int first_seq, MixShares shares)
    : kinds_(std::move(kinds)), shares_(shares), random_(seed), seq_(first_seq - 1), slots_(0) {
  for (const SlotKind& k : kinds_) slots_ += k.capacity;
}

LGCP::Message SlotMix::Create() {
  // A kind with a free instance (and a live slot to make it in, if it
  // needs one), then its lowest free index.
  std::vector<size_t> open;
  for (size_t k = 0; k < kinds_.size(); ++k) {
    unsigned used = 0;
    for (const auto& [slot, l] : live_) used += l.kind == k;
    // A kind is open while fewer instances of it are live than its capacity, and, for a child
    // kind, while some slot of its parent kind is live.
    if (used < kinds_[k].capacity && (kinds_[k].parent.empty() || !LiveOf(kinds_[k].parent).empty())) open.push_back(k);
  }
  const size_t kind = open[Draw(uint32_t(open.size()))];
  unsigned index = 0;
  // The break comes before ++index, so index stops at the lowest unused one: with indices 0, 1 and
  // 3 live, it is 2.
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
  // given_ counts attempts; made_ counts only the creates Answered reports as successful.
  ++given_["create " + kinds_[kind].name];
  if (!kinds_[kind].parent.empty()) {
    const std::vector<unsigned> parents = LiveOf(kinds_[kind].parent);
    // A random live parent slot is chosen; the new slot's own number is still the free one drawn
    // above.
    return kinds_[kind].create_within(seq_, slot, index, parents[Draw(uint32_t(parents.size()))]);
  }
  return kinds_[kind].create(seq_, slot, index);
}

// Slot numbers come out ascending, as live_ is ordered by slot.
std::vector<unsigned> SlotMix::LiveOf(const std::string& kind) const {
  std::vector<unsigned> slots;
  for (const auto& [slot, l] : live_)
    if (kinds_[l.kind].name == kind) slots.push_back(slot);
  return slots;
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
  // Both drawn slots are written out even when false is returned because they are the same slot.
  return source != receiver;
}

LGCP::Message SlotMix::Next() {
  // The seq is bumped before anything else, so the query and every later command each carry a new
  // seq.
  ++seq_;
  // Clears any pending record, so an Answered for a connect or query changes nothing in live_.
  pending_ = Pending::other;
  if (!queried_) {
    queried_ = true;
    ++given_["query"];
    return Query(seq_);
  }
  const unsigned total =
      shares_.create + shares_.connect + shares_.disconnect + shares_.destroy + shares_.activate + shares_.deactivate;
  unsigned pick = Draw(total);
  // With nothing live, any other command would lack a slot, so a create is given; pick has been
  // drawn already and is not used.
  if (live_.empty()) return Create();
  auto any_live = [&] {
    auto it = live_.begin();
    std::advance(it, Draw(uint32_t(live_.size())));
    return it->first;
  };
  // With the default shares 40/30/10/20, picks 0..39 create, 40..69 connect, 70..79 disconnect,
  // and 80..99 fall through to destroy, because activate and deactivate are 0.
  if (pick < shares_.create) {
    if (live_.size() < slots_) return Create();
    // On a full board the pick is moved to the start of the connect range.
    pick = shares_.create;  // the board is full: something else
  }
  pick -= shares_.create;
  if (pick < shares_.connect) {
    unsigned source = 0, receiver = 0;
    // When no distinct pair is found, control leaves this branch and falls through to a destroy.
    if (PickConnection(source, receiver)) {
      ++given_["connect"];
      return ConnectTo(seq_, source, receiver);
    }
  } else if (pick - shares_.connect < shares_.disconnect) {
    ++given_["disconnect"];
    return DisconnectSlot(seq_, any_live());
  } else if (pick - shares_.connect - shares_.disconnect < shares_.activate) {
    ++given_["activate"];
    return Command([](LGCP::Command& c) { c.get_activate().get_empty(); }, seq_, any_live());
  } else if (pick - shares_.connect - shares_.disconnect - shares_.activate < shares_.deactivate) {
    ++given_["deactivate"];
    return Command([](LGCP::Command& c) { c.get_deactivate(); }, seq_, any_live());
  }
  // Destroy takes every pick beyond the other ranges.
  pending_ = Pending::destroy;
  pending_slot_ = any_live();
  ++given_["destroy"];
  return DestroySlot(seq_, pending_slot_);
}

void SlotMix::Answered(bool success) {
  if (pending_ == Pending::create && success) {
    // Only a successful create becomes live, with the kind and index that Create chose.
    live_[pending_slot_] = pending_live_;
    ++made_[kinds_[pending_live_.kind].name];
  }
  // A destroy that fails leaves no slot either: the number was not in use.
  if (pending_ == Pending::destroy) live_.erase(pending_slot_);
  // Resets the record, so a second Answered for the same command changes nothing.
  pending_ = Pending::none;
}

std::string RunMix(Controller& c, SlotMix& mix, unsigned commands, unsigned* successes, const MixClock& clock) {
  for (unsigned n = 0; n < commands; ++n) {
    // The clock is moved before commands 25, 50 and so on, never before the first, and never when
    // every is 0.
    if (clock.every && n && n % clock.every == 0) clock.advance();
    const LGCP::Message command = mix.Next();
    const int seq = mix.seq();
    if (!c.send(command)) return "send failed at seq " + std::to_string(seq);
    for (;;) {
      const auto message = c.receive(10000);
      if (!message) return "no answer to seq " + std::to_string(seq) + ": " + OneLine(command);
      const std::string text = OneLine(*message);
      if (text.find("pdu response") == std::string::npos) continue;  // a signal
      // Any response that does not carry the awaited seq ends the run, because commands are sent
      // one at a time.
      if (!IsAnswerTo(text, seq)) return "answer for another command while waiting for seq " + std::to_string(seq) + ": " + text;
      // Success is read from the answer's text; every other response counts as a failure and
      // leaves live_ as it was for a create.
      const bool ok = text.find("response : success") != std::string::npos;
      if (ok && successes) ++*successes;
      mix.Answered(ok);
      break;
    }
  }
  return "";
}

}  // namespace e2e
