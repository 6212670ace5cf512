#include "objects/server_options.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include "Zend/zend_signal.h"
}

// Where the engine keeps its own signal handling, a handler is set through it:
// the engine's handler stays in place and calls ours.
namespace {

int tolvex_sigaction(int signo, const struct sigaction *act, struct sigaction *old) {
#ifdef ZEND_SIGNALS
  if (old != nullptr) std::memset(old, 0, sizeof *old);
  zend_sigaction(signo, act, old);
  return 0;
#else
  return sigaction(signo, act, old);
#endif
}

bool set_handler(int signo, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return tolvex_sigaction(signo, &action, nullptr) == 0;
}

// Whether signo's action is handler (a plain one, not a three-argument one).
bool handler_is(int signo, void (*handler)(int)) {
  struct sigaction now;
  return tolvex_sigaction(signo, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == handler;
}

volatile sig_atomic_t stop_requested = 0;
void on_stop_signal(int) { stop_requested = 1; }

const int STOP_SIGNALS[] = {SIGTERM, SIGINT};
bool installed[2] = {false, false};

// "128M", "1G", "65536": bytes; -1 when it is not a size.
zend_long parse_size(const char *text) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  errno = 0;
  char *end = nullptr;
  long long n = std::strtoll(text, &end, 10);
  if (errno != 0 || n < 0) return -1;
  long long unit = 1;
  switch (*end) {
    case 'k': case 'K': unit = 1024; ++end; break;
    case 'm': case 'M': unit = 1024 * 1024; ++end; break;
    case 'g': case 'G': unit = 1024LL * 1024 * 1024; ++end; break;
    default: break;
  }
  if (*end != '\0' || n > ZEND_LONG_MAX / unit) return -1;
  return static_cast<zend_long>(n * unit);
}

// The tighter of two limits where 0 is none.
zend_long tighter(zend_long a, zend_long b) { return a == 0 ? b : (b == 0 ? a : std::min(a, b)); }

}  // namespace

bool serve_options_parse(HashTable *options, serve_options &o, std::string &error) {
  const char *usage =
      " (max_calls: an integer >= 0; max_memory: bytes >= 0 or a size such as \"256M\"; reregister: seconds >= 0, "
      "INF for ever; graceful_stop: bool)";
  if (options != nullptr) {
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL(options, key, v) {
      bool ok = key != nullptr;
      if (!ok) {
      } else if (zend_string_equals_literal(key, "max_calls")) {
        ok = Z_TYPE_P(v) == IS_LONG && Z_LVAL_P(v) >= 0;
        if (ok) o.max_calls = Z_LVAL_P(v);
      } else if (zend_string_equals_literal(key, "max_memory")) {
        zend_long n = Z_TYPE_P(v) == IS_LONG ? Z_LVAL_P(v) : Z_TYPE_P(v) == IS_STRING ? parse_size(Z_STRVAL_P(v)) : -1;
        ok = n >= 0;
        if (ok) o.max_memory = n;
      } else if (zend_string_equals_literal(key, "reregister")) {
        double d = Z_TYPE_P(v) == IS_LONG ? static_cast<double>(Z_LVAL_P(v)) : Z_TYPE_P(v) == IS_DOUBLE ? Z_DVAL_P(v) : -1;
        ok = d >= 0 && !std::isnan(d);
        if (ok) o.reregister = d;
      } else if (zend_string_equals_literal(key, "graceful_stop")) {
        ok = Z_TYPE_P(v) == IS_TRUE || Z_TYPE_P(v) == IS_FALSE;
        if (ok) o.graceful_stop = Z_TYPE_P(v) == IS_TRUE;
      } else {
        ok = false;
      }
      if (!ok) {
        error = "Unknown or invalid server option " +
                (key != nullptr ? std::string(ZSTR_VAL(key)).substr(0, 40) : std::string("at a position")) + usage;
        return false;
      }
    }
    ZEND_HASH_FOREACH_END();
  }
  // A supervisor's limits apply to every worker it starts, whatever the script says.
  const char *calls = std::getenv("TOLVEX_SERVE_MAX_CALLS");
  const char *memory = std::getenv("TOLVEX_SERVE_MAX_MEMORY");
  zend_long n;
  if (calls != nullptr && *calls != '\0' && (n = parse_size(calls)) >= 0) o.max_calls = tighter(o.max_calls, n);
  if (memory != nullptr && *memory != '\0' && (n = parse_size(memory)) >= 0) o.max_memory = tighter(o.max_memory, n);
  return true;
}

namespace {

const char *limit_reached(const serve_options &o, zend_long calls) {
  if (o.max_calls > 0 && calls >= o.max_calls) return "max_calls";
  if (o.max_memory > 0 && static_cast<zend_long>(zend_memory_usage(false)) >= o.max_memory) return "max_memory";
  return nullptr;
}

// The descriptor a supervisor named, or -1.
int notify_fd() {
  const char *text = std::getenv("TOLVEX_SERVE_NOTIFY_FD");
  if (text == nullptr || *text == '\0') return -1;
  char *end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 3 || fd > 65535) return -1;
  // The pipe is the worker's own: a program the worker starts does not get it.
  static bool kept = false;
  if (!kept) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    kept = true;
  }
  return static_cast<int>(fd);
}

constexpr double HANDOVER_SECONDS = 120;

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

const char *serve_after_call(const serve_options &o, serve_limits &limits) {
  const char *reason = limit_reached(o, ++limits.calls);
  if (reason == nullptr) return nullptr;
  if (!o.graceful_stop || notify_fd() < 0) return reason;
  if (limits.announced == 0) {
    supervisor_notify((std::string("limit ") + reason).c_str());
    limits.announced = monotonic();
    return nullptr;
  }
  return monotonic() - limits.announced > HANDOVER_SECONDS ? reason : nullptr;
}

double reregister_pause(int attempt) {
  double pause = 0.1;
  for (int i = 1; i < attempt && pause < 5.0; ++i) pause *= 2;
  return pause < 5.0 ? pause : 5.0;
}

void stop_signals_install() {
  for (int i = 0; i < 2; ++i) {
    installed[i] = false;
    if (!handler_is(STOP_SIGNALS[i], SIG_DFL)) continue;  // the program's own handler, or ignored on purpose
    // SA_RESTART: a handler's database reads go on.
    installed[i] = set_handler(STOP_SIGNALS[i], on_stop_signal, SA_RESTART);
  }
}

void stop_signals_restore() {
  for (int i = 0; i < 2; ++i) {
    if (!installed[i]) continue;
    // Only ours goes: a handler the program set meanwhile stays.
    if (handler_is(STOP_SIGNALS[i], on_stop_signal)) set_handler(STOP_SIGNALS[i], SIG_DFL, 0);
    installed[i] = false;
  }
}

bool stop_signal_received() { return stop_requested != 0; }

void supervisor_notify(const char *line) {
  int fd = notify_fd();
  if (fd < 0) return;
  std::string text = std::string(line) + "\n";
  // One short write to a pipe is atomic; the supervisor reads lines.
  ssize_t n;
  do {
    n = ::write(static_cast<int>(fd), text.data(), text.size());
  } while (n < 0 && errno == EINTR);
}
