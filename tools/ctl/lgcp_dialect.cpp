/*
 * Binds each protocol's generated Message type to a Dialect made of two plain function pointers,
 * one that creates an empty message and one that sorts its pdu into a PduKind. Each Dialect is a
 * function-local static, so the returned references stay valid for the whole program. The rest are
 * text helpers used when sending and matching: PER encoding, blank folding and hex.
 */
#include "tools/ctl/lgcp_dialect.h"

#include <iterator>

#include "asn1/per/coder_env.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"

namespace ctl {
namespace {

// A plain function template, so that its address fits Dialect's function pointer.
template <class Message>
std::unique_ptr<ASN1::AbstractData> MakeMessage() {
  return std::make_unique<Message>();
}

template <class Message>
PduKind KindOf(const ASN1::AbstractData& value) {
  // A value of the other dialect's type makes dynamic_cast give null, and thus other.
  const auto* message = dynamic_cast<const Message*>(&value);
  if (!message) return PduKind::other;
  const auto& pdu = message->get_pdu();
  // The pdu is tested as command, then response, then signal; none of them gives other.
  if (pdu.is_command()) return PduKind::command;
  if (pdu.is_response()) return PduKind::response;
  if (pdu.is_signal()) return PduKind::signal;
  return PduKind::other;
}

}  // namespace

const Dialect& LgcpDialect() {
  static const Dialect dialect{"LGCP", MakeMessage<LGCP::Message>, KindOf<LGCP::Message>};
  return dialect;
}

const Dialect& MonDialect() {
  static const Dialect dialect{"MON", MakeMessage<MON::Message>, KindOf<MON::Message>};
  return dialect;
}

const char* PduKindName(PduKind kind) {
  switch (kind) {
    case PduKind::command: return "command";
    case PduKind::response: return "response";
    case PduKind::signal: return "signal";
    case PduKind::other: break;
  }
  // other, and any value outside the enum, is named "message".
  return "message";
}

bool EncodeMessage(const ASN1::AbstractData& message, std::vector<uint8_t>& octets) {
  // Clearing first means the octets never follow an earlier message's.
  octets.clear();
  return ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(octets));
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    // A blank at the start or after another blank is dropped: "  a\n\tb " becomes "a b " before
    // the trim below.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string HexOctets(const std::vector<uint8_t>& octets) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t o : octets) {
    if (!out.empty()) out += ' ';
    // High nibble, then low: 0x0a gives "0a".
    out += digits[o >> 4];
    out += digits[o & 15];
  }
  return out;
}

}  // namespace ctl
