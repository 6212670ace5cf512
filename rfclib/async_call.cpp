// A synchronous call in two halves, and the wait for answers on many
// connections at once: one thread keeps calls in flight on several
// connections, each with one call at a time as the protocol has it.
//
// The readiness checks take handles, not descriptors: a handle stays opaque,
// and bytes the library has read but not yet handed out (its own buffer, a
// TLS record) count as ready, which a poll on a descriptor would miss.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rfc/rfc.h"
#include "rfclib/call.h"
#include "rfclib/connection.h"
#include "rfclib/errors.h"
#include "rfclib/request.h"

using namespace rfclib;

namespace {

using Clock = std::chrono::steady_clock;

RFC_RC call_send(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting, RFC_PARAMETER *importing,
                 RFC_TABLE *tables) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (!valid_function(function)) return RFC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcCallSend %s", function);
  std::string payload;
  if (!encode_call(function, exporting, importing, tables, payload)) return RFC_FAILURE;
  // The send alone is bounded here; the answer's wait counts from now.
  wire::Stream::Deadline send(c->stream, c->wait_ms());
  if (!send_request(*c, wire::Msg::Call, payload)) return RFC_FAILURE;
  c->in_flight = function;
  c->in_flight_sent = Clock::now();
  c->in_flight_ms = c->bound_ms > 0 ? c->bound_ms : c->timeout_ms;
  c->in_flight_until = c->in_flight_sent + std::chrono::milliseconds(c->wait_ms());
  set_last_ok("call sent");
  return RFC_OK;
}

RFC_RC call_receive_answer(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->in_flight.empty()) {
    fail(types::failure::invalid_state, "invalid parameter", "no call is in flight on this connection");
    return RFC_INVALID_PARAMETER;
  }
  // Whatever happens now, the connection is free of the call: answered, or
  // ended with the failure.
  const std::string function = std::move(c->in_flight);
  c->in_flight.clear();
  // While its answer is read, the bound it was sent with holds.
  struct restore {
    Connection &c;
    Clock::time_point until;
    int ms;
    ~restore() {
      c.bound_until = until;
      c.bound_ms = ms;
    }
  } kept{*c, c->bound_until, c->bound_ms};
  c->bound_until = c->in_flight_until;
  c->bound_ms = c->in_flight_ms;
  // The call as a whole, from its send to the end of its answer, keeps to
  // the bound it was sent with: TIMEOUT, or its own.
  wire::IoStatus started = c->stream.wait_readable(c->wait_ms());
  if (started != wire::IoStatus::Ok) {
    // Told as the synchronous call tells a wait that failed.
    std::string what = std::string(wire::msg_name(wire::Msg::Call)) + " to partner failed: " +
                       wire::io_status_text(started);
    if (started == wire::IoStatus::Timeout) what += " after " + c->bound_text();
    fail(started == wire::IoStatus::Timeout ? types::failure::timeout : types::failure::communication,
         "communication failure", what);
    c->trace.line("%s", what.c_str());
    c->lose(what, started == wire::IoStatus::Timeout);
    return RFC_FAILURE;
  }
  wire::Stream::Deadline whole(c->stream, c->wait_ms());
  std::uint32_t length = 0;
  wire::CallResult result;
  if (!receive_reply_header(*c, wire::Msg::Call, wire::Msg::CallReply, function, length) ||
      !read_call_reply(*c, length, function, result, importing, tables))
    return RFC_FAILURE;
  RFC_RC rc = result_code(*c, result, function, exception);
  if (rc == RFC_OK) set_last_ok("call done");
  c->trace.line("RfcCallReceiveAnswer %s -> %d", function.c_str(), rc);
  return rc;
}

int wait_for_answers(const RFC_HANDLE *handles, unsigned int count, int timeout_ms, int *ready) {
  if (count > 0 && (handles == nullptr || ready == nullptr)) {
    fail(types::failure::invalid_argument, "invalid parameter", "no handles or no room for their readiness");
    return -1;
  }
  const auto now = Clock::now();
  std::vector<pollfd> fds;
  std::vector<unsigned int> polled;  // the handle of each descriptor polled
  // No call waits past its TIMEOUT: the first one's end bounds the poll, and
  // a call past it is ready, so that reading it reports the timeout.
  Clock::time_point first_end = Clock::time_point::max();
  std::vector<Clock::time_point> ends(count, Clock::time_point::max());
  int found = 0;
  for (unsigned int i = 0; i < count; ++i) {
    ready[i] = 0;
    auto c = find_connection(handles[i]);
    // A handle that is gone or a stream that ended is ready: reading it
    // reports why at once.
    int fd = c ? c->stream.fd() : -1;
    if (fd >= 0 && !c->in_flight.empty()) ends[i] = c->in_flight_until;
    if (fd < 0 || c->stream.has_buffered() || ends[i] <= now) {
      ready[i] = 1;
      ++found;
      continue;
    }
    first_end = std::min(first_end, ends[i]);
    fds.push_back({fd, POLLIN, 0});
    polled.push_back(i);
  }
  if (found > 0 || fds.empty()) {
    set_last_ok("answers ready");
    return found;
  }
  int wait = timeout_ms;
  if (first_end != Clock::time_point::max()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first_end - now).count() + 1;
    if (wait < 0 || ms < wait) wait = static_cast<int>(ms);
  }
  int n;
  do n = ::poll(fds.data(), fds.size(), wait);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    fail(types::failure::internal, "communication failure",
         std::string("waiting for answers failed: ") + std::strerror(errno));
    return -1;
  }
  const auto after = Clock::now();
  for (std::size_t k = 0; k < fds.size(); ++k)
    if (fds[k].revents != 0 || ends[polled[k]] <= after) {
      ready[polled[k]] = 1;
      ++found;
    }
  set_last_ok(found > 0 ? "answers ready" : "no answer within the time");
  return found;
}

int answer_arrived(RFC_HANDLE handle) {
  auto c = find_connection(handle);
  if (!c) return 1;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->in_flight.empty() || !c->stream.is_open()) return 1;
  if (c->in_flight_sent + std::chrono::milliseconds(c->timeout_ms) <= Clock::now()) return 1;
  bool whole = false;
  // A stream that ended or a frame that is no answer: the read reports it.
  if (c->stream.read_ahead(whole) != wire::IoStatus::Ok) return 1;
  return whole ? 1 : 0;
}

}  // namespace

extern "C" int RfcAnswerArrived(RFC_HANDLE handle) {
  return guarded("RfcAnswerArrived", 1, [&] { return answer_arrived(handle); });
}

extern "C" RFC_RC RfcCallSend(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                              RFC_PARAMETER *importing, RFC_TABLE *tables) {
  return guarded("RfcCallSend", [&] { return call_send(handle, function, exporting, importing, tables); });
}

extern "C" RFC_RC RfcCallReceiveAnswer(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables,
                                       char **exception) {
  return guarded("RfcCallReceiveAnswer", [&] { return call_receive_answer(handle, importing, tables, exception); });
}

extern "C" int RfcWaitForAnswers(const RFC_HANDLE *handles, unsigned int count, int timeout_ms, int *ready) {
  return guarded("RfcWaitForAnswers", -1, [&] { return wait_for_answers(handles, count, timeout_ms, ready); });
}
