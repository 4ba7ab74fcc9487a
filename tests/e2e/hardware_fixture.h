/*
 * Builds the controller commands and expected reply texts for the trunk, clock and CAS services,
 * plus a gtest fixture that runs the daemon on a held clock. Start writes the board start-up file
 * with "clock hold on" ahead of any extra board lines, then launches the daemon. Connect must come
 * next, and Ask and Next then read the controller's messages one at a time as text. Tests check
 * the daemon by comparing those texts with strings from Ok, TrunkStatus or CasSignal. TearDown
 * stops the daemon with SIGTERM and expects exit status 0, but only if Start was called.
 */
#pragma once
// A running daemon whose clock only moves when the test advances it (the
// board holds real time from the start), on a chosen board profile, and the
// controller commands of the trunk, CAS and clock services.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/control_fixture.h"

namespace e2e {

// Unlike slot commands this passes no slot number, so its reply matches Ok(seq), which carries no
// slot.
inline LGCP::Message TrunkCfg(int seq, int trunk, LGCP::TrunkMode::Value mode) {
  return Command(
      [&](LGCP::Command& c) {
        c.get_trunkCfg().get_trunk() = trunk;
        c.get_trunkCfg().get_mode() = mode;
      },
      seq);
}

inline LGCP::Message ClockCfg(int seq, LGCP::ClkSel0::Value sel, LGCP::BExtEn::Value ext, int source) {
  return Command(
      [&](LGCP::Command& c) {
        c.get_clockCfg().get_clkSel0() = sel;
        c.get_clockCfg().get_bextEn() = ext;
        c.get_clockCfg().get_source() = source;
      },
      seq);
}

// open and set carry value into the command; close and get only select their alternative, and
// value is ignored.
enum class Cas { open, close, set, get };
inline LGCP::Message CasCmd(int seq, int trunk, int timeslot, Cas what, int value = 0) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::CasCommand& cas = c.get_ioctl().get_cas();
        cas.get_channel().get_path() = trunk;
        cas.get_channel().get_timeslot() = timeslot;
        switch (what) {
          case Cas::open: cas.get_cmd().get_open() = value; break;
          case Cas::close: cas.get_cmd().get_close(); break;
          case Cas::set: cas.get_cmd().get_set() = value; break;
          case Cas::get: cas.get_cmd().get_get(); break;
        }
      },
      seq);
}

// The success reply for a command not addressed to a slot, e.g. Ok(3) is "{ seq 3, pdu response :
// success : NULL }".
inline std::string Ok(int seq) { return "{ seq " + std::to_string(seq) + ", pdu response : success : NULL }"; }

inline std::string CasSignal(int trunk, int timeslot, int rx, int tx) {
  return "{ pdu signal : cas : { channel { path " + std::to_string(trunk) + ", timeslot " + std::to_string(timeslot) +
         " }, rx " + std::to_string(rx) + ", tx " + std::to_string(tx) + " } }";
}

// Counters default to zero, so {1, "lossCarrier", 3, 0, 1} means slips 3, lossBF 0 and lossCarrier
// 1, with lossAIS and lossRAI both 0.
struct Status {
  int trunk;
  const char* state;
  int slips = 0, lossBF = 0, lossCarrier = 0, ais = 0, rai = 0;
  const char* type = "e1";
};
// The name is always empty and clockMaster always FALSE in the expected text, so a report that
// differs in either field fails the comparison.
inline std::string TrunkStatus(const Status& s) {
  return "{ pdu signal : trunkStatus : { trunk " + std::to_string(s.trunk) + ", state " + s.state + ", slips " +
         std::to_string(s.slips) + ", lossBF " + std::to_string(s.lossBF) + ", lossCarrier " +
         std::to_string(s.lossCarrier) + ", lossAIS " + std::to_string(s.ais) + ", lossRAI " + std::to_string(s.rai) +
         ", name \"\", clockMaster FALSE, type " + s.type + " } }";
}

class HardwareDaemon : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!started_) return;
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
  }

  // board_conf: board commands run before the daemon touches a device.
  void Start(const std::vector<std::string>& args = {}, const std::string& profile = "e1",
             const std::string& board_conf = "") {
    // The hold line comes first, so any lines in board_conf run with the clock already held.
    daemon.write_file("/etc/kelvad-board.conf", "clock hold on\n" + board_conf);
    // This is set before the launch, so TearDown signals and waits whenever Start was called.
    started_ = true;
    StartOnFreePort(daemon, port, args, {"KELVAD_BOARD_PROFILE=" + profile});
  }

  // Counts the "controller connect." lines seen before it starts, so after a close it waits for a
  // new announcement and not the earlier one. Meanwhile it reconnects whenever the socket is down
  // or closed by the peer.
  bool Connect() {
    const size_t before = Count(daemon.out(), "controller connect.");
    const bool announced = Daemon::wait_until([&] {
      if (Count(daemon.out(), "controller connect.") > before) return true;
      if (!c.connected() || c.closed_by_peer(0)) c.connect(port);
      return false;
    });
    if (!announced) ADD_FAILURE() << "no controller announced on port " << port << "\n" << daemon.err();
    return announced;
  }

  std::string Next() { return Line(c.receive()); }
  // Sends and then reads the next message; if signals are pending, that message can be a signal
  // and not the reply.
  std::string Ask(const LGCP::Message& m) { return (c.send(m), Next()); }
  // Moves the daemon's clock; the reply of the board.
  std::string Advance(int ms) { return daemon.board("clock advance " + std::to_string(ms)); }
  bool Logged(const std::string& text) {
    return Daemon::wait_until([&] { return daemon.err().find(text) != std::string::npos; });
  }
  // The four e1 trunks' reports, all normal with zero counters.
  void ExpectQuietTrunks() {
    // The reports arrive in trunk order 0 to 3; each one uses the Status defaults.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(Next(), TrunkStatus({t, "normal"}));
  }

  Daemon daemon;
  Controller c;
  int port = 0;

 private:
  bool started_ = false;
};

}  // namespace e2e
