#include <csignal>
#include <iostream>
#include <sys/wait.h>

#include "platform/child_programs.h"
#include "slots/t38/t38_soft.h"

T38SoftSlot::T38SoftSlot(int pid, int channel) : pid_(pid), channel_(channel) {
  wait_.Bind(this, &T38SoftSlot::OnT38Terminate);
  wait_.Attach(pid);
}

T38SoftSlot::~T38SoftSlot() {
  // A relay still running when the slot goes without a destroy (the daemon
  // ends) is not left behind.
  if (pid_ > 0) platform::signal_child(pid_, SIGTERM);
}

void T38SoftSlot::IAfterCreate() {
  OnChangeOutputStream(true);
  OnChangeInputStream(true);
}

bool T38SoftSlot::IBeforeDestroy() {
  if (pid_ > 0) platform::signal_child(pid_, SIGTERM);
  // Its end is no longer anybody's business.
  pid_ = -1;
  wait_.Detach();
  return true;
}

void T38SoftSlot::OnT38Terminate(int status) {
  if (WIFEXITED(status))
    PutHeader(std::clog), std::clog << "t38 daemon terminated with code=" << WEXITSTATUS(status) << std::endl;
  else if (WIFSIGNALED(status))
    PutHeader(std::clog), std::clog << "t38 daemon terminated by signal=" << WTERMSIG(status) << std::endl;
  pid_ = -1;
  OnAbort(status);
}
