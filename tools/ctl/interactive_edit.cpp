// The interactive mode on the system's line-editing library (libedit, in
// its readline-compatible form).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <editline/readline.h>

#include "core/inspect/command_reader.h"
#include "tools/ctl/inspect_client.h"
#include "tools/ctl/interactive.h"

namespace ctl {
namespace {

std::vector<std::string> gCommands;
std::vector<std::string> gCandidates;

char* NextCandidate(const char*, int state) {
  static size_t index;
  if (state == 0) index = 0;
  return index < gCandidates.size() ? ::strdup(gCandidates[index++].c_str()) : nullptr;
}

char** Complete(const char* text, int start, int) {
  const std::string before(rl_line_buffer, size_t(start));
  gCandidates = CompletionCandidates(gCommands, Inspect::SplitWords(before), text);
  rl_attempted_completion_over = 1;  // never fall back to file names
  return rl_completion_matches(text, NextCandidate);
}

std::string HistoryFile(const char* name = ".kelvad-ctl_history") {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/" + name : std::string();
}

// The library holds one line being edited at a time, and calls back a plain
// function: the editor of the moment.
class EditLineEditor final : public LineEditor {
 public:
  EditLineEditor(const std::string& prompt, const std::string& history, std::function<void(const char*)> on_line)
      : history_(HistoryFile(history.c_str())), on_line_(std::move(on_line)), prompt_(prompt) {
    current_ = this;
    rl_getc_function = GetC;  // before anything initialises the library
    rl_readline_name = const_cast<char*>("kelvad-ctl");
    rl_attempted_completion_function = nullptr;
    using_history();
    if (!history_.empty()) read_history(history_.c_str());
    rl_callback_handler_install(prompt.c_str(), OnLine);
  }
  ~EditLineEditor() override {
    rl_callback_handler_remove();
    rl_getc_function = nullptr;
    if (!history_.empty()) write_history(history_.c_str());
    current_ = nullptr;
  }
  void Read() override {
    rl_callback_read_char();
    if (lined_) {
      // The library leaves the terminal cooked after a line until the next
      // key; installing again makes it raw at once, so that the kernel does
      // not take the next keys (Ctrl-D among them) as a line of its own.
      lined_ = false;
      rl_callback_handler_install(prompt_.c_str(), OnLine);
    }
    if (!ended_) return;
    ended_ = false;
    std::fputs("\n", stdout);
    on_line_(nullptr);
  }
  void SetPrompt(const std::string& prompt) override {
    prompt_ = prompt;
    rl_set_prompt(prompt_.c_str());
  }
  void Hide() override {
    if (in_line_) return;
    std::fflush(stdout);
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
  void Show() override {
    if (!in_line_) rl_forced_update_display();
  }

 private:
  static void OnLine(char* line) {
    if (!current_) return;
    if (line && *line) add_history(line);
    current_->lined_ = true;
    // What is printed now comes below the finished line, which stays.
    current_->in_line_ = true;
    current_->on_line_(line);
    if (current_) current_->in_line_ = false;
    std::free(line);
  }

  // The library's own end of input (Ctrl-D on an empty line) never reaches
  // the line callback: it is seen here, where the library reads.
  static int GetC(FILE*) {
    unsigned char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1 && !(c == 4 && rl_end == 0)) return c;  // Ctrl-D ends only an empty line
    if (current_) current_->ended_ = true;
    return n == 1 ? c : EOF;
  }

  static EditLineEditor* current_;
  bool ended_ = false;
  bool lined_ = false;
  bool in_line_ = false;
  std::string history_;
  std::function<void(const char*)> on_line_;
  std::string prompt_;
};

EditLineEditor* EditLineEditor::current_ = nullptr;

}  // namespace

std::unique_ptr<LineEditor> MakeLineEditor(const std::string& prompt, const std::string& history,
                                           std::function<void(const char*)> on_line) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<EditLineEditor>(prompt, history, std::move(on_line));
}

int RunInteractive(const Context& context) {
  InspectClient client;
  std::string error, answer;
  if (!client.Connect(context.socket_path, error) || !client.Ask("help", answer, error)) {
    context.err << "kelvad-ctl: " << error << std::endl;
    return 2;
  }
  gCommands = CommandsFromHelp(answer);
  gCommands.push_back("quit");
  gCommands.push_back("exit");

  rl_readline_name = const_cast<char*>("kelvad-ctl");
  rl_attempted_completion_function = Complete;
  using_history();
  const std::string history = HistoryFile();
  if (!history.empty()) read_history(history.c_str());

  int status = 0;
  for (;;) {
    char* raw = readline("kelvad> ");
    if (!raw) {  // end of input
      context.out << std::endl;
      break;
    }
    const std::string line = raw;
    std::free(raw);
    const std::vector<std::string> words = Inspect::SplitWords(line);
    if (words.empty()) continue;
    add_history(line.c_str());
    if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) break;
    if (!client.Ask(line, answer, error)) {
      // The daemon closes a session left idle when others need its place:
      // one new connection, then give up.
      client.Close();
      if (!client.Connect(context.socket_path, error) || !client.Ask(line, answer, error)) {
        context.err << "kelvad-ctl: " << error << std::endl;
        status = 2;
        break;
      }
    }
    (IsErrorAnswer(answer) ? context.err : context.out) << answer << std::flush;
  }
  if (!history.empty()) write_history(history.c_str());
  return status;
}

}  // namespace ctl
