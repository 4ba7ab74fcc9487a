// The bus clock logs the controller's clock configuration in value
// notation: read back from that log line, it is the very command the
// controller sent, octet for octet.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "hardware/clock/bus_ctl.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"

namespace clock_log_test {

struct ClockCase {
  LGCP::ClkSel0::Value sel;
  LGCP::BExtEn::Value ext;
  int source;
};

TEST(ClockLog, ClockCfgReadFromTheLogLineEncodesToTheOctetsSent) {
  test::Sandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  platform::use_simulated_board();
  // The board first: made before the bus clock's singleton, it outlives it,
  // whose destructor closes its device on the board at exit.
  platform::sim::SimBoard::instance();
  const ASN1::CoderEnv per(ASN1::CoderEnv::per_Aligned);
  const ClockCase cases[] = {
      {LGCP::ClkSel0::external, LGCP::BExtEn::enabled, 2},
      {LGCP::ClkSel0::external, LGCP::BExtEn::enabled, -1},
      {LGCP::ClkSel0::internal, LGCP::BExtEn::disabled, 70000},
  };
  int seq = 1;
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.source);
    LGCP::Message sent;
    sent.set_seq(ASN1::INTEGER(seq++));
    LGCP::ClockCfg& cfg = sent.get_pdu().get_command().get_clockCfg();
    cfg.get_clkSel0() = c.sel;
    cfg.get_bextEn() = c.ext;
    cfg.get_source() = c.source;
    std::vector<std::uint8_t> wire;
    ASSERT_TRUE(per.encode(sent, std::back_inserter(wire)));

    // The command as the control server hands it on.
    LGCP::Message received;
    ASSERT_TRUE(per.decode(wire.begin(), wire.end(), received));
    std::string log;
    {
      StreamCapture err{std::cerr};
      ASSERT_TRUE(BusCtl::instance()->OnCommand(received.get_pdu().get_command()));
      log = err.text();
    }
    const std::string prefix = "clkctl: set clock source cmd: ";
    const std::size_t at = log.find(prefix);
    ASSERT_NE(at, std::string::npos) << log;
    // The value runs to the brace that opens the last of its lines.
    const std::size_t end = log.find("\n}\n", at);
    ASSERT_NE(end, std::string::npos) << log;
    const std::string text = log.substr(at + prefix.size(), end + 2 - (at + prefix.size()));

    LGCP::ClockCfg logged;
    ASN1::AVNError error;
    ASSERT_TRUE(ASN1::readValueNotation(text, logged, &error)) << error.message() << "\n" << text;
    LGCP::Message rebuilt;
    rebuilt.set_seq(received.get_seq());
    rebuilt.get_pdu().get_command().set_clockCfg(logged);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(per.encode(rebuilt, std::back_inserter(again)));
    EXPECT_EQ(again, wire) << text;
  }
}

}  // namespace clock_log_test
