#include "signalling/voice/play_slot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/paths.h"

namespace {

constexpr const char kVoiceDir[] = "/usr/local/voice/";

// A name that climbs out of the voice directory is never opened.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

PlaySlotFile::PlaySlotFile(Fd device, std::vector<std::string> names, int repeat)
    : PlaySlotGeneric(std::move(device)), names_(std::move(names)), skips_(names_.size(), 0), repeat_(repeat) {
  copy_.Bind<PlaySlotFile>(&PlaySlotFile::OnCopy, this);
  copy_.set_bufsize(kBlockBytes);
  copy_.set_events({POLLIN, POLLOUT, POLLWRNORM});
  abort_.Bind(this, &PlaySlotFile::delayed_abort);
}

bool PlaySlotFile::IOnOutputStream() {
  if (!started_) {
    if (!restart()) {
      abort_.Activate();
      return false;
    }
    started_ = true;
  }
  OnChangeOutputStream(true);
  return channel_ >= 0;
}

bool PlaySlotFile::restart() {
  position_ = 0;
  return next_phrase();
}

bool PlaySlotFile::FirstSkip() { return skips_[position_ - 1]++ == 0; }

bool PlaySlotFile::next_phrase() {
  // A short list on an endless repeat comes round many times a second: each
  // name that cannot be played is reported once, then only counted.
  while (position_ < names_.size()) {
    const std::string& name = names_[position_++];
    if (!StaysInside(name)) {
      if (!FirstSkip()) continue;
      PutHeader(std::cerr);
      std::cerr << "bad file name skipped: \"" << name << "\"" << std::endl;
      continue;
    }
    const std::string path = kVoiceDir + name;
    Fd file(::open(platform::resolve(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
      if (!FirstSkip()) continue;
      PutHeader(std::clog);
      std::clog << "can't open " << path << ": " << std::strerror(errno) << std::endl;
      continue;
    }
    // A directory, a pipe or a device is no recording; an empty file has
    // nothing to play (and would let an endless repeat spin).
    struct stat st;
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
      if (!FirstSkip()) continue;
      PutHeader(std::clog);
      std::clog << "not a playable file, skipped: " << path << std::endl;
      continue;
    }
    ::lseek(file, 0, SEEK_SET);
    file_ = std::move(file);
    copy_.Start(file_, device_);
    return true;
  }
  return false;
}

void PlaySlotFile::OnCopy(ASync::Copy::Status::Type status) {
  file_.close();
  if (status != ASync::Copy::Status::completed) {
    Release();
    return;
  }
  if (next_phrase()) return;
  ++rounds_;
  // Zero plays for ever; a count below one plays the list once.
  if (repeat_ == 0 || rounds_ < repeat_) {
    // Every file gone: the controller hears of it, the connection stays.
    if (!restart()) OnAbort(0);
    return;
  }
  Release();
}

void PlaySlotFile::Release() {
  OnChangeOutputStream(false);
  copy_.Stop();
  OnAbort(0);
}

void PlaySlotFile::IDescribe(std::ostream& out) {
  PlaySlotGeneric::IDescribe(out);
  out << "files: " << names_.size() << ", repeat " << repeat_ << ", rounds played " << rounds_ << '\n';
  for (size_t i = 0; i < names_.size(); ++i)
    if (skips_[i]) out << "skipped: \"" << names_[i] << "\" " << skips_[i] << " times\n";
}

void PlaySlotFile::delayed_abort() {
  abort_.Deactivate();
  OnAbort(0);
}
