/*
 * Holds one counted fault switch with two targets, listen and write. The free functions take the
 * board lock, find the "auth" model and consume one count for their step, so each counted failure
 * is reported once.
 */
#include "platform/sim/modems/auth_socket.h"

#include <cerrno>

#include "platform/sim/board/board.h"

namespace platform::sim {

AuthSocketModel::AuthSocketModel() {
  faults_.counted("fail", {"listen", "write"},
                  "the next COUNT listens of the authentication socket fail with EADDRINUSE, or writes to an "
                  "agent with ECONNRESET, default 1, 0 stops");
}

std::string AuthSocketModel::command(const Args& args) {
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: auth " + faults_.usage());
}

std::vector<std::string> AuthSocketModel::help() const { return faults_.help(); }

// Each call takes one count from the switch when it is set, so a count of 2 fails exactly the next
// two listens.
int AuthSocketModel::next_listen_error() { return faults_.take("fail", "listen") ? EADDRINUSE : 0; }
int AuthSocketModel::next_write_error() { return faults_.take("fail", "write") ? ECONNRESET : 0; }

namespace {

// step is a pointer to a member of the model. The lock held by held covers both the lookup and the
// call, and a board without the model reports 0.
template <class Step>
int ask(Step step) {
  SimBoard& board = SimBoard::instance();
  auto held = board.lock();
  auto* model = board.model_as<AuthSocketModel>("auth");
  return model ? (model->*step)() : 0;
}

}  // namespace

int auth_listen_error() { return ask(&AuthSocketModel::next_listen_error); }
int auth_write_error() { return ask(&AuthSocketModel::next_write_error); }

}  // namespace platform::sim
