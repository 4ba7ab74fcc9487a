/*
 * Tests a fixed-capacity ring queue that holds shared pointers. One test checks that entries stay
 * in order as the indices wrap round, with put adding at the back and append adding at the front,
 * and that calls are refused when the queue is full or empty. The other checks that get, get_last,
 * clear and destruction each drop the queue's reference at once, which the tests see through
 * use_count.
 */
#include "signalling/hdlc/clean_queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace clean_queue_test {

using Ref = std::shared_ptr<int>;

Ref ref(int v) { return std::make_shared<int>(v); }

TEST(CleanQueueTest, KeepsOrderAcrossWrapAroundFromBothEnds) {
  CleanQueue<Ref, 3> q;
  Ref out;
  // Each round adds three entries and removes all three, so over four rounds the head and tail
  // indices wrap round the three-slot ring several times.
  for (int round = 0; round < 4; ++round) {  // walks the indices round the ring
    ASSERT_TRUE(q.put(ref(1)));
    ASSERT_TRUE(q.put(ref(2)));
    // append adds at the front, so 0 comes ahead of 1 and 2 and is the first to leave.
    ASSERT_TRUE(q.append(ref(0)));  // becomes the first
    EXPECT_FALSE(q.put(ref(9)));
    EXPECT_FALSE(q.append(ref(9)));
    EXPECT_EQ(q.count(), 3u);
    ASSERT_TRUE(q.preview(&out));
    EXPECT_EQ(*out, 0);
    ASSERT_TRUE(q.get_last(&out));
    EXPECT_EQ(*out, 2);
    ASSERT_TRUE(q.get(&out));
    EXPECT_EQ(*out, 0);
    ASSERT_TRUE(q.get(&out));
    EXPECT_EQ(*out, 1);
    EXPECT_FALSE(q.get(&out));
    EXPECT_FALSE(q.get_last(&out));
    EXPECT_FALSE(q.preview());
    EXPECT_TRUE(q.empty());
  }
  // size() stays at the capacity of 3 even when the queue is empty; count() is the number of
  // entries held.
  EXPECT_EQ(q.size(), 3u);
}

TEST(CleanQueueTest, HoldsNoReferenceToWhatItNoLongerLists) {
  CleanQueue<Ref, 4> q;
  Ref a = ref(1), b = ref(2), c = ref(3);
  q.put(a);
  q.put(b);
  q.put(c);
  // A count of 2 means the queue holds its own copy of a besides the local variable.
  EXPECT_EQ(a.use_count(), 2);
  // A null target throws the entry away, and the queue's copy is released at once rather than left
  // in the freed slot.
  q.get(nullptr);
  EXPECT_EQ(a.use_count(), 1);
  q.get_last(nullptr);
  EXPECT_EQ(c.use_count(), 1);
  Ref peek;
  q.preview(&peek);
  // preview copies the head into peek without removing it, so b has three owners until clear.
  EXPECT_EQ(b.use_count(), 3);  // b, the queue, peek
  q.clear();
  EXPECT_EQ(b.use_count(), 2);
  EXPECT_TRUE(q.empty());
  {
    // Destroying the queue releases what it still holds.
    CleanQueue<Ref, 2> scoped;
    scoped.put(a);
    EXPECT_EQ(a.use_count(), 2);
  }
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace clean_queue_test
