// The failure kinds, one row each: what a failure means, decided here once.
// rfclib records every failure under one of these kinds; the object API
// picks the exception's class, key, group and mayHaveRun() from the row; the
// docs' table of exceptions and keys is generated from it. A kind is told by
// its name across the library's C API (RfcLastErrorKind), never by a text.
//
// Header only, and it includes nothing of ours, so that every layer may read it.
#ifndef TOLVEX_TYPES_FAILURES_H
#define TOLVEX_TYPES_FAILURES_H

#include <cstddef>
#include <cstring>

namespace types {

enum class failure : unsigned char {
  ok,
  invalid_argument,       // a value, option, login key or argument the caller gave is refused
  invalid_state,          // the call is not allowed now (a transaction committed, no request to answer)
  call_in_flight,         // another call is in flight on the connection
  not_found,              // what was asked for does not exist
  program_error,          // the remote side refused the call as the caller's error
  invalid_handle,         // the connection is closed or not this process's
  connect_failed,         // the partner cannot be reached, or its TLS refused
  timeout_unsent,         // a bound passed before anything was sent (the open, or a call after its discovery)
  connection_closed,      // the connection was found closed before anything was sent
  communication,          // the connection failed after the call was sent
  timeout,                // a call's bound passed after it was sent
  logon_failure,          // user, password, ticket or rule refused the logon
  system_failure,         // the remote side failed the call
  application_exception,  // the function module raised an exception
  out_of_memory,          // this side ran out of memory
  remote_resource,        // the remote side had no room for the call
  protocol,               // the peer sent what the protocol does not allow
  internal,               // a fault inside the library
  cancelled,              // the call was cancelled
  busy,                   // the remote side is busy and refused the call
};

// What a failure says about the call that met it.
enum class outcome : unsigned char {
  not_sent,      // nothing reached the remote side: retrying is safe
  may_have_run,  // it was sent and its answer is lost: resend only under the same TID
  refused,       // the remote side answered that it did not run it
};

struct failure_kind {
  failure kind;
  const char *name;             // the kind's name: getKind(), RfcLastErrorKind()
  int group;                    // the error group of the library's records
  const char *key;              // the key of the library's records and the exception
  const char *status;           // the status text of the last-error record
  const char *exception_class;  // the object API's class, without its namespace
  bool is_timeout;
  outcome call;
  const char *when;             // for the docs
};

constexpr failure_kind FAILURE_KINDS[] = {
    {failure::ok, "ok", 0, "RFC_OK", "no error", "", false, outcome::not_sent, "no failure"},
    {failure::invalid_argument, "invalid_argument", 101, "RFC_INVALID_PARAMETER", "invalid parameter",
     "ValueException", false, outcome::not_sent,
     "a value, option, login key or argument is refused before anything is sent"},
    {failure::invalid_state, "invalid_state", 101, "RFC_ERROR_PROGRAM", "not allowed now", "Exception", false,
     outcome::not_sent, "the call is not allowed now: a transaction committed already, no request to answer"},
    {failure::call_in_flight, "call_in_flight", 101, "RFC_CALL_IN_FLIGHT", "call in flight", "Exception", false,
     outcome::not_sent, "another call is in flight on the connection: wait for it or cancel it first"},
    {failure::not_found, "not_found", 101, "RFC_NOT_FOUND", "not found", "Exception", false, outcome::not_sent,
     "what was asked for does not exist (an interface, a ticket)"},
    {failure::program_error, "program_error", 101, "RFC_ERROR_PROGRAM", "refused", "Exception", false,
     outcome::refused, "the remote side refused the call as the caller's error (a module it does not know, say)"},
    {failure::invalid_handle, "invalid_handle", 102, "RFC_INVALID_HANDLE", "invalid handle",
     "CommunicationException", false, outcome::not_sent,
     "the connection is closed, or was opened by another process"},
    {failure::connect_failed, "connect_failed", 102, "RFC_ERROR_COMMUNICATION", "open failed",
     "CommunicationException", false, outcome::not_sent,
     "the partner cannot be reached: host, port, descriptors, or its TLS refused"},
    {failure::timeout_unsent, "timeout_unsent", 102, "RFC_TIMEOUT", "timeout", "TimeoutException", true,
     outcome::not_sent,
     "a bound passed before anything was sent: connect, TLS and logon of the open, or what discovery left of a call's"},
    {failure::connection_closed, "connection_closed", 102, "RFC_ERROR_COMMUNICATION", "connection closed",
     "CommunicationException", false, outcome::not_sent,
     "the connection was found closed before the call was sent"},
    {failure::communication, "communication", 102, "RFC_ERROR_COMMUNICATION", "communication failure",
     "CommunicationException", false, outcome::may_have_run,
     "the connection failed or was closed after the call was sent"},
    {failure::timeout, "timeout", 102, "RFC_TIMEOUT", "timeout", "TimeoutException", true, outcome::may_have_run,
     "the call's bound (TIMEOUT or 'timeout') passed after it was sent"},
    {failure::logon_failure, "logon_failure", 103, "RFC_ERROR_LOGON_FAILURE", "logon failed", "LogonException",
     false, outcome::refused, "the user, password, ticket or a gateway rule refused the logon"},
    {failure::system_failure, "system_failure", 104, "RFC_ERROR_SYSTEM_FAILURE", "system failure",
     "SystemFailureException", false, outcome::may_have_run,
     "the remote side failed the call while running it"},
    {failure::application_exception, "application_exception", 105, "RFC_ERROR_APPLICATION_EXCEPTION",
     "exception raised", "RemoteException", false, outcome::refused,
     "the function module raised an exception (getKey() names it)"},
    {failure::out_of_memory, "out_of_memory", 106, "RFC_MEMORY_INSUFFICIENT", "out of memory", "Exception", false,
     outcome::may_have_run, "this side ran out of memory (an answer too large to take, say)"},
    {failure::remote_resource, "remote_resource", 106, "RFC_ERROR_RESOURCE", "no resources",
     "SystemFailureException", false, outcome::refused,
     "the remote side had no room for the call (memory, a frame too large)"},
    {failure::protocol, "protocol", 107, "RFC_ERROR_PROTOCOL", "protocol error", "CommunicationException", false,
     outcome::may_have_run, "the peer sent what the protocol does not allow; the connection is closed"},
    {failure::internal, "internal", 108, "RFC_ERROR_INTERNAL", "internal error", "SystemFailureException", false,
     outcome::may_have_run, "a fault inside the library"},
    {failure::cancelled, "cancelled", 109, "RFC_ERROR_CANCELLED", "cancelled", "CommunicationException", false,
     outcome::may_have_run, "the call was cancelled"},
    {failure::busy, "busy", 110, "RFC_ERROR_BUSY", "busy", "CommunicationException", false, outcome::refused,
     "the remote side is busy and refused the call"},
};

constexpr std::size_t FAILURE_KIND_COUNT = sizeof FAILURE_KINDS / sizeof FAILURE_KINDS[0];

// Each row sits at its kind's index: a look-up is one step.
constexpr bool failure_rows_in_order() {
  for (std::size_t i = 0; i < FAILURE_KIND_COUNT; ++i)
    if (static_cast<std::size_t>(FAILURE_KINDS[i].kind) != i) return false;
  return true;
}
static_assert(failure_rows_in_order(), "the failure table's rows follow the enum");
static_assert(static_cast<std::size_t>(failure::busy) + 1 == FAILURE_KIND_COUNT, "every kind has its row");

constexpr const failure_kind &failure_row(failure kind) { return FAILURE_KINDS[static_cast<std::size_t>(kind)]; }

// Whether sending the call again may help: it was not sent, for a reason of
// the line or the partner's reach (not of the call itself), so another
// attempt may meet none. What Pool's 'retry' retries.
constexpr bool retry_may_help(const failure_kind &row) { return row.call == outcome::not_sent && row.group == 102; }

// The kind of a name; none for a name the table does not hold.
inline const failure_kind *failure_by_name(const char *name) {
  if (name == nullptr) return nullptr;
  for (const auto &row : FAILURE_KINDS)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

// The kind a failure of a group reported by a peer has: a failure frame
// carries a group, not a kind. A group of its own (program, resource,
// communication) is the remote side's refusal or failure of the call.
inline failure failure_of_group(int group) {
  switch (group) {
    case 0: return failure::ok;
    case 101: return failure::program_error;
    case 102: return failure::communication;
    case 103: return failure::logon_failure;
    case 104: return failure::system_failure;
    case 105: return failure::application_exception;
    case 106: return failure::remote_resource;
    case 107: return failure::protocol;
    case 109: return failure::cancelled;
    case 110: return failure::busy;
  }
  return failure::internal;
}

// The kind of a record that carries only a key (a library without kinds).
// A key that several kinds share gives the one that may have run: without
// more, a failure is never taken as safer than it may be.
inline failure failure_of_key(const char *key) {
  if (key == nullptr || *key == '\0') return failure::internal;
  const failure_kind *found = nullptr;
  for (const auto &row : FAILURE_KINDS) {
    if (std::strcmp(row.key, key) != 0) continue;
    if (found == nullptr || row.call == outcome::may_have_run) found = &row;
  }
  return found != nullptr ? found->kind : failure::internal;
}

}  // namespace types

#endif
