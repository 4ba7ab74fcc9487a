/*
 * Line-buffered stream buffers for syslog: characters gather in a fixed area, and sync() cuts them
 * at each newline, hands every line to send(), then calls flushed() once. The plain buffer sends
 * each line through the C library's syslog(); the managed one queues lines on syslogManager and
 * sends the batch from flushed().
 */
#include "core/diagnostics/syslog_streambuf.h"

#include <cstring>
#include <syslog.h>

#include "core/diagnostics/syslog_manager.h"

SysLogStreamBuf::SysLogStreamBuf(int facility, int priority) : SysLogStreamBuf(facility, priority, 1024) {}

SysLogStreamBuf::SysLogStreamBuf(int facility, int priority, size_t area)
    : priority_(facility | priority), area_(area) {
  // The put area ends one byte short of the vector, so sync() can always write the terminating
  // zero at pptr(), even when the area is full.
  setp(area_.data(), area_.data() + area_.size() - 1);
}

SysLogStreamBuf::~SysLogStreamBuf() { sync(); }

int SysLogStreamBuf::overflow(int c) {
  // overflow() is reached when the area is full, so sync() sends the whole area as one message
  // even without a newline, which makes room for c.
  sync();
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (pptr() == epptr()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int SysLogStreamBuf::sync() {
  char* begin = pbase();
  char* end = pptr();
  if (begin == end) return 0;
  *end = '\0';
  if (!std::memchr(begin, '\n', size_t(end - begin))) {
    // A partial line waits for the rest unless the area is full.
    if (end != epptr()) return 0;
    send(begin);
  } else {
    char* line = begin;
    // Each newline becomes the zero that ends its line, and text after the last newline goes out
    // as a message of its own.
    while (line < end) {
      char* newline = static_cast<char*>(std::memchr(line, '\n', size_t(end - line)));
      char* stop = newline ? newline : end;
      *stop = '\0';
      send(line);
      line = stop + 1;
    }
  }
  setp(area_.data(), area_.data() + area_.size() - 1);
  flushed();
  return 0;
}

void SysLogStreamBuf::send(const char* line) { ::syslog(priority_, "%s", line); }

ManagedSysLogStreamBuf::ManagedSysLogStreamBuf(int facility, int priority)
    : SysLogStreamBuf(facility, priority, 16384) {}

ManagedSysLogStreamBuf::~ManagedSysLogStreamBuf() { sync(); }

void ManagedSysLogStreamBuf::send(const char* line) { syslogManager.syslog(priority(), "%s", line); }

void ManagedSysLogStreamBuf::flushed() { syslogManager.sendmsg(); }
