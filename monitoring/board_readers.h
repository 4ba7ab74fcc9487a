#pragma once
// Texts the monitoring controller reads from the board's files, turned into
// values: framer status files, the driver version line, configuration
// archive names, the temperature line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Monitoring {

struct FramerReading {
  std::optional<std::string> description;
  std::optional<bool> lossOfSignal;
  std::optional<bool> lossOfFrame;
  std::optional<int> negativeSlips;
  std::optional<int> positiveSlips;
};

// The labelled lines of a framer status file; a line without a known label,
// or a counter that is not a number, leaves that field unset.
FramerReading ParseFramerStatus(std::string_view text);

// "tok2 [tok3 tok4]", "tok2 [tok3]" or "none" from the driver version line.
std::string DriverBuildText(std::string_view line);

struct ConfigVersion {
  uint32_t major = 0xFFFFFFFFu;
  uint64_t minor = ~uint64_t(0);
  bool operator==(const ConfigVersion&) const = default;
};
// From a directory entry name: "config." then 8 hex digits, a separator and
// 16 hex digits; nullopt for every other name (the save archive included).
std::optional<ConfigVersion> ParseConfigArchiveName(std::string_view name);
// "0000000a-00000000000000ff"
std::string ConfigVersionText(const ConfigVersion& version);

struct ConfigArchive {
  std::string name;
  ConfigVersion version;
};
// The configuration archives among the entries of a folder (a real path)
// that are not directories, in the order the folder lists them. Returns 0, or
// the errno of a failing read of the folder (archives then hold what was read).
int FindConfigArchives(const std::string& folder, std::vector<ConfigArchive>& archives);

// The temperature line cut at its first blank, tab or line end.
std::string TemperatureText(std::string_view line);

// The first line of a file (line end kept), at most max characters; nullopt
// when the file cannot be opened, "" when it is empty.
std::optional<std::string> ReadFirstLine(const std::string& path, size_t max);

}  // namespace Monitoring
