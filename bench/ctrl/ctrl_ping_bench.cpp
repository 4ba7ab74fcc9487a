// Pings per second through the daemon's control server (the server with the
// heartbeat service bound, behind the checking acceptor, on the daemon's
// loop), beside a plain TPKT echo server on bare sockets that does no ASN.1 at
// all. Both servers run on a thread of their own and are driven by the same
// blocking controller on the benchmark thread, as a controller process would
// drive the daemon; the controller sends the same encoded {seq N, ping}
// frames to both, with 1 or with 64 commands outstanding.
//
// items_per_second is the answered commands per second (wall clock);
// p50_us/p99_us are the round trips from sending a command to reading its
// answer; server_cpu_us is the CPU time the serving thread spent per command
// (the CPU column is the controller's). Compare CtrlServerPing with
// TpktEchoPing at the same in_flight: the difference is what decoding,
// dispatching, encoding and the loop cost per command. log_bytes is what the
// server logged while timed (its log is discarded during the run); 0 means
// logging plays no part in the figures.
//
// With 1 in flight the round trip depends mostly on whether the scheduler
// keeps both threads on one core, which changes with the machine's load; for
// figures that compare, interleave the runs:
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// or keep both on one core with taskset -c 0.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "bench/ctrl/ping_controller.h"
#include "core/loop/event.h"
#include "core/loop/multiplexer.h"
#include "protocol/ctrl/ctrl_server.h"
#include "protocol/ctrl/heartbeat.h"
#include "transport/acceptor_net.h"

namespace {

using bench::Expect;
using bench::PingController;
using bench::PingFrames;

// Seqs cycle through this many encoded frames: far more than ever outstanding.
constexpr int seqCount = 4096;

const PingFrames& Frames() {
  static const PingFrames frames(seqCount);
  return frames;
}

// Discards what is written and counts it.
class CountingBuf : public std::streambuf {
 public:
  long bytes() const { return bytes_.load(std::memory_order_relaxed); }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) bytes_.fetch_add(1, std::memory_order_relaxed);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes_.fetch_add(long(n), std::memory_order_relaxed);
    return n;
  }

 private:
  std::atomic<long> bytes_{0};
};

// Sends the standard streams to a CountingBuf while in scope. Swapped only
// while no server thread runs, so no stream changes under a writer.
class QuietLogs {
 public:
  QuietLogs()
      : out_(std::cout.rdbuf(&sink_)), err_(std::cerr.rdbuf(&sink_)), log_(std::clog.rdbuf(&sink_)) {}
  ~QuietLogs() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
    std::clog.rdbuf(log_);
  }
  QuietLogs(const QuietLogs&) = delete;
  QuietLogs& operator=(const QuietLogs&) = delete;
  long bytes() const { return sink_.bytes(); }

 private:
  CountingBuf sink_;
  std::streambuf* out_;
  std::streambuf* err_;
  std::streambuf* log_;
};

// The CPU time a thread has used so far, in nanoseconds; 0 when unknown.
int64_t ThreadCpuNanos(std::thread& thread) {
  clockid_t clock;
  timespec ts{};
  if (!thread.joinable() || ::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      ::clock_gettime(clock, &ts) != 0)
    return 0;
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The daemon's control server on the loop of its own thread. While that
// thread runs, it is the only one to touch the multiplexer and ctrlServer;
// the benchmark thread only starts it, reads the port it reports and wakes
// it to stop.
class CtrlServerThread {
 public:
  CtrlServerThread() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CtrlServerThread() {
    Stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }
  CtrlServerThread(const CtrlServerThread&) = delete;
  CtrlServerThread& operator=(const CtrlServerThread&) = delete;

  // The port it listens on, or -1.
  int Start() {
    if (wake_fd_ < 0) return -1;
    std::promise<int> port;
    std::future<int> bound = port.get_future();
    thread_ = std::thread(&CtrlServerThread::Run, this, std::move(port));
    return bound.get();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

  // After Stop: whether the server left nothing behind on the loop, which
  // the next run would inherit.
  bool left_loop_clean() const { return clean_; }
  int64_t cpu_nanos() { return ThreadCpuNanos(thread_); }

 private:
  void Run(std::promise<int> port) {
    // Binding is start-up only, as in the daemon; the runs reuse it.
    static const bool bound = [] {
      ctrlServer.Bind(HeartBeatCtl::instance());
      return true;
    }();
    (void)bound;

    Event wake;
    wake.Bind<CtrlServerThread>("bench wake", &CtrlServerThread::OnWake, this);
    wake.Schedule(Fd(::dup(wake_fd_)), POLLIN);

    auto* acceptor = new Control::AcceptorNetCheckConnection(0);
    const int listening = ctrlServer.Activate(acceptor) ? acceptor->bound_port() : -1;
    port.set_value(listening);
    if (listening >= 0)
      while (!stop_.load(std::memory_order_acquire)) multiplexer.pass();

    ctrlServer.Deactivate();
    wake.Release();
    clean_ = multiplexer.handler_count() == 0 && multiplexer.timer_count() == 0 && multiplexer.dpc_count() == 0;
  }

  // Called on every pass, woken or not.
  void OnWake(int fd, short revents) {
    uint64_t count;
    if ((revents & POLLIN) && ::read(fd, &count, sizeof count) < 0) return;  // the stop flag is what counts
  }

  int wake_fd_;
  std::atomic<bool> stop_{false};
  bool clean_ = false;
  std::thread thread_;
};

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The baseline: reads what has arrived and writes each complete TPKT frame
// back as it is, one send per frame as the control server answers each
// command with one send. Returns when the peer closes.
void EchoFrames(int fd) {
  std::vector<uint8_t> in(64 * 1024);
  size_t have = 0;
  for (;;) {
    ssize_t n = ::recv(fd, in.data() + have, in.size() - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
    size_t at = 0;
    bool broken = false;
    while (have - at >= 4) {
      const size_t length = size_t(in[at + 2]) << 8 | in[at + 3];
      if (in[at] != 3 || length < 4) {
        broken = true;
        break;
      }
      if (have - at < length) break;
      if (!WriteAll(fd, in.data() + at, length)) {
        broken = true;
        break;
      }
      at += length;
    }
    if (broken) break;
    std::memmove(in.data(), in.data() + at, have - at);
    have -= at;
  }
  ::close(fd);
}

// Listener, connected controller socket and the accepted socket served by
// EchoFrames on its own thread.
class EchoServerThread {
 public:
  ~EchoServerThread() { Stop(); }

  // The controller's socket, or -1.
  int Start() {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (!listener.valid() || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return -1;
    const int client = ConnectLoopback(ntohs(sa.sin_port));
    if (client < 0) return -1;
    const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (served < 0) {
      ::close(client);
      return -1;
    }
    int on = 1;
    ::setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    thread_ = std::thread(EchoFrames, served);
    return client;
  }

  // Ends once the controller has closed its socket.
  void Stop() {
    if (thread_.joinable()) thread_.join();
  }
  int64_t cpu_nanos() { return ThreadCpuNanos(thread_); }

 private:
  std::thread thread_;
};

// Keeps state.range(0) commands outstanding over fd; one iteration is one
// answer read (and checked) and the next command sent. server_cpu tells the
// CPU time of the thread serving fd.
template <class ServerCpu>
void DrivePings(benchmark::State& state, int fd, Expect expect, const QuietLogs& logs, ServerCpu server_cpu) {
  const int depth = int(state.range(0));
  PingController controller(fd, expect, Frames());

  // One command answered before timing: the connection is accepted and its
  // log lines written by then.
  if (!controller.Send() || !controller.Receive(false) || controller.errors() > 0) {
    state.SkipWithError(("first ping: " + controller.failure()).c_str());
    return;
  }
  for (int i = 0; i < depth; ++i) {
    if (!controller.Send()) {
      state.SkipWithError(controller.failure().c_str());
      return;
    }
  }
  const long logged_before = logs.bytes();
  const int64_t cpu_before = server_cpu();
  for (auto _ : state) {
    if (!controller.Receive() || !controller.Send()) {
      state.SkipWithError(controller.failure().c_str());
      break;
    }
  }
  if (state.error_occurred()) return;
  const long logged = logs.bytes() - logged_before;
  const int64_t cpu = server_cpu() - cpu_before;
  // Collect what is still outstanding, so that a wrong late answer counts too.
  while (controller.errors() == 0 && controller.outstanding() > 0) {
    if (!controller.Receive(false)) {
      state.SkipWithError(controller.failure().c_str());
      return;
    }
  }
  if (controller.errors() > 0) {
    const std::string what = std::to_string(controller.errors()) + " wrong answers, first: " + controller.failure();
    state.SkipWithError(what.c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["p50_us"] = bench::PercentileMicros(controller.samples(), 0.50);
  state.counters["p99_us"] = bench::PercentileMicros(controller.samples(), 0.99);
  state.counters["log_bytes"] = double(logged);
  state.counters["server_cpu_us"] = double(cpu) / 1000.0 / double(state.iterations());
}

void CtrlServerPing(benchmark::State& state) {
  QuietLogs logs;
  CtrlServerThread server;
  const int port = server.Start();
  if (port < 0) {
    state.SkipWithError("control server did not listen");
    return;
  }
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    state.SkipWithError("cannot connect to the control server");
    return;
  }
  DrivePings(state, fd, Expect::Success, logs, [&] { return server.cpu_nanos(); });  // closes fd
  server.Stop();
  if (!server.left_loop_clean() && !state.error_occurred())
    state.SkipWithError("the control server left descriptors, timers or deferred calls on the loop");
}

void TpktEchoPing(benchmark::State& state) {
  QuietLogs logs;
  EchoServerThread server;
  const int fd = server.Start();
  if (fd < 0) {
    state.SkipWithError("echo server did not connect");
    return;
  }
  DrivePings(state, fd, Expect::Echo, logs, [&] { return server.cpu_nanos(); });  // closes fd, ending the echo
  server.Stop();
}

}  // namespace

BENCHMARK(CtrlServerPing)->ArgName("in_flight")->Arg(1)->Arg(64)->UseRealTime()->MinTime(0.5);
BENCHMARK(TpktEchoPing)->ArgName("in_flight")->Arg(1)->Arg(64)->UseRealTime()->MinTime(0.5);
BENCHMARK_MAIN();
