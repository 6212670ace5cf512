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
#include "rfclib/link_state.h"
#include "rfclib/trace.h"
#include "wire/stream.h"

namespace rfclib {

struct ServerState;  // server programs only (server_program.cpp)

struct Connection {
  Connection();  // with the options' defaults, as a login that gives none
  RFC_HANDLE handle = 0;
  std::mutex mutex;  // one operation at a time on a connection
  wire::Stream stream;
  ConnectParams params;
  wire::Fields partner;  // what the partner told at logon
  LinkState state;        // client, or where a server program stands
  std::string own_codepage;  // CODEPAGE, or what RfcSetCodePage set
  std::string ticket;
  int timeout_ms = 0;  // TIMEOUT: a whole call, send, wait and answer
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
  std::uint32_t max_answer = 0;  // MAXANSWER
  // Takes TIMEOUT, MAXANSWER and CODEPAGE from the parsed login (their defaults where it gives none).
  void take_options();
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

}  // namespace rfclib

#endif
