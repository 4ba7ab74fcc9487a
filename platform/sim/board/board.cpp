/*
 * Runs the simulated board: models register, then the startup file's commands run. Each open makes
 * a socket pair, returns one end to the daemon and keeps the other in an entry keyed by the
 * socket's device and inode. Reads, writes and ioctls find the entry by descriptor (cache first,
 * then fstat) and hand it to its model, all under the board's recursive lock. An entry is released
 * once the daemon's last descriptor is closed, seen as a hang-up on the board's end, in close() or
 * in the reap() sweep.
 */
#include "platform/sim/board/board.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

// Set when this file's statics are initialised, independently of when instance() builds the board.
const auto board_start = std::chrono::steady_clock::now();

// The board once built; descriptors closed before it exists need no forgetting.
SimBoard* built_board = nullptr;

// Descriptor numbers cached; larger ones are looked up each time.
constexpr int kCachedDescriptors = 1 << 16;

// Splits on blanks, tabs and carriage returns; runs of them make no empty words, so "  a\tb "
// gives {"a", "b"}. The views point into line, which must outlive them.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// At most nine digits keep the value below 1e9, inside uint32_t; "1000000000" is refused, as is
// any sign or blank.
bool parse_ms(std::string_view text, uint32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  out = v;
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counts March as the first month, so a January or February date belongs to the previous year
  // and the leap day ends a year.
  y -= m <= 2;
  // Floor division by 400 for negative years too; era counts 400-year cycles of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the year counted from March 1: January 1 gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080
  // - 719468 = 0.
  return era * 146097 + int64_t(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) as seconds since 1970.
bool parse_utc(std::string_view text, int64_t& out) {
  // Only this exact 20-character form; offsets, fractions of a second or a missing Z are refused.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  auto number = [&](size_t at, size_t n, unsigned& v) {
    v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + unsigned(text[i] - '0');
    }
    return true;
  };
  unsigned year, month, day, hour, minute, second;
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
      !number(14, 2, minute) || !number(17, 2, second))
    return false;
  // Years before 1970 are refused, so the result is never negative.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return false;
  // E.g. 2038-01-19T03:14:08Z: 24855 days * 86400 + 3 * 3600 + 14 * 60 + 8 = 2147483648.
  out = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace

// Steady clock, so neither advance_clock, set_clock nor a hold moves it.
uint64_t board_uptime_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - board_start)
                      .count());
}

// Success is told by the "ok" prefix alone (the constructor checks it): "ok" with no text, or "ok
// held=on".
std::string ok(std::string_view text) {
  return text.empty() ? std::string("ok") : "ok " + std::string(text);
}
std::string error(std::string_view text) { return "error " + std::string(text); }

// One record to the daemon's end without blocking or raising SIGPIPE; false unless the whole
// record went, such as when the buffer is full or the daemon end is gone.
bool OpenFile::deliver(const void* data, size_t len) const {
  return ::send(board_fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(len);
}

// A model that does not override ioctl answers ENOTTY; one without write answers EINVAL.
int DeviceModel::ioctl(OpenFile&, uint32_t, uintptr_t) {
  errno = ENOTTY;
  return -1;
}

ssize_t DeviceModel::write(OpenFile&, const uint8_t*, size_t) {
  errno = EINVAL;
  return -1;
}

// By default the daemon reads, straight from its own end, what the model sent to the board end.
ssize_t DeviceModel::read(OpenFile&, int daemon_fd, uint8_t* buf, size_t len) {
  return ::read(daemon_fd, buf, len);
}

SimBoard& SimBoard::instance() {
  // Built on first use, which also runs the startup file.
  static SimBoard board;
  return board;
}

// built_board is set before models register and before startup commands run, so closes made
// meanwhile already go through this board.
SimBoard::SimBoard() {
  built_board = this;
  register_models(*this);
  // A missing startup file reads as empty and runs nothing.
  std::ifstream startup(resolve(kStartupFile));
  std::string line;
  for (int number = 1; std::getline(startup, line); ++number) {
    size_t first = line.find_first_not_of(" \t\r");
    // Blank lines and lines whose first non-blank is '#' are skipped; a '#' later in a line
    // reaches the command.
    if (first == std::string::npos || line[first] == '#') continue;
    std::string reply = command(line);
    // A failing line is reported with its line number and the rest of the file still runs.
    if (reply.rfind("ok", 0) != 0)
      std::cerr << "board: " << kStartupFile << ':' << number << ": " << reply << std::endl;
  }
}

SimBoard::~SimBoard() {
  // Models with threads of their own stop before any model or file goes.
  for (auto& m : models_) m->stop();
  // From here close_descriptor falls back to a plain close.
  built_board = nullptr;
}

void SimBoard::add(std::unique_ptr<DeviceModel> model) { models_.push_back(std::move(model)); }

// The first model with that name, in registration order.
DeviceModel* SimBoard::model(std::string_view name) const {
  for (auto& m : models_)
    if (m->name() == name) return m.get();
  return nullptr;
}

int SimBoard::open(const std::string& path, int flags) {
  auto held = lock();
  // Files whose daemon descriptors were all closed without going through the board are released
  // first, and their cached numbers cleared.
  reap();
  DeviceModel* target = nullptr;
  // The last model registered for the path wins when more than one matches.
  for (auto& m : models_)
    if (m->path() == path) target = m.get();
  if (!target) {
    errno = ENODEV;
    return -1;
  }
  int pair[2];
  // SEQPACKET keeps each record a separate message; pair[0] goes to the daemon, pair[1] stays with
  // the board.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) return -1;
  auto entry = std::make_unique<Entry>();
  entry->model = target;
  entry->file.path = path;
  entry->file.flags = flags;
  entry->file.board_fd = pair[1];
  // Orders open_files oldest first; never reused.
  entry->file.serial = next_serial_++;
  // A nonzero return is the errno the open fails with; both ends are closed and no entry is kept.
  if (int refused = target->open(entry->file)) {
    ::close(pair[0]);
    ::close(pair[1]);
    errno = refused;
    return -1;
  }
  // The daemon end is non-blocking only when asked; the board end always is, so the board's own
  // I/O on it never blocks.
  if (flags & O_NONBLOCK) ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL) | O_NONBLOCK);
  // Every dup the daemon makes of this end shares the device and inode, so each finds the same
  // entry.
  struct stat st;
  ::fstat(pair[0], &st);
  Entry* added = entry.get();
  files_[Key{st.st_dev, st.st_ino}] = std::move(entry);
  remember(pair[0], added);
  return pair[0];
}

void SimBoard::remember(int fd, Entry* entry) {
  // Negative numbers and those of 65536 and above are not cached; find uses fstat for them each
  // time.
  if (fd < 0 || fd >= kCachedDescriptors) return;
  if (size_t(fd) >= by_fd_.size()) by_fd_.resize(size_t(fd) + 1, nullptr);
  by_fd_[size_t(fd)] = entry;
}

// A descriptor seen before costs no system call; a duplicate the daemon made
// itself is found once by its inode and remembered.
SimBoard::Entry* SimBoard::find(int fd) {
  if (fd >= 0 && size_t(fd) < by_fd_.size() && by_fd_[size_t(fd)]) return by_fd_[size_t(fd)];
  struct stat st;
  // A closed or invalid number leaves fstat's errno for the caller's -1.
  if (::fstat(fd, &st) < 0) return nullptr;  // errno EBADF from fstat
  auto it = files_.find(Key{st.st_dev, st.st_ino});
  // A real descriptor that is no device's: ENOTTY for ioctl, while read and write pass it to the
  // kernel.
  if (it == files_.end()) {
    errno = ENOTTY;
    return nullptr;
  }
  remember(fd, it->second.get());
  return it->second.get();
}

// Callable before the board exists; until then no entry can need forgetting.
int SimBoard::close_descriptor(int fd) {
  return built_board ? built_board->close(fd) : ::close(fd);
}

int SimBoard::ioctl(int fd, uint32_t request, uintptr_t arg) {
  auto held = lock();
  Entry* e = find(fd);
  return e ? e->model->ioctl_from(e->file, fd, request, arg) : -1;
}

ssize_t SimBoard::read(int fd, void* buf, size_t len) {
  auto held = lock();
  Entry* e = find(fd);
  // Not a device's descriptor: a plain read, so any descriptor may be read through the board.
  if (!e) return ::read(fd, buf, len);
  return e->model->read(e->file, fd, static_cast<uint8_t*>(buf), len);
}

ssize_t SimBoard::write(int fd, const void* buf, size_t len) {
  auto held = lock();
  Entry* e = find(fd);
  if (!e) return ::write(fd, buf, len);
  return e->model->write_from(e->file, fd, static_cast<const uint8_t*>(buf), len);
}

// Releases the device file at once when this was its last descriptor, so
// that what the model holds for it (sockets, channels) goes with it.
int SimBoard::close(int fd) {
  auto held = lock();
  Entry* entry = nullptr;
  // The cache slot is cleared whether or not the file is released, since the number is about to be
  // free.
  if (fd >= 0 && size_t(fd) < by_fd_.size()) std::swap(entry, by_fd_[size_t(fd)]);
  if (!entry) {
    struct stat st;
    // An uncached number is looked up by inode now, since after close fstat can no longer reach
    // it.
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      auto it = files_.find(Key{st.st_dev, st.st_ino});
      if (it != files_.end()) entry = it->second.get();
    }
  }
  int rc = ::close(fd);
  // close's errno survives the release, which makes system calls of its own.
  int saved = errno;
  // Another descriptor of the same file may still be open; release_if_closed then leaves it.
  if (entry) release_if_closed(entry);
  errno = saved;
  return rc;
}

void SimBoard::release_if_closed(Entry* entry) {
  // POLLHUP is reported even with no events asked, once every daemon descriptor of the socket is
  // closed.
  pollfd p{entry->file.board_fd, 0, 0};
  if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return;
  // A linear search, since the map is keyed by inode, not by entry.
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->second.get() != entry) continue;
    // Every cached number pointing at the entry is cleared before it is freed, so none dangles.
    std::replace(by_fd_.begin(), by_fd_.end(), entry, static_cast<Entry*>(nullptr));
    // The model drops what it holds for the file before the board end closes and the entry goes.
    entry->model->release(entry->file);
    ::close(entry->file.board_fd);
    files_.erase(it);
    return;
  }
}

void SimBoard::reap() {
  // Same steps and order as release_if_closed, for every file at once.
  for (auto it = files_.begin(); it != files_.end();) {
    pollfd p{it->second->file.board_fd, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
      std::replace(by_fd_.begin(), by_fd_.end(), it->second.get(), static_cast<Entry*>(nullptr));
      it->second->model->release(it->second->file);
      ::close(it->second->file.board_fd);
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
}

// The pointer is returned after the lock is dropped and stays valid only until close or reap
// releases the file.
const OpenFile* SimBoard::file_of(int daemon_fd) {
  auto held = lock();
  Entry* e = find(daemon_fd);
  return e ? &e->file : nullptr;
}

// Reaping first lists only files the daemon still holds; sorting by serial turns the map's inode
// order into opening order.
std::vector<const OpenFile*> SimBoard::open_files(const DeviceModel& model) {
  auto held = lock();
  reap();
  std::vector<const OpenFile*> out;
  for (auto& [key, e] : files_)
    if (e->model == &model) out.push_back(&e->file);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
  return out;
}

std::string SimBoard::command(std::string_view line) {
  auto held = lock();
  reap();
  auto words = split_words(line);
  if (words.empty()) return error("empty command");
  if (words[0] == "help") {
    std::ostringstream out;
    out << "commands: help; clock; clock advance MS; clock hold on|off; clock set YYYY-MM-DDTHH:MM:SSZ; profile";
    for (auto& m : models_)
      for (auto& h : m->help()) out << "; " << m->name() << ' ' << h;
    return ok(out.str());
  }
  if (words[0] == "clock") {
    if (words.size() == 1) {
      // Whole milliseconds of the total, truncated: 1500 µs of advance shows as advanced=1.
      return ok("advanced=" + std::to_string(clock_advance_us() / 1000));
    }
    uint32_t ms;
    if (words.size() == 3 && words[1] == "hold" && (words[2] == "on" || words[2] == "off")) {
      // On or off, the current real time becomes the held point, so "clock hold on" twice moves
      // the frozen time up to now.
      hold_real_time(words[2] == "on");
      return ok("held=" + std::string(words[2]));
    }
    if (words.size() == 3 && words[1] == "advance" && parse_ms(words[2], ms)) {
      // Each model is told of the step after the clock moved, in registration order.
      advance_clock(ms);
      for (auto& m : models_) m->clock_advanced(ms);
      return ok("advanced=" + std::to_string(clock_advance_us() / 1000));
    }
    int64_t date;
    if (words.size() == 3 && words[1] == "set" && parse_utc(words[2], date)) {
      // A new date, not time passing: the media models do not run for it.
      if (!set_clock(date * 1000000)) return error("the clock is past " + std::string(words[2]) + " already");
      return ok("advanced=" + std::to_string(clock_advance_us() / 1000));
    }
    return error("usage: clock advance MS (0..999999999)|clock hold on|off|clock set YYYY-MM-DDTHH:MM:SSZ");
  }
  if (words[0] == "profile") {
    if (words.size() != 1) return error("usage: profile");
    const BoardProfile& profile = BoardProfile::current();
    std::string text = "name=" + profile.name();
    for (auto& entry : profile.entries()) text += "; " + entry;
    return ok(text);
  }
  // Any other first word names a model, which gets the remaining words; a model named help, clock
  // or profile is never reached.
  if (DeviceModel* m = model(words[0])) {
    return m->command(Args(words.begin() + 1, words.end()));
  }
  return error("unknown command \"" + std::string(words[0]) + "\" (try help)");
}

}  // namespace platform::sim
