#pragma once
// The status files under /var/monitoring: written whole each time their
// value changes, for other programs on the board to read. Paths are the
// board's; they go through the root resolver.

#include <string>

namespace Monitoring {

inline constexpr const char* kFolder = "/var/monitoring/";

// Removes every entry of the folder (recursively), keeping the folder.
void ClearFolder(const std::string& folder);
// Makes the directory when missing; a failure other than "exists" is logged.
bool MakeCatalog(const std::string& path);
// Writes content as the whole file; a failure is logged and nothing written.
bool WriteStatusFile(const std::string& path, const std::string& content);
// The symbolic link at path to target (replacing an old link).
bool MakeLink(const std::string& target, const std::string& path);
// True for a name usable as one path component: not empty, no '/', not "." or "..".
bool SafeComponent(const std::string& name);

}  // namespace Monitoring
