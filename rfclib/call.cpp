// Client calls: synchronous calls, TIDs and transactional calls.
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rfc/rfc.h"
#include "rfclib/answer.h"
#include "rfclib/call.h"
#include "rfclib/connection.h"
#include "rfclib/entries.h"
#include "rfclib/errors.h"
#include "rfclib/itab.h"
#include "rfclib/request.h"
#include "rfclib/status_report.h"
#include "wire/call_codec.h"
#include "wire/payload_stream.h"

namespace rfclib {
namespace {

// What a partner may make the library keep of its exception names: each
// name at most this long, and this many distinct names on one connection.
constexpr std::size_t MAX_EXCEPTION_NAME = 128;
constexpr std::size_t MAX_EXCEPTION_NAMES = 1024;
// Answer bytes taken into a table at a time, so that a table grows with the
// rows that arrived, not with the count its header claims.
constexpr std::size_t ROW_STEP_BYTES = 1u << 20;
const char SYSTEM_FAILURE[] = "SYSTEM_FAILURE";

// Exception names handed to callers belong to the library: they are kept once
// each with their connection, which frees them when it closes.
const char *intern(Connection &c, const std::string &name) { return c.exception_names.insert(name).first->c_str(); }

// The caller's lists as a CallResult arrives (wire::decode_result): each
// export goes to the caller's buffer of its name and is not kept, the count
// being only what the peer claims; rows go into the caller's tables, a step
// at a time, so a table grows with the rows that arrived, not with the count
// its header claims.
class CallerLists {
 public:
  CallerLists(RFC_PARAMETER *importing, RFC_TABLE *tables, std::uint32_t max_answer, wire::CallResult &result)
      : importing_(importing), tables_(tables), max_answer_(max_answer), result_(result) {
    for (RFC_PARAMETER *p = importing; p != nullptr && p->name != nullptr; ++p) filled_.push_back(false);
  }

  bool head(wire::CallStatus status, std::string &key, std::string &message) {
    if (status == wire::CallStatus::Exception && key.size() > MAX_EXCEPTION_NAME) {
      problem_ = "the partner raised an exception whose name has " + std::to_string(key.size()) +
                 " bytes, more than " + std::to_string(MAX_EXCEPTION_NAME);
      return false;
    }
    result_.status = status;
    result_.key = std::move(key);
    result_.message = std::move(message);
    return true;
  }

  // The first export of a name counts; the caller's entry says what it takes.
  bool export_value(const std::string &name, std::uint32_t, std::uint32_t, wire::PayloadStream &in,
                    std::uint32_t size) {
    if (!in.bytes(value_, size)) return false;
    for (std::size_t k = 0; k < filled_.size(); ++k) {
      RFC_PARAMETER &p = importing_[k];
      if (filled_[k] || p.addr == nullptr || !entry_named(p.name, p.nlen, name)) continue;
      std::memcpy(p.addr, value_.data(), std::min<std::size_t>(value_.size(), p.leng));
      filled_[k] = true;
    }
    return true;
  }

  // Rows must have the table's length: widening them would let a few bytes on
  // the wire become many in memory, and cutting them would lose data. A table
  // the library makes takes the rows' length.
  bool table(const std::string &name, std::uint32_t row_length, std::uint32_t rows, wire::PayloadStream &in,
             std::uint32_t size) {
    RFC_TABLE *t = tables_;
    while (t != nullptr && t->name != nullptr && !entry_named(t->name, t->nlen, name)) ++t;
    if (t == nullptr || t->name == nullptr) return in.skip(size);  // a table the caller did not ask for
    // Even with no rows, a row longer than any answer may be is no row at all.
    if (row_length > max_answer_)
      return refuse("the partner claimed rows of " + std::to_string(row_length) + " bytes for table " + name +
                    ", more than MAXANSWER allows in a whole answer (" + std::to_string(max_answer_) + " bytes)");
    if (t->ithandle == ITAB_NULL) {
      unsigned int leng = t->leng ? t->leng : row_length;
      if (leng == 0) return in.skip(size);
      t->ithandle = ItCreate(name.c_str(), leng, 0, 0);
      if (t->ithandle == ITAB_NULL) return false;
      t->newitab = 1;
    }
    ItFree(t->ithandle);
    if (rows == 0) return true;
    const unsigned int leng = ItLeng(t->ithandle);
    if (leng != row_length)
      return refuse("the partner sent rows of " + std::to_string(row_length) + " bytes for table " + name +
                    ", whose rows have " + std::to_string(leng) + " bytes");
    const std::size_t step = std::max<std::size_t>(1, ROW_STEP_BYTES / leng);
    for (std::size_t done = 0; done < rows;) {
      std::size_t n = std::min<std::size_t>(step, rows - done);
      if (!itab_append_filled(t->ithandle, n, [&](char *data, std::size_t k) { return in.take(data, k * leng); }))
        return false;
      done += n;
    }
    return true;
  }

  // Why a sound-looking answer was refused; empty when it was not.
  const std::string &problem() const { return problem_; }

 private:
  bool refuse(std::string why) {
    problem_ = std::move(why);
    return false;
  }

  RFC_PARAMETER *importing_;
  RFC_TABLE *tables_;
  std::uint32_t max_answer_;
  wire::CallResult &result_;
  std::vector<bool> filled_;
  std::string value_;
  std::string problem_;
};

// How a read of an answer that did not succeed ended; problem is why a
// sound-looking answer was refused, empty when it was cut short or malformed.
wire::Status unread_answer(wire::IoStatus io, const std::string &problem, const std::string &what, int timeout_ms) {
  if (io == wire::IoStatus::Timeout)
    return wire::Status::Timeout("the answer to " + what + " did not arrive within TIMEOUT (" +
                                 std::to_string(timeout_ms / 1000) + " s)");
  return wire::Status::Protocol(problem.empty() ? "the partner's answer to " + what + " was cut short or malformed"
                                                : problem);
}

}  // namespace

wire::Status read_answer(wire::Stream &stream, std::uint32_t length, int timeout_ms, std::uint32_t max_answer,
                         const std::string &what, RFC_PARAMETER *importing, RFC_TABLE *tables,
                         wire::CallResult &result) {
  wire::PayloadStream in(stream, length, timeout_ms);
  CallerLists lists(importing, tables, max_answer, result);
  if (wire::decode_result(in, lists)) return wire::Status::OK();
  return unread_answer(in.status(), lists.problem(), what, timeout_ms);
}

namespace {

// Sends a request and reads its CallResult; false with the last error set.
// With reply_lists, exports and tables go straight into the caller's lists.
// what names the call in errors: its function module, or the unit.
bool call_partner(Connection &c, wire::Msg type, const std::string &payload, const std::string &what,
                  wire::CallResult &result, RFC_PARAMETER *importing = nullptr, RFC_TABLE *tables = nullptr) {
  // TIMEOUT bounds the call as a whole: the send, the wait and the answer.
  wire::Stream::Deadline whole(c.stream, c.wait_ms());
  std::uint32_t length = 0;
  return exchange_header(c, type, payload, wire::Msg::CallReply, what, length) &&
         read_call_reply(c, length, what, result, importing, tables);
}

}  // namespace

bool read_call_reply(Connection &c, std::uint32_t length, const std::string &what, wire::CallResult &result,
                     RFC_PARAMETER *importing, RFC_TABLE *tables) {
  wire::Status in = read_answer(c.stream, length, c.wait_ms(), c.max_answer, what, importing, tables, result);
  if (in.ok()) {
    wire::IoStatus io = c.stream.receive_trailer(c.wait_ms());
    std::string problem;
    if (io == wire::IoStatus::Protocol) problem = "the answer to " + what + ": " + c.stream.protocol_problem();
    if (io != wire::IoStatus::Ok) in = unread_answer(io, problem, what, c.wait_ms());
  }
  if (!in.ok()) {
    // The bound in force is named: TIMEOUT, or the call's own.
    if (in.code() == wire::StatusCode::Timeout)
      in = wire::Status::Timeout("the answer to " + what + " did not arrive within " +
                                 (c.bound_ms > 0 ? "the call's bound" : "TIMEOUT") + " (" + c.bound_text() + ")");
    const char *status = in.code() == wire::StatusCode::Timeout ? "communication failure" : "protocol error";
    fail(error_kind(in).kind, status, in.text() + "; connection closed");
    c.lose(in.text(), in.code() == wire::StatusCode::Timeout);
    return false;
  }
  if (result.status == wire::CallStatus::Exception && c.exception_names.size() >= MAX_EXCEPTION_NAMES &&
      !c.exception_names.count(result.key)) {
    fail(types::failure::protocol, "protocol error",
                   "the partner raised more than " + std::to_string(MAX_EXCEPTION_NAMES) +
                       " distinct exception names on this connection; connection closed");
    c.stream.close();
    return false;
  }
  return true;
}

RFC_RC result_code(Connection &c, const wire::CallResult &result, const std::string &function, char **exception) {
  switch (result.status) {
    case wire::CallStatus::Ok:
      return RFC_OK;
    case wire::CallStatus::Exception:
      if (exception) *exception = const_cast<char *>(intern(c, result.key));
      fail(types::failure::application_exception, result.key,
                     function + " raised exception " + result.key + (result.message.empty() ? "" : ": " + result.message));
      return RFC_EXCEPTION;
    case wire::CallStatus::SystemFailure:
      if (exception) *exception = const_cast<char *>(SYSTEM_FAILURE);
      fail(types::failure::system_failure, "system failure", result.message, nullptr, result.key);
      return RFC_SYS_EXCEPTION;
  }
  return RFC_FAILURE;
}

bool valid_function(const char *function) {
  if (function != nullptr && *function != '\0') return true;
  fail(types::failure::invalid_argument, "invalid parameter", "no function module name given");
  return false;
}

bool encode_call(const char *function, RFC_PARAMETER *exporting, RFC_PARAMETER *importing, RFC_TABLE *tables,
                 std::string &payload) {
  wire::CallRequest request;
  request.function = function;
  params_to_wire(exporting, request.imports, true);
  params_to_wire(importing, request.exports, false);
  std::string rows;
  if (!tables_to_wire(tables, TableEntries::All, request.tables, rows)) return false;
  payload = wire::encode(request);
  return true;
}

}  // namespace rfclib

using namespace rfclib;

static RFC_RC rfc_call_receive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                 RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (!valid_function(function)) return RFC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcCallReceive %s", function);
  std::string payload;
  if (!encode_call(function, exporting, importing, tables, payload)) return RFC_FAILURE;
  wire::CallResult result;
  if (!call_partner(*c, wire::Msg::Call, payload, function, result, importing, tables)) return RFC_FAILURE;
  RFC_RC rc = result_code(*c, result, function, exception);
  if (rc == RFC_OK) set_last_ok("call done");
  c->trace.line("RfcCallReceive %s -> %d", function, rc);
  return rc;
}

static RFC_RC rfc_create_trans_id(RFC_HANDLE handle, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  std::string id;
  Request create;
  create.type = wire::Msg::CreateTid;
  create.answer = wire::Msg::TidReply;
  create.read = [&](wire::Reader &r) {
    id = r.str();
    return r.at_end() && id.size() == RFC_TID_LN;
  };
  create.malformed = "the partner answered the TID request with a malformed frame";
  if (!request(*c, create)) return RFC_FAILURE;
  std::memcpy(tid, id.c_str(), RFC_TID_LN + 1);
  c->trace.line("RfcCreateTransID -> %s", tid);
  return RFC_OK;
}

static RFC_RC rfc_indirect_call_ex(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                    RFC_TABLE *tables, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (!valid_function(function)) return RFC_INVALID_PARAMETER;
  if (tid == nullptr || tid[0] == '\0') {
    fail(types::failure::invalid_argument, "invalid parameter", "a transactional call needs a TID");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcIndirectCallEx %s TID %.24s", function, tid);
  wire::CallRequest request;
  request.function = function;
  request.tid = std::string(tid, strnlen(tid, RFC_TID_LN));
  params_to_wire(exporting, request.imports, true);
  std::string rows;
  if (!tables_to_wire(tables, TableEntries::All, request.tables, rows)) return RFC_FAILURE;
  wire::CallResult result;
  if (!call_partner(*c, wire::Msg::IndirectCall, wire::encode(request), request.function, result))
    return RFC_FAILURE;
  RFC_RC rc = result_code(*c, result, request.function, nullptr);
  if (rc == RFC_OK) set_last_ok("transaction executed");
  return rc;
}

static RFC_RC rfc_indirect_call_unit(RFC_HANDLE handle, RFC_TID tid, unsigned int count,
                                      const RFC_UNIT_CALL *calls) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (tid == nullptr || tid[0] == '\0') {
    fail(types::failure::invalid_argument, "invalid parameter", "a transactional unit needs a TID");
    return RFC_INVALID_PARAMETER;
  }
  if (count == 0 || calls == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "a transactional unit needs at least one call");
    return RFC_INVALID_PARAMETER;
  }
  for (unsigned int i = 0; i < count; ++i)
    if (!valid_function(calls[i].function)) return RFC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcIndirectCallUnit %u calls TID %.24s", count, tid);
  wire::CallUnit unit;
  unit.tid = std::string(tid, strnlen(tid, RFC_TID_LN));
  unit.calls.resize(count);
  // One block of rows per call: the views of a call point into its own.
  std::vector<std::string> rows(count);
  for (unsigned int i = 0; i < count; ++i) {
    wire::CallRequest &q = unit.calls[i];
    q.function = calls[i].function;
    params_to_wire(calls[i].exporting, q.imports, true);
    if (!tables_to_wire(calls[i].tables, TableEntries::All, q.tables, rows[i])) return RFC_FAILURE;
  }
  const std::string what = "the unit of " + std::to_string(count) + " calls under TID " + unit.tid;
  wire::CallResult result;
  if (!call_partner(*c, wire::Msg::IndirectUnit, wire::encode(unit), what, result)) return RFC_FAILURE;
  RFC_RC rc = result_code(*c, result, what, nullptr);
  if (rc == RFC_OK) set_last_ok("transaction executed");
  return rc;
}

static RFC_RC rfc_confirm_trans_id(RFC_HANDLE handle, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (tid == nullptr || tid[0] == '\0') {
    fail(types::failure::invalid_argument, "invalid parameter", "no TID to confirm");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  wire::Writer w;
  w.str(std::string(tid, strnlen(tid, RFC_TID_LN)));
  Request confirm;
  confirm.type = wire::Msg::ConfirmTid;
  confirm.payload = w.take();
  confirm.answer = wire::Msg::Ack;
  confirm.malformed = "the partner answered the confirmation with a malformed frame";
  if (!request(*c, confirm)) return RFC_FAILURE;
  c->trace.line("RfcConfirmTransID %.24s", tid);
  return RFC_OK;
}

// The entry points: each runs under the guard (rfclib/errors.h).

extern "C" RFC_RC RfcCallReceive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                 RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  return guarded("RfcCallReceive",
                 [&] { return rfc_call_receive(handle, function, exporting, importing, tables, exception); });
}

extern "C" RFC_RC RfcCreateTransID(RFC_HANDLE handle, RFC_TID tid) {
  return guarded("RfcCreateTransID", [&] { return rfc_create_trans_id(handle, tid); });
}

extern "C" RFC_RC RfcIndirectCallEx(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                    RFC_TABLE *tables, RFC_TID tid) {
  return guarded("RfcIndirectCallEx", [&] { return rfc_indirect_call_ex(handle, function, exporting, tables, tid); });
}

extern "C" RFC_RC RfcConfirmTransID(RFC_HANDLE handle, RFC_TID tid) {
  return guarded("RfcConfirmTransID", [&] { return rfc_confirm_trans_id(handle, tid); });
}

extern "C" RFC_RC RfcIndirectCallUnit(RFC_HANDLE handle, RFC_TID tid, unsigned int count,
                                      const RFC_UNIT_CALL *calls) {
  return guarded("RfcIndirectCallUnit", [&] { return rfc_indirect_call_unit(handle, tid, count, calls); });
}
