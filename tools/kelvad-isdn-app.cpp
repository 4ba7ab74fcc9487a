/*
 * Turns hex text from the arguments or an input stream into the octets of one D-channel frame, and
 * prints IsdnTrace's text for it in the chosen direction. parse_hex keeps the part of each line
 * after a daemon rx/tx marker, treats commas, tabs and carriage returns as blanks, and reads
 * even-length groups of hex digits with an optional 0x prefix.
 */
#include "tools/kelvad-isdn-app.h"

#include <cctype>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "signalling/isdn_trace/isdn_trace.h"

namespace isdntool {

namespace {

// Returns the digit's value, or -1 so that the caller can reject the whole group.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The frame part of one line of a daemon log ("HDLC[0]: rx 02 01 ...").
std::string frame_part(const std::string& line) {
  // Markers are tried in this order, and the first one found anywhere in the line wins at its last
  // occurrence: "HDLC[0]: rx 02 01" yields "02 01". A line with no marker is kept whole.
  size_t at = std::string::npos;
  for (const char* marker : {": rx ", ": tx ", " rx ", " tx "}) {
    const size_t found = line.rfind(marker);
    if (found != std::string::npos) {
      at = found + std::string(marker).size();
      break;
    }
  }
  return at == std::string::npos ? line : line.substr(at);
}

const char* const usage = "usage: kelvad-isdn [--network|--user] [HEX...]\n";

}  // namespace

bool parse_hex(const std::string& text, std::vector<unsigned char>& out, std::string& error) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string part = frame_part(line);
    for (char& c : part)
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    std::istringstream words(part);
    for (std::string word; words >> word;) {
      // 0x is stripped only when digits follow it, so a bare "0x" fails as not hexadecimal.
      if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word = word.substr(2);
      // Each group must split into whole octets, so "abc" is refused rather than read as 0a bc.
      if (word.size() % 2) {
        error = "odd number of hex digits in \"" + word + "\"";
        return false;
      }
      for (size_t i = 0; i < word.size(); i += 2) {
        const int hi = hex_digit(word[i]), lo = hex_digit(word[i + 1]);
        if (hi < 0 || lo < 0) {
          error = "not hexadecimal: \"" + word + "\"";
          return false;
        }
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
      }
    }
  }
  return true;
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  IsdnTrace::Direction direction = IsdnTrace::Direction::user_to_network;
  std::string text;
  bool have_hex = false;
  // Options and hex may be mixed in any order, and the last of --network or --user wins. A
  // single-dash word other than -h is taken as hex, and parse_hex then rejects it.
  for (const std::string& a : args) {
    if (a == "--network") {
      direction = IsdnTrace::Direction::network_to_user;
    } else if (a == "--user") {
      direction = IsdnTrace::Direction::user_to_network;
    } else if (a == "-h" || a == "--help") {
      out << usage;
      return 0;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "kelvad-isdn: unknown option " << a << "\n" << usage;
      return 2;
    } else {
      text += a + " ";
      have_hex = true;
    }
  }
  // Only when no HEX argument was given is the whole input read as the frame text.
  if (!have_hex) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<unsigned char> bytes;
  std::string error;
  if (!parse_hex(text, bytes, error)) {
    err << "kelvad-isdn: " << error << "\n";
    return 1;
  }
  if (bytes.empty()) {
    err << "kelvad-isdn: no octets given\n";
    return 1;
  }
  out << IsdnTrace::frame_text(bytes.data(), bytes.size(), direction) << "\n";
  return 0;
}

}  // namespace isdntool
