// The listening control connection on real loopback sockets: one peer at a
// time, refusals that start the liveness check, disconnections completed from
// the deferred call, and the one-second write stall.

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <iostream>

#include "platform/clock.h"
#include "tests/core/loop_fixture.h"
#include "tests/transport/loopback.h"
#include "tests/transport/tpkt_stack.h"
#include "transport/acceptor_net.h"

namespace acceptor_test {

using State = Control::Service::State;

// Each test gets a fresh service on an ephemeral port. The output captures are declared before the
// service, so they exist for its whole life and record what it prints while it is built and
// destroyed.
class Acceptor : public ::testing::Test {
 protected:
  // Activate with port 0 lets the kernel pick the port; bound_port reports it so the tests can
  // connect.
  void SetUp() override {
    ASSERT_TRUE(service.Activate());
    port = service.bound_port();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(service.listening());
  }
  // The blocking connect completes in the kernel's backlog. The loop then runs until the service
  // has accepted, seen as a rise in client_.connects over its earlier value. rcvbuf, when
  // positive, sets SO_RCVBUF on the client.
  Fd connect_and_accept(int rcvbuf = 0) {
    Fd client = connect_client(port, rcvbuf);
    int before = client_.connects;
    // EXPECT, not ASSERT, because gtest's fatal assertions can only be used in functions returning
    // void.
    EXPECT_TRUE(run_until([&] { return client_.connects > before; }));
    return client;
  }

  StreamCapture err{std::cerr};
  StreamCapture out{std::cout};
  Control::AcceptorNetCheckConnection service{0};
  // RecordingClient binds itself to the service in its constructor, so it has to be declared after
  // the service.
  RecordingClient client_{service};
  int port = 0;
};

TEST_F(Acceptor, ServesOnePeerBothWays) {
  Fd peer = connect_and_accept();
  EXPECT_EQ(service.state(), State::Connected);
  EXPECT_NE(out.text().find("new connection from 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(service.peer_name().rfind("127.0.0.1:", 0), 0u);

  // Both frames go out in one write, so the service has to split the stream into two messages on
  // its own.
  write_all(peer, frame("hello") + frame("world"));
  ASSERT_TRUE(run_until([&] { return client_.messages.size() == 2; }));
  EXPECT_EQ(client_.messages, (std::vector<std::string>{"hello", "world"}));

  service.Send("abc", 3);
  // The reply carries a 4-byte header: 3, 0, then the big-endian total length 7, which is the 4
  // header bytes plus 3 payload bytes.
  EXPECT_EQ(read_exactly(peer, 7), hex({3, 0, 0, 7, 'a', 'b', 'c'}));
}

// Before any peer arrives the state is Connecting, so Send drops the data and only logs.
TEST_F(Acceptor, SendWhileNoPeerIsConnectedIsDroppedWithAMessage) {
  service.Send("abc", 3);
  EXPECT_EQ(err.text(), "Control::Service::Send() ignore Send request in Connecting state.\n");
}

TEST_F(Acceptor, SecondClientIsRefusedAndStartsTheCheckOnce) {
  Fd first = connect_and_accept();

  Fd second = connect_client(port);
  // While a peer is connected, a second connection is accepted only to be refused, and the refusal
  // turns check mode on.
  ASSERT_TRUE(run_until([&] { return service.check_mode() == 1; }));
  EXPECT_NE(err.text().find("refuse connection from 127.0.0.1:"), std::string::npos);
  // The refused client sees its connection closed.
  ASSERT_TRUE(readable(second, 5000));
  char byte;
  // A read of 0 is end of file, meaning the service closed the socket in an orderly way.
  EXPECT_EQ(::read(second, &byte, 1), 0);

  Fd third = connect_client(port);
  // The timeout of 0 makes poll return at once, so the loop passes do the waiting while the
  // service accepts and closes.
  ASSERT_TRUE(run_until([&] { return readable(third, 0); }));
  EXPECT_EQ(::read(third, &byte, 1), 0);

  std::string log = err.text();
  size_t refusals = 0;
  // Searching again from at+1 counts each occurrence once. Both refusals are logged, but the check
  // is logged only once.
  for (size_t at = 0; (at = log.find("refuse connection from", at)) != std::string::npos; ++at) ++refusals;
  EXPECT_EQ(refusals, 2u);
  size_t first_check = log.find("CheckConnectionState CheckConnection");
  ASSERT_NE(first_check, std::string::npos);
  EXPECT_EQ(log.find("CheckConnectionState CheckConnection", first_check + 1), std::string::npos);
  EXPECT_EQ(service.countdown(), 2);
  EXPECT_EQ(client_.connects, 1);
  EXPECT_EQ(service.state(), State::Connected);

  // The first peer is alive: the next check leaves check mode and keeps it.
  // That needs the kernel's TCP_INFO record (user-mode emulators cut it short).
  tcp_info info{};
  socklen_t len = sizeof info;
  // Fewer than 8 bytes back means the record is too short for the fields the check reads.
  if (::getsockopt(first, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof(uint32_t) * 2)
    GTEST_SKIP() << "no TCP_INFO record here";
  // Moving the clock by one period makes the check due, and a single pass runs it.
  platform::advance_clock(Control::AcceptorNetCheckConnection::check_period_ms);
  multiplexer.pass();
  EXPECT_EQ(service.check_mode(), 0);
  EXPECT_NE(err.text().find("CheckConnectionState Idle"), std::string::npos);
  EXPECT_EQ(service.state(), State::Connected);
}

TEST_F(Acceptor, PeerCloseIsCompletedFromTheDeferredCallAndTheNextPeerIsAcceptedAtOnce) {
  Fd peer = connect_and_accept();
  peer.close();

  // The socket callback only moves the state to Deactivating. OnDisconnect has to wait for the
  // deferred call.
  ASSERT_TRUE(run_until([&] { return service.state() == State::Deactivating; }));
  // The socket callback saw the close; the client has not heard of it yet.
  EXPECT_EQ(client_.disconnects, 0);
  EXPECT_NE(err.text().find("control connection " + service.peer_name() + " closed."), std::string::npos);

  // That single pass runs the deferred call. By then the state is already back to Connecting, so a
  // new peer can be accepted straight away.
  multiplexer.pass();
  EXPECT_EQ(client_.disconnects, 1);
  EXPECT_EQ(client_.state_at_disconnect, State::Connecting);

  Fd next = connect_and_accept();
  EXPECT_EQ(client_.connects, 2);
  EXPECT_EQ(service.state(), State::Connected);
  write_all(next, frame("again"));
  ASSERT_TRUE(run_until([&] { return client_.messages.size() == 1; }));
  EXPECT_EQ(client_.messages[0], "again");
}

TEST_F(Acceptor, DisconnectClosesThePeersSocket) {
  Fd peer = connect_and_accept();
  // The state changes at once, but the client is told only on the next pass.
  service.Disconnect();
  EXPECT_EQ(service.state(), State::Deactivating);
  multiplexer.pass();
  EXPECT_EQ(client_.disconnects, 1);
  ASSERT_TRUE(readable(peer, 5000));
  char byte;
  EXPECT_EQ(::read(peer, &byte, 1), 0);
  // Nothing to lose any more: a second call reports nothing.
  service.Disconnect();
  multiplexer.pass();
  EXPECT_EQ(client_.disconnects, 1);
}

// The client's 4096-byte receive buffer fills and it never reads, so the service's writes
// eventually block. The 2000-send cap keeps the loop finite if they never do.
TEST_F(Acceptor, APeerThatStopsReadingIsDroppedAfterAOneSecondStall) {
  Fd peer = connect_and_accept(4096);
  std::string block(60000, 'x');
  int sends = 0;
  while (service.state() == State::Connected && sends < 2000) {
    service.Send(block.data(), int(block.size()));
    ++sends;
  }
  // The loop stops at the first send that leaves Connected, so sends includes the send that
  // stalled.
  ASSERT_EQ(service.state(), State::Deactivating) << "after " << sends << " sends";
  EXPECT_EQ(service.GetOverflowCounter(), 1u);
  EXPECT_NE(err.text().find("SockStream[]: write timeout, sendbuf="), std::string::npos);
  // Every Send was measured, and the longest took at least 0.9 s, which leaves slack under the
  // one-second stall.
  EXPECT_EQ(service.get_write_measure().counter(), unsigned(sends));
  EXPECT_GE(service.get_write_measure().max(), 900000u);  // microseconds

  multiplexer.pass();
  EXPECT_EQ(client_.disconnects, 1);
}

// True only for end of file within 5 s. A timeout, or a read that fails (for example on a reset),
// gives false.
bool closed_by_peer(int fd) {
  char byte;
  return readable(fd, 5000) && ::read(fd, &byte, 1) == 0;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Each new search starts at at+1, so overlapping matches count: count("aaa", "aa") is 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AcceptorAllowList, StrangersAreClosedBeforeTheyCountAsPeers) {
  StreamCapture err(std::cerr);
  StreamCapture out(std::cout);
  Control::AcceptorNetCheckConnection service(0);
  RecordingClient client(service);
  service.SetAllowed(*INet4::PrefixList::Parse("127.0.0.1"));
  ASSERT_TRUE(service.Activate());
  const int port = service.bound_port();

  // While nobody is connected a stranger would have become the peer.
  Fd stranger = connect_client_from("127.0.0.2", port);
  ASSERT_TRUE(stranger.valid());
  ASSERT_TRUE(run_until([&] { return count(err.text(), "not in the allow list") == 1; }));
  EXPECT_TRUE(closed_by_peer(stranger));
  // rfind with position 0 is true only when the log starts with this text: the rejection is the
  // first thing logged.
  EXPECT_EQ(err.text().rfind("connection from 127.0.0.2:", 0), 0u) << err.text();
  EXPECT_NE(err.text().find(" not in the allow list, closed.\n"), std::string::npos);
  EXPECT_EQ(client.connects, 0);
  EXPECT_EQ(service.state(), State::Connecting);

  Fd allowed = connect_client_from("127.0.0.1", port);
  ASSERT_TRUE(run_until([&] { return client.connects == 1; }));
  EXPECT_NE(out.text().find("new connection from 127.0.0.1:"), std::string::npos);

  // While the peer is connected a stranger would have started the liveness check.
  Fd second = connect_client_from("127.0.0.2", port);
  // The stranger is closed before it can count as a second peer. So there is no refusal, no check
  // and no change of state.
  ASSERT_TRUE(run_until([&] { return count(err.text(), "not in the allow list") == 2; }));
  EXPECT_TRUE(closed_by_peer(second));
  EXPECT_EQ(service.check_mode(), 0);
  EXPECT_EQ(err.text().find("refuse connection from"), std::string::npos);
  EXPECT_EQ(err.text().find("CheckConnectionState"), std::string::npos);
  EXPECT_EQ(service.state(), State::Connected);

  // An allowed second peer is still refused the ordinary way.
  Fd third = connect_client_from("127.0.0.1", port);
  ASSERT_TRUE(run_until([&] { return service.check_mode() == 1; }));
  EXPECT_TRUE(closed_by_peer(third));
  EXPECT_NE(err.text().find("refuse connection from 127.0.0.1:"), std::string::npos);
}

TEST(AcceptorAllowList, ListenAddressKeepsThePortOffOtherAddresses) {
  StreamCapture out(std::cout);
  Control::AcceptorNet any(0);
  ASSERT_TRUE(any.Activate());
  EXPECT_TRUE(connect_client_from("127.0.0.1", any.bound_port(), "127.0.0.2").valid()) << "every address by default";

  Control::AcceptorNet one(0);
  one.SetListenAddress(*INet4::ParseDottedQuad("127.0.0.1"));
  ASSERT_TRUE(one.Activate());
  ASSERT_TRUE(one.listening());
  EXPECT_FALSE(connect_client_from("127.0.0.1", one.bound_port(), "127.0.0.2").valid());
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_TRUE(connect_client_from("127.0.0.1", one.bound_port(), "127.0.0.1").valid());
}

TEST(AcceptorPort, BusyPortIsRetriedEveryFiveSeconds) {
  HeldClock held;
  int port = 0;
  Fd holder = listen_socket(port);
  StreamCapture err(std::cerr);
  Control::AcceptorNet service(port);
  // Activate still succeeds while the bind fails: the service logs, waits and retries.
  ASSERT_TRUE(service.Activate());
  EXPECT_FALSE(service.listening());
  EXPECT_NE(err.text().find("can't bind to socket: \"Address already in use\"  waiting..."), std::string::npos);

  holder.close();
  // The readable pipe makes each pass return at once instead of blocking. After 4900 ms the retry
  // is not yet due; the extra 100 ms brings it to 5000 ms, and the bind then succeeds on the freed
  // port.
  platform::advance_clock(4900);
  TestPipe keep_alive("keep-alive");
  keep_alive.Watch();
  keep_alive.MakeReadable();
  multiplexer.pass();
  EXPECT_FALSE(service.listening());
  platform::advance_clock(100);
  multiplexer.pass();
  EXPECT_TRUE(service.listening());
  EXPECT_EQ(service.bound_port(), port);
}

}  // namespace acceptor_test
