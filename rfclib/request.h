// One exchange of the protocol: a frame goes out, its answer comes back, and
// the answer is sorted in one place. The expected answer is the caller's to
// read; a Failure frame becomes the last error (and the error record, when
// one is given); a network failure or any other answer is an error whose
// text says what was asked.
#ifndef TOLVEX_RFCLIB_REQUEST_H
#define TOLVEX_RFCLIB_REQUEST_H

#include <functional>
#include <string>

#include "rfc/rfc.h"
#include "rfclib/connection.h"
#include "wire/stream.h"

namespace rfclib {

struct Request {
  wire::Msg type = wire::Msg::Ping;
  std::string payload;
  wire::Msg answer = wire::Msg::Pong;  // the type of a good answer
  // Reads the good answer's payload; false when it is malformed. None: any
  // payload will do.
  std::function<bool(wire::Reader &)> read;
  // The last error's texts. On a network failure the message is
  // `network` + ": " + what happened (a connection's own requests say which
  // message failed instead); on a wrong or malformed answer it is `malformed`.
  const char *network_status = "communication failure";
  std::string network;
  const char *malformed_status = "protocol error";
  std::string malformed;
};

// On a stream of its own (logon, registration): true when the answer was good.
bool request(wire::Stream &stream, int timeout_ms, const Request &request, RFC_ERROR_INFO_EX *info = nullptr);

// On an open connection, traced. A network failure ends the connection:
// what was in flight is lost.
bool request(Connection &c, const Request &request);

// The same up to the header of an answer of type answer: its payload of
// length bytes, then its trailer, are then the caller's to read from the
// stream. A Failure frame is read here and becomes the last error; any
// other answer, like a network failure, ends the connection, with what
// naming the request in the text.
bool exchange_header(Connection &c, wire::Msg type, const std::string &payload, wire::Msg answer,
                     const std::string &what, std::uint32_t &length);

// Sets the last error (and info) from a Failure frame's payload; returns its group.
int failure_to_last_error(const std::string &payload, RFC_ERROR_INFO_EX *info = nullptr);

}  // namespace rfclib

#endif
