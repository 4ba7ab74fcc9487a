/*
 * Runs the kelvad-asn1 command against the given argument list and streams. It looks up the named
 * type in the protocol registry, reads hex from the arguments or the input, strips an optional
 * TPKT header, and decodes the octets as one value in aligned or unaligned PER. It then prints the
 * value and its re-encoding and notes when the re-encoding differs from the input. The exit status
 * is 0 on success, 1 for bad input or a failed decode or encode, and 2 for usage errors.
 */
#include "tools/kelvad-asn1-app.h"

#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "asn1/per/coder_env.h"
#include "asn1/values/values.h"
#include "protocol/registry.h"
#include "tools/kelvad-asn1-input.h"
#include "tools/locating_decoder.h"

namespace asn1tool {
namespace {

constexpr const char* usage =
    "usage: kelvad-asn1 [--unaligned] MODULE.TYPE [HEX...]\n"
    "       kelvad-asn1 --list [MODULE]\n"
    "Decodes the octets (arguments, else standard input) as one value of the type\n"
    "in aligned PER (--unaligned: unaligned PER) and prints it in value notation,\n"
    "then re-encoded. Accepts blanks, the daemon's \" msg: \" hex dump and a\n"
    "leading TPKT header.\n";

// args[0] is "--list" and an optional args[1] filters by module. The function returns 2 when
// nothing was printed, which also happens without a filter if the registry lists no types.
int list(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string module = args.size() > 1 ? args[1] : "";
  bool any = false;
  for (const auto& entry : protocol::allTypes()) {
    if (!module.empty() && entry.module != module) continue;
    out << entry.module << '.' << entry.name << '\n';
    any = true;
  }
  if (!any) {
    err << "kelvad-asn1: no module named " << module << '\n';
    return 2;
  }
  return 0;
}

} // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  std::size_t next = 0;
  bool aligned = true;
  // Help and --list are recognised only as the first argument; any other word starting with "--"
  // in the type's place is a usage error.
  if (next < args.size() && (args[next] == "--help" || args[next] == "-h")) {
    out << usage;
    return 0;
  }
  if (next < args.size() && args[next] == "--list") return list(args, out, err);
  if (next < args.size() && args[next] == "--unaligned") {
    aligned = false;
    ++next;
  }
  if (next >= args.size() || args[next].rfind("--", 0) == 0) {
    err << usage;
    return 2;
  }
  const protocol::TypeEntry* type = protocol::findType(args[next]);
  if (!type) {
    err << "kelvad-asn1: unknown type " << args[next] << " (kelvad-asn1 --list shows the known ones)\n";
    return 2;
  }
  const std::string typeName = std::string(type->module) + "." + std::string(type->name);
  ++next;

  std::string text;
  // HEX arguments are joined with blanks, so groups split over several arguments parse as if they
  // were on one line.
  if (next < args.size()) {
    for (; next < args.size(); ++next) text += args[next] + " ";
  } else {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (!parseHex(text, bytes, problem)) {
    err << "kelvad-asn1: " << problem << '\n';
    return 1;
  }
  const Tpkt tpkt = stripTpkt(bytes);
  // The emptiness check follows stripTpkt, so it applies to whatever octets that leaves.
  if (bytes.empty()) {
    err << "kelvad-asn1: no octets to decode\n";
    return 1;
  }
  if (tpkt == Tpkt::mismatched)
    err << "kelvad-asn1: note: the input starts like a TPKT header, but its length "
        << (std::size_t(bytes[2]) << 8 | bytes[3]) << " is not the " << bytes.size()
        << " octets given; decoding all of them\n";

  // create builds an empty value of the type from the type's own info, and unique_ptr owns it.
  std::unique_ptr<ASN1::AbstractData> value(type->info->create(type->info));
  LocatingDecoder decoder(bytes.data(), bytes.data() + bytes.size(), aligned);
  if (!value->accept(decoder)) {
    err << "kelvad-asn1: decode error: the " << bytes.size() << " octets are not a " << typeName << " in "
        << (aligned ? "aligned" : "unaligned") << " PER";
    // where() names the place the decoder stopped; it is printed only when it is non-empty.
    if (const auto where = decoder.where(); !where.empty()) err << "; the decoder stopped in " << where;
    err << '\n';
    return 1;
  }
  out << *value << '\n';
  std::vector<std::uint8_t> again;
  // The re-encoding uses the same PER variant as the decode, so a canonical input comes back
  // identical.
  const ASN1::CoderEnv env(aligned ? ASN1::CoderEnv::per_Aligned : ASN1::CoderEnv::per_Unaligned);
  if (!env.encode(*value, std::back_inserter(again))) {
    err << "kelvad-asn1: the decoded value cannot be encoded again\n";
    return 1;
  }
  out << toHex(again) << '\n';
  // A difference means trailing octets the value did not use, or a non-canonical input. It is only
  // a note, and the exit status stays 0.
  if (again != bytes)
    err << "kelvad-asn1: note: the value takes " << again.size() << " of the " << bytes.size()
        << " octets given, or the input is not in canonical form\n";
  return 0;
}

} // namespace asn1tool
