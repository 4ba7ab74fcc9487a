// Ordering guarantees of the loop's descriptor handling.

#include <gtest/gtest.h>

#include <vector>

#include "core/loop/multiplexer.h"
#include "tests/core/loop_fixture.h"

namespace multiplexer_test {

// Only a and b are readable, yet idle is also called, with revents 0, because the poll reported
// something. hits() counts only passes where the handler's own descriptor reported events, so idle
// stays at 0.
TEST(Multiplexer, EveryHandlerIsInvokedInAttachOrderAfterAPollThatReportedAnything) {
  TestPipe a("a"), b("b"), idle("idle");
  std::vector<std::string> order;
  for (TestPipe* p : {&a, &b, &idle}) {
    p->on_event = [&order, p](short) { order.push_back(p->event.name()); };
    p->Watch();
  }
  a.MakeReadable();
  b.MakeReadable();
  multiplexer.pass();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "idle"}));
  EXPECT_EQ(a.last_revents, POLLIN);
  EXPECT_EQ(idle.last_revents, 0) << "an idle handler is invoked with revents 0";
  EXPECT_EQ(a.event.hits(), 1u);
  EXPECT_EQ(idle.event.hits(), 0u);
}

// late is readable before it is attached, but it is attached inside a's callback, after this
// pass's poll has run. So it is first serviced on the second pass.
TEST(Multiplexer, HandlerAttachedInsideACallbackIsFirstPolledNextPass) {
  TestPipe a("a"), late("late");
  late.MakeReadable();
  a.on_event = [&](short) {
    if (!late.event.is_attached()) late.Watch();
  };
  a.Watch();
  a.MakeReadable();
  multiplexer.pass();
  EXPECT_EQ(late.calls, 0);
  multiplexer.pass();
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(late.last_revents, POLLIN);
}

// Neither pipe is drained, so b stays readable and is serviced on both passes. a releases itself
// in its first callback and is not called again, and releasing from inside a callback must print
// nothing to cerr.
TEST(Multiplexer, HandlerDetachingItselfIsNotServicedAgainAndNothingIsReported) {
  TestPipe a("a"), b("b");
  a.on_event = [&](short) { a.event.Release(); };
  a.Watch();
  b.Watch();
  a.MakeReadable();
  b.MakeReadable();
  StreamCapture err(std::cerr);
  multiplexer.pass();
  multiplexer.pass();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(err.text(), "");
}

// b is watched but not readable, so it would have been called as idle with revents 0 if a had not
// released it earlier in the same pass.
TEST(Multiplexer, HandlerDetachedByAnEarlierCallbackInThePassIsSkipped) {
  TestPipe a("a"), b("b");
  a.on_event = [&](short) { b.event.Release(); };
  a.Watch();
  b.Watch();
  a.MakeReadable();
  multiplexer.pass();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);
}

// keep, attached first, gets its idle call. The pass then has to continue after doomed frees its
// own TestPipe inside its callback, which leaves doomed null.
TEST(Multiplexer, HandlerDestroyedInsideItsOwnCallbackIsSafe) {
  TestPipe keep("keep");
  keep.Watch();
  auto doomed = std::make_unique<TestPipe>("doomed");
  doomed->on_event = [&](short) { doomed.reset(); };
  doomed->Watch();
  doomed->MakeReadable();
  multiplexer.pass();
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(keep.calls, 1);
}

// Both misuses only print to cerr, and the handler count taken before them must not change.
TEST(Multiplexer, DoubleAttachAndUnknownDetachAreReportedWithoutChange) {
  TestPipe a("pipe a");
  a.Watch();
  unsigned before = multiplexer.handler_count();
  StreamCapture err(std::cerr);
  multiplexer.attach(&a.event);
  TestPipe stranger("stranger");
  multiplexer.detach(&stranger.event);
  EXPECT_EQ(err.text(),
            "duplicate multiplexer attach \"pipe a\" ignored.\n"
            "indvalid Multiplexer::detach stranger\n");
  EXPECT_EQ(multiplexer.handler_count(), before);
}

// a's callback ends the pass before b, attached after it, is reached. Clearing on_event keeps a
// from terminating again after resume().
TEST(Multiplexer, TerminateStopsServicingAndKeepsTheRestRegistered) {
  TestPipe a("a"), b("b");
  a.on_event = [&](short) { multiplexer.terminate(); };
  a.Watch();
  b.Watch();
  a.MakeReadable();
  multiplexer.pass();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);
  EXPECT_EQ(multiplexer.handler_count(), 2u);
  a.on_event = nullptr;
  multiplexer.resume();
  multiplexer.pass();
  EXPECT_EQ(b.calls, 1) << "b stayed registered and is serviced in the next pass";
}

// Each set bit is named in ascending order: 5 is POLLIN (1) with POLLOUT (4), 0x38 is 0x08, 0x10
// and 0x20, and 0x7ff sets all eleven named bits.
TEST(Multiplexer, PollEventAsTextNamesTheBitsInOrder) {
  EXPECT_EQ(PollEventAsText(0x38), "POLLERR|POLLHUP|POLLNVAL");
  EXPECT_EQ(PollEventAsText(5), "POLLIN|POLLOUT");
  EXPECT_EQ(PollEventAsText(0), "");
  EXPECT_EQ(PollEventAsText(0x7ff),
            "POLLIN|POLLPRI|POLLOUT|POLLERR|POLLHUP|POLLNVAL|POLLRDNORM|POLLRDBAND|POLLWRNORM|POLLWRBAND|POLLMSG");
}

TEST(Measure, PutBeforeAnySampleIsAllZero) {
  Measure m;
  std::ostringstream out;
  m.put(out);
  EXPECT_EQ(out.str(), "min=0 max=0 avg=0 counter=0");
}

// The row checks a centred, fixed-width table holding the name, the requested events, a 1 after
// the single reported pass, and the attached state. The dump ends with the table's closing + line
// and a blank line.
TEST(Multiplexer, DumpListsNamedHandlersInATable) {
  TestPipe a("DumpTest::OnEvent");
  a.Watch();
  a.MakeReadable();
  multiplexer.pass();  // moves it from pending to active
  std::ostringstream out;
  multiplexer.dump(out);
  std::string text = out.str();
  EXPECT_NE(text.find("dpc transition measurement (min/max/cur/counter): min="), std::string::npos);
  EXPECT_NE(text.find("|           DumpTest::OnEvent            |            POLLIN            |    1     |"
                      " attached |"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 3), "+\n\n");
}

using MultiplexerDeathTest = ::testing::Test;

// With no handler attached and no timer set, a pass has nothing to wait for and must abort with
// the hang message.
TEST_F(MultiplexerDeathTest, NothingToWaitForAbortsWithHangMessage) {
  EXPECT_DEATH(multiplexer.pass(), "multiplexer: system hang detected!!!");
}

}  // namespace multiplexer_test
