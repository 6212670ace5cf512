// Client calls: synchronous calls, TIDs and transactional calls.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../rfc/rfc.h"
#include "call_codec.h"
#include "connection.h"
#include "errors.h"
#include "itab.h"

namespace rfclib {
namespace {

// Exception names handed to callers belong to the library and must outlive
// the connection (a caller may read one after closing it): they are kept once
// each for the life of the process.
const char *intern(const std::string &name) {
  static std::mutex mutex;
  static std::set<std::string> names;
  std::lock_guard<std::mutex> lock(mutex);
  return names.insert(name).first->c_str();
}

std::string entry_name(const char *name, unsigned int nlen) {
  return std::string(name, nlen ? strnlen(name, nlen) : std::strlen(name));
}

std::uint32_t wire_type(RFC_TYPEHANDLE type) { return type >= RFC_TYPE_HANDLE_BASE ? wire::TYPE_STRUCTURE : type; }

void add_params(const RFC_PARAMETER *list, std::vector<wire::Param> &out, bool with_value) {
  for (const RFC_PARAMETER *p = list; p != nullptr && p->name != nullptr; ++p) {
    wire::Param w;
    w.name = entry_name(p->name, p->nlen);
    w.type = wire_type(p->type);
    w.length = p->leng;
    if (with_value) w.value = wire::Bytes{static_cast<const char *>(p->addr), p->addr ? p->leng : 0u};
    out.push_back(std::move(w));
  }
}

// Collects the rows of every table to send; rows live in storage meanwhile.
bool add_tables(const RFC_TABLE *list, std::vector<wire::Table> &out, std::vector<std::string> &storage) {
  std::size_t n = 0;
  for (const RFC_TABLE *t = list; t != nullptr && t->name != nullptr; ++t) ++n;
  storage.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RFC_TABLE &t = list[i];
    wire::Table w;
    w.name = entry_name(t.name, t.nlen);
    if (t.ithandle != ITAB_NULL) {
      unsigned int leng = 0, rows = 0;
      if (!itab_shape(t.ithandle, leng, rows) || !itab_copy_rows(t.ithandle, storage[i])) return false;
      w.row_length = leng;
      w.rows = rows;
      w.data = wire::Bytes{storage[i].data(), storage[i].size()};
    } else {
      w.row_length = t.leng;
    }
    out.push_back(std::move(w));
  }
  return true;
}

void take_exports(const std::vector<wire::Param> &received, RFC_PARAMETER *list) {
  for (const auto &r : received) {
    for (RFC_PARAMETER *p = list; p != nullptr && p->name != nullptr; ++p) {
      if (entry_name(p->name, p->nlen) != r.name || p->addr == nullptr) continue;
      std::memcpy(p->addr, r.value.data, std::min<std::size_t>(r.value.size, p->leng));
      break;
    }
  }
}

// Rows received for a table replace its rows; a table entry without a table
// gets a new one. Rows of another length are cut or zero-filled.
bool take_tables(const std::vector<wire::Table> &received, RFC_TABLE *list) {
  for (const auto &r : received) {
    for (RFC_TABLE *t = list; t != nullptr && t->name != nullptr; ++t) {
      std::string name = entry_name(t->name, t->nlen);
      if (name != r.name) continue;
      if (t->ithandle == ITAB_NULL) {
        unsigned int leng = t->leng ? t->leng : r.row_length;
        if (leng == 0) break;
        t->ithandle = ItCreate(name.c_str(), leng, 0, 0);
        if (t->ithandle == ITAB_NULL) return false;
        t->newitab = 1;
      }
      unsigned int leng = ItLeng(t->ithandle);
      if (leng == r.row_length) {
        if (!itab_assign_rows(t->ithandle, r.data.data, r.rows)) return false;
      } else {
        std::string rows(static_cast<std::size_t>(leng) * r.rows, '\0');
        std::size_t n = std::min(leng, r.row_length);
        for (std::uint32_t i = 0; i < r.rows; ++i)
          std::memcpy(&rows[static_cast<std::size_t>(i) * leng], r.data.data + static_cast<std::size_t>(i) * r.row_length, n);
        if (!itab_assign_rows(t->ithandle, rows.data(), r.rows)) return false;
      }
      break;
    }
  }
  return true;
}

// Sends a request and reads its CallResult; false with the last error set.
bool call_partner(Connection &c, wire::Msg type, const wire::CallRequest &request, wire::Frame &reply,
                  wire::CallResult &result) {
  if (!exchange(c, type, wire::encode(request), reply)) return false;
  if (reply.type == wire::Msg::Failure) {
    failure_to_last_error(reply.payload);
    return false;
  }
  if (reply.type != wire::Msg::CallReply || !wire::decode(reply.payload, result)) {
    set_last_error(KEY_PROTOCOL, "protocol error",
                   "the partner answered " + request.function + " with a malformed frame; connection closed");
    c.stream.close();
    return false;
  }
  return true;
}

RFC_RC result_code(const wire::CallResult &result, const std::string &function, char **exception) {
  switch (result.status) {
    case wire::CallStatus::Ok:
      return RFC_OK;
    case wire::CallStatus::Exception:
      if (exception) *exception = const_cast<char *>(intern(result.key));
      set_last_error(KEY_EXCEPTION, result.key,
                     function + " raised exception " + result.key + (result.message.empty() ? "" : ": " + result.message));
      return RFC_EXCEPTION;
    case wire::CallStatus::SystemFailure:
      if (exception) *exception = const_cast<char *>(intern("SYSTEM_FAILURE"));
      set_last_error(result.key.empty() ? KEY_SYSTEM_FAILURE : result.key, "system failure", result.message);
      return RFC_SYS_EXCEPTION;
  }
  return RFC_FAILURE;
}

bool valid_function(const char *function) {
  if (function != nullptr && *function != '\0') return true;
  set_last_error(KEY_INVALID_PARAMETER, "invalid parameter", "no function module name given");
  return false;
}

}  // namespace
}  // namespace rfclib

using namespace rfclib;

extern "C" RFC_RC RfcCallReceive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                 RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (!valid_function(function)) return RFC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcCallReceive %s", function);
  wire::CallRequest request;
  request.function = function;
  add_params(exporting, request.imports, true);
  add_params(importing, request.exports, false);
  std::vector<std::string> rows;
  if (!add_tables(tables, request.tables, rows)) return RFC_FAILURE;

  wire::Frame reply;
  wire::CallResult result;
  if (!call_partner(*c, wire::Msg::Call, request, reply, result)) return RFC_FAILURE;
  take_exports(result.exports, importing);
  if (!take_tables(result.tables, tables)) return RFC_MEMORY_INSUFFICIENT;
  RFC_RC rc = result_code(result, request.function, exception);
  if (rc == RFC_OK) set_last_error("RFC_OK", "call done", "");
  c->trace.line("RfcCallReceive %s -> %d", function, rc);
  return rc;
}

extern "C" RFC_RC RfcCreateTransID(RFC_HANDLE handle, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  wire::Frame reply;
  if (!exchange(*c, wire::Msg::CreateTid, "", reply)) return RFC_FAILURE;
  if (reply.type == wire::Msg::Failure) {
    failure_to_last_error(reply.payload);
    return RFC_FAILURE;
  }
  wire::Reader r(reply.payload);
  std::string id = r.str();
  if (reply.type != wire::Msg::TidReply || !r.at_end() || id.size() != RFC_TID_LN) {
    set_last_error(KEY_PROTOCOL, "protocol error", "the partner answered the TID request with a malformed frame");
    return RFC_FAILURE;
  }
  std::memcpy(tid, id.c_str(), RFC_TID_LN + 1);
  c->trace.line("RfcCreateTransID -> %s", tid);
  return RFC_OK;
}

extern "C" RFC_RC RfcIndirectCallEx(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                                    RFC_TABLE *tables, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (!valid_function(function)) return RFC_INVALID_PARAMETER;
  if (tid == nullptr || tid[0] == '\0') {
    set_last_error(KEY_INVALID_PARAMETER, "invalid parameter", "a transactional call needs a TID");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcIndirectCallEx %s TID %.24s", function, tid);
  wire::CallRequest request;
  request.function = function;
  request.tid = std::string(tid, strnlen(tid, RFC_TID_LN));
  add_params(exporting, request.imports, true);
  std::vector<std::string> rows;
  if (!add_tables(tables, request.tables, rows)) return RFC_FAILURE;
  wire::Frame reply;
  wire::CallResult result;
  if (!call_partner(*c, wire::Msg::IndirectCall, request, reply, result)) return RFC_FAILURE;
  RFC_RC rc = result_code(result, request.function, nullptr);
  if (rc == RFC_OK) set_last_error("RFC_OK", "transaction executed", "");
  return rc;
}

extern "C" RFC_RC RfcConfirmTransID(RFC_HANDLE handle, RFC_TID tid) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (tid == nullptr || tid[0] == '\0') {
    set_last_error(KEY_INVALID_PARAMETER, "invalid parameter", "no TID to confirm");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  wire::Writer w;
  w.str(std::string(tid, strnlen(tid, RFC_TID_LN)));
  wire::Frame reply;
  if (!exchange(*c, wire::Msg::ConfirmTid, w.data(), reply)) return RFC_FAILURE;
  if (reply.type == wire::Msg::Failure) {
    failure_to_last_error(reply.payload);
    return RFC_FAILURE;
  }
  if (reply.type != wire::Msg::Ack) {
    set_last_error(KEY_PROTOCOL, "protocol error", "the partner answered the confirmation with a malformed frame");
    return RFC_FAILURE;
  }
  c->trace.line("RfcConfirmTransID %.24s", tid);
  return RFC_OK;
}
