#pragma once
// Sequence numbers of a sliding-window protocol: 0..Max, wrapping from Max
// to 0, with sums and differences taken modulo Max + 1. Max + 1 must be a
// power of two (128 for LAPD and MTP level 2).
//
// a <= b yields a LessEqPair; pair <= c is true when b lies in the cyclic
// range from a to c. The window check V(A) <= N(R) <= V(S) reads as written.

template <class T, T Max>
class Cyclic {
  static_assert(((Max + 1) & Max) == 0, "Max + 1 must be a power of two");

 public:
  struct LessEqPair {
    T low, middle;
    bool operator<=(Cyclic high) const { return T((high.value_ - low) & Max) >= T((middle - low) & Max); }
  };

  constexpr Cyclic() = default;
  constexpr Cyclic(T v) : value_(v & Max) {}

  constexpr T value() const { return value_; }

  Cyclic& operator++() {
    value_ = (value_ + 1) & Max;
    return *this;
  }
  Cyclic operator++(int) {
    Cyclic old = *this;
    ++*this;
    return old;
  }
  friend constexpr Cyclic operator+(Cyclic a, Cyclic b) { return Cyclic(T(a.value_ + b.value_)); }
  friend constexpr Cyclic operator-(Cyclic a, Cyclic b) { return Cyclic(T(a.value_ - b.value_)); }
  friend constexpr bool operator==(Cyclic a, Cyclic b) { return a.value_ == b.value_; }
  friend constexpr LessEqPair operator<=(Cyclic a, Cyclic b) { return {a.value_, b.value_}; }

 private:
  T value_ = 0;
};
