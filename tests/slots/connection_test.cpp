// The connection engine and the slot manager with probe slots whose
// behaviour each test sets: who drives the hardware, what a failure undoes,
// which stream hooks run, and the text form of a slot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "slots/connection.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"
#include "slots/slots.h"
#include "tests/protocol/ctrl/ctrl_fixture.h"

namespace connection_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ctrl_test::Text;

// Shared by every ProbeSlot; SetUp clears it and Take() drains it, so each check sees only the
// hooks since the last Take().
std::vector<std::string> journal;

// Made by a create of trunk 100 + priority, timeslot = channel; it records
// every hook that the engine calls on it.
class ProbeSlot : public Slot {
 public:
  ProbeSlot(int priority, int channel) : priority_(priority), channel_(channel) {}
  // Logging the deletion lets tests place it after the other teardown hooks.
  ~ProbeSlot() override { Note("deleted"); }

  // The engine compares this between the two ends to pick which one drives the hardware; on a tie
  // the direction decides.
  int GetConnectionPriority() override { return priority_; }
  // Each hardware hook logs the call, then returns hw_ok through the comma operator, so a test can
  // fail the drive while the attempt still shows in the journal.
  bool IHwConnectTransmitter(Slot& r) override { return Note("drives connect to", &r), hw_ok; }
  bool IHwConnectReceiver(Slot& t) override { return Note("drives connect from", &t), hw_ok; }
  bool IHwDisconnectTransmitter(Slot& r) override { return Note("drives disconnect of", &r), hw_ok; }
  bool IHwDisconnectReceiver(Slot& t) override { return Note("drives disconnect from", &t), hw_ok; }
  // Returning false from a stream hook refuses the connect before any hardware is driven.
  bool IOnOutputStream() override { return Note("output stream"), has_output; }
  bool IOnInputStream() override { return Note("input stream"), has_input; }
  void IOnOutputRelease() override { Note("output release"); }
  void IOnInputRelease() override { Note("input release"); }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  // Returning false (postpone) keeps the slot in its destroying state instead of deleting it.
  bool IBeforeDestroy() override { return Note("before destroy"), !postpone; }
  void IOnLeaving() override { Note("leaving"); }
  const char* GetName() const override { return "probe"; }

  bool hw_ok = true;
  bool has_output = true;
  bool has_input = true;
  bool postpone = false;

 private:
  // A line is "<slot> <what>" with the other slot appended, where a slot prints as in the last
  // test, e.g. "10:probe drives connect to 11:probe".
  void Note(const std::string& what, Slot* other = nullptr) {
    std::ostringstream line;
    line << *this << ' ' << what;
    if (other) line << ' ' << *other;
    journal.push_back(line.str());
  }
  int priority_;
  int channel_;
};

class ProbeFactory : public SlotFactory {
 public:
  const char* GetName() const override { return "Probe"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override {
    // Only trunks numbered 100 and up become probes, so the trunk number carries the priority:
    // trunk 101 gives priority 1.
    if (!params.is_trunk() || params.get_trunk().get_trunk().getValue() < 100) return nullptr;
    return new ProbeSlot(int(params.get_trunk().get_trunk().getValue()) - 100,
                         int(params.get_trunk().get_timeslot().getValue()));
  }
  void Query(LGCP::Resources& r) override { r.get_universal() = 7; }
  // Kept as text so the trunk status test can check which signals reached the factory.
  void SelfSignal(const LGCP::Signal& signal) override { self_signals.push_back(Text(signal)); }
  std::vector<std::string> self_signals;
};

// Encodes priority into trunk 100 + priority so ProbeFactory accepts it; the timeslot becomes the
// probe's channel, e.g. slot 123 gives 27.
LGCP::Message Create(int seq, unsigned slot, unsigned priority) {
  return e2e::Command(
      [&](LGCP::Command& c) {
        c.get_create().get_trunk().get_trunk() = 100 + priority;
        c.get_create().get_trunk().get_timeslot() = slot % 32;
      },
      seq, slot);
}
LGCP::Message Simple(int seq, unsigned slot, void (*build)(LGCP::Command&)) { return e2e::Command(build, seq, slot); }

class Engine : public ctrl_test::CtrlServerTest {
 protected:
  void SetUp() override {
    journal.clear();
    Slots::instance()->set_loss_pause_ms(0);
    server.Bind(Slots::instance());
    CtrlServerTest::SetUp();
  }
  // Every slot a test made must be gone once the base teardown has run.
  void TearDown() override {
    CtrlServerTest::TearDown();
    ASSERT_TRUE(Slots::instance()->live().empty());
  }
  // The answer to the command; the slots' signals on the way are skipped
  // (the other services saw them, see Signals()).
  std::optional<LGCP::Message> Ask(const LGCP::Message& message) {
    // Loops past signal PDUs and returns the first other message, or nothing when receive() gives
    // nothing.
    EXPECT_TRUE(controller.send(message));
    for (;;) {
      std::optional<LGCP::Message> next = controller.receive();
      if (!next || !next->get_pdu().is_signal()) return next;
    }
  }
  // The cast holds because a create with trunk 100 + priority is served by ProbeFactory.
  ProbeSlot& Make(unsigned slot, unsigned priority = 0) {
    EXPECT_EQ(Text(Ask(Create(1, slot, priority))), Answer(1, slot));
    return *static_cast<ProbeSlot*>(Slots::instance()->at(int(slot)));
  }
  std::string Answer(int seq, unsigned slot, const char* error = nullptr) {
    std::string text = "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : ";
    return text + (error ? std::string("error : ") + error : "success : NULL") + " }";
  }
  // The command goes to slot from, which becomes the transmitter; to is the receiver, as the hooks
  // in the first test show.
  std::string Connect(unsigned from, unsigned to) {
    return Text(Ask(e2e::Command([&](LGCP::Command& c) { c.get_connect() = to; }, 5, from)));
  }
  std::string Disconnect(unsigned slot) {
    return Text(Ask(Simple(6, slot, [](LGCP::Command& c) { c.get_disconnect(); })));
  }
  std::string Destroy(unsigned slot) { return Text(Ask(Simple(7, slot, [](LGCP::Command& c) { c.get_destroy(); }))); }
  std::vector<std::string> Take() { return std::exchange(journal, {}); }
  // Signals the slots sent, as the other services saw them.
  std::vector<std::string> Signals() { return std::exchange(first.signals_seen, {}); }

  ProbeFactory probes;
};

// Slots 10 and 11 tie at priority 0, while 12 has priority 1. Hooks run in a fixed order: output
// stream, then input stream, then the hardware drive; a disconnect drives first, then releases
// input, then output.
TEST_F(Engine, TheHigherPriorityDrivesTheHardwareAndATieGoesByDirection) {
  ProbeSlot& a = Make(10, 0);
  ProbeSlot& b = Make(11, 0);
  ProbeSlot& high = Make(12, 1);
  Take();
  Signals();

  EXPECT_EQ(Connect(10, 11), Answer(5, 10));
  EXPECT_THAT(Take(), ElementsAre("10:probe output stream", "11:probe input stream",
                                  "11:probe drives connect from 10:probe"))
      << "a tie connects from the receiver";
  EXPECT_THAT(Signals(), ElementsAre("transmitter : active : 10", "receiver : active : 11"));
  EXPECT_EQ(Disconnect(11), Answer(6, 11));
  EXPECT_THAT(Take(), ElementsAre("10:probe drives disconnect of 11:probe", "11:probe input release",
                                  "10:probe output release"))
      << "a tie disconnects from the transmitter";

  // The priority-1 side takes over whichever end it is.
  EXPECT_EQ(Connect(12, 10), Answer(5, 12));
  EXPECT_THAT(Take(), ElementsAre("12:probe output stream", "10:probe input stream",
                                  "12:probe drives connect to 10:probe"));
  EXPECT_EQ(Disconnect(10), Answer(6, 10));
  EXPECT_THAT(Take(), ElementsAre("12:probe drives disconnect of 10:probe", "10:probe input release",
                                  "12:probe output release"));
  EXPECT_EQ(Connect(10, 12), Answer(5, 10));
  EXPECT_THAT(Take(), ElementsAre("10:probe output stream", "12:probe input stream",
                                  "12:probe drives connect from 10:probe"));
  EXPECT_EQ(Disconnect(12), Answer(6, 12));
  EXPECT_THAT(Take(), ElementsAre("12:probe drives disconnect from 10:probe", "12:probe input release",
                                  "10:probe output release"));
  // 10 was announced as a transmitter before, but it is first announced as a receiver here; 12
  // gets both announcements.
  EXPECT_THAT(Signals(), ElementsAre("transmitter : active : 12", "receiver : active : 10", "receiver : active : 12"))
      << "a stream is announced once, when first used";
  (void)a, (void)b, (void)high;
}

// 10 feeds both 12 and 13 before the moves.
TEST_F(Engine, MovingAReceiverReleasesTheOldTransmitterOnlyWhenItFedNoOneElse) {
  Make(10);
  Make(11);
  Make(12);
  Make(13);
  ASSERT_EQ(Connect(10, 12), Answer(5, 10));
  ASSERT_EQ(Connect(10, 13), Answer(5, 10));
  Take();
  Signals();

  // 12 already holds its input stream, so only 11's output hook runs, and 10 keeps its output
  // while it still feeds 13.
  EXPECT_EQ(Connect(11, 12), Answer(5, 11));
  EXPECT_THAT(Take(), ElementsAre("11:probe output stream", "10:probe drives disconnect of 12:probe",
                                  "12:probe drives connect from 11:probe"))
      << "10 still feeds 13";
  EXPECT_THAT(Signals(), ElementsAre("transmitter : active : 11"));
  EXPECT_EQ(Connect(11, 13), Answer(5, 11));
  // Moving 13 empties 10's receivers, so its output is released last.
  EXPECT_THAT(Take(), ElementsAre("10:probe drives disconnect of 13:probe", "13:probe drives connect from 11:probe",
                                  "10:probe output release"));
  EXPECT_THAT(Signals(), ElementsAre()) << "11 was already announced";
  // Reconnecting to the same transmitter changes nothing.
  EXPECT_EQ(Connect(11, 13), Answer(5, 11));
  EXPECT_THAT(Take(), ElementsAre());
}

// A failed first connect undoes both stream grabs in reverse order, leaving no source and no
// receiver in the graph.
TEST_F(Engine, AFailedConnectReleasesWhatItTookAndKeepsTheOldFeedInTheGraph) {
  ProbeSlot& a = Make(10);
  ProbeSlot& b = Make(11);
  ProbeSlot& r = Make(12);
  Take();
  Signals();

  r.hw_ok = false;
  EXPECT_EQ(Connect(10, 12), Answer(5, 10, "connectFail"));
  EXPECT_THAT(Take(), ElementsAre("10:probe output stream", "12:probe input stream",
                                  "12:probe drives connect from 10:probe", "12:probe input release",
                                  "10:probe output release"));
  EXPECT_THAT(Signals(), ElementsAre("transmitter : active : 10", "receiver : active : 12"))
      << "the announcements stand";
  EXPECT_EQ(r.source(), nullptr);
  EXPECT_TRUE(a.receivers().empty());

  // With an old feed, a failed move drops only its hardware half.
  r.hw_ok = true;
  ASSERT_EQ(Connect(10, 12), Answer(5, 10));
  Take();
  r.hw_ok = false;
  // The old hardware feed from 10 is already dropped when 11's drive fails; only 11's fresh output
  // is released, and 12 still appears under 10 in the graph.
  EXPECT_EQ(Connect(11, 12), Answer(5, 11, "connectFail"));
  EXPECT_THAT(Take(), ElementsAre("11:probe output stream", "10:probe drives disconnect of 12:probe",
                                  "12:probe drives connect from 11:probe", "11:probe output release"));
  EXPECT_EQ(r.source(), &a);
  EXPECT_THAT(a.receivers(), ElementsAre(&r));
  EXPECT_TRUE(b.receivers().empty());

  // A slot without an input refuses before anything is driven.
  r.hw_ok = true;
  b.has_input = false;
  // 10 already holds its output stream from feeding 12, so only 11's input hook runs, and its
  // refusal ends the connect.
  EXPECT_EQ(Connect(10, 11), Answer(5, 10, "connectFail"));
  EXPECT_THAT(Take(), ElementsAre("11:probe input stream"));
}

TEST_F(Engine, DestroyingATransmitterDropsEveryReceiverFirst) {
  Make(10);
  ProbeSlot& r1 = Make(11);
  ProbeSlot& r2 = Make(12);
  ASSERT_EQ(Connect(10, 11), Answer(5, 10));
  ASSERT_EQ(Connect(10, 12), Answer(5, 10));
  Take();

  EXPECT_EQ(Destroy(10), Answer(7, 10));
  const std::vector<std::string> hooks = Take();
  // The order is leaving, then one disconnect and input release per receiver, then the
  // transmitter's own release, its before-destroy check and its deletion.
  EXPECT_THAT(hooks, ElementsAre("10:probe leaving", HasSubstr("drives disconnect of"), HasSubstr("input release"),
                                 HasSubstr("drives disconnect of"), HasSubstr("input release"),
                                 "10:probe output release", "10:probe before destroy", "10:probe deleted"));
  EXPECT_EQ(r1.source(), nullptr);
  EXPECT_EQ(r2.source(), nullptr);
  EXPECT_EQ(Slots::instance()->at(10), nullptr);
}

// A slot says goodbye over its connections: each hears it is leaving while
// they still stand, on controller loss all of them before the first goes,
// and once only (a slot already going heard it at its destroy).
TEST_F(Engine, EverySlotHearsItIsLeavingOnceWhileItsConnectionsStand) {
  // 10 and 11 feed each other, so each has connections standing when the controller goes.
  Make(10);
  Make(11);
  ProbeSlot& going = Make(12);
  ASSERT_EQ(Connect(10, 11), Answer(5, 10));
  ASSERT_EQ(Connect(11, 10), Answer(5, 11));
  Take();
  // With postpone, 12 stays half-destroyed and has already heard it is leaving.
  going.postpone = true;
  ASSERT_TRUE(controller.send(Simple(7, 12, [](LGCP::Command& c) { c.get_destroy(); })));
  ASSERT_TRUE(ctrl_test::RunUntil([&] { return going.destroying(); }));
  EXPECT_THAT(Take(), ElementsAre("12:probe leaving", "12:probe before destroy"));

  // Closing the controller tears down every slot; 10 and 11 must both hear leaving before any
  // connection falls, and 12, already going, must not hear it again.
  controller.close();
  ASSERT_TRUE(ctrl_test::RunUntil([&] { return first.disconnects == 1; }));
  const std::vector<std::string> hooks = Take();
  ASSERT_GE(hooks.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(hooks.begin(), hooks.begin() + 2), ElementsAre("10:probe leaving", "11:probe leaving"));
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "10:probe leaving"), 1);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "11:probe leaving"), 1);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "12:probe leaving"), 0);
  EXPECT_THAT(hooks, ::testing::Contains("12:probe deleted"));
  EXPECT_TRUE(Slots::instance()->live().empty());
}

// Of the two signals from another service, only the trunk status is handed to SelfSignal; the
// activated signal is not.
TEST_F(Engine, OnlyTrunkStatusFromAnotherServiceReachesTheFactories) {
  LGCP::Signal status;
  status.get_trunkStatus().get_trunk() = 2;
  status.get_trunkStatus().get_state() = ACP::TrunkState::lossCarrier;
  first.SendSignal(status);
  LGCP::Signal other;
  other.get_activated();
  first.SendSignal(other);
  ASSERT_EQ(probes.self_signals.size(), 1u);
  EXPECT_THAT(probes.self_signals[0], HasSubstr("trunkStatus : { trunk 2, state lossCarrier,"));
}

TEST_F(Engine, ASlotPrintsItsNumberWithAtLeastTwoDigits) {
  auto text = [](const Slot& slot) {
    std::ostringstream out;
    out << slot;
    return out.str();
  };
  EXPECT_EQ(text(Make(5)), "05:probe");
  EXPECT_EQ(text(Make(123)), "123:probe");
  EXPECT_EQ(text(Make(0)), "00:probe");
  // A slot built directly, not through the manager, has no number and prints "na".
  const ProbeSlot unnumbered(0, 0);
  EXPECT_EQ(text(unnumbered), "na:probe");
}

}  // namespace connection_test
