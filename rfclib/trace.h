// Trace files: one per connection, written while its trace is switched on.
#ifndef TOLVEX_RFCLIB_TRACE_H
#define TOLVEX_RFCLIB_TRACE_H

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace rfclib {

class Trace {
 public:
  ~Trace();
  // Opens (appending) the trace file of a connection: rfc<pid>_<handle>.trc in
  // the directory named by RFC_TRACE_DIR, else the current directory.
  void on(unsigned handle);
  void off();
  bool active() const { return file_.load() != nullptr; }
  // Writes one time-stamped line. Callers never pass a password: connect
  // strings are masked before they get here.
  void line(const char *format, ...) __attribute__((format(printf, 2, 3)));
  static std::string file_name(unsigned handle);

 private:
  std::mutex mutex_;
  std::atomic<std::FILE *> file_{nullptr};  // read unlocked by active()
};

// The library-wide switch (trace for handle 0): connections opened while it is
// on trace from the start, and what happens outside any connection (an open
// that fails, for one) goes to the library's own file, rfc<pid>_0.trc.
bool trace_default();
void set_trace_default(bool on);
Trace &library_trace();

}  // namespace rfclib

#endif
