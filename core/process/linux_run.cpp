/*
 * Writes this process's id into a pid file under /var/run, resolved through platform::resolve,
 * keeps it open and removes it on destruction. find_proc_by_name finds a process by the command
 * name in /proc/<pid>/stat, trying a given pid before scanning every numeric /proc entry.
 */
#include "core/process/linux_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/paths.h"

namespace Linux {

Run::Run(const std::string& name) : path_(platform::resolve("/var/run/" + name + ".pid")) {
  // O_TRUNC replaces the content of a pid file that already exists.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  std::string pid = std::to_string(::getpid());
  if (::write(fd_, pid.data(), pid.size()) < 0) {
    // Nothing is reported: a pid file is a convenience.
  }
  ::fsync(fd_);
}

Run::~Run() {
  // Only a file this object opened is closed and unlinked.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

}  // namespace Linux

namespace {

bool process_has_name(int pid, const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = ::open(platform::resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[256];
  // At most 255 bytes are read, which holds the pid and the command name at the start of the stat
  // line.
  ssize_t n = ::read(fd, text, 255);
  ::close(fd);
  if (n <= 0) return false;
  std::string stat(text, size_t(n));
  size_t open = stat.find('(');
  // rfind takes the last ')', so a command name containing ')' is still matched whole.
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  return stat.compare(open + 1, close - open - 1, name) == 0;
}

}  // namespace

int find_proc_by_name(const std::string& name, int pid) {
  if (pid > 0 && process_has_name(pid, name)) return pid;
  DIR* dir = ::opendir(platform::resolve("/proc").c_str());
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    // atoi returns 0 for non-numeric entries such as "self", so they are skipped.
    int candidate = std::atoi(entry->d_name);
    if (candidate > 0 && process_has_name(candidate, name)) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}
