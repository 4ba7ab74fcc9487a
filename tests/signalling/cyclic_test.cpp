// Sequence numbers modulo 128 and the window check V(A) <= N(R) <= V(S),
// across the wrap from 127 to 0 where such checks break.

#include <gtest/gtest.h>

#include "signalling/lapd/cyclic.h"

namespace cyclic_test {

typedef Cyclic<unsigned int, 127> Seq;

TEST(Cyclic, IncrementAndArithmeticWrap) {
  Seq s(127);
  ++s;
  EXPECT_EQ(s.value(), 0u);
  EXPECT_EQ((Seq(125) + Seq(7)).value(), 4u);
  EXPECT_EQ((Seq(3) - Seq(125)).value(), 6u);
  EXPECT_EQ(Seq(200).value(), 200u & 127);
}

TEST(Cyclic, WindowCheckAcrossTheWrap) {
  struct Case {
    unsigned va, nr, vs;
    bool inside;
  } cases[] = {
      {0, 0, 0, true},     {0, 1, 0, false},   {0, 3, 5, true},     {0, 5, 5, true},    {0, 6, 5, false},
      {125, 125, 3, true}, {125, 127, 3, true}, {125, 0, 3, true},  {125, 3, 3, true},  {125, 4, 3, false},
      {125, 124, 3, false}, {120, 127, 127, true}, {127, 0, 6, true}, {5, 4, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.va << " <= " << c.nr << " <= " << c.vs);
    EXPECT_EQ((Seq(c.va) <= Seq(c.nr)) <= Seq(c.vs), c.inside);
  }
}

}  // namespace cyclic_test
