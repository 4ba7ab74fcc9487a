// Items through kelvad-snmp: the bench plays the gateway, sends a burst of N
// settings over the MON link (frames of 100 settings), and times
// until the SNMP tools see them, against a real snmpd (AgentX master on a
// socket in a scratch folder) started for the run.
//
// BurstToVisible/N: from the first byte of the burst until snmpget shows the
// burst's last value (polled with the command-line tool; each poll is one
// process start, a few ms); items_per_second is N per that time.
// walk_ms: a full snmpwalk of the N rows afterwards, which must show every
// value of the burst (the run stops with an error otherwise).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/loop/fd.h"
#include "tests/e2e/program.h"
#include "tools/mon_agent/mon_agent_session.h"

namespace {

using e2e::FreeUdpPort;
using e2e::RunProgram;
using Clock = std::chrono::steady_clock;

const std::string kValueColumn = ".1.3.6.1.4.1.32473.1.1.1.4";
const std::string kSection = "bench";
const std::string kName = "item";
// The settings of one message: the ASN.1 runtime decodes at most 128 elements of a list.
constexpr int kPerFrame = 100;

std::string RowOid(int index) {
  std::string oid = kValueColumn + "." + std::to_string(kSection.size());
  for (unsigned char c : kSection) oid += "." + std::to_string(c);
  oid += "." + std::to_string(kName.size());
  for (unsigned char c : kName) oid += "." + std::to_string(c);
  return oid + "." + std::to_string(index);
}

// snmpd and kelvad-snmp for the whole run, and the bench's MON link.
class Rig {
 public:
  Rig() {
    dir_ = std::filesystem::temp_directory_path() / ("kelvad-snmp-bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/snmpd.conf") << "rocommunity public 127.0.0.1\nmaster agentx\nagentXSocket unix:" << dir_
                                        << "/agentx\nagentXPerms 0600 0700\nsmuxsocket 1.0.0.0\n";
    port_ = FreeUdpPort();
    snmpd_.start({"/usr/bin/env", "SNMP_PERSISTENT_DIR=" + dir_ + "/persist", "MIBS=", "/usr/sbin/snmpd", "-f", "-Lo",
                    "-C", "-c", dir_ + "/snmpd.conf", "udp:127.0.0.1:" + std::to_string(port_)},
                 dir_ + "/snmpd.out");
    if (!snmpd_.wait_output("NET-SNMP version")) return;
    bridge_.start({KELVAD_SNMP, "--port", "0", "--agentx", dir_ + "/agentx", "--retry", "1"}, dir_ + "/bridge.out");
    if (!bridge_.wait_output("AgentX master connected") || !bridge_.wait_output("listening on")) return;
    const std::string out = bridge_.output();
    const int bridgePort = std::atoi(out.c_str() + out.find("listening on 127.0.0.1:") + 23);
    link_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(bridgePort));
    ready_ = ::connect(link_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Rig() {
    bridge_.stop();
    snmpd_.stop();
    std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ready_; }
  std::string Log() const { return bridge_.output(); }

  // Sends the burst; answers are read and dropped.
  bool Send(int count, const std::string& tag) {
    for (int first = 0; first < count; first += kPerFrame) {
      MON::Message m;
      auto& list = m.get_pdu().get_command().get_snmp_set().get_commands();
      for (int i = first; i < count && i < first + kPerFrame; ++i) {
        MON::SnmpSetCommand c;
        c.get_uniq() = i + 1;
        c.get_id().get_name().get_section() = kSection;
        c.get_id().get_name().get_name() = kName;
        c.get_id().get_name().get_index() = i;
        c.get_value() = tag + "-" + std::to_string(i);
        list.push_back(c);
      }
      const MonAgent::Bytes frame = MonAgent::Frame(m);
      if (frame.empty() || ::send(link_, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
        return false;
      Drain();
    }
    return true;
  }
  void Drain() {
    uint8_t buffer[65536];
    while (::recv(link_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }

  std::string Tool(const std::string& tool, const std::string& oid) {
    return RunProgram({"/usr/bin/env", "MIBS=", "/usr/bin/" + tool, "-v2c", "-c", "public", "-On", "-OQ", "-t", "10",
                       "-r", "0", "udp:127.0.0.1:" + std::to_string(port_), oid},
                      dir_ + "/tool.out")
        .out;
  }

 private:
  std::string dir_;
  int port_ = -1;
  e2e::Program snmpd_, bridge_;
  Fd link_;
  bool ready_ = false;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BurstToVisible(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ready()) {
    state.SkipWithError("snmpd or kelvad-snmp did not start");
    return;
  }
  const int count = int(state.range(0));
  static int round = 0;
  double walkMs = 0;
  for (auto _ : state) {
    const std::string tag = "r" + std::to_string(++round);
    const std::string last = RowOid(count - 1) + " = \"" + tag + "-" + std::to_string(count - 1) + "\"";
    const auto start = Clock::now();
    if (!rig.Send(count, tag)) {
      state.SkipWithError("the MON link failed");
      return;
    }
    while (rig.Tool("snmpget", RowOid(count - 1)).find(last) == std::string::npos) {
      rig.Drain();
      if (Clock::now() - start > std::chrono::seconds(60)) {
        state.SkipWithError(("the burst's last value never showed: " + rig.Tool("snmpget", RowOid(count - 1)) +
                             rig.Log()).c_str());
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const auto walkStart = Clock::now();
    const std::string walk = rig.Tool("snmpwalk", RowOid(0).substr(0, RowOid(0).rfind('.')));
    walkMs += std::chrono::duration<double, std::milli>(Clock::now() - walkStart).count();
    size_t shown = 0;
    for (size_t at = walk.find("\"" + tag + "-"); at != std::string::npos; at = walk.find("\"" + tag + "-", at + 1))
      ++shown;
    if (shown != size_t(count)) {
      state.SkipWithError(("snmpwalk showed " + std::to_string(shown) + " of the burst's values").c_str());
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  state.counters["walk_ms"] = benchmark::Counter(walkMs / double(state.iterations()));
}
BENCHMARK(BurstToVisible)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
