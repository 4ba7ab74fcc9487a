// The outgoing connection: its retry budget and delays against a closed
// port, and the reconnection after a lost connection. Time is moved with the
// loop's clock; each retry's delay is read from its armed timer.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include "core/loop/mux_clock.h"
#include "platform/clock.h"
#include "tests/core/loop_fixture.h"
#include "tests/transport/loopback.h"
#include "tests/transport/tpkt_stack.h"
#include "transport/connector_net.h"

namespace connector_test {

using State = Control::Service::State;
using Control::ConnectorNet;

// Milliseconds until the pending retry, or -1.
int retry_in(const ConnectorNet& c) {
  // The unsigned difference is read as int32_t, so a deadline across the counter wrap still gives
  // the signed distance. For example, deadline 5 against now 0xFFFFFFFE gives 7, and an overdue
  // timer gives a negative value.
  TimerEvent* e = c.retry_timer().get();
  return e ? int(int32_t(e->get_deadline() - Mux::milliseconds())) : -1;
}

// HeldClock means time moves only through advance_clock. The readable pipe keeps each loop pass
// from blocking.
class Connector : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_alive.Watch();
    keep_alive.MakeReadable();
  }
  // Waits for the next failed attempt to arm a retry (a deadline later than
  // the previous one); its delay, or -1.
  int next_retry(ConnectorNet& c) {
    auto armed_later = [&] {
      TimerEvent* e = c.retry_timer().get();
      // With no previous deadline, any armed timer counts. Otherwise the deadline must be later,
      // compared with signed wrap-around arithmetic, so that a timer still armed from the last
      // attempt is not counted twice.
      return e && (!previous_ || int32_t(e->get_deadline() - *previous_) > 0);
    };
    if (!run_until(armed_later)) return -1;
    // Remembering this deadline makes the next call wait for the timer of the following attempt.
    previous_ = c.retry_timer().get()->get_deadline();
    return retry_in(c);
  }
  HeldClock held_;
  std::optional<uint32_t> previous_;
  StreamCapture err{std::cerr};
  StreamCapture out{std::cout};
  TestPipe keep_alive{"keep-alive"};
};

TEST_F(Connector, ClosedPortRetriesSevenTimesQuicklyThenSlowly) {
  int port = 0;
  // A backlog of -1 skips listen(), so connects to the bound port are refused.
  Fd reserved = listen_socket(port, -1);  // bound, never listening: refused
  ConnectorNet service("127.0.0.1", uint16_t(port));
  RecordingClient client(service);
  ASSERT_TRUE(service.Activate());

  std::vector<int> delays;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int delay = next_retry(service);
    ASSERT_GT(delay, 0) << "attempt " << attempt;
    delays.push_back(delay);
    // Advancing by exactly the delay makes the timer due, and the next attempt runs.
    platform::advance_clock(uint32_t(delay));
  }
  // The first seven retries come after 1000 ms each. Every later one waits 12000, 15000 or 20000
  // ms, and by then the budget has reached 0.
  std::vector<int> fast(delays.begin(), delays.begin() + 7);
  EXPECT_EQ(fast, std::vector<int>(7, 1000));
  for (size_t i = 7; i < delays.size(); ++i)
    EXPECT_TRUE(delays[i] == 12000 || delays[i] == 15000 || delays[i] == 20000) << delays[i];
  EXPECT_EQ(service.retry_budget(), 0);
  EXPECT_EQ(client.connects, 0);
  EXPECT_EQ(service.state(), State::Connecting);
  std::string log = err.text();
  bool logged = log.find("fail to connect to 127.0.0.1:" + std::to_string(port)) != std::string::npos ||
                log.find("can't connect to 127.0.0.1:" + std::to_string(port) + " : Connection refused") !=
                    std::string::npos;
  EXPECT_TRUE(logged) << log;
}

TEST_F(Connector, ActivatingAgainRefillsTheBudget) {
  int port = 0;
  Fd reserved = listen_socket(port, -1);
  ConnectorNet service("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(service.Activate());
  // Eight failed attempts, seven fast and one slow, use up the budget.
  for (int attempt = 0; attempt < 8; ++attempt) {
    ASSERT_GT(next_retry(service), 0);
    platform::advance_clock(uint32_t(retry_in(service)));
  }
  EXPECT_EQ(service.retry_budget(), 0);
  ASSERT_TRUE(service.Activate());
  // The refilled budget starts a new series, so any armed timer counts again.
  previous_.reset();
  EXPECT_EQ(next_retry(service), 1000);
}

TEST_F(Connector, ConnectsAndReconnectsTenSecondsAfterALostConnection) {
  int port = 0;
  Fd listener = listen_socket(port);
  // The host text's port wins over the port argument.
  ConnectorNet service("127.0.0.1:" + std::to_string(port), 1);
  RecordingClient client(service);
  ASSERT_TRUE(service.Activate());
  ASSERT_TRUE(run_until([&] { return client.connects == 1; }));
  EXPECT_EQ(service.state(), State::Connected);
  EXPECT_NE(out.text().find("connected to 127.0.0.1:" + std::to_string(port) + "."), std::string::npos);

  // The service's connection waits in the listener's backlog until it is accepted here.
  Fd peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(peer.valid());
  service.Send("hi", 2);
  // The frame is 6 bytes: the 4-byte header plus "hi".
  EXPECT_EQ(read_exactly(peer, 6), frame("hi"));
  peer.close();

  ASSERT_TRUE(run_until([&] { return client.disconnects == 1; }));
  // After a lost connection the first retry is armed 10000 ms out, and nothing has connected yet.
  EXPECT_EQ(retry_in(service), 10000);
  EXPECT_FALSE(readable(listener, 0));

  platform::advance_clock(9800);
  multiplexer.pass();
  // At 9800 ms the retry is not yet due. The 50 ms of real time confirms that no connection is
  // queued.
  EXPECT_FALSE(readable(listener, 50));
  platform::advance_clock(200);
  ASSERT_TRUE(run_until([&] { return client.connects == 2; }));
  Fd again(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_TRUE(again.valid());
}

TEST_F(Connector, DeactivateStopsRetrying) {
  int port = 0;
  Fd reserved = listen_socket(port, -1);
  ConnectorNet service("127.0.0.1", uint16_t(port));
  ASSERT_TRUE(service.Activate());
  ASSERT_GT(next_retry(service), 0);
  // Deactivate cancels the armed retry and returns the state to Idle.
  service.Deactivate();
  EXPECT_EQ(service.retry_timer().get(), nullptr);
  EXPECT_EQ(service.state(), State::Idle);
}

TEST_F(Connector, AHostThatIsNoAddressIsRetriedSlowly) {
  ConnectorNet service("not-an-address", 20001);
  ASSERT_TRUE(service.Activate());
  // The bad address is reported during Activate itself, and a retry is armed at 1000 ms.
  EXPECT_NE(err.text().find("can't connect to not-an-address : bad address"), std::string::npos);
  EXPECT_EQ(retry_in(service), 1000);
}

}  // namespace connector_test
