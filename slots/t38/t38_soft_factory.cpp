/*
 * Builds T.38 relay slots and reports how many relays the board can run. INewSlot turns the create
 * parameters into the relay's argument list, opens the MCC control device, allocates a transparent
 * channel on it and learns its timeslot. It then starts the relay program with that descriptor as
 * standard input and wraps the child's pid and channel in a T38SoftSlot. Each failure before the
 * slot exists logs to standard error, closes any open descriptor and returns null. Query runs the
 * same program with --num-of-instances and parses its first output line.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>

#include "platform/child_programs.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "slots/mcc_requests.h"
#include "slots/t38/t38_soft.h"

namespace {

std::ostream& Prefix(std::ostream& out) { return out << "t38soft: "; }

}  // namespace

// For example, "  12 relays" gives 12, and "abc" or an empty line gives 0.
int T38SoftFactory::ParseInstances(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // value is a long long, and it is at most 0x7fffffff before each step, so value * 10 + digit
    // cannot overflow before the cap check.
    value = value * 10 + (line[i] - '0');
    if (value > 0x7fffffff) return 0x7fffffff;  // a count beyond any board's is cut, not wrapped
  }
  return int(value);
}

// A function-local static, built on the first call and shared by every caller.
T38SoftFactory* T38SoftFactory::instance() {
  static T38SoftFactory factory;
  return &factory;
}

std::vector<std::string> T38SoftFactory::Arguments(const LGCP::T38Soft& params) {
  const std::string iaddr(params.get_dhost().get_iaddr());
  char remote[256];
  const int length = std::snprintf(remote, sizeof remote, "%s/%d/%d", iaddr.c_str(),
                                   int(params.get_dhost().get_port().getValue()), int(params.get_shost().get_port().getValue()));
  if (length < 0 || size_t(length) > kMaxRemoteText) return {};
  std::vector<std::string> out = {"--child", "--remote", remote};
  const auto& args = params.get_args();
  // Extra arguments after the first kMaxExtraArgs are dropped without a message.
  for (size_t i = 0; i < args.size() && i < kMaxExtraArgs; ++i) out.push_back(std::string(args[i]));
  return out;
}

Slot* T38SoftFactory::INewSlot(const LGCP::CreateParams& params) {
  // Returns null for create parameters of any other kind.
  if (!params.is_t38soft()) return nullptr;
  const LGCP::T38Soft& t38 = params.get_t38soft();
  const std::vector<std::string> args = Arguments(t38);
  if (args.empty()) {
    Prefix(std::cerr) << "T38SoftFactory::INewSlot - remote address too long" << std::endl;
    return nullptr;
  }
  platform::DeviceIo& io = platform::devices();
  // O_CLOEXEC closes this descriptor on exec in any child, so the relay receives the channel only
  // through stdin_fd.
  const int fd = io.open(kMccCtlDevName, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Prefix(std::cerr) << "T38SoftFactory::INewSlot - FAIL to open <" << kMccCtlDevName << "> [" << errno << "]"
                      << std::endl;
    return nullptr;
  }
  // The transparent channel is sized from the create parameters: the receive packet size and the
  // receive and transmit thresholds, with the third field passed as 0.
  if (Mcc::Allocate(fd, {Mcc::kTransparent, int32_t(t38.get_rx_packet_size().getValue()), 0, int32_t(t38.get_rx_threshold().getValue()),
                         int32_t(t38.get_tx_threshold().getValue())}) < 0) {
    Prefix(std::cerr) << "T38SoftFactory::INewSlot - FAIL to ioctl MCC_ALLOCATE [" << errno << "]" << std::endl;
    io.close(fd);
    return nullptr;
  }
  // The timeslot becomes the slot's transmit and receive channel.
  const int channel = Mcc::Timeslot(fd);
  if (channel < 0) {
    Prefix(std::cerr) << "T38SoftFactory::INewSlot - FAIL to ioctl MCC_TIMESLOT [" << errno << "]" << std::endl;
    io.close(fd);
    return nullptr;
  }

  platform::ChildProgram program;
  program.path = kProgram;
  program.args = args;
  program.stdin_fd = fd;
  // The relay's failure is told by its exit code alone.
  program.exec_failed_exit = 1005;
  program.exec_failed_text.clear();
  Prefix(std::clog) << "args for run t38 daemon:" << std::endl;
  Prefix(std::clog) << "arg[0]=" << program.path << std::endl;
  for (size_t i = 0; i < args.size(); ++i) Prefix(std::clog) << "arg[" << i + 1 << "]=" << args[i] << std::endl;

  const int pid = platform::start_child(program);
  if (pid < 0) {
    // Said like the device failures above, so that a refused create is never silent.
    Prefix(std::cerr) << "T38SoftFactory::INewSlot - FAIL to fork [" << errno << "]" << std::endl;
    io.close(fd);
    return nullptr;
  }
  Prefix(std::clog) << "t38 daemon[" << pid << "] successfully started" << std::endl;
  // From here the slot holds the pid, and the relay's exit is reported through it.
  Slot* slot = new T38SoftSlot(pid, channel);
  // The channel now lives as long as the relay keeps its standard input open.
  io.close(fd);
  return slot;
}

int T38SoftFactory::QueryNumOfInstances() {
  platform::ChildProgram program;
  program.path = kProgram;
  program.args = {"--num-of-instances"};
  const platform::FirstLine first = platform::first_output_line(program, 31);
  // started is false when the program could not be run at all. A missing line means it printed
  // nothing. Both cases count as zero relays.
  if (!first.started) {
    std::clog << "t38 daemon not found!" << std::endl;
    return 0;
  }
  if (!first.line) {
    std::clog << "t38: can't detect T38 resources" << std::endl;
    return 0;
  }
  return ParseInstances(*first.line);
}

// Each resource query runs the relay program again, so the count is read fresh, not cached.
void T38SoftFactory::Query(LGCP::Resources& resources) { resources.get_t38_instances() = QueryNumOfInstances(); }
