// The network side of a point-to-multipoint basic-rate bus, played by
// libpri on a line socket of the simulated board, for whole-daemon tests.
//
//   kelvad-pri-network-peer SOCKET
//
// Connects to the line's far-end socket (one frame a message, no FCS),
// runs libpri's network side there and prints one line per event on
// standard output ("started", "event <name>", "ring called=<digits>",
// "answer", "hangup", "pri: <libpri's own message>"). It answers every
// incoming call at once. Commands on standard input, one a line:
//   call <digits>   places a call to the bus
// It ends when standard input closes or the socket does.

// libpri.h declares C functions without saying so.
extern "C" {
#include <libpri.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pri_network_peer {

// libpri reads and writes frames as a D-channel driver hands them over,
// with the two FCS octets at the end: the board's socket has none.
constexpr int kFcsOctets = 2;
bool socket_closed = false;

int read_frame(struct pri* pri, void* buf, int buflen) {
  const ssize_t n = ::recv(pri_fd(pri), buf, size_t(buflen - kFcsOctets), 0);
  if (n <= 0) {
    socket_closed = true;
    return 0;
  }
  std::memset(static_cast<char*>(buf) + n, 0, kFcsOctets);
  return int(n) + kFcsOctets;
}

int write_frame(struct pri* pri, void* buf, int buflen) {
  if (buflen <= kFcsOctets) return buflen;
  const ssize_t n = ::send(pri_fd(pri), buf, size_t(buflen - kFcsOctets), MSG_NOSIGNAL);
  return n < 0 ? -1 : int(n) + kFcsOctets;
}

void print(const char* format, const char* text = "") {
  std::printf(format, text);
  std::fflush(stdout);
}

// libpri's messages end in a newline of their own, sometimes several lines.
void libpri_says(struct pri*, char* text) {
  std::string s(text);
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) print("pri: %s\n", s.substr(start, end - start).c_str());
    start = end + 1;
  }
}

int connect_line(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "cannot connect to %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  return fd;
}

void place_call(struct pri* pri, const std::string& digits) {
  q931_call* call = pri_new_call(pri);
  struct pri_sr* sr = pri_sr_new();
  if (!call || !sr) {
    print("call failed\n");
    return;
  }
  pri_sr_set_channel(sr, 1, 0, 0);
  pri_sr_set_bearer(sr, PRI_TRANS_CAP_SPEECH, PRI_LAYER_1_ALAW);
  std::string called = digits;
  pri_sr_set_called(sr, called.data(), PRI_UNKNOWN, 1);
  const int res = pri_setup(pri, call, sr);
  pri_sr_free(sr);
  print(res == 0 ? "calling %s\n" : "call failed %s\n", digits.c_str());
}

void handle(struct pri* pri, pri_event* e) {
  print("event %s\n", pri_event2str(e->e));
  switch (e->e) {
    case PRI_EVENT_RING:
      print("ring called=%s\n", e->ring.callednum);
      pri_answer(pri, e->ring.call, e->ring.channel, 0);
      break;
    case PRI_EVENT_ANSWER: print("answer\n"); break;
    case PRI_EVENT_HANGUP_REQ: pri_hangup(pri, e->hangup.call, e->hangup.cause); break;
    case PRI_EVENT_HANGUP: print("hangup\n"); break;
    default: break;
  }
}

// One line of standard input; false once it closed.
bool command(struct pri* pri) {
  static std::string pending;
  char buf[256];
  const ssize_t n = ::read(0, buf, sizeof buf);
  if (n <= 0) return false;
  pending.append(buf, size_t(n));
  for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
    const std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (line.rfind("call ", 0) == 0) place_call(pri, line.substr(5));
  }
  return true;
}

int run(const char* path) {
  const int fd = connect_line(path);
  if (fd < 0) return 1;
  pri_set_message(libpri_says);
  pri_set_error(libpri_says);
  struct pri* pri = pri_new_bri_cb(fd, 0, PRI_NETWORK, PRI_SWITCH_EUROISDN_E1, read_frame, write_frame, nullptr);
  if (!pri) {
    std::fprintf(stderr, "libpri refused the context\n");
    return 1;
  }
  // State changes of its links (and the frames it discards) in the output.
  pri_set_debug(pri, PRI_DEBUG_Q921_STATE);
  print("started\n");
  for (;;) {
    int timeout = -1;
    if (struct timeval* next = pri_schedule_next(pri)) {
      timeval now{};
      ::gettimeofday(&now, nullptr);
      const long long ms = (next->tv_sec - now.tv_sec) * 1000LL + (next->tv_usec - now.tv_usec) / 1000;
      timeout = ms < 0 ? 0 : int(ms);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    const int ready = ::poll(p, 2, timeout);
    if (ready < 0 && errno != EINTR) return 1;
    pri_event* e = nullptr;
    if (ready == 0) {
      e = pri_schedule_run(pri);
    } else if (p[0].revents) {
      e = pri_check_event(pri);
      if (socket_closed) break;
    }
    if (e) handle(pri, e);
    if (ready > 0 && p[1].revents && !command(pri)) break;
  }
  print("stopped\n");
  return 0;
}

}  // namespace pri_network_peer

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
    return 2;
  }
  return pri_network_peer::run(argv[1]);
}
