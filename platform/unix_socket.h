#pragma once
// Local stream sockets at fixed paths (the daemon's inspection socket and
// the tools that talk to it). Paths are given resolved (platform::resolve).

#include <string>

namespace platform {

// A listening Unix stream socket at `path`, non-blocking and close-on-exec,
// reachable by its owner only (mode 0600). A socket left at the path by an
// earlier run is replaced; any other kind of file there is left alone and
// makes this fail. Returns the descriptor, or -1 with the reason in `error`.
int listen_unix(const std::string& path, int backlog, std::string& error);

// A blocking, close-on-exec connection to the socket at `path`; -1 with the
// reason in `error`.
int connect_unix(const std::string& path, std::string& error);

// Removes the socket at `path` if it is one.
void remove_unix(const std::string& path);

}  // namespace platform
