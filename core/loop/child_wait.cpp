/*
 * Keeps one process-wide service in static storage, built by placement new on the first Initialize
 * and destroyed on the last Cleanup, and links each ChildWait registration into its doubly linked
 * list. Activate creates a datagram socket pair, watches one end on the loop and installs a
 * SIGCHLD handler that reaps every finished child and sends a {pid, status} record on the other
 * end. OnChildEvent then reads the records in the loop and hands each one to the first
 * registration with that pid, unlinking it first.
 */
#include "core/loop/child_wait.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/loop/ipc_signal.h"

ChildWaitService* ChildWaitService::childWaitService = nullptr;
int ChildWaitService::write_end_ = -1;

namespace {
unsigned use_count = 0;
// Raw aligned storage, so the service lives exactly as long as the use counter says rather than by
// static destruction order.
alignas(ChildWaitService) unsigned char service_storage[sizeof(ChildWaitService)];
}  // namespace

void ChildWait::Initialize() {
  // Only the first caller constructs the service; later calls just count.
  if (use_count++ == 0) ChildWaitService::childWaitService = new (service_storage) ChildWaitService;
}

void ChildWait::Cleanup() {
  if (--use_count == 0) {
    ChildWaitService::childWaitService->~ChildWaitService();
    ChildWaitService::childWaitService = nullptr;
  }
}

// A fresh registration always has a handler, so OnChildEvent can call it without a null check.
ChildWait::ChildWait() { handler_ = new (storage_) DummyHandler; }

ChildWait::~ChildWait() {
  destroy_handler();
  Detach();
}

void ChildWait::destroy_handler() {
  if (handler_) handler_->~Handler();
  handler_ = nullptr;
}

// Without a service the pid is stored but the registration is not listed, so it is never notified.
void ChildWait::Attach(int pid) {
  pid_ = pid;
  ChildWaitService* service = ChildWaitService::childWaitService;
  if (!service) return;
  // Unlinking first is what moves a re-attached registration to the tail instead of linking it
  // twice.
  if (listed_) service->Remove(this);
  service->Append(this);
}

void ChildWait::Detach() {
  if (listed_ && ChildWaitService::childWaitService) ChildWaitService::childWaitService->Remove(this);
}

void ChildWait::Activate() {
  if (ChildWaitService::childWaitService) ChildWaitService::childWaitService->Activate();
}

std::vector<int> ChildWaitService::watched() const {
  std::vector<int> pids;
  for (ChildWait* w = head_; w; w = w->next_) pids.push_back(w->pid());
  return pids;
}

void ChildWaitService::Append(ChildWait* w) {
  w->prev_ = tail_;
  w->next_ = nullptr;
  if (tail_) tail_->next_ = w;
  else head_ = w;
  tail_ = w;
  w->listed_ = true;
}

void ChildWaitService::Remove(ChildWait* w) {
  if (!w->listed_) return;
  if (w->prev_) w->prev_->next_ = w->next_;
  else head_ = w->next_;
  if (w->next_) w->next_->prev_ = w->prev_;
  else tail_ = w->prev_;
  w->next_ = w->prev_ = nullptr;
  w->listed_ = false;
}

// Registrations are only unlinked here, not notified; their handlers stay with their owners.
ChildWaitService::~ChildWaitService() {
  for (ChildWait* w = head_; w;) {
    ChildWait* next = w->next_;
    w->next_ = w->prev_ = nullptr;
    w->listed_ = false;
    w = next;
  }
  // Restoring the default SIGCHLD disposition before closing stops the handler from sending on a
  // closed or reused descriptor.
  if (write_end_ >= 0) {
    IPC::Signal::system(SIGCHLD);
    ::close(write_end_);
    write_end_ = -1;
  }
}

void ChildWaitService::Activate() {
  // write_end_ doubles as the activated flag, so a second call does nothing.
  if (write_end_ >= 0) return;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) < 0) {
    std::cerr << "ChildWaitService: initialize fails" << std::endl;
    return;
  }
  // pair[0] is the end the signal handler sends on; pair[1] becomes this event's descriptor and is
  // made non-blocking, so the read loop ends when the queue is empty.
  write_end_ = pair[0];
  NonBlockMode(pair[1]);
  Bind<ChildWaitService>("ChildWaitService::OnChildEvent", &ChildWaitService::OnChildEvent, this);
  Schedule(Fd(pair[1]), POLLIN);
  // With SA_RESTART, system calls interrupted by SIGCHLD elsewhere in the process are restarted
  // rather than failing with EINTR.
  IPC::Signal::handle(SIGCHLD, &ChildWaitService::SigChldHandlerWrapper, SA_RESTART);
}

void ChildWaitService::SigChldHandlerWrapper(int) {
  // waitpid and send can change errno, and the interrupted code must see its own value afterwards.
  int saved = errno;
  int status;
  pid_t pid;
  // Several child exits may arrive as one SIGCHLD, so the handler reaps until none is left;
  // WNOHANG keeps it from blocking.
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    int32_t record[2] = {int32_t(pid), int32_t(status)};
    // MSG_DONTWAIT means a full socket drops the record instead of blocking inside the signal
    // handler.
    if (write_end_ >= 0) (void)!::send(write_end_, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  errno = saved;
}

void ChildWaitService::OnChildEvent(int fd, short revents) {
  if (!(revents & POLLIN)) return;
  int32_t record[2];
  // Each datagram carries exactly one record; a short read, an error or an empty queue ends the
  // loop.
  while (::read(fd, record, sizeof record) == ssize_t(sizeof record)) {
    int pid = record[0], status = record[1];
    std::clog << "terminate child process, pid=" << pid << " status=" << status << std::endl;
    for (ChildWait* w = head_; w; w = w->next_) {
      if (w->pid_ == pid) {
        // The registration is unlinked before its handler runs, so the callback may attach again;
        // the break means w is not touched after the callback.
        Remove(w);
        w->handler_->Invoke(*w, status);
        break;
      }
    }
  }
}
