/*
 * Draws a 64-bit seed from getrandom, trying again when a signal interrupts it, and otherwise
 * mixes the real-time and monotonic clocks, the process id and a stack address, each folded in
 * through one mix_bits step.
 */
#include "platform/random_seed.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

// splitmix64's finaliser: spreads every input bit over the whole word.
uint64_t mix_bits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t seed_without_getrandom() {
  timespec real{}, mono{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  uint64_t x = mix_bits(uint64_t(real.tv_sec) * 1000000000ULL + uint64_t(real.tv_nsec));
  x = mix_bits(x ^ (uint64_t(mono.tv_sec) * 1000000000ULL + uint64_t(mono.tv_nsec)));
  x = mix_bits(x ^ uint64_t(::getpid()));
  return mix_bits(x ^ uint64_t(reinterpret_cast<uintptr_t>(&x)));
}

}  // namespace

uint64_t random_seed() {
  uint64_t seed = 0;
  for (;;) {
    const ssize_t n = ::getrandom(&seed, sizeof seed, 0);
    if (n == ssize_t(sizeof seed)) return seed;
    // A short read or any other error goes to the fallback instead of retrying.
    if (n < 0 && errno == EINTR) continue;
    return seed_without_getrandom();
  }
}

}  // namespace platform
