#include "rfclib/request.h"

#include <climits>
#include <cstring>

#include "rfclib/errors.h"
#include "rfclib/status_report.h"
#include "wire/call_codec.h"
#include "wire/types.h"

namespace rfclib {

// A Failure frame's group is reported as it came: the groups are the protocol's.
static_assert(RFC_ERROR_PROGRAM == wire::GROUP_PROGRAM && RFC_ERROR_COMMUNICATION == wire::GROUP_COMMUNICATION &&
                  RFC_ERROR_LOGON_FAILURE == wire::GROUP_LOGON_FAILURE &&
                  RFC_ERROR_SYSTEM_FAILURE == wire::GROUP_SYSTEM_FAILURE &&
                  RFC_ERROR_APPLICATION_EXCEPTION == wire::GROUP_APPLICATION_EXCEPTION &&
                  RFC_ERROR_RESOURCE == wire::GROUP_RESOURCE && RFC_ERROR_PROTOCOL == wire::GROUP_PROTOCOL &&
                  RFC_ERROR_INTERNAL == wire::GROUP_INTERNAL && RFC_ERROR_CANCELLED == wire::GROUP_CANCELLED &&
                  RFC_ERROR_BUSY == wire::GROUP_BUSY,
              "error groups differ between the API and the protocol");

namespace {

// More than any failure report the partner writes: a longer one is no report.
constexpr std::uint32_t MAX_FAILURE_BYTES = 64 * 1024;

// Failure means a well-formed exchange in which the partner reported an error; Malformed covers an
// unexpected reply type as well as a payload that r.read rejects.
enum class Sorted { Good, Failure, Network, Malformed };

// Sends, receives and sorts; a Failure frame is reported here already.
// sent says whether the request went out whole when the network failed.
Sorted send_and_sort(wire::Stream &stream, int timeout_ms, const Request &r, wire::Frame &reply, wire::IoStatus &io,
                     bool &sent, RFC_ERROR_INFO_EX *info) {
  io = stream.send(r.type, r.payload, timeout_ms);
  sent = io == wire::IoStatus::Ok;
  if (sent) io = stream.receive(reply, timeout_ms);
  if (io != wire::IoStatus::Ok) return Sorted::Network;
  if (reply.type == wire::Msg::Failure) {
    failure_to_last_error(reply.payload, info);
    return Sorted::Failure;
  }
  if (reply.type != r.answer) return Sorted::Malformed;
  if (!r.read) return Sorted::Good;
  wire::Reader in(reply.payload);
  return r.read(in) ? Sorted::Good : Sorted::Malformed;
}

bool still_open(Connection &c) {
  if (!c.in_flight.empty()) {
    // The protocol carries one call at a time: its answer comes first.
    fail(types::failure::call_in_flight, "call in flight",
                   "a call of " + c.in_flight + " is in flight on this connection; receive its answer first");
    return false;
  }
  if (c.stream.is_open() && c.bound_ms > 0 && c.wait_ms() == 0) {
    fail(types::failure::timeout_unsent, "timeout",
         "the operation's time bound of " + c.bound_text() + " passed before the request was sent");
    return false;
  }
  if (c.stream.is_open()) return true;
  // A request of the same operation (discovery before a call) timed out: the
  // operation's bound passed before this one could be sent.
  if (c.lost_to_timeout && c.bound_ms > 0 && c.lost_at >= c.bound_until - std::chrono::milliseconds(c.bound_ms)) {
    fail(types::failure::timeout_unsent, "timeout",
         "not sent: the time bound of " + c.bound_text() + " passed in an earlier request (" + c.lost_text + ")");
    return false;
  }
  fail(types::failure::connection_closed, "communication failure",
       "the connection was lost in an earlier call; open a new one");
  return false;
}

// The kind of a network failure: what was not sent whole cannot have run;
// once it was sent, a lost answer may mean it ran.
types::failure network_failure(wire::IoStatus status, bool sent) {
  if (status == wire::IoStatus::Timeout) return types::failure::timeout;
  if (status == wire::IoStatus::Protocol) return types::failure::protocol;
  return sent ? types::failure::communication : types::failure::connection_closed;
}

// A send or receive that failed ends the connection: what was in flight is lost.
bool communication_failed(Connection &c, wire::Msg type, wire::IoStatus status, bool sent) {
  std::string what = std::string(wire::msg_name(type)) + " to partner failed: " +
                     (status == wire::IoStatus::Protocol && !c.stream.protocol_problem().empty()
                          ? "protocol error: " + c.stream.protocol_problem() + "; connection closed"
                          : wire::io_status_text(status));
  if (status == wire::IoStatus::Timeout) what += " after " + c.bound_text();
  fail(network_failure(status, sent), "communication failure", what);
  c.trace.line("%s", what.c_str());
  c.lose(what, status == wire::IoStatus::Timeout);
  return false;
}

}  // namespace

int failure_to_last_error(const std::string &payload, RFC_ERROR_INFO_EX *info) {
  wire::FailureReport failure;
  if (!wire::decode(payload, failure))
    failure = wire::FailureReport{RFC_ERROR_PROTOCOL, KEY_PROTOCOL, "malformed failure report from partner"};
  fail(types::failure_of_group(failure.group), "failed", failure.message, info, failure.key);
  return failure.group;
}

bool request(wire::Stream &stream, int timeout_ms, const Request &r, RFC_ERROR_INFO_EX *info) {
  wire::Frame reply;
  wire::IoStatus io = wire::IoStatus::Ok;
  bool sent = false;
  switch (send_and_sort(stream, timeout_ms, r, reply, io, sent, info)) {
    case Sorted::Good: return true;
    case Sorted::Failure: return false;
    case Sorted::Network: {
      std::string what = r.network + ": " +
                         (io == wire::IoStatus::Protocol && !stream.protocol_problem().empty()
                              ? "protocol error: " + stream.protocol_problem()
                          : io == wire::IoStatus::Timeout ? "no answer within " + std::to_string(timeout_ms / 1000) + " s"
                                                          : wire::io_status_text(io));
      // A stream of its own is still being opened: nothing of a call was sent.
      fail_unsent(io == wire::IoStatus::Timeout ? wire::Status::Timeout(what) : wire::Status::Communication(what),
                  r.network_status, info);
      return false;
    }
    case Sorted::Malformed: fail(types::failure::protocol, r.malformed_status, r.malformed, info); return false;
  }
  return false;
}

bool request(Connection &c, const Request &r) {
  if (!still_open(c)) return false;
  wire::Stream::Deadline whole(c.stream, c.wait_ms());
  c.trace.line("send %s (%zu bytes)", wire::msg_name(r.type), r.payload.size());
  wire::Frame reply;
  wire::IoStatus io = wire::IoStatus::Ok;
  bool sent = false;
  Sorted sorted = send_and_sort(c.stream, c.wait_ms(), r, reply, io, sent, nullptr);
  if (sorted == Sorted::Network) return communication_failed(c, r.type, io, sent);
  c.trace.line("received %s (%zu bytes)", wire::msg_name(reply.type), reply.payload.size());
  if (sorted == Sorted::Malformed) fail(types::failure::protocol, r.malformed_status, r.malformed);
  return sorted == Sorted::Good;
}

bool send_request(Connection &c, wire::Msg type, const std::string &payload) {
  if (!still_open(c)) return false;
  c.trace.line("send %s (%zu bytes)", wire::msg_name(type), payload.size());
  wire::IoStatus status = c.stream.send(type, payload, c.wait_ms());
  return status == wire::IoStatus::Ok || communication_failed(c, type, status, false);
}

bool receive_reply_header(Connection &c, wire::Msg type, wire::Msg answer, const std::string &what,
                          std::uint32_t &length) {
  wire::Msg reply_type = wire::Msg::Failure;
  // Any length is read here: what is too long is told with the limit's name.
  wire::IoStatus status = c.stream.receive_header(reply_type, length, c.wait_ms(), UINT32_MAX);
  if (status != wire::IoStatus::Ok) return communication_failed(c, type, status, true);
  c.trace.line("received %s (%u bytes)", wire::msg_name(reply_type), length);
  if (length > c.max_answer) {
    std::string text = "the partner's answer is " + std::to_string(length) + " bytes, more than MAXANSWER allows (" +
                       std::to_string(c.max_answer) + " bytes); raise MAXANSWER in the login to take it";
    fail(types::failure::protocol, "answer too large", text);
    c.trace.line("%s", text.c_str());
    c.stream.close();
    return false;
  }
  if (reply_type == answer) return true;
  // A failure report is a group, a key and a text: small.
  if (reply_type == wire::Msg::Failure && length <= MAX_FAILURE_BYTES) {
    std::string failure(length, '\0');
    if (c.stream.read_exact(&failure[0], length, c.wait_ms()) == wire::IoStatus::Ok &&
        c.stream.receive_trailer(c.wait_ms()) == wire::IoStatus::Ok) {
      failure_to_last_error(failure);
      return false;
    }
  }
  fail(types::failure::protocol, "protocol error",
                 "the partner's answer to " + what + " was cut short or malformed; connection closed");
  c.stream.close();
  return false;
}

bool exchange_header(Connection &c, wire::Msg type, const std::string &payload, wire::Msg answer,
                     const std::string &what, std::uint32_t &length) {
  return send_request(c, type, payload) && receive_reply_header(c, type, answer, what, length);
}

}  // namespace rfclib
