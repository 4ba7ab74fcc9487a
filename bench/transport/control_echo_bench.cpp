// Messages per second echoed through a pair of control connections on
// loopback (acceptor and connector on the daemon's loop, one thread),
// beside a plain blocking-socket echo of the same TPKT frames in one thread.
// items_per_second is the round trips per second; compare the two at each size.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "core/loop/multiplexer.h"
#include "transport/acceptor_net.h"
#include "transport/connector_net.h"

namespace {

// Server side of the pair: every message arriving on the bound service is sent straight back on
// it, so each frame the connector sends returns once.
class Echo : public Control::Notify {
 public:
  explicit Echo(Control::Service& s) : service(s) { s.Bind(this); }
  void OnConnect() override { connected = true; }
  void OnDisconnect() override { connected = false; }
  void OnMessage(const char* data, int length) override { service.Send(data, length); }
  Control::Service& service;
  bool connected = false;
};

// Client-side sink: the timed loop waits on received, and the final check compares bytes against
// received times the payload size.
class Counter : public Control::Notify {
 public:
  void OnConnect() override { connected = true; }
  void OnDisconnect() override { connected = false; }
  void OnMessage(const char*, int length) override {
    ++received;
    bytes += length;
  }
  bool connected = false;
  long received = 0;
  long bytes = 0;
};

// One thread drives both ends by calling multiplexer.pass(); anything written to std::cout during
// setup goes into quiet instead.
void ServicePairEcho(benchmark::State& state) {
  std::ostringstream quiet;
  std::streambuf* saved_out = std::cout.rdbuf(quiet.rdbuf());
  Control::AcceptorNet acceptor(0, false);
  Echo echo(acceptor);
  acceptor.Activate();
  // The connector targets whatever port the acceptor reports through bound_port().
  Control::ConnectorNet connector("127.0.0.1", uint16_t(acceptor.bound_port()), false);
  Counter counter;
  connector.Bind(&counter);
  connector.Activate();
  // Bounded to 1000 loop passes, so a failed connection skips the benchmark instead of spinning.
  for (int i = 0; i < 1000 && !(counter.connected && echo.connected); ++i) multiplexer.pass();
  // std::cout is restored before the possible skip so later output shows.
  std::cout.rdbuf(saved_out);
  if (!(counter.connected && echo.connected)) {
    state.SkipWithError("control connections did not connect");
    return;
  }
  std::string payload(size_t(state.range(0)), 'p');
  for (auto _ : state) {
    // One round trip per iteration: the loop turns until the echo arrives, so sends never overlap.
    long target = counter.received + 1;
    connector.Send(payload.data(), int(payload.size()));
    while (counter.received < target) multiplexer.pass();
  }
  state.SetItemsProcessed(state.iterations());
  // With a 1000-byte payload and 50 iterations, bytes must total 50000.
  if (counter.bytes != long(payload.size()) * counter.received) state.SkipWithError("echo lost bytes");
  connector.Deactivate();
  acceptor.Deactivate();
}

// Loops because read may return fewer bytes than asked; end of stream (0) or an error gives false.
bool read_full(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Loops because write may accept only part of the buffer.
bool write_full(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Reads one TPKT frame into frame (header included).
bool read_frame(int fd, std::string& frame) {
  // TPKT header bytes 2 and 3 give the big-endian total length including the header: 0x00 0x14
  // means 20 bytes, 16 of them payload.
  char header[4];
  if (!read_full(fd, header, 4)) return false;
  size_t length = (size_t(uint8_t(header[2])) << 8) | uint8_t(header[3]);
  frame.assign(header, 4);
  frame.resize(length);
  return read_full(fd, &frame[4], length - 4);
}

// Both ends run in one thread, so each whole frame is written before the peer reads it.
void PlainBlockingEcho(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port left 0 so bind picks a free loopback port; getsockname writes the chosen port back into
  // sa for connect.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  // connect has already completed against the listen backlog, so accept returns at once.
  int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  // TCP_NODELAY on both ends keeps Nagle's algorithm from holding small frames back and inflating
  // round-trip times.
  int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // The frame length counts the 4-byte header: a 16-byte payload gives n = 20, stored as 0x00
  // 0x14.
  size_t n = size_t(state.range(0)) + 4;
  std::string frame(n, 'p');
  // TPKT version 3, reserved byte 0.
  frame[0] = 3;
  frame[1] = 0;
  frame[2] = char(n >> 8);
  frame[3] = char(n & 255);
  std::string at_server, at_client;
  for (auto _ : state) {
    if (!write_full(client, frame.data(), frame.size()) || !read_frame(server, at_server) ||
        !write_full(server, at_server.data(), at_server.size()) || !read_frame(client, at_client)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::close(server);
  ::close(client);
  ::close(listener);
}

}  // namespace

// The same payload sizes for both benchmarks, so each size can be compared side by side.
BENCHMARK(ServicePairEcho)->Arg(16)->Arg(1000);
BENCHMARK(PlainBlockingEcho)->Arg(16)->Arg(1000);
BENCHMARK_MAIN();
