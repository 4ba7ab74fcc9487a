/*
 * Takes captured link-layer frames, keeps the TCP segments where either port is the control port
 * or a monitoring port, and hands them to a TcpReassembler. The reassembler calls OnStream back
 * with each connection's opens, data, gaps, closes and resets. OnStream keeps one Link per
 * connection number, with a TpktCutter for each direction that turns stream octets into frame
 * payloads for OnFrame, where each payload is decoded in aligned PER as an LGCP or MON message and
 * printed. now_ holds the time of the event being handled, because the cutters' callbacks get no
 * time of their own. Finish must come last: it flushes the reassembler, then prints the notes on
 * skipped packets and the totals.
 */
#include "tools/ctl/capture_decoder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>

#include "asn1/per/per_decoder.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"
#include "tools/locating_decoder.h"

namespace ctl {

// State for one followed connection. Index 0 of each array is the direction from the initiator and
// index 1 the direction back, matching how OnStream builds the labels.
struct CaptureDecoder::Link {
  int number = 0;
  bool control = true;  // else a monitoring link
  std::string label[2];
  std::unique_ptr<TpktCutter> cutter[2];
  // Per direction: where the segments fed so far end, and when each came,
  // so that a frame gets the time of the segment that completed it.
  std::deque<std::pair<uint64_t, int64_t>> arrivals[2];

  // Pops every segment that ends at or before the octet, then returns the time of the first
  // segment that ends after it. For example, with segments ending at 100 and 250, octet 243 pops
  // the first and gets the second's time. Because entries are popped, later queries must ask for
  // the same or later octets. If no entry is left, otherwise is returned.
  int64_t TimeOfOctet(int direction, uint64_t offset, int64_t otherwise) {
    auto& a = arrivals[direction];
    while (!a.empty() && a.front().first <= offset) a.pop_front();
    return a.empty() ? otherwise : a.front().second;
  }
};

namespace {

// Two lowercase hex digits per octet, separated by spaces; two[4] holds the space, the two digits
// and the terminator.
std::string FrameHex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%s%02x", i ? " " : "", bytes[i]);
    text += two;
  }
  return text;
}

// Gives "1 message", but "0 messages" and "2 messages".
std::string Counted(uint64_t n, const std::string& thing) {
  return std::to_string(n) + ' ' + thing + (n == 1 ? "" : "s");
}

// The UTC calendar date of the time, as YYYY-MM-DD.
std::string CaptureDate(int64_t time_us) {
  const std::time_t seconds = std::time_t(time_us / 1000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

}  // namespace

std::string ClockText(int64_t time_us) {
  int64_t seconds = time_us / 1000000;
  int64_t micro = time_us % 1000000;
  // % keeps the sign of the dividend, so a negative time borrows a second. For example, -1
  // microsecond becomes second -1 with micro 999999 and prints as 23:59:59.999999.
  if (micro < 0) {
    micro += 1000000;
    --seconds;
  }
  const std::time_t t = std::time_t(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long long>(micro));
  return text;
}

// Every connection event the reassembler produces comes back through OnStream.
CaptureDecoder::CaptureDecoder(const DecodeOptions& options, std::ostream& out)
    : options_(options), out_(out), reassembler_([this](const StreamEvent& e) { OnStream(e); }) {}

CaptureDecoder::~CaptureDecoder() = default;

// A segment is kept when either its source or its destination port is the control port or one of
// the monitoring ports.
bool CaptureDecoder::Followed(const TcpSegment& s) const {
  auto ours = [&](uint16_t port) {
    return port == options_.control_port ||
           std::find(options_.mon_ports.begin(), options_.mon_ports.end(), port) != options_.mon_ports.end();
  };
  return ours(s.from.port) || ours(s.to.port);
}

void CaptureDecoder::Packet(int64_t time_us, int link_type, const uint8_t* frame, size_t captured) {
  TcpSegment segment;
  const ParseResult result = ParseTcpFrame(link_type, frame, captured, segment);
  // Only TCP segments go on. Fragments and malformed frames are just counted, for Finish to
  // report.
  if (result == ParseResult::kTcp) {
    Segment(segment, time_us);
  } else if (result == ParseResult::kFragment) {
    ++fragments_;
  } else if (result == ParseResult::kMalformed) {
    ++malformed_;
  } else if (result == ParseResult::kUnsupportedLink && unsupported_link_ != link_type) {
    unsupported_link_ = link_type;
    Note(time_us, "packets of link type " + std::to_string(link_type) + " are not read");
  }
}

void CaptureDecoder::Segment(const TcpSegment& segment, int64_t time_us) {
  if (!Followed(segment)) return;
  // now_ is set before Add because the reassembler's callbacks, and the cutters below them, may
  // print using it.
  now_ = time_us;
  reassembler_.Add(segment, time_us);
}

void CaptureDecoder::Note(int64_t time_us, const std::string& text) {
  out_ << ClockText(time_us) << " capture: " << text << '\n';
}

void CaptureDecoder::Finish(int64_t time_us) {
  now_ = time_us;
  // Flushing first lets connections that are still open print their end before the totals.
  reassembler_.Finish(time_us);
  if (fragments_ > 0)
    Note(time_us, Counted(fragments_, "IP fragment") + " not read (fragments are not put together again)");
  if (malformed_ > 0) Note(time_us, Counted(malformed_, "malformed packet") + " not read");
  out_ << Counted(counts_.messages, "message") << ", " << Counted(counts_.undecodable, "undecodable frame") << ", "
       << Counted(counts_.missing_octets, "octet") << " missing, in " << Counted(counts_.connections, "connection")
       << '\n';
}

// Returns the stream, so the caller appends its text after the time, the connection number and the
// direction label.
std::ostream& CaptureDecoder::Head(int64_t time_us, const Link& link, int direction) {
  return out_ << ClockText(time_us) << " connection " << link.number << ' ' << link.label[direction] << ": ";
}

void CaptureDecoder::OnStream(const StreamEvent& e) {
  if (e.kind == StreamEvent::kOpen) {
    auto link = std::make_unique<Link>();
    link->number = e.connection;
    ++counts_.connections;
    // The gateway listens on the control port; an agent on its own port.
    const bool initiator_control = e.initiator.port == options_.control_port;
    const bool responder_control = e.responder.port == options_.control_port;
    link->control = initiator_control || responder_control;
    std::string roles[2];  // of the initiator, of the responder
    if (link->control) {
      const bool initiator_is_gateway = initiator_control && !responder_control;
      roles[0] = initiator_is_gateway ? "gateway" : "controller";
      roles[1] = initiator_is_gateway ? "controller" : "gateway";
    } else {
      const auto& mon = options_.mon_ports;
      const bool initiator_agent = std::find(mon.begin(), mon.end(), e.initiator.port) != mon.end() &&
                                   std::find(mon.begin(), mon.end(), e.responder.port) == mon.end();
      roles[0] = initiator_agent ? "agent" : "gateway";
      roles[1] = initiator_agent ? "gateway" : "agent";
    }
    // label[d] is printed for direction d, so direction 0 runs from the initiator and direction 1
    // back to it.
    link->label[0] = roles[0] + "->" + roles[1];
    link->label[1] = roles[1] + "->" + roles[0];
    out_ << ClockText(e.time_us) << " connection " << e.connection << ": " << (link->control ? "control" : "monitoring")
         << " link, " << roles[0] << ' ' << e.initiator.ToString() << " to " << roles[1] << ' '
         << e.responder.ToString() << ", " << CaptureDate(e.time_us) << ' '
         << (e.from_start ? "opened" : "open before the capture began: frame boundaries unknown") << '\n';
    // The lambdas bind to the Link object itself, not to the unique_ptr, so they stay valid after
    // the pointer moves into links_ below.
    Link& l = *link;
    for (int d = 0; d < 2; ++d) {
      l.cutter[d] = std::make_unique<TpktCutter>(
          e.from_start,
          [this, &l, d](const std::vector<uint8_t>& payload, uint64_t offset) {
            // The frame gets the time of the segment that holds octet offset + size + 3. That is
            // the frame's last octet when its four-octet header starts at offset: with offset 0
            // and a 5-octet payload, octet 8.
            OnFrame(l, d, payload, l.TimeOfOctet(d, offset + payload.size() + 3, now_));
          },
          [this, &l, d](const std::string& text) { Head(now_, l, d) << text << '\n'; });
    }
    links_[e.connection] = std::move(link);
    return;
  }
  auto it = links_.find(e.connection);
  // Events for a connection that was never opened here are ignored.
  if (it == links_.end()) return;
  Link& link = *it->second;
  const int d = e.direction;
  now_ = e.time_us;
  switch (e.kind) {
    case StreamEvent::kData:
      if (link.arrivals[d].size() > 65536) link.arrivals[d].pop_front();  // frame boundaries long lost
      // The segment is recorded before Feed, so a frame the cutter completes during this call
      // already finds its segment's time.
      link.arrivals[d].emplace_back(e.offset + e.size, e.time_us);
      link.cutter[d]->Feed(e.data, e.size, e.offset);
      break;
    case StreamEvent::kMissing:
      counts_.missing_octets += e.octets;
      // The gap is counted and printed before the cutter hears of it, so any remark from the
      // cutter comes after this line.
      Head(e.time_us, link, d) << e.octets << (e.octets == 1 ? " octet" : " octets")
                               << " missing at stream offset " << e.offset << '\n';
      link.cutter[d]->Missing(e.offset, e.octets);
      break;
    case StreamEvent::kFin:
      link.cutter[d]->End();
      Head(e.time_us, link, d) << "closed\n";
      break;
    case StreamEvent::kReset:
      // A reset ends both directions at once, but it is printed under the direction it arrived in.
      link.cutter[0]->End();
      link.cutter[1]->End();
      Head(e.time_us, link, d) << "connection reset\n";
      break;
    case StreamEvent::kUnended:
      link.cutter[d]->End();
      Head(e.time_us, link, d) << "still open at the end of the capture\n";
      break;
    // Already handled above; listed so the switch covers every kind.
    case StreamEvent::kOpen:
      break;
  }
}

void CaptureDecoder::OnFrame(Link& link, int direction, const std::vector<uint8_t>& payload, int64_t time_us) {
  std::unique_ptr<ASN1::AbstractData> value;
  if (link.control)
    value = std::make_unique<LGCP::Message>();
  else
    value = std::make_unique<MON::Message>();
  const char* type = link.control ? "LGCP.Message" : "MON.Message";
  std::string problem;
  size_t unread = 0;
  if (payload.empty()) {
    problem = "an empty frame";
  } else {
    // The last argument, true, selects aligned PER, matching the wording of the error below.
    ASN1::PERDecoder decoder(payload.data(), payload.data() + payload.size(), true);
    if (!decoder.decode(*value)) {
      problem = std::string("decode error: not a ") + type + " in aligned PER";
      // Decoded again, slowly, only to say where it went wrong.
      std::unique_ptr<ASN1::AbstractData> again(value->info()->create(value->info()));
      asn1tool::LocatingDecoder locating(payload.data(), payload.data() + payload.size(), true);
      if (!again->accept(locating) && !locating.where().empty())
        problem += "; the decoder stopped in " + locating.where();
    }
    // Counts only whole octets left after the message; fewer than eight leftover bits count as
    // none.
    unread = decoder.bitsLeft() / 8;
  }
  if (!problem.empty()) {
    ++counts_.undecodable;
    // The four-octet header is rebuilt from the payload length and printed before the payload: a
    // 5-octet payload prints 03 00 00 09 and then its octets.
    Head(time_us, link, direction) << "undecodable frame of " << payload.size() + 4 << " octets (" << problem
                                << "): " << FrameHex({3, 0, uint8_t((payload.size() + 4) >> 8), uint8_t(payload.size() + 4)})
                                << (payload.empty() ? "" : " ") << FrameHex(payload) << '\n';
    return;
  }
  ++counts_.messages;
  // The message starts on its own line after the head, written in the value's stream notation.
  Head(time_us, link, direction) << '\n' << *value << '\n';
  // One message per frame: octets after it are none the sender meant.
  if (unread > 0)
    Head(time_us, link, direction) << "the frame holds " << unread << " octets after the message: "
                                << FrameHex(std::vector<uint8_t>(payload.end() - std::ptrdiff_t(unread), payload.end()))
                                << '\n';
}

}  // namespace ctl
