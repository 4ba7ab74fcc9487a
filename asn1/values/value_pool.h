#pragma once
// Free lists for the small value objects that decoding makes by the dozen.
// Freed blocks stay on a per-thread list for reuse; under the sanitizers every
// block goes straight to the system allocator so that misuse is still caught.
// The list push and pop sit in this header because every component value goes
// through them; only refilling a list leaves the caller.
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KELVAD_ASN1_NO_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVAD_ASN1_NO_POOL 1
#endif
#endif

namespace ASN1::ValuePool {
#ifndef KELVAD_ASN1_NO_POOL
namespace detail {

constexpr std::size_t Granule = 16;
constexpr std::size_t LargestPooled = 256;
constexpr std::size_t ClassCount = LargestPooled / Granule;

struct FreeBlock {
  FreeBlock* next;
};

struct Lists {
  FreeBlock* head[ClassCount];
};

// Zero-initialised, so reaching it needs no per-thread constructor call.
inline thread_local constinit Lists lists{};

constexpr std::size_t classOf(std::size_t bytes) { return (bytes + Granule - 1) / Granule - 1; }

// Carves a fresh chunk into blocks of class `cls` and returns the first.
FreeBlock* refill(std::size_t cls);

} // namespace detail
#endif

inline void* allocate(std::size_t bytes) {
#ifndef KELVAD_ASN1_NO_POOL
  if (bytes != 0 && bytes <= detail::LargestPooled) [[likely]] {
    const std::size_t cls = detail::classOf(bytes);
    detail::FreeBlock* b = detail::lists.head[cls];
    if (!b) [[unlikely]]
      b = detail::refill(cls);
    detail::lists.head[cls] = b->next;
    return b;
  }
#endif
  return ::operator new(bytes);
}

inline void release(void* block, [[maybe_unused]] std::size_t bytes) noexcept {
  if (!block) return;
#ifndef KELVAD_ASN1_NO_POOL
  if (bytes != 0 && bytes <= detail::LargestPooled) [[likely]] {
    auto* b = static_cast<detail::FreeBlock*>(block);
    const std::size_t cls = detail::classOf(bytes);
    b->next = detail::lists.head[cls];
    detail::lists.head[cls] = b;
    return;
  }
#endif
  ::operator delete(block);
}

} // namespace ASN1::ValuePool
