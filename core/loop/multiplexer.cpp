/*
 * Runs the single-threaded event loop. Each pass fires due timers and deferred calls, takes the
 * poll timeout from the first timer and the hooked timer pools, moves newly attached handlers into
 * the active list, builds one pollfd per active handler, runs the deferred calls again and polls.
 * Handlers are then moved one by one from the active list to the serviced list as each is
 * serviced. Attach and detach from callbacks therefore change only the lists, and detach clears
 * the handler's polled_ slot so a handler removed mid-pass gets no result.
 */
#include "core/loop/multiplexer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>

#include "core/loop/dpc.h"
#include "core/diagnostics/ext.h"
#include "core/loop/event.h"
#include "core/loop/mux_clock.h"
#include "core/diagnostics/profile.h"
#include "core/loop/timer.h"
#include "core/loop/timer_pool_plugin.h"
#include "platform/device_io.h"

// constinit guarantees constant initialisation, so other static initialisers can attach to it
// before dynamic initialisation runs.
constinit Multiplexer multiplexer;

namespace {
constexpr uint32_t kMaxWait = 7200000;  // two hours: anything longer is a broken clock or list
// In milliseconds; while a watchdog is open, poll never waits longer than this.
constexpr int kWatchdogPeriod = 1000;

struct PollBit {
  short bit;
  const char* name;
};
constexpr PollBit kPollBits[] = {
    {1, "POLLIN"},       {2, "POLLPRI"},     {4, "POLLOUT"},     {8, "POLLERR"},
    {16, "POLLHUP"},     {32, "POLLNVAL"},   {64, "POLLRDNORM"}, {128, "POLLRDBAND"},
    {256, "POLLWRNORM"}, {512, "POLLWRBAND"}, {1024, "POLLMSG"},
};
}  // namespace

// For example, 5 gives "POLLIN|POLLOUT" and 0 gives an empty string.
std::string PollEventAsText(short events) {
  std::string text;
  for (const PollBit& b : kPollBits) {
    if (events & b.bit) {
      text += '|';
      text += b.name;
    }
  }
  if (!text.empty()) text.erase(0, 1);
  return text;
}

// ---- handlers -------------------------------------------------------------

void Multiplexer::attach(EventHandler* handler) {
  // A non-null list_ means the handler is already in one of the three lists, so a second attach is
  // rejected.
  if (handler->list_ != nullptr) {
    std::cerr << "duplicate multiplexer attach \"" << handler->event_name() << "\" ignored." << std::endl;
    return;
  }
  // Pending handlers are moved into the active list and first polled at the start of the next
  // pass.
  pending_.push_back(handler);
}

void Multiplexer::detach(EventHandler* handler) {
  HandlerList* list = handler->list_;
  // Rejects handlers the multiplexer does not hold, such as one never attached.
  if (list != &pending_ && list != &serviced_ && list != &active_) {
    std::cerr << "indvalid Multiplexer::detach " << handler->event_name() << std::endl;
    return;
  }
  list->remove(handler);
  // Nulling the slot keeps a handler detached during this pass from receiving the poll result.
  if (handler->poll_index_ >= 0 && size_t(handler->poll_index_) < polled_.size())
    polled_[size_t(handler->poll_index_)] = nullptr;
  handler->poll_index_ = -1;
}

// ---- timers ---------------------------------------------------------------

void Multiplexer::set(TimerEvent* timer) {
  // Setting a listed timer again first unlinks it, so it is never listed twice.
  if (timer->listed_) reset(timer);
  TimerEvent* after = timer_tail_;
  while (after && int32_t(after->deadline - timer->deadline) > 0) after = after->prev;
  timer->prev = after;
  timer->next = after ? after->next : timer_head_;
  if (timer->next) timer->next->prev = timer;
  else timer_tail_ = timer;
  if (after) after->next = timer;
  else timer_head_ = timer;
  timer->listed_ = true;
  ++timer_count_;
}

void Multiplexer::reset(TimerEvent* timer) {
  if (!timer->listed_) return;
  if (timer->prev) timer->prev->next = timer->next;
  else timer_head_ = timer->next;
  if (timer->next) timer->next->prev = timer->prev;
  else timer_tail_ = timer->prev;
  timer->next = timer->prev = nullptr;
  timer->listed_ = false;
  --timer_count_;
}

int Multiplexer::timers_schedule() {
  uint32_t now = Mux::milliseconds();
  // The signed difference keeps the comparison right across the 32-bit wrap of the millisecond
  // clock; each timer is unlinked before it fires, so fire may set it again.
  while (timer_head_ && int32_t(now - timer_head_->deadline) >= 0) {
    TimerEvent* due = timer_head_;
    reset(due);
    timer_measure_.begin();
    due->fire();
    timer_measure_.end();
  }
  // Deferred calls run after the due timers on every pass.
  execute_dpc();
  if (!timer_head_) return -1;
  uint32_t wait = timer_head_->deadline - now;
  // A wait beyond two hours means a broken clock or list, so every timer is pushed to now + 1000
  // and the loop waits one second.
  if (wait > kMaxWait) {
    std::cerr << "******** RUNTIME ERROR CONDITION *************"
              << "Multiplexer::timers_schedule() invalid wait time detected!" << std::endl
              << "now = " << now << std::endl
              << "first = " << timer_head_->deadline << std::endl
              << "count = " << timer_count_ << std::endl;
    for (TimerEvent* t = timer_head_; t; t = t->next) t->deadline = now + 1000;
    return 1000;
  }
  // A timer set by a deferred call may already be due: poll must not wait.
  return int(wait);
}

// ---- deferred calls -------------------------------------------------------

void Multiplexer::attach(Dpc* dpc) {
  // Kept sorted by pointer for binary search; activating an entry already present adds nothing.
  auto it = std::lower_bound(dpcs_.begin(), dpcs_.end(), dpc);
  if (it == dpcs_.end() || *it != dpc) dpcs_.insert(it, dpc);
}

void Multiplexer::dettach(Dpc* dpc) {
  auto it = std::lower_bound(dpcs_.begin(), dpcs_.end(), dpc);
  if (it != dpcs_.end() && *it == dpc) dpcs_.erase(it);
  // Nulling the running copy makes execute_dpc skip a call deactivated while the calls are being
  // walked.
  std::replace(running_.begin(), running_.end(), dpc, static_cast<Dpc*>(nullptr));
}

void Multiplexer::execute_dpc() {
  if (dpcs_.empty()) return;
  // Works on a copy, so calls activated during the walk first run on the next call.
  running_.assign(dpcs_.begin(), dpcs_.end());
  uint32_t now = Mux::microseconds();
  for (size_t i = 0; i < running_.size(); ++i) {
    Dpc* dpc = running_[i];
    if (!dpc || !dpc->handler()) continue;
    dpc_measure_.begin(now);
    dpc->handler()->Invoke();
    now = Mux::microseconds();
    dpc_measure_.end(now);
  }
  running_.clear();
}

// ---- plugins --------------------------------------------------------------

TimerPoolPlugin::~TimerPoolPlugin() { timerUnhook(); }

void TimerPoolPlugin::timerHook() {
  if (hooked_) return;
  hooked_ = true;
  multiplexer.hook(this);
}

void TimerPoolPlugin::timerUnhook() {
  if (!hooked_) return;
  hooked_ = false;
  multiplexer.unhook(this);
}

void Multiplexer::hook(TimerPoolPlugin* plugin) {
  // Hooking twice adds nothing.
  if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end()) plugins_.push_back(plugin);
}

void Multiplexer::unhook(TimerPoolPlugin* plugin) {
  plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
  // plugin_walk_ is set only while pass walks its copy; nulling there skips a plugin unhooked
  // mid-walk.
  if (plugin_walk_)
    std::replace(plugin_walk_->begin(), plugin_walk_->end(), plugin, static_cast<TimerPoolPlugin*>(nullptr));
}

// ---- the loop -------------------------------------------------------------

void Multiplexer::resetWD() {
  if (watchdog_fd_ < 0) return;
  if (platform::devices().write(watchdog_fd_, "PING", 4) != 4)
    std::cerr << "Mux: ping watchdog failed: " << std::strerror(errno) << std::endl;
}

void Multiplexer::ping_after_poll() {
  uint32_t now = Mux::milliseconds();
  // Pings at most once a second; a negative difference means the clock went back, which also
  // forces a ping.
  if (!pinged_ || int32_t(now - last_ping_) < 0 || now - last_ping_ > 999) {
    resetWD();
    pinged_ = true;
    last_ping_ = now;
  }
}

void Multiplexer::pass(bool realclock) {
  int timeout = timers_schedule();

  if (!plugins_.empty()) {
    std::vector<TimerPoolPlugin*> walk(plugins_);
    plugin_walk_ = &walk;
    int best = -1;
    for (TimerPoolPlugin* p : walk) {
      if (!p) continue;
      int w = p->timer_wait();
      // Takes the smallest non-negative plugin wait; -1 means the plugin has nothing pending.
      if (w >= 0 && (best < 0 || w < best)) best = w;
    }
    plugin_walk_ = nullptr;
    // A plugin wait of 0 does not shorten the timeout; only positive waits smaller than the timer
    // wait do.
    if (best > 0 && (timeout < 0 || best < timeout)) timeout = best;
  }

  // Handlers attached since the last pass join the end of the active list.
  active_.splice_back(pending_);

  size_t n = active_.size();
  pollfds_.resize(n);
  polled_.resize(n);
  size_t i = 0;
  for (EventHandler* h = active_.head(); h; h = h->next, ++i) {
    // An entry with fd -1 is ignored by poll, so a handler that fills nothing in is never
    // reported.
    pollfds_[i] = pollfd{-1, 0, 0};
    h->shedule_event(pollfds_[i]);
    polled_[i] = h;
    h->poll_index_ = int(i);
  }

  // With no timer and no descriptor, poll would block forever.
  if (timeout < 0 && n == 0) {
    std::cerr << "multiplexer: system hang detected!!!" << std::endl;
    std::abort();
  }
  // The unsigned cast turns -1, which means wait forever, into a huge value, so an infinite wait
  // is also clamped to the watchdog period.
  if (watchdog_fd_ >= 0 && unsigned(timeout) > unsigned(kWatchdogPeriod)) timeout = kWatchdogPeriod;

  // The entries are already built, so a handler attached by these calls waits for the next pass.
  execute_dpc();
  last_timeout_ = timeout;
  int rc = ::poll(pollfds_.data(), nfds_t(n), timeout);
  // Saved at once, because the following calls may change errno.
  int poll_errno = errno;
  if (!realclock) Mux::mux_settimeofday();
  ping_after_poll();

  // With nothing reported every index is cleared; a timeout or EINTR ends the pass quietly, and
  // any other failure aborts.
  if (rc <= 0) {
    for (EventHandler* p : polled_)
      if (p) p->poll_index_ = -1;
    if (rc == 0 || poll_errno == EINTR) return;
    std::cerr << "multiplexer poll failed: " << std::strerror(poll_errno) << std::endl;
    std::abort();
  }

  // Every handler still in its slot gets its result, even a zero one.
  for (size_t k = 0; k < n; ++k) {
    if (EventHandler* h = polled_[k]) {
      h->revents = pollfds_[k].revents;
      h->poll_index_ = -1;
    }
  }

  // One clock read per handler: each one's end is the next one's begin.
  uint32_t now = Mux::microseconds();
  // Each handler moves to the serviced list before its callback, so a detach from inside the
  // callback finds it there; terminate stops servicing mid-pass.
  while (!terminating()) {
    EventHandler* h = active_.pop_front();
    if (!h) break;
    serviced_.push_back(h);
    event_measure_.begin(now);
    h->svc_event();
    now = Mux::microseconds();
    event_measure_.end(now);
  }
  // Handlers not serviced because of terminate stay behind the serviced ones.
  serviced_.splice_back(active_);
  active_.splice_back(serviced_);
}

void Multiplexer::run(bool watchdog, bool realclock) {
  terminate_ = false;
  pinged_ = false;
  if (watchdog) {
    // A watchdog that fails to open or to start is reported, and the loop then runs without it.
    watchdog_fd_ = platform::devices().open("/dev/misc/gw-wd", O_WRONLY);
    if (watchdog_fd_ < 0) {
      std::cerr << "Mux: fail to open watchdog: " << std::strerror(errno) << std::endl;
    } else if (platform::devices().write(watchdog_fd_, "START", 5) != 5) {
      std::cerr << "Mux: fail to activate watchdog: " << std::strerror(errno) << std::endl;
      platform::devices().close(watchdog_fd_);
      watchdog_fd_ = -1;
    }
  }
  if (!realclock) Mux::mux_settimeofday();

  while (!terminating()) pass(realclock);

  std::clog << "Mux: terminating..." << std::endl;
  // Sends STOP to the watchdog before closing it when the loop ends.
  if (watchdog_fd_ >= 0) {
    if (platform::devices().write(watchdog_fd_, "STOP", 4) != 4)
      std::cerr << "Mux: stop watchdog failed: " << std::strerror(errno) << std::endl;
    platform::devices().close(watchdog_fd_);
    watchdog_fd_ = -1;
  }
}

void Multiplexer::dump(std::ostream& out) const {
  out << "dpc transition measurement (min/max/cur/counter): " << dpc_measure_ << '\n';
  out << "event transition measurement (min/max/cur/counter): " << event_measure_ << '\n';
  out << "timer transition measurement (min/max/cur/counter): " << timer_measure_ << '\n';
  Profile::dump(out);
  ext::Table table(out, {40, 30, 10, 10, 5, 60});
  table.delimeter();
  for (const char* title : {"name", "events", "count", "handler", "fd", "measure"}) table.cell(title);
  table.delimeter();
  // Asked from inside a pass (the inspection socket), the handlers already
  // serviced come first, as they will be listed once the pass ends; between
  // passes (the status dump) that list is empty.
  for (const HandlerList* list : {&serviced_, &active_}) {
    for (EventHandler* h = list->head(); h; h = h->next) {
      if (!h->is_named()) continue;
      // The lists hold base pointers; only Event entries carry the name, events, hits and measure
      // the table shows.
      const Event* e = dynamic_cast<const Event*>(h);
      if (!e) continue;
      std::ostringstream measure;
      measure << e->measure();
      table.cell(e->name());
      table.cell(PollEventAsText(e->events()));
      table.cell(std::to_string(e->hits()));
      table.cell(e->bound() ? "attached" : "unattached");
      table.cell(std::to_string(e->fd().get()));
      table.cell(measure.str());
    }
  }
  table.delimeter();
  out << '\n';
}
