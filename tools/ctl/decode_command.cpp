/*
 * Runs the decode subcommand. It parses the options into DecodeOptions, then feeds each packet of
 * the capture file to a CaptureDecoder that writes to the context's output. It calls Finish after
 * the last packet and turns the decoder's counts and the file's end into the exit status.
 */
#include "tools/ctl/decode_command.h"

#include <cstdlib>

#include "daemon/options.h"
#include "tools/ctl/capture_decoder.h"
#include "tools/ctl/capture_reader.h"

namespace ctl {
namespace {

// Only one to five decimal digits pass, so strtol can neither overflow nor meet a sign or blank;
// the range check then refuses "0" and "70000".
bool ParseDecodePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = uint16_t(value);
  return true;
}

}  // namespace

int RunDecode(const Context& context, const std::vector<std::string>& args) {
  DecodeOptions options;
  // The control port starts as the port of a default daemon Options; --port replaces it.
  options.control_port = uint16_t(Options().port);
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Both options take the next argument. --mon may repeat, each time adding a port, while a
    // later --port replaces an earlier one.
    if (word == "--port" || word == "--mon") {
      uint16_t port = 0;
      if (i + 1 >= args.size() || !ParseDecodePort(args[i + 1], port)) {
        context.err << "kelvad-ctl: decode: " << word << " needs a port number (1 to 65535)" << std::endl;
        return 2;
      }
      ++i;
      if (word == "--port") options.control_port = port;
      else options.mon_ports.push_back(port);
    } else if (word.rfind("--", 0) == 0 || !file.empty()) {
      context.err << "kelvad-ctl: decode: unexpected \"" << word
                  << "\"; usage: decode [--port N] [--mon PORT]... FILE" << std::endl;
      return 2;
    } else {
      file = word;
    }
  }
  if (file.empty()) {
    context.err << "kelvad-ctl: decode: which capture file? usage: decode [--port N] [--mon PORT]... FILE"
                << std::endl;
    return 2;
  }
  CaptureDecoder decoder(options, context.out);
  // last keeps the time of the most recent packet, so the note and Finish carry that time; it
  // stays 0 when the file holds no packet.
  int64_t last = 0;
  const CaptureEnd end = ReadCaptureFile(file, [&](const CapturedPacket& p) {
    last = p.time_us;
    decoder.Packet(p.time_us, p.link_type, p.data, p.captured);
  });
  // Only a file that cannot be opened ends here; a cut-short file still has its packets decoded.
  if (!end.opened) {
    context.err << "kelvad-ctl: decode: " << file << ": " << end.error << std::endl;
    return 2;
  }
  // A cut file ends the capture early: what was held is given up there.
  if (end.cut_short) decoder.Note(last, "the file is cut short after the last whole packet (" + end.error + ")");
  decoder.Finish(last);
  context.out << std::flush;
  const DecodeCounts& counts = decoder.counts();
  // For example, a whole file with one undecodable frame gives 1.
  return end.cut_short || counts.missing_octets > 0 || counts.undecodable > 0 ? 1 : 0;
}

}  // namespace ctl
