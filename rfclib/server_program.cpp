// Server programs: registration at a gateway, incoming calls, answers, and
// the transactional calls that the library handles itself.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rfc/rfc.h"
#include "wire/call_codec.h"
#include "rfclib/connect_string.h"
#include "rfclib/connection.h"
#include "rfclib/entries.h"
#include "rfclib/errors.h"
#include "rfclib/itab.h"
#include "rfclib/request.h"
#include "rfclib/status_report.h"
#include "wire/logon.h"

namespace rfclib {

// What a server connection holds between the name query and the answer;
// where it stands is the connection's state (rfclib/link_state.h).
struct ServerState {
  std::string program_id;
  wire::Frame frame;  // the request's frame; the request's views point into it
  wire::CallRequest request;
  // A call the library serves is answered after the callbacks; the answer
  // that the program gives is kept here until then.
  wire::CallResult result;
  std::string result_storage;  // rows the result's views point into
};

namespace {

// The key under which RfcInstallFunction files a function given without a name. function_for falls
// back on it when a call's own name is not installed.
constexpr const char *GLOBAL_SERVER = "%%USER_GLOBAL_SERVER";
// Passed to the connect and again to the request that follows, so one registration or query can
// use this limit twice.
constexpr int REGISTER_TIMEOUT_MS = 10000;

// One set per process, shared by all server connections. The mutex covers every field and is held
// only to read or change them, not while an installed function runs, so a callback may itself
// install functions.
struct Installed {
  std::mutex mutex;
  std::map<std::string, RFC_ONCALL> functions;
  // Each of these four may be null, and serve_transaction then skips that step. With no check
  // function, every TID counts as new.
  RFC_ON_CHECK_TID check_tid = nullptr;
  RFC_ON_COMMIT commit = nullptr;
  RFC_ON_ROLLBACK rollback = nullptr;
  RFC_ON_CONFIRM_TID confirm = nullptr;
  std::string allowed_programs;
};

// Built on first use, so functions can be installed from static initializers too. The language
// makes this first construction thread-safe.
Installed &installed() {
  static Installed i;
  return i;
}

// The exact name wins over the fallback. A null result can only mean that neither is installed,
// because rfc_install_function refuses null pointers. The pointer is copied out, so the lock is
// gone before the caller runs the function.
RFC_ONCALL function_for(const std::string &name) {
  Installed &i = installed();
  std::lock_guard<std::mutex> lock(i.mutex);
  auto it = i.functions.find(name);
  if (it == i.functions.end()) it = i.functions.find(GLOBAL_SERVER);
  return it == i.functions.end() ? nullptr : it->second;
}

// A connection to a gateway: a server program's, or a short-lived one for
// the registration queries.
bool gateway_connect(const char *gwhost, const char *gwserv, wire::Stream &stream, RFC_ERROR_INFO_EX *info,
                     const wire::TlsClientOptions &tls = wire::TlsClientOptions()) {
  std::string host = gwhost && *gwhost ? gwhost : "127.0.0.1";
  wire::Status connected = stream.connect(host, gateway_service_port(gwserv ? gwserv : ""), REGISTER_TIMEOUT_MS);
  if (connected.ok() && tls.enabled) connected = stream.start_tls(tls, host, REGISTER_TIMEOUT_MS);
  if (connected.ok()) return true;
  fail_unsent(connected, "gateway not reached", info);
  return false;
}

std::shared_ptr<Connection> find_server(RFC_HANDLE handle) {
  auto c = find_connection(handle);
  if (c && !c->server) {
    fail(types::failure::invalid_handle, "not a server connection",
                   "RFC handle " + std::to_string(handle) + " is a client connection, not a server connection");
    return nullptr;
  }
  return c;
}

}  // namespace

namespace {

bool announce_ready(Connection &c) {
  if (!c.state.must_announce()) return true;
  if (c.stream.send(wire::Msg::Ready, "", c.timeout_ms) != wire::IoStatus::Ok) {
    fail(types::failure::connection_closed, "connection closed", "the gateway closed the server connection");
    return false;
  }
  c.state.announced();
  return true;
}

// Sends the answer to the gateway, or keeps it for a transactional request.
RFC_RC answer(Connection &c, wire::CallResult &result, std::string &storage) {
  ServerState &s = *c.server;
  if (!c.state.call_in_hand()) {
    fail(types::failure::invalid_state, "no request", "there is no incoming call to answer on this connection");
    return RFC_FAILURE;
  }
  if (c.state.in_unit()) {
    s.result = std::move(result);
    s.result_storage = std::move(storage);
    // The rows moved with the storage: point the views at their new place.
    std::size_t offset = 0;
    for (auto &t : s.result.tables) {
      t.data.data = s.result_storage.data() + offset;
      offset += t.data.size;
    }
    c.state.unit_call_done();
    return RFC_OK;
  }
  std::string payload = wire::encode(result);
  c.state.call_done();  // an answer tells the gateway the server is free again
  c.trace.line("answer %s", s.request.function.c_str());
  if (c.stream.send(wire::Msg::Reply, payload, c.timeout_ms) != wire::IoStatus::Ok) {
    fail(types::failure::communication, "communication failure", "the answer could not be sent to the gateway");
    return RFC_FAILURE;
  }
  return RFC_OK;
}

// The transaction callbacks installed when a unit starts.
struct TidControl {
  RFC_ON_CHECK_TID check;
  RFC_ON_COMMIT commit;
  RFC_ON_ROLLBACK rollback;
  RFC_ON_CONFIRM_TID confirm;
};

TidControl tid_control() {
  Installed &i = installed();
  std::lock_guard<std::mutex> lock(i.mutex);
  return {i.check_tid, i.commit, i.rollback, i.confirm};
}

// Why a unit that ran failed, as its caller gets it: an exception the
// function raised stays one, as from a plain call; the unit is rolled back
// either way. n calls of it ran.
wire::CallResult unit_failure(const Connection &c, std::size_t n, std::size_t count, RFC_RC rc) {
  const ServerState &s = *c.server;
  const std::string call = count == 1 ? "transactional call " + s.request.function
                                      : "call " + std::to_string(n) + " of " + std::to_string(count) +
                                            " of the unit, " + s.request.function + ",";
  bool raised = !c.state.aborted() && c.state.unit_call_answered() &&
                s.result.status == wire::CallStatus::Exception;
  wire::CallResult outcome;
  outcome.status = raised ? wire::CallStatus::Exception : wire::CallStatus::SystemFailure;
  outcome.key = raised ? s.result.key : KEY_SYSTEM_FAILURE;
  outcome.message = c.state.aborted() ? c.state.abort_text()
                    : raised          ? call + " raised " + s.result.key
                                      : call + " failed with code " + std::to_string(rc);
  return outcome;
}

// Runs each call's function in order, then commits (committed says so), or
// rolls back at the first that fails.
wire::CallResult run_unit(Connection &c, const TidControl &control, RFC_TID tid,
                          const std::vector<wire::CallRequest> &calls, const std::vector<RFC_ONCALL> &functions,
                          bool &committed) {
  ServerState &s = *c.server;
  c.state.unit_started();
  RFC_RC rc = RFC_OK;
  bool done = true;
  std::size_t n = 0;
  for (; n < calls.size() && done; ++n) {
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      s.request = calls[n];  // what RfcGetNameEx and RfcGetData now see
      c.state.next_unit_call();
    }
    rc = functions[n](c.handle);
    done = rc == RFC_OK && c.state.unit_call_answered() && s.result.status == wire::CallStatus::Ok;
  }
  if (!done) {
    if (control.rollback) control.rollback(tid);
    return unit_failure(c, n, calls.size(), rc);
  }
  if (control.commit) control.commit(tid);
  committed = true;
  return wire::CallResult();
}

// Library-handled transactional request, one call or a unit of several:
// check TID once, the program's function for each call in order, commit or
// rollback once; then the gateway gets the outcome, and a committed TID is
// confirmed. The confirmation comes after the answer, as a caller's does: the
// caller waits for the commit, not for the program's note of the confirmation.
void serve_transaction(const std::shared_ptr<Connection> &c, std::vector<wire::CallRequest> calls) {
  const TidControl control = tid_control();
  RFC_TID tid;
  std::memset(tid, 0, sizeof tid);
  const std::string &id = calls.front().tid;
  std::memcpy(tid, id.data(), std::min<std::size_t>(id.size(), RFC_TID_LN));
  std::vector<RFC_ONCALL> functions;
  std::string missing;
  for (const auto &q : calls) {
    functions.push_back(function_for(q.function));
    if (functions.back() == nullptr) missing += (missing.empty() ? "" : ", ") + q.function;
  }
  wire::CallResult outcome;
  bool committed = false;
  if (!missing.empty()) {
    // Nothing runs when any call of the unit has nowhere to go.
    outcome.status = wire::CallStatus::SystemFailure;
    outcome.key = KEY_SYSTEM_FAILURE;
    outcome.message = "server program has no function for transactional call " + missing;
  } else if (control.check != nullptr && control.check(tid) != 0) {
    c->trace.line("TID %s already executed", tid);  // the program says it has done this one
  } else {
    outcome = run_unit(*c, control, tid, calls, functions, committed);
  }
  {
    // The program's function and callbacks are done with the connection.
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->state.aborted()) {
      wire::Writer w;
      w.str(c->state.abort_text());
      c->stream.send(wire::Msg::Abort, w.data(), 1000);
      c->stream.close();
      remove_connection(c->handle);
      return;
    }
    c->state.call_done();
    c->stream.send(wire::Msg::Reply, wire::encode(outcome), c->timeout_ms);
  }
  // The next request waits in the socket meanwhile: this thread reads it after.
  if (committed && control.confirm) control.confirm(tid);
}

// The long options of TLS, as the connect string's keys they stand for.
const std::pair<const char *, const char *> TLS_OPTIONS[] = {
    {"--tls", "TLS"}, {"--tls-ca", "TLS_CA"}, {"--tls-cert", "TLS_CERT"}, {"--tls-key", "TLS_KEY"}, {"--tls-verify", "TLS_VERIFY"}};

// What a server program's argument vector says.
struct ProgramArgs {
  std::string program, host, service;
  bool trace = false;
  ConnectParams tls_keys;  // the TLS options, as the login keys they stand for
  wire::Status tls_refused;  // the first TLS option whose value its key refuses
};

// --name=value or --name value (--tls alone is --tls=1): false, the last
// error set, for an option that is not one of TLS_OPTIONS.
bool read_long_option(const std::vector<std::string> &args, std::size_t &i, ProgramArgs &out) {
  const std::string &a = args[i];
  std::size_t eq = a.find('=');
  const std::string name = a.substr(0, eq);
  const char *key = nullptr;
  for (const auto &o : TLS_OPTIONS)
    if (name == o.first) key = o.second;
  if (key == nullptr) {
    fail(types::failure::invalid_argument, "invalid argument", "unknown server program option " + name);
    return false;
  }
  std::string value = eq != std::string::npos ? a.substr(eq + 1)
                      : name == "--tls"       ? "1"
                      : i + 1 < args.size()   ? args[++i]
                                              : "";
  wire::Status added = out.tls_keys.add(key, std::move(value));
  if (out.tls_refused.ok()) out.tls_refused = added;
  return true;
}

// argv of a server program: -a program ID, -g gateway host, -x gateway
// service, -t trace; each value directly after its letter or as the next word.
// TLS to the gateway: --tls, then --tls-ca, --tls-cert, --tls-key and
// --tls-verify (0 for tests only), each with its value after '=' or as the next word.
bool read_program_args(const std::vector<std::string> &args, ProgramArgs &out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;  // argv[0] and stray words
    if (a.compare(0, 2, "--") == 0) {
      if (!read_long_option(args, i, out)) return false;
      continue;
    }
    char option = a[1];
    if (option == 't') {
      out.trace = true;
      continue;
    }
    std::string value = a.size() > 2 ? a.substr(2) : (i + 1 < args.size() ? args[++i] : "");
    if (option == 'a') out.program = value;
    else if (option == 'g') out.host = value;
    else if (option == 'x') out.service = value;
    else {
      fail(types::failure::invalid_argument, "invalid argument", "unknown server program option " + a);
      return false;
    }
  }
  if (out.program.empty()) {
    fail(types::failure::invalid_argument, "invalid argument", "no program ID given (-a)");
    return false;
  }
  return true;
}

// The TLS options as a connection takes them; false, the last error set,
// with the keys the options stand for (--tls-ca: TLS_CA) naming what is wrong.
bool read_program_tls(const ProgramArgs &args, wire::TlsClientOptions &tls) {
  wire::Status read = args.tls_refused.ok() ? read_tls_options(args.tls_keys, tls) : args.tls_refused;
  if (read.ok()) return true;
  std::string text = read.text();
  if (text.compare(0, 16, "connect string: ") == 0) text.erase(0, 16);
  fail(types::failure::invalid_argument, "invalid argument", "server program TLS options: " + text);
  return false;
}

RFC_HANDLE accept_from(const std::vector<std::string> &argv) {
  ProgramArgs args;
  wire::TlsClientOptions tls;
  if (!read_program_args(argv, args) || !read_program_tls(args, tls)) return RFC_HANDLE_NULL;
  auto c = std::make_unique<Connection>();
  c->state = LinkState::server();
  c->server = std::make_shared<ServerState>();
  c->server->program_id = args.program;
  if (!gateway_connect(args.host.c_str(), args.service.c_str(), c->stream, nullptr, tls)) return RFC_HANDLE_NULL;
  namespace f = wire::logon;
  wire::Writer w;
  w.fields({{f::PROGRAM_ID, args.program}, {f::GWHOST, args.host}, {f::GWSERV, args.service}});
  Request registration;
  registration.type = wire::Msg::Register;
  registration.payload = w.take();
  registration.answer = wire::Msg::Ack;
  registration.network_status = "registration failed";
  registration.network = "registration of " + args.program + " at the gateway failed";
  registration.malformed = "the gateway answered the registration with a malformed frame";
  if (!request(c->stream, REGISTER_TIMEOUT_MS, registration)) return RFC_HANDLE_NULL;
  // What the attributes report: the program at the gateway (keys with no check: each is taken).
  c->params.add(f::TPNAME, args.program);
  c->params.add(f::GWHOST, args.host);
  c->params.add(f::GWSERV, args.service);
  c->partner = {{f::HOST, c->stream.peer_host()}, {f::TYPE, "E"}};
  auto shared = register_connection(std::move(c));
  if (args.trace || trace_default()) {
    shared->trace.on(shared->handle);
    shared->trace.line("RfcAccept registered %s -> handle %u", args.program.c_str(), shared->handle);
  }
  set_last_ok("registered");
  return shared->handle;
}

}  // namespace
}  // namespace rfclib

using namespace rfclib;

// The list ends at the null pointer, as argv does. A null argv gives an empty list, which
// accept_from refuses for want of a program ID.
static RFC_HANDLE rfc_accept(char **argv) {
  std::vector<std::string> args;
  for (char **a = argv; a != nullptr && *a != nullptr; ++a) args.emplace_back(*a);
  return accept_from(args);
}

// Splits at white space only. Quotes have no meaning here, so a value can't contain a blank.
static RFC_HANDLE rfc_accept_ext(const char *command_line) {
  std::vector<std::string> args;
  std::istringstream in(command_line ? command_line : "");
  std::string word;
  while (in >> word) args.push_back(word);
  return accept_from(args);
}

static RFC_RC rfc_wait_for_request(RFC_HANDLE handle, int wait_seconds) {
  auto c = find_server(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->state.call_in_hand()) return RFC_OK;
  if (!announce_ready(*c)) return RFC_CLOSED;
  int ms = wait_seconds < 0 ? 0 : (wait_seconds > 86400 ? 86400 : wait_seconds) * 1000;
  switch (c->stream.wait_readable(ms)) {
    case wire::IoStatus::Ok: return RFC_OK;
    case wire::IoStatus::Timeout: return RFC_RETRY;
    default:
      fail(types::failure::connection_closed, "connection closed", "the gateway closed the server connection");
      return RFC_CLOSED;
  }
}

static RFC_RC rfc_get_name_ex(RFC_HANDLE handle, char *function_name) {
  auto c = find_server(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (function_name == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "no buffer for the function name");
    return RFC_INVALID_PARAMETER;
  }
  std::unique_lock<std::mutex> lock(c->mutex);
  ServerState &s = *c->server;
  if (!c->state.call_in_hand()) {
    if (!announce_ready(*c)) return RFC_CLOSED;
    // Waits as long as it takes: a server program waits for its callers.
    wire::IoStatus status;
    while ((status = c->stream.wait_readable(3600 * 1000)) == wire::IoStatus::Timeout) {
    }
    if (status == wire::IoStatus::Ok) status = c->stream.receive(s.frame, c->timeout_ms);
    if (status != wire::IoStatus::Ok) {
      fail(status == wire::IoStatus::Timeout ? types::failure::timeout : types::failure::connection_closed,
           "connection closed", std::string("reading the next call failed: ") + wire::io_status_text(status));
      c->stream.close();
      return RFC_CLOSED;
    }
    if (s.frame.type == wire::Msg::Abort) {
      wire::Reader r(s.frame.payload);
      // The gateway ends a registration so when it is cancelled.
      fail(types::failure::cancelled, "connection closed by the gateway", r.str());
      c->stream.close();
      return RFC_CLOSED;
    }
    const bool is_unit = s.frame.type == wire::Msg::RequestUnit;
    wire::CallUnit unit;  // its views point into s.frame, as the request's do
    bool decoded = is_unit ? wire::decode(s.frame.payload, unit) && !unit.calls.empty()
                           : s.frame.type == wire::Msg::Request && wire::decode(s.frame.payload, s.request);
    if (decoded && is_unit) s.request = unit.calls.front();  // the call at hand
    if (!decoded) {
      fail(types::failure::protocol, "protocol error", "the gateway sent a malformed request; connection closed");
      c->stream.close();
      return RFC_FAILURE;
    }
    c->state.call_read();
    if (is_unit)
      c->trace.line("unit of %zu calls TID %s", unit.calls.size(), s.request.tid.c_str());
    else
      c->trace.line("request %s%s%s", s.request.function.c_str(), s.request.tid.empty() ? "" : " TID ",
                    s.request.tid.c_str());
    if (is_unit || !s.request.tid.empty()) {
      // The program sees this request only through its installed functions,
      // which run on this thread and use this connection meanwhile.
      std::vector<wire::CallRequest> calls;
      if (is_unit) calls = std::move(unit.calls);
      else calls.push_back(s.request);
      lock.unlock();
      serve_transaction(c, std::move(calls));
      return RFC_SYSTEM_CALLED;
    }
  }
  copy_field(function_name, RFC_FUNCTIONNAME_LN + 1, s.request.function);
  return RFC_OK;
}

static RFC_RC rfc_get_data(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables) {
  auto c = find_server(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  ServerState &s = *c->server;
  if (!c->state.call_in_hand()) {
    fail(types::failure::invalid_state, "no request", "there is no incoming call on this connection");
    return RFC_FAILURE;
  }
  params_from_wire(s.request.imports, importing);
  // Each table the caller sent becomes a new table of the program; the others
  // stay without one.
  for (RFC_TABLE *t = tables; t != nullptr && t->name != nullptr; ++t) {
    std::string name = entry_name(t->name, t->nlen);
    t->ithandle = ITAB_NULL;
    for (const auto &in : s.request.tables) {
      if (in.name != name || in.row_length == 0) continue;
      ITAB_H h = ItCreate(name.c_str(), in.row_length, 0, 0);
      if (h == ITAB_NULL || !itab_append_rows(h, in.data.data, in.rows)) {
        if (h != ITAB_NULL) ItDelete(h);
        return RFC_MEMORY_INSUFFICIENT;
      }
      t->ithandle = h;
      t->newitab = 1;
      break;
    }
  }
  return RFC_OK;
}

static RFC_RC rfc_send_data(RFC_HANDLE handle, RFC_PARAMETER *exporting, RFC_TABLE *tables) {
  auto c = find_server(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  // The rows are gathered in storage and the result's tables only point into it, so the two must
  // be handed to answer() together.
  wire::CallResult result;
  std::string storage;
  params_to_wire(exporting, result.exports, true);
  tables_to_wire(tables, TableEntries::WithRows, result.tables, storage);
  return answer(*c, result, storage);
}

static RFC_RC rfc_raise_tables(RFC_HANDLE handle, const char *exception, RFC_TABLE *tables) {
  auto c = find_server(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (exception == nullptr || *exception == '\0') {
    fail(types::failure::invalid_argument, "invalid parameter", "no exception name given");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  wire::CallResult result;
  result.status = wire::CallStatus::Exception;
  result.key = exception;
  result.message = "raised by the server program";
  std::string storage;
  tables_to_wire(tables, TableEntries::WithRows, result.tables, storage);
  return answer(*c, result, storage);
}

static RFC_RC rfc_raise(RFC_HANDLE handle, const char *exception) {
  return RfcRaiseTables(handle, exception, nullptr);
}

static RFC_RC rfc_install_function(const char *function, RFC_ONCALL f, const char *) {
  if (f == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "no function to install");
    return RFC_INVALID_PARAMETER;
  }
  Installed &i = installed();
  std::lock_guard<std::mutex> lock(i.mutex);
  i.functions[function && *function ? function : GLOBAL_SERVER] = f;
  return RFC_OK;
}

static RFC_RC rfc_install_transaction_control(RFC_ON_CHECK_TID onCheckTid, RFC_ON_COMMIT onCommit,
                                               RFC_ON_ROLLBACK onRollback, RFC_ON_CONFIRM_TID onConfirmTid) {
  Installed &i = installed();
  std::lock_guard<std::mutex> lock(i.mutex);
  // All four are replaced together, so a null argument removes the callback installed before.
  i.check_tid = onCheckTid;
  i.commit = onCommit;
  i.rollback = onRollback;
  i.confirm = onConfirmTid;
  return RFC_OK;
}

namespace {
// Asks the gateway on a connected stream (a logged-on one, or one of its own).
RFC_RC query_on(wire::Stream &stream, wire::Msg type, const char *tpid, std::vector<int *> counters,
                RFC_ERROR_INFO_EX *info) {
  wire::Writer w;
  w.str(tpid);
  std::vector<int> values;
  Request query;
  query.type = type;
  query.payload = w.take();
  query.answer = wire::Msg::Counters;
  query.read = [&](wire::Reader &r) {
    for (std::size_t i = 0; i < counters.size(); ++i) values.push_back(r.i32());
    return r.at_end();
  };
  query.network = "registration query failed";
  query.malformed = "the gateway answered the registration query with a malformed frame";
  if (!request(stream, REGISTER_TIMEOUT_MS, query, info)) return RFC_FAILURE;
  for (std::size_t i = 0; i < counters.size(); ++i)
    if (counters[i]) *counters[i] = values[i];
  return RFC_OK;
}

bool program_given(const char *tpid, RFC_ERROR_INFO_EX *info) {
  if (tpid != nullptr && *tpid != '\0') return true;
  fail(types::failure::invalid_argument, "invalid parameter", "no program ID given", info);
  return false;
}

RFC_RC registration_query(wire::Msg type, const char *tpid, const char *gwhost, const char *gwserv,
                          std::vector<int *> counters, RFC_ERROR_INFO_EX *info) {
  if (!program_given(tpid, info)) return RFC_INVALID_PARAMETER;
  wire::Stream stream;
  if (!gateway_connect(gwhost, gwserv, stream, info)) return RFC_FAILURE;
  return query_on(stream, type, tpid, counters, info);
}

// What a registration query's connect string may name: the gateway, a
// logon, TLS, and the connection's own TIMEOUT and TRACE.
constexpr const char *QUERY_KEYS[] = {"GWHOST", "GWSERV", "USER", "PASSWD", "CLIENT", "LANG", "TIMEOUT", "TRACE",
                                      "TLS", "TLS_CA", "TLS_CERT", "TLS_KEY", "TLS_VERIFY"};

// The same from a connect string. With USER the query logs on first, over
// TLS when the string asks for it, so that the gateway's rules may name the
// user under cancel; without, it goes as the first frame, with the client
// certificate the string names, which is how a program registered with a
// certificate is its registrant's.
RFC_RC registration_query_at(wire::Msg type, const char *connect_string, const char *tpid,
                             std::vector<int *> counters, RFC_ERROR_INFO_EX *info) {
  if (info) std::memset(info, 0, sizeof *info);
  ConnectParams p;
  wire::Status parsed = parse_connect_string(connect_string, p);
  for (const auto &item : p.items) {
    if (!parsed.ok()) break;
    bool taken = false;
    for (const char *key : QUERY_KEYS) taken = taken || item.first == key;
    if (!taken)
      parsed = wire::Status::InvalidArgument("connect string: " + item.first +
                                             " is not taken by a registration query (it takes GWHOST, GWSERV, USER, "
                                             "PASSWD, CLIENT, LANG, TIMEOUT, TRACE and the TLS keys)");
  }
  wire::TlsClientOptions tls;
  if (parsed.ok()) parsed = read_tls_options(p, tls);
  if (parsed.ok() && !p.has("USER"))
    for (const char *key : {"PASSWD", "CLIENT", "LANG"})
      if (parsed.ok() && p.has(key))
        parsed = wire::Status::InvalidArgument(std::string("connect string: ") + key + " needs USER");
  if (!parsed.ok()) return fail_unsent(parsed, "invalid parameter", info);
  if (!program_given(tpid, info)) return RFC_INVALID_PARAMETER;
  const std::string host = p.get("GWHOST", "127.0.0.1"), service = p.get("GWSERV");
  if (!p.has("USER")) {
    wire::Stream stream;
    if (!gateway_connect(host.c_str(), service.c_str(), stream, info, tls)) return RFC_FAILURE;
    return query_on(stream, type, tpid, counters, info);
  }
  // The partner is its own gateway: the logon goes to the gateway's port.
  std::string logon = "ASHOST=" + quote_value(host) + " PORT=" + quote_value(gateway_service_port(service));
  for (const auto &item : p.items)
    if (item.first != "GWHOST" && item.first != "GWSERV") logon += " " + item.first + "=" + quote_value(item.second);
  RFC_HANDLE handle = RfcOpenEx(logon.c_str(), info);
  std::fill(logon.begin(), logon.end(), '\0');  // it holds the password
  if (handle == RFC_HANDLE_NULL) return RFC_FAILURE;
  RFC_RC rc = RFC_FAILURE;
  if (auto c = find_connection(handle)) {
    std::lock_guard<std::mutex> lock(c->mutex);
    rc = query_on(c->stream, type, tpid, counters, info);
  }
  RfcClose(handle);
  return rc;
}
}  // namespace

static RFC_RC rfc_check_register_server(const char *tpid, const char *gwhost, const char *gwserv, int *ntotal,
                                         int *ninit, int *nready, int *nbusy, RFC_ERROR_INFO_EX *error_info) {
  return registration_query(wire::Msg::RegisterQuery, tpid, gwhost, gwserv, {ntotal, ninit, nready, nbusy},
                            error_info);
}

static RFC_RC rfc_cancel_register_server(const char *tpid, const char *gwhost, const char *gwserv, int *ntotal,
                                          int *ncancel, RFC_ERROR_INFO_EX *error_info) {
  return registration_query(wire::Msg::RegisterCancel, tpid, gwhost, gwserv, {ntotal, ncancel}, error_info);
}

// The programs that a partner may start through this library: a blank- or
// comma-separated list of names; null allows any. Nothing is started by the
// library itself, so the list is kept for the program to consult.
static RFC_RC rfc_allow_start_program(const char *program_names) {
  std::string list = program_names ? program_names : "";
  for (char ch : list) {
    if (ch == '/' || ch == '\\' || ch == '\0') {
      fail(types::failure::invalid_argument, "invalid parameter", "program names must not contain a path: " + list);
      return RFC_INVALID_PARAMETER;
    }
  }
  Installed &i = installed();
  std::lock_guard<std::mutex> lock(i.mutex);
  i.allowed_programs = list;
  return RFC_OK;
}

// The entry points: each runs under the guard (rfclib/errors.h).

extern "C" RFC_HANDLE RfcAccept(char **argv) {
  return guarded("RfcAccept", RFC_HANDLE_NULL, [&] { return rfc_accept(argv); });
}

extern "C" RFC_HANDLE RfcAcceptExt(const char *command_line) {
  return guarded("RfcAcceptExt", RFC_HANDLE_NULL, [&] { return rfc_accept_ext(command_line); });
}

extern "C" RFC_RC RfcWaitForRequest(RFC_HANDLE handle, int wait_seconds) {
  return guarded("RfcWaitForRequest", [&] { return rfc_wait_for_request(handle, wait_seconds); });
}

extern "C" RFC_RC RfcGetNameEx(RFC_HANDLE handle, char *function_name) {
  return guarded("RfcGetNameEx", [&] { return rfc_get_name_ex(handle, function_name); });
}

extern "C" RFC_RC RfcGetData(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables) {
  return guarded("RfcGetData", [&] { return rfc_get_data(handle, importing, tables); });
}

extern "C" RFC_RC RfcSendData(RFC_HANDLE handle, RFC_PARAMETER *exporting, RFC_TABLE *tables) {
  return guarded("RfcSendData", [&] { return rfc_send_data(handle, exporting, tables); });
}

extern "C" RFC_RC RfcRaiseTables(RFC_HANDLE handle, const char *exception, RFC_TABLE *tables) {
  return guarded("RfcRaiseTables", [&] { return rfc_raise_tables(handle, exception, tables); });
}

extern "C" RFC_RC RfcRaise(RFC_HANDLE handle, const char *exception) {
  // rfc_raise goes through the RfcRaiseTables entry point with no tables, so this call passes the
  // guard twice.
  return guarded("RfcRaise", [&] { return rfc_raise(handle, exception); });
}

extern "C" RFC_RC RfcInstallFunction(const char *function, RFC_ONCALL f, const char *docu) {
  // The documentation text is accepted for the interface's sake and not stored.
  return guarded("RfcInstallFunction", [&] { return rfc_install_function(function, f, docu); });
}

extern "C" RFC_RC RfcInstallTransactionControl(RFC_ON_CHECK_TID onCheckTid, RFC_ON_COMMIT onCommit,
                                               RFC_ON_ROLLBACK onRollback, RFC_ON_CONFIRM_TID onConfirmTid) {
  return guarded("RfcInstallTransactionControl",
                 [&] { return rfc_install_transaction_control(onCheckTid, onCommit, onRollback, onConfirmTid); });
}

extern "C" RFC_RC RfcCheckRegisterServer(const char *tpid, const char *gwhost, const char *gwserv, int *ntotal,
                                         int *ninit, int *nready, int *nbusy, RFC_ERROR_INFO_EX *error_info) {
  return guarded("RfcCheckRegisterServer", [&] {
    return rfc_check_register_server(tpid, gwhost, gwserv, ntotal, ninit, nready, nbusy, error_info);
  });
}

extern "C" RFC_RC RfcCancelRegisterServer(const char *tpid, const char *gwhost, const char *gwserv, int *ntotal,
                                          int *ncancel, RFC_ERROR_INFO_EX *error_info) {
  return guarded("RfcCancelRegisterServer",
                 [&] { return rfc_cancel_register_server(tpid, gwhost, gwserv, ntotal, ncancel, error_info); });
}

extern "C" RFC_RC RfcCheckRegisterServerEx(const char *connect_string, const char *tpid, int *ntotal, int *ninit,
                                           int *nready, int *nbusy, RFC_ERROR_INFO_EX *error_info) {
  return guarded("RfcCheckRegisterServerEx", [&] {
    return registration_query_at(wire::Msg::RegisterQuery, connect_string, tpid, {ntotal, ninit, nready, nbusy},
                                 error_info);
  });
}

extern "C" RFC_RC RfcCancelRegisterServerEx(const char *connect_string, const char *tpid, int *ntotal, int *ncancel,
                                            RFC_ERROR_INFO_EX *error_info) {
  return guarded("RfcCancelRegisterServerEx", [&] {
    return registration_query_at(wire::Msg::RegisterCancel, connect_string, tpid, {ntotal, ncancel}, error_info);
  });
}

extern "C" RFC_RC RfcAllowStartProgram(const char *program_names) {
  return guarded("RfcAllowStartProgram", [&] { return rfc_allow_start_program(program_names); });
}
