/*
 * Parses text read from the board and its driver into monitoring values: framer status lines, a
 * driver build line, config archive names and their versions, and a temperature line.
 * FindConfigArchives lists a folder and keeps the regular entries whose names parse. ReadFirstLine
 * reads one bounded line of a file.
 */
#include "monitoring/board_readers.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "platform/directory.h"

namespace Monitoring {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Trailing spaces, tabs and CR are trimmed but leading ones are not; at most 9 digits, so
// 999999999 still fits an int, and any other character gives nothing.
std::optional<int> Decimal(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// Empty text yields 0 and true.
bool HexDigits(std::string_view text, uint64_t& out) {
  uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
  }
  out = v;
  return true;
}

}  // namespace

FramerReading ParseFramerStatus(std::string_view text) {
  static constexpr std::string_view state = "Current state           : ";
  static constexpr std::string_view los = "Loss of Signal          : ";
  static constexpr std::string_view lof = "Loss of Frame Alignment : ";
  static constexpr std::string_view negative = "Receive Slip Negative   : ";
  static constexpr std::string_view positive = "Receive Slip Positive   : ";
  FramerReading out;
  // Lines that match no prefix are skipped, and a later match overrides an earlier one; "Receive
  // Slip Negative   : 12 " gives 12, while "12x" gives nullopt.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (StartsWith(line, state))
      out.description = std::string(Trimmed(line.substr(state.size())));
    else if (StartsWith(line, los))
      out.lossOfSignal = Trimmed(line.substr(los.size())) == "yes";
    else if (StartsWith(line, lof))
      out.lossOfFrame = Trimmed(line.substr(lof.size())) == "yes";
    else if (StartsWith(line, negative))
      out.negativeSlips = Decimal(line.substr(negative.size()));
    else if (StartsWith(line, positive))
      out.positiveSlips = Decimal(line.substr(positive.size()));
  }
  return out;
}

std::string DriverBuildText(std::string_view line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  // The bound uses <= so the text after the last space also becomes a token.
  while (i <= line.size()) {
    size_t j = line.find(' ', i);
    if (j == std::string_view::npos) j = line.size();
    std::string_view token = line.substr(i, j - i);
    while (!token.empty() && std::string_view(" \t\n\r\f\v").find(token.front()) != std::string_view::npos) token.remove_prefix(1);
    while (!token.empty() && std::string_view(" \t\n\r\f\v").find(token.back()) != std::string_view::npos) token.remove_suffix(1);
    // Runs of spaces give no tokens.
    if (!token.empty()) tokens.emplace_back(token);
    i = j + 1;
  }
  // "ver drv 1.2 build" gives "drv [1.2 build]"; tokens past the fourth are dropped, and fewer
  // than three give "none".
  if (tokens.size() >= 4) return tokens[1] + " [" + tokens[2] + " " + tokens[3] + "]";
  if (tokens.size() == 3) return tokens[1] + " [" + tokens[2] + "]";
  return "none";
}

std::optional<ConfigVersion> ParseConfigArchiveName(std::string_view name) {
  static constexpr std::string_view prefix = "config.";
  if (!StartsWith(name, prefix) || StartsWith(name, "config.2save.tar.bz2")) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  // After "config." come 8 hex digits (major), one character that is not checked, and 16 hex
  // digits (minor): 25 characters at least.
  if (rest.size() < 25) return std::nullopt;
  uint64_t major = 0, minor = 0;
  if (!HexDigits(rest.substr(0, 8), major) || !HexDigits(rest.substr(9, 16), minor)) return std::nullopt;
  return ConfigVersion{uint32_t(major), minor};
}

std::string ConfigVersionText(const ConfigVersion& version) {
  char text[32];
  // Writes the same layout ParseConfigArchiveName reads, zero-padded: major 10 and minor 255 give
  // "0000000a-00000000000000ff".
  std::snprintf(text, sizeof text, "%08x-%016llx", version.major, static_cast<unsigned long long>(version.minor));
  return text;
}

std::string TemperatureText(std::string_view line) {
  // Keeps the first word; a line without whitespace is returned whole.
  const size_t end = line.find_first_of(" \t\r\n");
  return std::string(line.substr(0, end));
}

int FindConfigArchives(const std::string& folder, std::vector<ConfigArchive>& archives) {
  archives.clear();
  std::vector<std::string> names;
  // The listing error is returned, but whatever names were listed are still examined.
  const int error = platform::list_directory(folder, names);
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    const auto version = ParseConfigArchiveName(name);
    if (!version) continue;
    struct stat st;
    // Entries that cannot be stat'ed, and directories, are skipped.
    if (::stat((prefix + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    archives.push_back({name, *version});
  }
  return error;
}

std::optional<std::string> ReadFirstLine(const std::string& path, size_t max) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::vector<char> buffer(max + 1, '\0');
  std::string line;
  // An empty file gives an empty string, not nullopt; a line that fits keeps its newline, and a
  // longer one is cut at max characters.
  if (std::fgets(buffer.data(), int(buffer.size()), file)) line = buffer.data();
  std::fclose(file);
  return line;
}

}  // namespace Monitoring
