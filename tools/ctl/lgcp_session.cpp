/*
 * Runs one controller session on the event loop: it connects and sends steps, while every message
 * received is decoded, printed and queued. Steps come either all at once from a script (AddSteps)
 * or one line at a time from standard input through ScriptReader, and all go into steps_. Advance
 * works through that queue until a wait or expect step makes the session busy; timers and incoming
 * messages call it again. For the gateway dialect nothing is sent before the greeting or
 * kGreetingMs. Once input ends and the queue is empty, Drain waits for responses still due, and
 * Stop ends the loop in Run through done_ and a zero timer.
 */
#include "tools/ctl/lgcp_session.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>

#include "asn1/per/coder_env.h"
#include "core/config/inet4_addr.h"
#include "core/loop/async_connect.h"
#include "core/loop/event.h"
#include "core/loop/multiplexer.h"
#include "core/loop/timer.h"
#include "tools/ctl/interactive.h"
#include "tools/ctl/lgcp_link.h"

namespace ctl {
namespace {

// Also printed in seconds in the connect error, so 5000 shows as "5 s".
constexpr unsigned kConnectMs = 5000;
// A gateway greets its controller at once (the power signal); one that
// closes before saying anything refused it. Steps wait this long for the
// greeting before they start anyway.
constexpr unsigned kGreetingMs = 2000;
// At the end of the steps, how long to wait for responses still due.
constexpr unsigned kDrainMs = 5000;
// Received messages kept for the expectations to come.
constexpr size_t kUnreadKept = 10000;

// The console's output leaves the line being typed whole below it.
class Screen {
 public:
  // Hides the line being typed for the Screen's lifetime and shows it again on destruction; a null
  // editor makes both steps nothing. Copying is deleted so each Hide gets exactly one Show.
  explicit Screen(LineEditor* editor) : editor_(editor) {
    if (editor_) editor_->Hide();
  }
  ~Screen() {
    if (editor_) editor_->Show();
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

 private:
  LineEditor* editor_;
};

class LgcpSession final : public Control::Notify {
 public:
  LgcpSession(const Context& context, const LgcpOptions& options, std::string source)
      : context_(context), options_(options), source_(std::move(source)), reader_(*options.dialect) {
    link_.Bind(this);
  }
  ~LgcpSession() override { link_.UnBind(); }

  // Marks the input as complete, so Advance drains and stops once these steps have run.
  void AddSteps(std::vector<ScriptStep> steps) {
    for (ScriptStep& s : steps) steps_.push_back(std::move(s));
    input_done_ = true;
  }

  // Returns only after Stop has set done_; the zero timer that Stop sets makes sure the last pass
  // returns.
  int Run(const std::string& address) {
    address_ = address;
    connect_.Bind(&LgcpSession::OnConnected, this);
    connect_.Start(address, kConnectMs);
    while (!done_) multiplexer.pass();
    return status_;
  }

  void OnConnect() override {}

  // For the gateway dialect, a close before any message counts as a refusal with status 2.
  // Otherwise an open expectation fails; queued steps or a running wait give status 1; unanswered
  // commands also give status 1.
  void OnDisconnect() override {
    stdin_event_.Release();
    if (!greeted_ && options_.dialect == &LgcpDialect()) {
      const Screen screen(editor_.get());
      context_.err << "kelvad-ctl: the gateway at " << address_
                   << " refused this controller: it closed the connection before saying anything, as it does"
                      " while it has a controller (it takes one at a time) or for an address outside its allow list"
                   << std::endl;
      Stop(2);
      return;
    }
    {
      const Screen screen(editor_.get());
      context_.out << "# " << WallClockStamp() << " the connection closed" << std::endl;
    }
    if (expecting_) {
      FailExpectation("the connection closed first");
    } else if (!steps_.empty() || busy_) {
      const Screen screen(editor_.get());
      // With only a wait running, the queue is empty, so the step's line is unknown and only the
      // source is named.
      context_.err << "kelvad-ctl: " << Where(steps_.empty() ? 0 : steps_.front().line)
                   << "the connection closed before this step" << std::endl;
      status_ = 1;
    } else if (responses_ < commands_) {
      const Screen screen(editor_.get());
      context_.err << "kelvad-ctl: " << commands_ - responses_ << " command(s) got no response" << std::endl;
      status_ = 1;
    }
    Stop(status_);
  }

  // A message that will not decode is still queued, as "other", so a waiting expectation fails on
  // it instead of timing out. Any first message counts as the greeting, cancels the greeting timer
  // and starts the steps.
  void OnMessage(const char* data, int length) override {
    if (done_) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const std::vector<uint8_t> octets(bytes, bytes + (length > 0 ? length : 0));
    std::unique_ptr<ASN1::AbstractData> message = options_.dialect->make();
    if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(octets.begin(), octets.end(), *message, true)) {
      const Screen screen(editor_.get());
      context_.out << "# " << WallClockStamp() << " received " << octets.size() << " octets that are no "
                   << options_.dialect->name << " message: " << HexOctets(octets) << std::endl;
      Unread(PduKind::other, "(undecodable: " + HexOctets(octets) + ")");
    } else {
      const PduKind kind = options_.dialect->kind(*message);
      const std::string text = message->asValueNotation();
      Print("received", kind, text, octets);
      if (kind == PduKind::response) ++responses_;
      Unread(kind, OneLine(text));
    }
    if (!greeted_) {
      greeted_ = true;
      greeting_timer_.reset();
      Advance();
    }
    if (expecting_) CheckExpectation();
    // While draining, the last response due ends the session at once, with no wait for the drain
    // timer.
    if (draining_ && responses_ >= commands_) Stop(status_);
  }

 private:
  struct Received {
    PduKind kind;
    std::string line;
  };

  std::string Where(unsigned line) const {
    return line ? source_ + ": line " + std::to_string(line) + ": " : source_ + ": ";
  }

  // done_ makes later callbacks return early, and resetting the timers keeps wait, expect and
  // greeting callbacks from firing after the end.
  void Stop(int status) {
    status_ = status;
    done_ = true;
    step_timer_.reset();
    greeting_timer_.reset();
    stdin_event_.Release();
    // The loop refuses a pass with nothing to wait for; this ends the last one.
    stop_timer_.set(0, &LgcpSession::OnStopped, this);
  }

  void OnStopped() {}

  // A failed connect gives status 2. With no script, standard input is read through a duplicate
  // descriptor: through the line editor if there is one, otherwise raw. The banner is printed only
  // when standard input is a terminal.
  void OnConnected(ASync::Connect::Status::Type status, Fd socket) {
    if (status != ASync::Connect::Status::connected) {
      const Screen screen(editor_.get());
      context_.err << "kelvad-ctl: cannot connect to " << address_ << ": nothing answered within "
                   << kConnectMs / 1000 << " s, or nothing listens there" << std::endl;
      Stop(2);
      return;
    }
    INet4::Addr addr;
    addr.Assign(address_);
    socket.NonBlock();
    link_.Activate();
    link_.Connected(std::move(socket), addr);
    if (options_.script.empty()) {
      if (::isatty(STDIN_FILENO))
        context_.out << "# connected to " << address_ << " (" << options_.dialect->name
                     << "): type messages in value notation (a value ends where its braces balance),"
                        " wait MS, expect TEXT; end with Ctrl-D"
                     << std::endl;
      editor_ = MakeLineEditor(Prompt(), ".kelvad-ctl_lgcp_history", [this](const char* line) { OnTypedLine(line); });
      stdin_event_.Bind<LgcpSession>("kelvad-ctl input", &LgcpSession::OnInput, this);
      Fd input(::dup(STDIN_FILENO));
      stdin_event_.Schedule(std::move(input), POLLIN);
    }
    if (options_.dialect == &LgcpDialect()) {
      greeting_timer_.set(kGreetingMs, &LgcpSession::OnGreetingTimeout, this);
    } else {
      greeted_ = true;  // an agent speaks only when spoken to
      Advance();
    }
  }

  void OnGreetingTimeout() {
    greeted_ = true;
    Advance();
  }

  // The continuation prompt shows while a value's braces are still open.
  std::string Prompt() const {
    if (reader_.in_value()) return "....> ";
    return options_.dialect == &LgcpDialect() ? "lgcp> " : "mon> ";
  }

  // A line from the editor; null at the end of input.
  void OnTypedLine(const char* line) {
    if (done_) return;
    if (!line) {
      EndOfInput();
      return;
    }
    FeedLine(line);
    if (editor_) editor_->SetPrompt(Prompt());
    Advance();
  }

  // The input_done_ guard means a later Ctrl-D or read end after quit does nothing. Finish reports
  // a value left open as a refused line; setting input_done_ lets Advance drain once the queue
  // empties.
  void EndOfInput() {
    if (input_done_) return;
    if (reader_.Finish() == ScriptReader::Result::error) RefuseLine();
    stdin_event_.Release();
    input_done_ = true;
    Advance();
  }

  // Without an editor, reads come in raw chunks, and only complete lines are fed. Example: "send
  // {}\nwa" feeds "send {}" and keeps "wa" until more input arrives or the input ends.
  void OnInput(int fd, short revents) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
    if (editor_) {
      editor_->Read();
      return;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      pending_input_.append(buffer, size_t(n));
      for (size_t end; (end = pending_input_.find('\n')) != std::string::npos;) {
        FeedLine(pending_input_.substr(0, end));
        pending_input_.erase(0, end + 1);
      }
      Advance();
      return;
    }
    if (!pending_input_.empty()) FeedLine(pending_input_);
    pending_input_.clear();
    EndOfInput();
  }

  // A typed line; quit or exit outside a value ends the input.
  void FeedLine(const std::string& line) {
    if (input_done_) return;
    const std::string words = OneLine(line);
    if (!reader_.in_value() && (words == "quit" || words == "exit")) {
      EndOfInput();
      return;
    }
    const ScriptReader::Result r = reader_.Feed(line);
    if (r == ScriptReader::Result::step) steps_.push_back(reader_.step());
    if (r == ScriptReader::Result::error) RefuseLine();
  }

  // Typed input goes on after a refused line; the exit status remembers it.
  void RefuseLine() {
    const Screen screen(editor_.get());
    context_.err << "kelvad-ctl: " << source_ << ": " << reader_.error().text() << " (nothing sent)" << std::endl;
    status_ = 1;
  }

  // Runs the steps until one has to wait.
  void Advance() {
    if (done_ || !greeted_ || busy_ || link_.state() != Control::Service::State::Connected) return;
    while (!busy_ && !steps_.empty() && !done_) {
      ScriptStep step = std::move(steps_.front());
      steps_.pop_front();
      switch (step.kind) {
        case ScriptStep::Kind::send:
          Send(step);
          break;
        case ScriptStep::Kind::wait:
          busy_ = true;
          step_timer_.set(step.ms, &LgcpSession::OnWaitOver, this);
          break;
        case ScriptStep::Kind::expect:
          busy_ = expecting_ = true;
          expectation_ = std::move(step);
          step_timer_.set(expectation_.ms, &LgcpSession::OnExpectTimeout, this);
          CheckExpectation();
          break;
      }
    }
    if (!busy_ && steps_.empty() && input_done_ && !done_) Drain();
  }

  // If every command already has its response, the session stops now; otherwise OnMessage or
  // OnDrainTimeout ends it.
  void Drain() {
    if (responses_ >= commands_) {
      Stop(status_);
      return;
    }
    draining_ = true;
    step_timer_.set(kDrainMs, &LgcpSession::OnDrainTimeout, this);
  }

  // Keeps an earlier nonzero status, otherwise reports 1.
  void OnDrainTimeout() {
    const Screen screen(editor_.get());
    context_.err << "kelvad-ctl: " << commands_ - responses_ << " command(s) got no response within "
                 << kDrainMs / 1000 << " s" << std::endl;
    Stop(status_ ? status_ : 1);
  }

  // Only commands are counted, and only responses are counted in OnMessage; draining compares the
  // two totals.
  void Send(const ScriptStep& step) {
    Print("sent", options_.dialect->kind(*step.message), step.message->asValueNotation(), step.octets);
    if (options_.dialect->kind(*step.message) == PduKind::command) ++commands_;
    link_.Send(reinterpret_cast<const char*>(step.octets.data()), int(step.octets.size()));
  }

  void OnWaitOver() {
    busy_ = false;
    Advance();
  }

  // Messages are taken in arrival order and each one judged is dropped. Non-matching signals are
  // skipped; a match clears busy_, cancels the time limit and goes on with the steps. Any other
  // message fails the expectation.
  void CheckExpectation() {
    while (expecting_ && !unread_.empty()) {
      Received r = std::move(unread_.front());
      unread_.pop_front();
      switch (JudgeMessage(expectation_.text, r.kind, r.line)) {
        case Verdict::matched:
          expecting_ = busy_ = false;
          step_timer_.reset();
          Advance();
          return;
        case Verdict::skipped:
          break;
        case Verdict::failed:
          FailExpectation(std::string("got this ") + PduKindName(r.kind) + " instead: " + r.line);
          return;
      }
    }
  }

  void OnExpectTimeout() {
    FailExpectation("nothing held it within " + std::to_string(expectation_.ms) + " ms");
  }

  // A script run stops with status 1 at the first failed expectation; a typed session goes on with
  // its next steps and keeps status 1.
  void FailExpectation(const std::string& why) {
    const Screen screen(editor_.get());
    context_.err << "kelvad-ctl: " << Where(expectation_.line) << "expect \"" << expectation_.text
                 << "\" failed: " << why << std::endl;
    expecting_ = busy_ = false;
    step_timer_.reset();
    status_ = 1;
    if (!options_.script.empty()) {
      Stop(1);
      return;
    }
    Advance();
  }

  // Past kUnreadKept messages the oldest is dropped, so a late expectation sees only the most
  // recent ones.
  void Unread(PduKind kind, std::string line) {
    unread_.push_back({kind, std::move(line)});
    if (unread_.size() > kUnreadKept) unread_.pop_front();
  }

  // Output is "# HH:MM:SS.mmm received response", then "# octets ..." if octets were asked for,
  // then the value text.
  void Print(const char* direction, PduKind kind, const std::string& text, const std::vector<uint8_t>& octets) {
    const Screen screen(editor_.get());
    context_.out << "# " << WallClockStamp() << ' ' << direction << ' ' << PduKindName(kind) << '\n';
    if (options_.octets) context_.out << "# octets " << HexOctets(octets) << '\n';
    context_.out << text << std::endl;
  }

  const Context& context_;
  const LgcpOptions& options_;
  const std::string source_;
  std::string address_;
  std::unique_ptr<LineEditor> editor_;  // typed lines on a terminal
  ConsoleLink link_;
  ASync::Connect connect_;
  Event stdin_event_;
  Timer step_timer_;
  Timer greeting_timer_;
  Timer stop_timer_;
  ScriptReader reader_;
  std::string pending_input_;
  // Steps not yet run; expectation_ holds the one being waited for.
  std::deque<ScriptStep> steps_;
  std::deque<Received> unread_;
  ScriptStep expectation_;
  // input_done_: no more steps will come. greeted_: steps may start. busy_: a wait or expectation
  // is running. draining_: only waiting for responses. done_: stopped.
  bool input_done_ = false;
  bool greeted_ = false;
  bool busy_ = false;
  bool expecting_ = false;
  bool draining_ = false;
  bool done_ = false;
  int status_ = 0;
  unsigned commands_ = 0;
  unsigned responses_ = 0;
};

}  // namespace

// Milliseconds are truncated: a tv_usec of 123999 prints as ".123".
std::string WallClockStamp() {
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  struct tm local;
  const time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                int(now.tv_usec / 1000));
  return text;
}

// script_steps is used only when a script file was given; otherwise the steps are read from
// standard input after the connection is made.
int RunLgcpSession(const Context& context, const LgcpOptions& options, const std::string& address,
                   std::vector<ScriptStep> script_steps, const std::string& source) {
  LgcpSession session(context, options, source);
  if (!options.script.empty()) session.AddSteps(std::move(script_steps));
  return session.Run(address);
}

}  // namespace ctl
