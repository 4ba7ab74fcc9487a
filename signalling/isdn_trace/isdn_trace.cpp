#include "signalling/isdn_trace/isdn_trace.h"

#include <cstdio>
#include <sstream>

#include "signalling/isdn_trace/q931_tables.h"

namespace IsdnTrace {

namespace {

constexpr uint8_t pd_q931 = 0x08, pd_1tr6_n0 = 0x40, pd_1tr6_n1 = 0x41;

// Octets are written as two-digit upper-case hex separated by single spaces, so {0x0A, 0xFF} gives
// "0A FF" and no octets give an empty string.
std::string hex(const uint8_t* d, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", d[i]);
    out += buf;
  }
  return out;
}

std::string hex8(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

// A name, or "unknown" with the value.
std::string named(const char* name, unsigned value) {
  // A null name with value 5 gives "unknown (5)".
  return (name ? std::string(name) : std::string("unknown")) + " (" + std::to_string(value) + ")";
}

// Printable characters as they are, anything else as \xNN.
std::string ia5(const uint8_t* d, size_t n) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < n; ++i) {
    if (d[i] >= 0x20 && d[i] < 0x7F) {
      out += char(d[i]);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", d[i]);
      out += buf;
    }
  }
  return out;
}

// The contents of one information element, read octet by octet with
// Q.931's extension bits: an octet group ends at an octet with bit 8 set.
class Contents {
 public:
  // A cursor over one element's contents. next() does no bounds check, so every caller tests
  // more() first; before the first read, group_ended() is true.
  Contents(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool more() const { return at_ < n_; }
  uint8_t next() { return d_[at_++]; }
  // The previous octet ended its group (extension bit set).
  bool group_ended() const { return at_ == 0 || (d_[at_ - 1] & 0x80); }
  const uint8_t* rest() const { return d_ + at_; }
  size_t left() const { return n_ - at_; }
  void skip_all() { at_ = n_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

class Printer {
 public:
  explicit Printer(std::ostringstream& out) : out_(out) {}
  void line(int depth, const std::string& text) { out_ << "\n" << std::string(size_t(depth) * 2, ' ') << text; }
  void field(int depth, const char* label, const std::string& value) { line(depth, std::string(label) + ": " + value); }
  // Octets left over after what was decoded.
  void rest(int depth, Contents& c) {
    // Everything is consumed afterwards, so a later call adds nothing.
    if (c.more()) field(depth, "Further octets", hex(c.rest(), c.left()));
    c.skip_all();
  }

 private:
  std::ostringstream& out_;
};

// Reads octet 3 and skips its extension octets, reads octet 4 and skips 4a and 4b, and reads a
// layer-1 octet only when its bits 7 and 6 are 01. For 80 90 A3 this gives coding standard 0 and
// capability 0, transfer mode 0 and rate 16, then layer 1 protocol 3.
void bearer_capability(Printer& p, Contents c) {
  if (!c.more()) return;
  uint8_t o = c.next();
  p.field(3, "Coding standard", named(coding_standard_text(o >> 5 & 3), o >> 5 & 3));
  p.field(3, "Information transfer capability", named(transfer_capability_text(o & 0x1F), o & 0x1F));
  while (c.more() && !c.group_ended()) c.next();  // octet 3a
  if (!c.more()) return;
  o = c.next();
  p.field(3, "Transfer mode", named(transfer_mode_text(o >> 5 & 3), o >> 5 & 3));
  p.field(3, "Information transfer rate", named(transfer_rate_text(o & 0x1F), o & 0x1F));
  while (c.more() && !c.group_ended()) c.next();  // octets 4a, 4b
  if (c.more() && (c.rest()[0] & 0x60) == 0x20) {
    o = c.next();
    p.field(3, "User information layer 1 protocol", named(layer1_protocol_text(o & 0x1F), o & 0x1F));
    while (c.more() && !c.group_ended()) c.next();  // octets 5a..5d
  }
  p.rest(3, c);
}

// For A9 83 81: 0x20 marks primary rate, 0x08 exclusive, and selection 1 means a type octet
// follows. The type octet 0x83 gives coding standard 0, channel by number and element type 3. The
// channel octet 0x81 gives channel 1, and its set bit 8 ends the list.
void channel_identification(Printer& p, Contents c) {
  if (!c.more()) return;
  const uint8_t o = c.next();
  const bool primary = o & 0x20;
  p.field(3, "Interface identifier present", o & 0x40 ? "True" : "False");
  p.field(3, "Interface type", primary ? "Primary rate interface" : "Basic rate interface");
  p.field(3, "Indicated channel", o & 0x08 ? "Exclusive; only the indicated channel is acceptable"
                                            : "Preferred; other channels are acceptable");
  p.field(3, "D-channel indicator", o & 0x04 ? "True" : "False");
  static const char* const basic[] = {"No channel", "B1 channel", "B2 channel", "Any channel"};
  static const char* const other[] = {"No channel", "Channel indicated in following octets", "Reserved",
                                      "Any channel"};
  p.field(3, "Information channel selection", named((primary ? other : basic)[o & 3], o & 3));
  if (o & 0x40) {
    // Interface identifier: octets up to one with bit 8 set.
    while (c.more() && !(c.next() & 0x80)) {
    }
  }
  // Only a primary-rate element whose selection is "indicated in following octets" carries a
  // channel type octet; anything else goes to hex.
  if (!primary || (o & 3) != 1 || !c.more()) return p.rest(3, c);
  const uint8_t type = c.next();
  p.field(3, "Coding standard", named(coding_standard_text(type >> 5 & 3), type >> 5 & 3));
  p.field(3, "Number/map", type & 0x10 ? "Channel indicated by slot map" : "Channel indicated by number");
  p.field(3, "Element type", named((type & 0x0F) == 3 ? "B-channel units" : nullptr, type & 0x0F));
  if (!(type & 0x10)) {
    while (c.more()) {
      const uint8_t n = c.next();
      p.field(3, "Channel number", std::to_string(n & 0x7F));
      if (n & 0x80) break;
    }
  }
  p.rest(3, c);
}

// For 21 83 31 32 33: number type 2 and plan 1; bit 8 is clear, so 0x83 follows with presentation
// 0 and screening 3; the digits are "123". A called number still consumes octet 3a but does not
// print it.
void party_number(Printer& p, Contents c, const char* digits_label, bool has_presentation) {
  if (!c.more()) return;
  const uint8_t o = c.next();
  p.field(3, "Number type", named(number_type_text(o >> 4 & 7), o >> 4 & 7));
  p.field(3, "Numbering plan", named(numbering_plan_text(o & 0x0F), o & 0x0F));
  if (!(o & 0x80) && c.more()) {
    const uint8_t a = c.next();
    if (has_presentation) {
      p.field(3, "Presentation indicator", named(presentation_text(a >> 5 & 3), a >> 5 & 3));
      p.field(3, "Screening indicator", named(screening_text(a & 3), a & 3));
    }
    while (c.more() && !c.group_ended()) c.next();
  }
  p.field(3, digits_label, ia5(c.rest(), c.left()));
  c.skip_all();
}

// Q.931 example 80 90: location 0, and bit 8 set means there is no recommendation octet, so the
// cause value is 0x90 & 0x7F = 16.
void cause(Printer& p, Contents c, bool tr6) {
  if (tr6) {
    // 1TR6: the cause value (bit 8 set), then optionally the location;
    // an empty cause is a normal clearing.
    const unsigned value = c.more() ? c.next() & 0x7F : 0;
    p.field(3, "Cause value", named(cause_text_1tr6(value), value));
    if (c.more()) {
      const unsigned location = c.next() & 0x0F;
      p.field(3, "Cause location", named(location_text(location), location));
    }
    return p.rest(3, c);
  }
  if (!c.more()) return;
  const uint8_t o = c.next();
  p.field(3, "Coding standard", named(coding_standard_text(o >> 5 & 3), o >> 5 & 3));
  p.field(3, "Cause location", named(location_text(o & 0x0F), o & 0x0F));
  if (!(o & 0x80) && c.more()) p.field(3, "Recommendation", std::to_string(c.next() & 0x7F));
  if (!c.more()) return;
  const unsigned value = c.next() & 0x7F;
  p.field(3, "Cause value", named(cause_text(value), value));
  if (c.more()) p.field(3, "Diagnostics", hex(c.rest(), c.left()));
  c.skip_all();
}

// The octets 82 88 give location 2 and progress description 8.
void progress(Printer& p, Contents c) {
  if (!c.more()) return;
  const uint8_t o = c.next();
  p.field(3, "Coding standard", named(coding_standard_text(o >> 5 & 3), o >> 5 & 3));
  p.field(3, "Location", named(location_text(o & 0x0F), o & 0x0F));
  if (!c.more()) return;
  const unsigned d = c.next() & 0x7F;
  p.field(3, "Progress description", named(progress_text(d), d));
  p.rest(3, c);
}

void display(Printer& p, Contents c) {
  // National ISDN displays may open with a display type octet (bit 8 set).
  if (c.more() && (c.rest()[0] & 0x80)) p.field(3, "Display type (NI)", hex8(c.next()));
  p.field(3, "Display information", ia5(c.rest(), c.left()));
  c.skip_all();
}

// Codeset 0 names come from ie_name, and codeset 6 names come from the 1TR6 table only on 1TR6
// messages. Other elements are headed "Information element 0xNN" with their codeset added.
void element(Printer& p, unsigned codeset, bool tr6, uint8_t id, const uint8_t* d, size_t n) {
  const char* name = nullptr;
  if (codeset == 0) name = ie_name(id);
  else if (codeset == 6 && tr6) name = ie_name_1tr6_codeset6(id);
  std::string head = name ? std::string(name) : "Information element " + hex8(id);
  if (codeset) head += " (codeset " + std::to_string(codeset) + ")";
  p.line(2, head + ", length " + std::to_string(n));
  Contents c(d, n);
  if (codeset == 0) {
    // Only codeset-0 elements are decoded. Everything else, or an unknown id, is printed as hex
    // when it is not empty.
    switch (id) {
      case 0x04: return bearer_capability(p, c);
      case 0x08: return cause(p, c, tr6);
      case 0x18: return channel_identification(p, c);
      case 0x1E: return progress(p, c);
      case 0x28: return display(p, c);
      case 0x6C: return party_number(p, c, "Calling party number digits", true);
      case 0x4C: return party_number(p, c, "Connected party number digits", true);
      case 0x70: return party_number(p, c, "Called party number digits", false);
      case 0x2C: p.field(3, "Keypad facility", ia5(d, n)); return;
      default: break;
    }
  }
  if (n) p.field(3, "Octets", hex(d, n));
}

// For 08 01 85 05: the header is Q.931, the call reference is one octet long, its flag bit is set
// (sent to originating side) and its value is "05"; the message type is 0x05, and elements start
// at offset 4.
void layer3(Printer& p, const uint8_t* d, size_t n) {
  if (n == 0) return;
  const uint8_t pd = d[0];
  const bool tr6 = pd == pd_1tr6_n0 || pd == pd_1tr6_n1;
  if (pd != pd_q931 && !tr6) {
    p.line(1, "Protocol discriminator: " + hex8(pd));
    if (n > 1) p.field(1, "Octets", hex(d + 1, n - 1));
    return;
  }
  p.line(1, std::string("Protocol discriminator: ") + (tr6 ? "1TR6 " : "Q.931 ") + "(" + hex8(pd) + ")");
  if (n < 2) return;
  // The low four bits of octet 2 give the call reference length; a length of 0 is the dummy
  // reference.
  const size_t cr_length = d[1] & 0x0F;
  if (2 + cr_length > n) {
    p.field(1, "Truncated call reference", hex(d + 1, n - 1));
    return;
  }
  if (cr_length == 0) {
    p.field(1, "Call reference", "dummy");
  } else {
    const uint8_t* cr = d + 2;
    p.field(1, "Call reference flag",
            cr[0] & 0x80 ? "Message sent to originating side" : "Message sent from originating side");
    // The flag bit is masked out of the first octet only, so 81 23 shows as "01 23".
    std::string value = hex(cr, cr_length);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", cr[0] & 0x7F);
    value.replace(0, 2, buf);
    p.field(1, "Call reference value", value);
  }
  size_t at = 2 + cr_length;
  if (at >= n) return;
  const uint8_t type = d[at++];
  const char* type_name = tr6 ? message_type_name_1tr6(type) : message_type_name(type);
  p.field(1, "Message type", (type_name ? std::string(type_name) : std::string("unknown")) + " (" + hex8(type) + ")");

  // locked holds the codeset set by a locking shift. codeset applies to the next element only and
  // falls back to locked after each element.
  unsigned locked = 0, codeset = 0;
  while (at < n) {
    const uint8_t id = d[at++];
    if (id & 0x80) {
      // Single-octet elements; a shift changes the codeset.
      if ((id & 0xF0) == 0x90) {
        // 0x96 locks codeset 6 for every following element, while 0x9E applies codeset 6 to the
        // next element alone.
        const unsigned target = id & 0x07;
        const bool locking = !(id & 0x08);
        p.line(2, std::string(locking ? "Locking shift" : "Non-locking shift") + " to codeset " +
                      std::to_string(target));
        if (locking) locked = target;
        codeset = target;
        continue;
      }
      const char* name = ie_name(id);
      p.line(2, (name ? std::string(name) : "Information element " + hex8(id)) + " (" + hex8(id) + ")");
      codeset = locked;
      continue;
    }
    // An identifier that is the last octet has no length octet, so decoding stops here.
    if (at >= n) {
      p.line(2, "Truncated information element " + hex8(id));
      break;
    }
    const size_t length = d[at++];
    // at is at most n at this point, so n - at cannot wrap. An element longer than the octets left
    // is shown as hex and ends the walk.
    if (length > n - at) {
      p.line(2, "Truncated information element " + hex8(id) + ", length " + std::to_string(length));
      p.field(3, "Octets", hex(d + at, n - at));
      break;
    }
    element(p, codeset, tr6, id, d + at, length);
    at += length;
    codeset = locked;
  }
}

const char* tei_message_name(uint8_t type) {
  static const char* const names[] = {nullptr,          "Identity Request",        "Identity Assigned",
                                      "Identity Denied", "Identity Check Request", "Identity Check Response",
                                      "Identity Remove", "Identity Verify"};
  // Types 0 and 8 or more have no name.
  return type < 8 ? names[type] : nullptr;
}

// The octets 0F 12 34 01 FF give Identity Request, Ri=4660, Ai=127. Anything not starting with
// 0x0F, or shorter than five octets, is printed as hex.
void tei_management(Printer& p, const uint8_t* d, size_t n) {
  if (n < 5 || d[0] != 0x0F) {
    if (n) p.field(1, "Octets", hex(d, n));
    return;
  }
  // Reference as Q.921 writes it: most significant octet first.
  p.line(1, std::string("TEI management: ") + named(tei_message_name(d[3]), d[3]) +
                ", Ri=" + std::to_string(d[1] << 8 | d[2]) + ", Ai=" + std::to_string(d[4] >> 1));
  if (n > 5) p.field(1, "Further octets", hex(d + 5, n - 5));
}

}  // namespace

// The octets 02 01 7F from the network give SAPI 0, C/R 1 and TEI 0, a command; the control byte
// 0x7F makes it a SABME with P=1. In the address, octet 1 must have bit 1 clear and octet 2 must
// have it set.
std::string frame_text(const uint8_t* frame, size_t length, Direction direction) {
  std::ostringstream out;
  const bool from_network = direction == Direction::network_to_user;
  out << (from_network ? "network->user" : "user->network");
  if (length < 3) {
    out << " short frame: " << (length ? hex(frame, length) : "(empty)");
    return out.str();
  }
  const unsigned sapi = frame[0] >> 2, tei = frame[1] >> 1;
  const bool cr = frame[0] & 0x02;
  if ((frame[0] & 0x01) || !(frame[1] & 0x01)) {
    out << " bad address (EA bits): " << hex(frame, length);
    return out.str();
  }
  // Commands from the network carry C/R 1, from the user 0.
  const bool command = cr == from_network;
  const char* kind = command ? "command" : "response";
  out << " SAPI=" << sapi << " TEI=" << tei << " C/R=" << cr << " ";
  const uint8_t c = frame[2];
  const bool two_octets = (c & 0x01) == 0 || (c & 0x03) == 0x01;
  if (two_octets && length < 4) {
    out << "short control field: " << hex(frame + 2, length - 2);
    return out.str();
  }
  Printer p(out);
  if ((c & 0x01) == 0) {
    // The control octets 04 03 give N(S)=2, N(R)=1 and P=1.
    out << "I " << kind << " N(S)=" << (c >> 1) << " N(R)=" << (frame[3] >> 1) << " P=" << (frame[3] & 1);
    if (sapi == 0) layer3(p, frame + 4, length - 4);
    else if (length > 4) p.field(1, "Octets", hex(frame + 4, length - 4));
    return out.str();
  }
  if ((c & 0x03) == 0x01) {
    // S frames are named only for these exact control values; anything else prints as "S 0xNN".
    const char* s = c == 0x01 ? "RR" : c == 0x05 ? "RNR" : c == 0x09 ? "REJ" : nullptr;
    out << (s ? s : ("S " + hex8(c)).c_str()) << " " << kind << " N(R)=" << (frame[3] >> 1) << " "
        << (command ? "P=" : "F=") << (frame[3] & 1);
    if (length > 4) p.field(1, "Octets", hex(frame + 4, length - 4));
    return out.str();
  }
  const bool pf = c & 0x10;
  const char* u = nullptr;
  // The P/F bit is masked off before matching, so 0x7F matches 0x6F.
  switch (c & ~0x10) {
    case 0x03: u = "UI"; break;
    case 0x0F: u = "DM"; break;
    case 0x43: u = "DISC"; break;
    case 0x63: u = "UA"; break;
    case 0x6F: u = "SABME"; break;
    case 0x87: u = "FRMR"; break;
    case 0xAF: u = "XID"; break;
  }
  out << (u ? u : ("U " + hex8(c)).c_str()) << " " << kind << " " << (command ? "P=" : "F=") << pf;
  // Only UI frames on SAPI 63 or SAPI 0 are decoded further; everything else after the control
  // field is hex.
  if ((c & ~0x10) == 0x03 && sapi == 63) tei_management(p, frame + 3, length - 3);
  else if ((c & ~0x10) == 0x03 && sapi == 0) layer3(p, frame + 3, length - 3);
  else if (length > 3) p.field(1, "Octets", hex(frame + 3, length - 3));
  return out.str();
}

std::string message_text(const uint8_t* message, size_t length) {
  std::ostringstream out;
  Printer p(out);
  layer3(p, message, length);
  std::string text = out.str();
  // Printer starts every line with a newline, so the first character is dropped; an empty result
  // stays empty.
  return text.empty() ? text : text.substr(1);
}

}  // namespace IsdnTrace
