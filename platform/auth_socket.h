#pragma once
// The listen and the writes of the modem authentication socket (the PPP
// daemon's agent talks to it). They go through here so that the simulated
// board can make them fail on request; otherwise they are the plain calls.

#include <cstddef>
#include <sys/types.h>

namespace platform {

// listen(2) on the bound socket.
int listen_auth_socket(int fd, int backlog);

// One non-blocking send to an agent's connection, never raising SIGPIPE;
// send(2)'s result and errno.
ssize_t send_to_auth_agent(int fd, const void* data, size_t len);

}  // namespace platform
