// What a Tolvex\Server does around its calls when it runs in production: when
// serve() ends by itself (after so many calls, past a memory size, on a stop
// signal), how long it keeps registering again while the gateway is gone, and
// what it tells a supervisor (tolvex-serve) that started it.
#ifndef TOLVEX_OBJECTS_SERVER_OPTIONS_H
#define TOLVEX_OBJECTS_SERVER_OPTIONS_H

#include <string>

#include "module/common.h"

struct serve_options {
  zend_long max_calls = 0;   // serve() ends after this many calls; 0: no end
  zend_long max_memory = 0;  // ... once the request's memory is past this; 0: no end
  double reregister = 30.0;  // seconds of registering again; infinity: for ever
  bool graceful_stop = true; // SIGTERM and SIGINT end serve() after the call in hand
};

// The constructor's options, with a supervisor's limits from the environment
// (the tighter of the two wins). false with the reason in error.
bool serve_options_parse(HashTable *options, serve_options &o, std::string &error);

// What one serve() has done towards its limits.
struct serve_limits {
  zend_long calls = 0;
  double announced = 0;  // when the supervisor was told a limit was reached
};

// After each call: why serve() ends now, or nullptr. Under a supervisor (with
// the graceful stop) a limit is announced instead ("limit max_calls"): the
// worker serves on until its successor serves and the supervisor's SIGTERM
// comes, so the program ID never goes without a registration (and ends by
// itself should that not come within two minutes).
const char *serve_after_call(const serve_options &o, serve_limits &limits);

// The pause before registration attempt `attempt` (1, 2, ...): doubling from
// 0.1 s up to 5 s.
double reregister_pause(int attempt);

// SIGTERM and SIGINT, for the time of one serve(): each one whose action is
// still the default gets a handler that asks serve() to stop. A program that
// handles a signal itself (pcntl_signal) keeps its handler.
void stop_signals_install();
void stop_signals_restore();
// Whether a stop signal arrived since the process started serving.
bool stop_signal_received();

// One line to the supervisor that started this worker ("ready", "ending
// max_calls", ...), on the descriptor it named; nothing without one.
void supervisor_notify(const char *line);

#endif
