// kelvad-ctl lgcp against the running daemon: the README's quick start as a
// script, a refused second controller, failing expectations, bad value
// notation, and a message copied from the daemon's log sent back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <string>

#include "tests/e2e/control_fixture.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/inspect_show.h"
#include "tests/e2e/mon_agent.h"
#include "tools/ctl/lgcp_dialect.h"

namespace lgcp_console_test {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace e2e;

// status holds the tool's exit code, or -1 when popen failed or the shell did not exit normally.
// The command ends in 2>&1, so out holds both streams in the order the tool wrote them.
struct CtlRun {
  int status = -1;
  std::string out;  // standard output and error
};

// Each test gets its own daemon on a port StartOnFreePort picks. TearDown requires a zero exit
// after SIGTERM, so a test that leaves the daemon unable to stop cleanly fails there as well.
class LgcpConsole : public ::testing::Test {
 protected:
  // The daemon as the quick start runs it: the default board, trunks up.
  void SetUp() override { StartOnFreePort(daemon, port); }
  void TearDown() override {
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
  }

  // kelvad-ctl lgcp ARGS PORT, with the input given on its standard input.
  CtlRun Ctl(const std::string& args, const std::string& input = "", int to = 0) {
    // A nonzero to replaces the daemon's port, as the --mon test does with its agent's port.
    // Merging stderr into the pipe lets tests match diagnostics and results in one string.
    std::string command =
        std::string(KELVAD_CTL_BINARY) + " lgcp " + args + " " + std::to_string(to ? to : port) + " 2>&1";
    // The pipe is opened for reading only, so input is written to a file under the daemon's root
    // and redirected in. Without input, /dev/null gives the tool end of input at once instead of
    // the test's own stdin.
    if (!input.empty()) {
      daemon.write_file("/input.txt", input);
      command += " < " + daemon.path("/input.txt");
    } else {
      command += " < /dev/null";
    }
    CtlRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads until fread returns 0, which happens at end of output or on a read error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose waits for the shell, so the status reaches this line only after the tool has exited.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // Every call overwrites the same file. The options come before --script, and the port is added
  // by Ctl.
  CtlRun Script(const std::string& text, const std::string& options = "") {
    daemon.write_file("/script.lgcp", text);
    return Ctl(options + " --script " + daemon.path("/script.lgcp"));
  }

  std::string Show(const std::string& line) { return InspectAnswer(daemon, line); }
  // Until the daemon has let its last controller go and takes the next.
  bool Free() {
    // The daemon takes one controller at a time and refuses another, so tests call this before a
    // new run and before reading counters. It polls until the previous kelvad-ctl connection is
    // released.
    return Daemon::wait_until([&] { return Show("show controller").find("state: no controller") != std::string::npos; });
  }

  Daemon daemon;
  int port = 0;
};

// The next response on the test's own controller, past the trunks' signals.
std::string NextResponse(Controller& c) {
  // Signals from the trunks can arrive at any time and are discarded. The first non-signal message
  // is returned, and so is an empty receive, which Line formats so a timeout still fails the
  // comparison.
  for (;;) {
    const std::optional<LGCP::Message> m = c.receive();
    if (!m || !m->get_pdu().is_signal()) return Line(m);
  }
}

TEST_F(LgcpConsole, TheQuickStartScriptCreatesConnectsAndDestroysTwoSlots) {
  const CtlRun run = Ctl(std::string("--script ") + KELVAD_QUICK_START_SCRIPT);
  EXPECT_EQ(run.status, 0) << run.out;
  // The quick start script sends nine commands, and each one must get exactly one response.
  EXPECT_EQ(Count(run.out, "sent command\n"), 9u) << run.out;
  EXPECT_EQ(Count(run.out, "received response\n"), 9u);
  // Signals it named and signals it skipped, all printed with their time.
  EXPECT_THAT(run.out, HasSubstr("received signal\n{\n  slot 10,\n  pdu signal : transmitter : active : 5\n}\n"));
  EXPECT_THAT(run.out, HasSubstr("pdu signal : trunkStatus : {"));
  EXPECT_THAT(run.out, Not(HasSubstr("error")));
  // Each printed event starts with a wall-clock stamp HH:MM:SS.mmm, for example "# 12:03:07.415
  // sent command".
  EXPECT_TRUE(::testing::internal::RE::PartialMatch(run.out, "# [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} sent command\n"));

  // The daemon saw the same: nine commands, nine successes, no slot left.
  ASSERT_TRUE(Free());
  // Read after Free, so these are the final counts for the script's controller. They match the
  // tool's nine sent and nine received.
  EXPECT_THAT(Show("show controller"), HasSubstr("commands: 9\nresponses: 9 (success 9, error 0)\n"));
  EXPECT_THAT(Show("show slots"), HasSubstr("slots: 0"));
  // The connect command in the script shows up in the daemon's log as trunk channel 5 on slot 10
  // routed to the RTP side of slot 11.
  EXPECT_THAT(daemon.err(), HasSubstr("mux: slot 10:trunk [5] -> 11:rtp"));
}

TEST_F(LgcpConsole, AFailedExpectationEndsTheScriptAndSaysWhich) {
  const std::string ping = "send { seq 1, pdu command : ping : NULL }\n";
  const std::string after = "send { seq 2, pdu command : ping : NULL }\n";
  // Each case pairs a script with the diagnostic expected for its failed expectation. The line
  // number counts script lines from 1.
  const struct {
    std::string script;
    const char* says;
  } cases[] = {
      {ping + "expect seq 1, pdu response : error\n" + after,
       "line 2: expect \"seq 1, pdu response : error\" failed: got this response instead: "
       "{ seq 1, pdu response : success : NULL }"},
      // Signals that do not hold the text are passed over until the time is up.
      {ping + "expect seq 1, pdu response : success\nexpect \"pdu signal : tonec\" 1500\n" + after,
       "line 3: expect \"pdu signal : tonec\" failed: nothing held it within 1500 ms"},
  };
  // Every case must exit with status 1 and must send only the first ping. The ping after the
  // failed expect proves that the script stopped there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Waits for the previous case's controller to be released, or the tool would be refused.
    ASSERT_TRUE(Free());
    const CtlRun run = Script(c.script);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr("script.lgcp: " + std::string(c.says))) << run.out;
    EXPECT_EQ(Count(run.out, "sent command"), 1u) << "nothing after the failed expectation";
    ASSERT_TRUE(Free());
    // Only one command reached the daemon, so the second ping was never sent.
    EXPECT_THAT(Show("show controller"), HasSubstr("commands: 1\n"));
  }
}

TEST_F(LgcpConsole, ASecondControllerIsRefusedAndTheFirstKeepsTheGateway) {
  Controller first;
  // The baseline count is taken first, so the wait below detects this connection and not an
  // earlier one.
  const size_t announced = Count(daemon.out(), "controller connect.");
  ASSERT_TRUE(first.connect(port));
  // The daemon must have taken the first controller before the tool connects. Otherwise the two
  // connections race and either one could be refused.
  ASSERT_TRUE(Daemon::wait_until([&] { return Count(daemon.out(), "controller connect.") > announced; }));

  const CtlRun run = Script("send { seq 1, pdu command : ping : NULL }\nexpect seq 1, pdu response : success\n");
  // Exit status 2 marks a session that never started. The argument errors in a later test use the
  // same status.
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_THAT(run.out, HasSubstr("kelvad-ctl: the gateway at 127.0.0.1:" + std::to_string(port) +
                                 " refused this controller"));
  EXPECT_THAT(run.out, HasSubstr("takes one at a time"));
  EXPECT_THAT(daemon.err(), HasSubstr("refuse connection from 127.0.0.1:"));

  // The refusal left the first controller working. The count of 1 shows that the refused tool's
  // ping never reached the daemon.
  ASSERT_TRUE(first.send(Ping(5)));
  EXPECT_EQ(NextResponse(first), "{ seq 5, pdu response : success : NULL }");
  EXPECT_THAT(Show("show controller"), HasSubstr("commands: 1\n"));
}

TEST_F(LgcpConsole, BadValueNotationSaysWhereAndSendsNothing) {
  // A script is read whole first: a bad value anywhere sends nothing at all.
  const CtlRun script = Script(
      "send { seq 1, pdu command : ping : NULL }\n"
      "expect seq 1, pdu response : success\n"
      "{\n"
      "  seq 2,\n"
      "  pdu command : pign : NULL\n"
      "}\n");
  // Column 17 is the first letter of "pign" in "  pdu command : pign : NULL": two spaces, "pdu", a
  // space, "command", a space, ":" and a space take columns 1 to 16.
  EXPECT_EQ(script.status, 2) << script.out;
  EXPECT_THAT(script.out, HasSubstr("script.lgcp: line 5, column 17: expected "));
  EXPECT_THAT(script.out, HasSubstr("(nothing sent)"));
  EXPECT_THAT(script.out, Not(HasSubstr("sent command")));
  // Parsing finishes before any connection, so no controller connect was logged.
  EXPECT_EQ(Count(daemon.out(), "controller connect."), 0u) << "it did not even connect";

  // Typed lines: the bad one is refused, the next one goes; quit ends them.
  const CtlRun typed = Ctl("",
                           "{ seq 1, slot 1024, pdu command : ping : NULL }\n{ seq 2, pdu command : ping : NULL }\n"
                           "quit\n{ seq 3, pdu command : ping : NULL }\n");
  // Typed input differs from a script: a refused line does not end the session, and the run still
  // exits with 1. The ping after quit is never sent.
  EXPECT_EQ(typed.status, 1) << typed.out;
  // Column 15 is where 1024 starts in "{ seq 1, slot 1024": it is one past the highest slot, 1023.
  EXPECT_THAT(typed.out, HasSubstr("input: line 1, column 15: expected a number in 0..1023"));
  EXPECT_EQ(Count(typed.out, "sent command"), 1u) << typed.out;
  EXPECT_THAT(typed.out, HasSubstr("{\n  seq 2,\n  pdu response : success : NULL\n}\n"));
  ASSERT_TRUE(Free());
  const std::string controller = Show("show controller");
  // Only seq 2 reached the daemon. No undecodable messages shows that the refused line was never
  // put on the wire.
  EXPECT_THAT(controller, HasSubstr("commands: 1\n"));
  EXPECT_THAT(controller, HasSubstr("undecodable messages: 0\n"));
}

TEST_F(LgcpConsole, AValueCopiedFromTheDaemonsLogIsSentAsTheSameOctets) {
  // The message is built in code and sent by the test's own controller, so its encoding serves as
  // the reference octets.
  const LGCP::Message original = ClockCfg(3, LGCP::ClkSel0::external, LGCP::BExtEn::enabled, 2);
  Controller first;
  ASSERT_TRUE(first.connect(port));
  ASSERT_TRUE(first.send(original));
  ASSERT_EQ(NextResponse(first), "{ seq 3, pdu response : success : NULL }");
  const std::string prefix = "clkctl: set clock source cmd: ";
  const size_t at = daemon.err().find(prefix + "{\n  clkSel0 external");
  ASSERT_NE(at, std::string::npos) << daemon.err();
  const size_t end = daemon.err().find("\n}\n", at);
  ASSERT_NE(end, std::string::npos);
  // The substring starts after the prefix and ends at end + 2. That takes in the "\n}" that closes
  // the logged value but not the newline after it.
  const std::string logged = daemon.err().substr(at + prefix.size(), end + 2 - at - prefix.size());
  // The test's controller must let go before the tool connects, or the tool would be refused.
  first.close();
  ASSERT_TRUE(Free());

  // The logged lines pasted into the command, as an operator would.
  const CtlRun run = Script("send {\n  seq 3,\n  pdu command : clockCfg : " + logged +
                             "\n}\nexpect seq 3, pdu response : success\n",
                         "--octets");
  // --octets makes the tool print a "# octets" line with the encoded bytes after "sent command".
  // The line is compared with the hex of the original encoding.
  EXPECT_EQ(run.status, 0) << run.out;
  const size_t sent = run.out.find("sent command\n# octets ");
  ASSERT_NE(sent, std::string::npos) << run.out;
  const size_t octets = sent + std::string("sent command\n# octets ").size();
  // The text runs from after the marker to the end of that line.
  EXPECT_EQ(run.out.substr(octets, run.out.find('\n', octets) - octets), ctl::HexOctets(Encode(original)));
  // And the daemon took it as it took the original.
  EXPECT_EQ(Count(daemon.err(), prefix + logged), 2u) << daemon.err();
}

TEST_F(LgcpConsole, NoSessionWithoutAPortAScriptOrAListener) {
  // A free port with nothing listening, so the connection attempt is refused.
  const int nobody = FreePort();
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"lgcp", "give the [HOST:]PORT to connect to"},
      {"lgcp 70000", "names no port"},
      {"lgcp gateway:20001", "is no IPv4 address"},
      {"lgcp --frobnicate 20001", "unknown option \"--frobnicate\""},
      {"lgcp --script", "--script needs a file"},
      {"lgcp --script " + daemon.path("/nowhere.lgcp") + " 20001", "cannot read the script"},
      {"lgcp " + std::to_string(nobody), "cannot connect to 127.0.0.1:" + std::to_string(nobody)},
  };
  // These invocations lack a port, have a bad one, or name an unreadable script, so they run the
  // binary directly instead of through Ctl. Each one must exit with status 2 and print its
  // diagnostic.
  for (const auto& c : cases) {
    const std::string command = std::string(KELVAD_CTL_BINARY) + " " + c.args + " < /dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args << "\n" << out;
    EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
  }
}

// --mon: the tool stands where the gateway does, before an SNMP agent.
TEST_F(LgcpConsole, MonSpeaksToAnAgentAsTheGatewayDoes) {
  // Ctl blocks until the tool exits, so the agent serves on its own thread. The thread is joined
  // before agent.lines is read.
  TestAgent agent;
  std::thread serve([&] {
    if (agent.accept()) agent.pump(10000, 2);
  });
  const CtlRun run = Ctl("--mon --octets", "{ pdu command : ping : NULL }\n"
                         "expect ping : success\n"
                         "{ pdu command : snmp-set : { commands { { uniq 7, id name : { section \"gatewayCommon\", "
                         "name \"powerStatus\", index 0 }, value \"3\" } } } }\n"
                         "expect \"uniq 7, response success\"\n",
                         agent.port());
  serve.join();
  EXPECT_EQ(run.status, 0) << run.out;
  // The ping's encoded size is shown before the value is printed.
  EXPECT_THAT(run.out, HasSubstr("sent command\n# octets 18\n{\n  pdu command : ping : NULL\n}\n"));
  EXPECT_THAT(run.out, HasSubstr("received response\n# octets 58\n"));
  // The agent records each command it decoded, in order. That covers a ping and the set of
  // powerStatus index 0 to "3".
  EXPECT_EQ(agent.lines, (std::vector<std::string>{"ping", "gatewayCommon.powerStatus[0] = 3"}));
}

#if defined(KELVAD_CTL_INTERACTIVE)
// On a terminal: a prompt, another one while a value goes on, the answer
// printed above the line being typed, Ctrl-D to end, a history file.
TEST_F(LgcpConsole, OnATerminalItPromptsAndKeepsAHistory) {
  // The port text is built before the fork, so the child only passes existing strings to execl.
  // HOME points at the daemon's root so the history file lands where the test reads it. _exit(127)
  // is reached only if exec fails.
  const std::string port_text = std::to_string(port);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("HOME", daemon.root().c_str(), 1);
    ::execl(KELVAD_CTL_BINARY, "kelvad-ctl", "lgcp", port_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  auto read_screen = [&] {
    // Drains everything available on the terminal and stops after 20 ms without data.
    pollfd p{terminal, POLLIN, 0};
    char buffer[4096];
    ssize_t n;
    while (::poll(&p, 1, 20) > 0 && (n = ::read(terminal, buffer, sizeof buffer)) > 0) screen.append(buffer, size_t(n));
  };
  auto shows = [&](const std::string& text, size_t from) {
    return Daemon::wait_until([&] {
      read_screen();
      return screen.find(text, from) != std::string::npos;
    }, 10000);
  };
  // A terminal takes "\r" as Enter. The call reports whether every key was written.
  auto type = [&](const std::string& keys) { return ::write(terminal, keys.data(), keys.size()) == ssize_t(keys.size()); };
  int status = -1;
  auto exited = [&] {
    return Daemon::wait_until([&] {
      read_screen();
      return ::waitpid(pid, &status, WNOHANG) == pid;
    }, 10000);
  };

  EXPECT_TRUE(shows("lgcp> ", 0)) << screen;
  // Later searches start at mark, so text already on the screen cannot satisfy them.
  size_t mark = screen.size();
  EXPECT_TRUE(type("{ seq 1,\r"));
  // "....> " is the prompt shown while a value is still open after "{ seq 1,".
  EXPECT_TRUE(shows("....> ", mark)) << screen;
  mark = screen.size();
  EXPECT_TRUE(type("  pdu command : ping : NULL }\r"));
  // The terminal turns each newline into "\r\n".
  EXPECT_TRUE(shows("received response\r\n{\r\n  seq 1,\r\n  pdu response : success : NULL\r\n}", mark)) << screen;
  EXPECT_TRUE(shows("lgcp> ", mark));
  // "\x04" is Ctrl-D, which must end the tool with status 0.
  EXPECT_TRUE(type("\x04"));
  // If the tool does not exit within 10 s, it is killed and reaped so no child outlives the test.
  if (!exited()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "Ctrl-D did not end it\n" << screen;
  }
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << screen;
  // The history file stores each space in the typed line as \040.
  EXPECT_THAT(daemon.read_file("/.kelvad-ctl_lgcp_history"), HasSubstr("pdu\\040command\\040:\\040ping"));
}
#endif

}  // namespace lgcp_console_test
