/*
 * Appends time-stamped lines to one file per handle; handle 0 is the library's own trace and
 * follows a process-wide default. The mutex guards opening, writing and closing, while active()
 * reads the file pointer without it.
 */
#include "rfclib/trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace rfclib {
namespace {
std::atomic<bool> default_on{false};
}

bool trace_default() { return default_on.load(); }

Trace &library_trace() {
  static Trace trace;
  return trace;
}

void set_trace_default(bool on) {
  default_on.store(on);
  if (on)
    library_trace().on(0);
  else
    library_trace().off();
}

std::string Trace::file_name(unsigned handle) {
  const char *dir = std::getenv("RFC_TRACE_DIR");
  std::string path = (dir && *dir) ? dir : ".";
  return path + "/rfc" + std::to_string(::getpid()) + "_" + std::to_string(handle) + ".trc";
}

Trace::~Trace() { off(); }

void Trace::on(unsigned handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ != nullptr) return;
    // If the file cannot be opened the pointer stays null, and tracing simply remains off.
    file_ = std::fopen(file_name(handle).c_str(), "a");
  }
  // Outside the locked block, because line() takes the same non-recursive mutex.
  line("trace on for handle %u", handle);
}

void Trace::off() {
  if (active()) line("trace off");
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Trace::line(const char *format, ...) {
  if (!active()) return;  // the usual case: no lock for a trace that is off
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the lock, since off() may have closed the file meanwhile.
  if (file_ == nullptr) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(file_, "%s ", stamp);
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace rfclib
