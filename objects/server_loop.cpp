// Tolvex\Server::serve() and stop(): waiting for calls in slices that keep
// serve()'s bound, registering again while the gateway is gone, and ending
// by itself on a limit or a stop signal, told to the supervisor.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "objects/server.h"

namespace {

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// One serve(): its bound, its limits, and how long the gateway has been gone.
class serve_run {
 public:
  serve_run(server_obj *s, bool forever, double seconds)
      : s_(s), forever_(forever), deadline_(now_seconds() + (forever ? 0 : seconds)) {}

  // Serves until stop(), the bound, an exception, a limit, a stop signal or a
  // cancelled registration ends it.
  void run() {
    while (!s_->stopping && EG(exception) == nullptr && remaining() > 0) {
      if (stop_signalled()) {
        ended_ = "signal";
        break;
      }
      if (!(s_->handle == RFC_HANDLE_NULL ? register_again() : serve_next())) break;
    }
    if (ended_ != nullptr) say_ending();
  }

 private:
  double remaining() const { return forever_ ? 3600.0 : deadline_ - now_seconds(); }
  bool stop_signalled() const { return s_->options->graceful_stop && stop_signal_received(); }

  // The connection was lost: registers again, for as long as the options
  // say; false (thrown) once that time is over.
  bool register_again() {
    if (server_register(s_)) {
      lost_since_ = 0;
      attempts_ = 0;
      return true;
    }
    if (lost_since_ == 0) lost_since_ = now_seconds();
    if (now_seconds() - lost_since_ >= s_->options->reregister) {
      tolvex_throw(tolvex_last_failure(), "Cannot register at the gateway again: " + server_last_error());
      return false;
    }
    double pause = std::min(reregister_pause(++attempts_), std::max(remaining(), 0.0));
    // In short steps, so that a stop signal is heard.
    for (double slept = 0; slept < pause && !stop_signalled(); slept += 0.05) sleep_seconds(std::min(0.05, pause - slept));
    return true;
  }

  // Waits for the next call and serves it; false when serve() ends.
  bool serve_next() {
    // Waits in slices of a second at most, so that the deadline is kept.
    double left = remaining();
    int wait = left >= 1 ? 1 : 0;
    RFC_RC rc = wait > 0 ? RfcWaitForRequest(s_->handle, wait) : RFC_RETRY;
    if (rc == RFC_RETRY) {
      if (wait == 0) sleep_seconds(left > 0 ? left : 0);
      return true;
    }
    char name[RFC_FUNCTIONNAME_LN + 2];
    std::memset(name, 0, sizeof name);
    if (rc == RFC_OK) rc = RfcGetNameEx(s_->handle, name);
    // A transactional call (RFC_SYSTEM_CALLED) was served through the callbacks.
    if (rc == RFC_OK) {
      __cal_toupper(name);
      server_serve_call(s_, s_->handle, name);
    }
    if (rc == RFC_OK || rc == RFC_SYSTEM_CALLED) {
      server_take_replacement(s_);
      return (ended_ = serve_after_call(*s_->options, limits_)) == nullptr;
    }
    bool cancelled = tolvex_last_failure() == types::failure::cancelled;
    RfcClose(s_->handle);
    s_->handle = RFC_HANDLE_NULL;
    return !cancelled;  // a cancelled registration ended on purpose
  }

  // The program is about to end: its registration goes now, between calls,
  // so the gateway gives the next call to another program.
  void say_ending() {
    if (s_->handle != RFC_HANDLE_NULL) RfcClose(s_->handle);
    s_->handle = RFC_HANDLE_NULL;
    supervisor_notify((std::string("ending ") + ended_).c_str());
  }

  server_obj *s_;
  bool forever_;
  double deadline_;
  serve_limits limits_;
  double lost_since_ = 0;
  int attempts_ = 0;
  const char *ended_ = nullptr;  // why serve() ends by itself, for the supervisor
};

}  // namespace

ZEND_METHOD(Tolvex_Server, serve) {
  double seconds = 0;
  bool forever = true;
  ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_DOUBLE_OR_NULL(seconds, forever)
  ZEND_PARSE_PARAMETERS_END();
  // As PendingCall::wait() takes its bound: a negative one or NAN is no wait.
  if (!tolvex_bound_ok(1, seconds, forever)) RETURN_THROWS();
  server_obj *s = this_server(execute_data);
  if (s->serving) {
    zend_throw_error(nullptr, "Tolvex\\Server::serve() is already running");
    RETURN_THROWS();
  }
  server_install_transactions();
  server_obj *outer = current_server;
  current_server = s;
  s->serving = true;
  s->stopping = false;
  if (s->options->graceful_stop) stop_signals_install();
  supervisor_notify("ready");
  serve_run(s, forever, seconds).run();
  if (s->options->graceful_stop) stop_signals_restore();
  s->serving = false;
  current_server = outer;
}

ZEND_METHOD(Tolvex_Server, stop) {
  ZEND_PARSE_PARAMETERS_NONE();
  this_server(execute_data)->stopping = true;
}
