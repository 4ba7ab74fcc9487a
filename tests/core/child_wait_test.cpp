// Child-exit notification through the SIGCHLD socket pair.

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include "core/loop/child_wait.h"
#include "core/loop/timer.h"
#include "tests/core/loop_fixture.h"

namespace child_wait_test {

// Counts its calls so that each test can check one notification per exit. status holds the raw
// wait status.
struct Owner {
  ChildWait wait;
  int status = -1;
  int calls = 0;
  void OnEnd(int s) {
    status = s;
    ++calls;
  }
  Owner() { wait.Bind(this, &Owner::OnEnd); }
};

// A child that ends with exit_code once the go pipe's write end is closed.
int Spawn(int exit_code, const int* go) {
  // The child closes its copy of the write end so that only the parent's copy keeps the pipe open.
  // It then blocks on the read until the parent closes it, and ends with _exit so that buffers
  // inherited from the test are not flushed twice. With go null, it ends at once. On fork failure,
  // -1 is returned.
  pid_t pid = ::fork();
  if (pid == 0) {
    char c;
    if (go) {
      ::close(go[1]);
      (void)!::read(go[0], &c, 1);
    }
    ::_exit(exit_code);
  }
  return pid;
}

// Passes until pred holds, bounded in real time.
template <class Pred>
bool PassUntil(Pred pred) {
  // A pass can block, so the loop is bounded in real time: the predicate fails after 20 seconds
  // instead of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    multiplexer.pass();
  }
  return true;
}

class ChildWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Activation must come before any child is spawned, so that no exit is missed.
    ChildWait::Activate();
    ASSERT_TRUE(ChildWaitService::childWaitService->active());
    tick_.Watch();  // wakes the loop now and then so the bound is checked
  }
  TestPipe tick_{"tick"};
};

TEST_F(ChildWaits, TwoChildrenEndingAtOnceNotifyTheirOwnOwners) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  Owner first, second;
  int pid1 = Spawn(3, go);
  int pid2 = Spawn(5, go);
  first.wait.Attach(pid1);
  // Both children block on the go pipe, so neither can end before its Attach.
  second.wait.Attach(pid2);
  ::close(go[0]);
  ::close(go[1]);  // both children see EOF and end together
  StreamCapture log(std::clog);
  ASSERT_TRUE(PassUntil([&] { return first.calls && second.calls; }));
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 3);
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 5);
  // 768 is exit code 3 shifted left by eight bits: the raw wait status that the log line prints.
  EXPECT_NE(log.text().find("terminate child process, pid=" + std::to_string(pid1) + " status=768\n"),
            std::string::npos)
      << log.text();
  // After its notification, the owner is no longer attached.
  EXPECT_FALSE(first.wait.attached());
}

TEST_F(ChildWaits, UnregisteredChildIsOnlyLoggedAndDetachedOwnerIsNotCalled) {
  Owner detached;
  int pid = Spawn(0, nullptr);
  detached.wait.Attach(pid);
  // Detached before the child ends, so its exit may only be logged, which the test waits for by
  // pid.
  detached.wait.Detach();
  StreamCapture log(std::clog);
  ASSERT_TRUE(PassUntil([&] { return log.text().find("pid=" + std::to_string(pid)) != std::string::npos; }));
  EXPECT_EQ(detached.calls, 0);
}

TEST_F(ChildWaits, KilledChildReportsTheRawWaitStatus) {
  Owner owner;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  int pid = Spawn(0, go);
  // The child is still blocked on the go pipe, so SIGKILL ends it. The pipe is closed afterwards
  // because the child never reads it.
  owner.wait.Attach(pid);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(PassUntil([&] { return owner.calls == 1; }));
  EXPECT_TRUE(WIFSIGNALED(owner.status));
  EXPECT_EQ(WTERMSIG(owner.status), SIGKILL);
  ::close(go[0]);
  ::close(go[1]);
}

}  // namespace child_wait_test
