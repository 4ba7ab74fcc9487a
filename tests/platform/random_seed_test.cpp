// Seeds from the kernel: every draw is a fresh 64-bit value, and a child
// process draws its own, not a copy of its parent's.

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/random_seed.h"

namespace random_seed_test {

TEST(RandomSeed, EveryDrawAndEveryProcessGetsItsOwn) {
  std::set<uint64_t> seeds;
  for (int i = 0; i < 4; ++i) seeds.insert(platform::random_seed());
  EXPECT_EQ(seeds.size(), 4u) << "four 64-bit draws, two alike";

  // A forked child, whose state is a copy of ours, still draws anew.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const uint64_t seed = platform::random_seed();
    ::_exit(::write(pipe_fds[1], &seed, sizeof seed) == ssize_t(sizeof seed) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  uint64_t from_child = 0;
  ASSERT_EQ(::read(pipe_fds[0], &from_child, sizeof from_child), ssize_t(sizeof from_child));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seeds.count(from_child), 0u);
}

}  // namespace random_seed_test
