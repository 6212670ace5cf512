// The result of an operation that can fail: ok, or a kind and a text that
// says what went wrong. The kind means the same in every layer; each API
// boundary turns it into its own form once: error_group() below for a
// failure frame, rfclib's error_kind() for its C entries.
#ifndef TOLVEX_WIRE_STATUS_H
#define TOLVEX_WIRE_STATUS_H

#include <cstdint>
#include <string>
#include <utility>

#include "types/failures.h"
#include "wire/types.h"

namespace wire {

// The kinds of failure that callers tell apart.
enum class StatusCode : std::uint8_t {
  Ok,
  InvalidArgument,  // a value, option or file the caller gave is wrong
  Communication,    // host, port, network or the peer's TLS
  Timeout,          // the peer did not answer in the time given
  LogonFailure,     // a user, password, ticket or rule refused the peer
  Protocol,         // the peer sent what the protocol does not allow
  Resource,         // too much for this side's memory or for one frame
  SystemFailure,    // this side cannot do what it was asked (a file it cannot load, a call that fails)
  Unavailable,      // this side takes no call now (it is stopping) and did not run this one
};

class Status {
 public:
  Status() = default;  // ok
  static Status OK() { return Status(); }
  static Status InvalidArgument(std::string text) { return Status(StatusCode::InvalidArgument, std::move(text)); }
  static Status Communication(std::string text) { return Status(StatusCode::Communication, std::move(text)); }
  static Status Timeout(std::string text) { return Status(StatusCode::Timeout, std::move(text)); }
  static Status LogonFailure(std::string text) { return Status(StatusCode::LogonFailure, std::move(text)); }
  static Status Protocol(std::string text) { return Status(StatusCode::Protocol, std::move(text)); }
  static Status Resource(std::string text) { return Status(StatusCode::Resource, std::move(text)); }
  static Status SystemFailure(std::string text) { return Status(StatusCode::SystemFailure, std::move(text)); }
  static Status Unavailable(std::string text) { return Status(StatusCode::Unavailable, std::move(text)); }

  bool ok() const { return code_ == StatusCode::Ok; }
  StatusCode code() const { return code_; }
  const std::string &text() const { return text_; }

 private:
  Status(StatusCode code, std::string text) : code_(code), text_(std::move(text)) {}

  StatusCode code_ = StatusCode::Ok;
  std::string text_;
};

// The failure kind of a status's code, where nothing tells more (the layer
// that knows whether a call was sent picks its own, rfclib/status_report.h).
constexpr types::failure failure_of(StatusCode code) {
  switch (code) {
    case StatusCode::Ok: return types::failure::ok;
    case StatusCode::InvalidArgument: return types::failure::invalid_argument;
    case StatusCode::Communication: return types::failure::communication;
    case StatusCode::Timeout: return types::failure::timeout;
    case StatusCode::LogonFailure: return types::failure::logon_failure;
    case StatusCode::Protocol: return types::failure::protocol;
    case StatusCode::Resource: return types::failure::remote_resource;
    case StatusCode::SystemFailure: return types::failure::system_failure;
    case StatusCode::Unavailable: return types::failure::busy;
  }
  return types::failure::internal;
}

// The error group a failure frame carries for a failed status (0 for ok): its kind's.
constexpr std::int32_t error_group(StatusCode code) { return types::failure_row(failure_of(code)).group; }
inline std::int32_t error_group(const Status &status) { return error_group(status.code()); }

}  // namespace wire

#endif
