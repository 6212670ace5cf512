#include "rfclib/request.h"

#include <climits>
#include <cstring>

#include "rfclib/errors.h"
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

void report(RFC_ERROR_INFO_EX *info, int group, const char *key, const char *status, const std::string &message) {
  set_last_error(key, status, message);
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  info->group = group;
  copy_field(info->key, sizeof info->key, key);
  copy_field(info->message, sizeof info->message, message);
}

enum class Sorted { Good, Failure, Network, Malformed };

// Sends, receives and sorts; a Failure frame is reported here already.
Sorted send_and_sort(wire::Stream &stream, int timeout_ms, const Request &r, wire::Frame &reply, wire::IoStatus &io,
                     RFC_ERROR_INFO_EX *info) {
  io = stream.send(r.type, r.payload, timeout_ms);
  if (io == wire::IoStatus::Ok) io = stream.receive(reply, timeout_ms);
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
  if (c.stream.is_open()) return true;
  set_last_error(KEY_COMMUNICATION, "communication failure", "the connection was lost in an earlier call; open a new one");
  return false;
}

// A send or receive that failed ends the connection: what was in flight is lost.
bool communication_failed(Connection &c, wire::Msg type, wire::IoStatus status) {
  std::string what = std::string(wire::msg_name(type)) + " to partner failed: " +
                     (status == wire::IoStatus::Protocol && !c.stream.protocol_problem().empty()
                          ? "protocol error: " + c.stream.protocol_problem() + "; connection closed"
                          : wire::io_status_text(status));
  if (status == wire::IoStatus::Timeout) what += " after " + std::to_string(c.timeout_ms / 1000) + " s";
  set_last_error(KEY_COMMUNICATION, "communication failure", what);
  c.trace.line("%s", what.c_str());
  c.stream.close();
  return false;
}

}  // namespace

int failure_to_last_error(const std::string &payload, RFC_ERROR_INFO_EX *info) {
  wire::FailureReport failure;
  if (!wire::decode(payload, failure))
    failure = wire::FailureReport{RFC_ERROR_PROTOCOL, KEY_PROTOCOL, "malformed failure report from partner"};
  report(info, failure.group, failure.key.c_str(), "failed", failure.message);
  return failure.group;
}

bool request(wire::Stream &stream, int timeout_ms, const Request &r, RFC_ERROR_INFO_EX *info) {
  wire::Frame reply;
  wire::IoStatus io = wire::IoStatus::Ok;
  switch (send_and_sort(stream, timeout_ms, r, reply, io, info)) {
    case Sorted::Good: return true;
    case Sorted::Failure: return false;
    case Sorted::Network:
      report(info, RFC_ERROR_COMMUNICATION, KEY_COMMUNICATION, r.network_status,
             r.network + ": " +
                 (io == wire::IoStatus::Protocol && !stream.protocol_problem().empty()
                      ? "protocol error: " + stream.protocol_problem()
                      : wire::io_status_text(io)));
      return false;
    case Sorted::Malformed: report(info, RFC_ERROR_PROTOCOL, KEY_PROTOCOL, r.malformed_status, r.malformed); return false;
  }
  return false;
}

bool request(Connection &c, const Request &r) {
  if (!still_open(c)) return false;
  wire::Stream::Deadline whole(c.stream, c.timeout_ms);
  c.trace.line("send %s (%zu bytes)", wire::msg_name(r.type), r.payload.size());
  wire::Frame reply;
  wire::IoStatus io = wire::IoStatus::Ok;
  Sorted sorted = send_and_sort(c.stream, c.timeout_ms, r, reply, io, nullptr);
  if (sorted == Sorted::Network) return communication_failed(c, r.type, io);
  c.trace.line("received %s (%zu bytes)", wire::msg_name(reply.type), reply.payload.size());
  if (sorted == Sorted::Malformed) set_last_error(KEY_PROTOCOL, r.malformed_status, r.malformed);
  return sorted == Sorted::Good;
}

bool exchange_header(Connection &c, wire::Msg type, const std::string &payload, wire::Msg answer,
                     const std::string &what, std::uint32_t &length) {
  if (!still_open(c)) return false;
  c.trace.line("send %s (%zu bytes)", wire::msg_name(type), payload.size());
  wire::Msg reply_type = wire::Msg::Failure;
  wire::IoStatus status = c.stream.send(type, payload, c.timeout_ms);
  // Any length is read here: what is too long is told with the limit's name.
  if (status == wire::IoStatus::Ok) status = c.stream.receive_header(reply_type, length, c.timeout_ms, UINT32_MAX);
  if (status != wire::IoStatus::Ok) return communication_failed(c, type, status);
  c.trace.line("received %s (%u bytes)", wire::msg_name(reply_type), length);
  if (length > c.max_answer) {
    std::string text = "the partner's answer is " + std::to_string(length) + " bytes, more than MAXANSWER allows (" +
                       std::to_string(c.max_answer) + " bytes); raise MAXANSWER in the login to take it";
    set_last_error(KEY_PROTOCOL, "answer too large", text);
    c.trace.line("%s", text.c_str());
    c.stream.close();
    return false;
  }
  if (reply_type == answer) return true;
  // A failure report is a group, a key and a text: small.
  if (reply_type == wire::Msg::Failure && length <= MAX_FAILURE_BYTES) {
    std::string failure(length, '\0');
    if (c.stream.read_exact(&failure[0], length, c.timeout_ms) == wire::IoStatus::Ok &&
        c.stream.receive_trailer(c.timeout_ms) == wire::IoStatus::Ok) {
      failure_to_last_error(failure);
      return false;
    }
  }
  set_last_error(KEY_PROTOCOL, "protocol error",
                 "the partner's answer to " + what + " was cut short or malformed; connection closed");
  c.stream.close();
  return false;
}

}  // namespace rfclib
