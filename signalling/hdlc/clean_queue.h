#pragma once
// A fixed ring of N elements (shared packet references) for transmit and
// retransmission queues. An element taken out is cleared from its slot at
// once, so the queue never keeps alive a buffer it no longer lists.

#include <array>
#include <cstddef>

template <class T, size_t N>
class CleanQueue {
  static_assert(N > 0);

 public:
  CleanQueue() = default;
  CleanQueue(const CleanQueue&) = delete;
  CleanQueue& operator=(const CleanQueue&) = delete;

  // Adds x at the end; false if the queue is full.
  bool put(const T& x) {
    if (count_ == N) return false;
    slots_[write_] = x;
    write_ = next(write_);
    ++count_;
    return true;
  }
  // Adds x at the front; false if the queue is full.
  bool append(const T& x) {
    if (count_ == N) return false;
    read_ = prev(read_);
    slots_[read_] = x;
    ++count_;
    return true;
  }
  // Takes the first element out; false if the queue is empty.
  bool get(T* x) {
    if (count_ == 0) return false;
    if (x) *x = slots_[read_];
    slots_[read_] = T();
    read_ = next(read_);
    --count_;
    return true;
  }
  // Takes the last element out; false if the queue is empty.
  bool get_last(T* x) {
    if (count_ == 0) return false;
    write_ = prev(write_);
    if (x) *x = slots_[write_];
    slots_[write_] = T();
    --count_;
    return true;
  }
  // The first element, left in the queue; without a target only whether
  // there is one.
  bool preview(T* x = nullptr) const {
    if (count_ == 0) return false;
    if (x) *x = slots_[read_];
    return true;
  }
  size_t count() const { return count_; }
  static constexpr size_t size() { return N; }
  bool empty() const { return count_ == 0; }
  void clear() {
    slots_.fill(T());
    read_ = write_ = count_ = 0;
  }

 private:
  static size_t next(size_t i) { return i + 1 == N ? 0 : i + 1; }
  static size_t prev(size_t i) { return i == 0 ? N - 1 : i - 1; }

  std::array<T, N> slots_{};
  size_t read_ = 0, write_ = 0, count_ = 0;
};
