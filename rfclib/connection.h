// Connections and the handle registry.
#ifndef TOLVEX_RFCLIB_CONNECTION_H
#define TOLVEX_RFCLIB_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "rfc/rfc.h"
#include "rfclib/connect_string.h"
#include "rfclib/trace.h"
#include "wire/stream.h"

namespace rfclib {

struct ServerState;  // server programs only (server_program.cpp)

struct Connection {
  RFC_HANDLE handle = 0;
  std::mutex mutex;  // one operation at a time on a connection
  wire::Stream stream;
  ConnectParams params;
  wire::Fields partner;  // what the partner told at logon
  char role = 'C';       // 'C' client, 'S' server
  std::string own_codepage = "1100";
  std::string ticket;
  int timeout_ms = 60000;  // a whole call: send, wait and answer
  // A bound of an operation of several requests (a call with its discovery),
  // set by RfcSetOperationTimeout: while it holds, it replaces TIMEOUT, and
  // no request waits past its end.
  std::chrono::steady_clock::time_point bound_until = std::chrono::steady_clock::time_point::max();
  int bound_ms = 0;  // its length, for the texts; 0: none
  // Why and when a failed request ended the stream: a later request of the
  // same bound tells it, so that its kind is not lost.
  std::string lost_text;
  bool lost_to_timeout = false;
  std::chrono::steady_clock::time_point lost_at;
  // Ends the stream after a failed request, keeping why.
  void lose(const std::string &why, bool timed_out);
  // What a request may wait now: the rest of the bound, or TIMEOUT.
  int wait_ms() const;
  // The bound in force, for texts: "2 s", "0.5 s".
  std::string bound_text() const;
  std::uint32_t max_answer = wire::DEFAULT_MAX_FRAME;  // MAXANSWER
  // Exception names handed to callers live as long as the connection; a
  // partner that invents names without end is stopped at a bound.
  std::set<std::string> exception_names;
  Trace trace;
  std::shared_ptr<ServerState> server;
  // A call sent whose answer is still to be read (RfcCallSend): its function
  // module, and when it was sent. Every other request waits for it.
  std::string in_flight;
  std::chrono::steady_clock::time_point in_flight_sent;
  std::chrono::steady_clock::time_point in_flight_until;  // when its answer must have come
  int in_flight_ms = 0;                                   // the bound it was sent with
};

std::shared_ptr<Connection> register_connection(std::unique_ptr<Connection> connection);
// The connection of a handle, or none with RFC_INVALID_HANDLE as the last error.
std::shared_ptr<Connection> find_connection(RFC_HANDLE handle);
std::shared_ptr<Connection> remove_connection(RFC_HANDLE handle);
void for_each_connection_do(void (*f)(Connection &, void *), void *context);

// RfcAbort on a server connection inside a transactional call that the
// library handles is carried out once the call's callbacks have run: true
// when it was deferred so (server_program.cpp).
bool abort_deferred(RFC_HANDLE handle, const char *text);
// A server connection that has read a request and not answered it yet
// (server_program.cpp).
bool call_in_hand(const Connection &c);

}  // namespace rfclib

#endif
