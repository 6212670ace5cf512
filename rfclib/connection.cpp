#include "rfclib/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "rfclib/errors.h"
#include "rfclib/request.h"
#include "rfclib/status_report.h"
#include "wire/logon.h"
#include "wire/types.h"

namespace rfclib {
namespace {

// Guards both the registry and next_handle. It is released before a connection's own mutex is
// taken, so a slow operation on one connection does not hold up look-ups of others.
std::mutex registry_mutex;
// The registry owns one reference. A thread that has looked a connection up holds another, so the
// object outlives its removal until that thread is done.
std::unordered_map<RFC_HANDLE, std::shared_ptr<Connection>> registry;
RFC_HANDLE next_handle = 1;

bool all_digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The TCP port of a partner: PORT when given, else the service of a system
// number (33NN) or of a gateway service (gwNN, or a port number).
std::string partner_port(const ConnectOptions &o, bool gateway) {
  if (!o.port.empty()) return o.port;
  if (gateway) return gateway_service_port(o.gwserv);
  return all_digits(o.sysnr) ? std::to_string(3300 + std::atoi(o.sysnr.c_str())) : o.sysnr;
}

std::string own_host_name() {
  char name[256] = "";
  // The buffer starts zeroed and its last byte is kept out of the call, so a name that gets cut is
  // still NUL-terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool is_ip_address(const std::string &host) {
  in6_addr any{};
  return ::inet_pton(AF_INET, host.c_str(), &any) == 1 || ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

}  // namespace

Connection::Connection() { take_options(); }

void Connection::take_options() {
  timeout_ms = params.options.timeout_s * 1000;
  max_answer = params.options.max_answer;
  own_codepage = params.options.codepage;
}

void Connection::lose(const std::string &why, bool timed_out) {
  lost_text = why;
  lost_to_timeout = timed_out;
  lost_at = std::chrono::steady_clock::now();
  stream.close();
}

int Connection::wait_ms() const {
  if (bound_ms <= 0) return timeout_ms;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound_until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string Connection::bound_text() const {
  char text[32];
  // Tenths of a second at most: a bound's rest is no measurement.
  std::snprintf(text, sizeof text, "%g s", std::round((bound_ms > 0 ? bound_ms : timeout_ms) / 100.0) / 10);
  return text;
}

std::shared_ptr<Connection> register_connection(std::unique_ptr<Connection> connection) {
  // Handles count upwards. When the counter wraps round, 0 and the handles still in use are
  // skipped, so an open connection is not displaced.
  std::lock_guard<std::mutex> lock(registry_mutex);
  while (next_handle == 0 || registry.count(next_handle)) ++next_handle;
  connection->handle = next_handle++;
  std::shared_ptr<Connection> shared(std::move(connection));
  registry[shared->handle] = shared;
  return shared;
}

std::shared_ptr<Connection> find_connection(RFC_HANDLE handle) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry.find(handle);
    if (it != registry.end()) return it->second;
  }
  fail(types::failure::invalid_handle, "invalid handle",
                 "RFC handle " + std::to_string(handle) + " is not open (never opened, or closed)");
  return nullptr;
}

std::shared_ptr<Connection> remove_connection(RFC_HANDLE handle) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(handle);
  // Unlike find_connection, an unknown handle sets no error here, which makes a second close of
  // the same handle a quiet no-op.
  if (it == registry.end()) return nullptr;
  auto c = it->second;
  registry.erase(it);
  return c;
}

void for_each_connection_do(void (*f)(Connection &, void *), void *context) {
  // The callbacks run on a copy of the list, outside the lock. Under it, a callback that used the
  // registry would deadlock, as the mutex is not recursive. A connection removed in the meantime
  // is still visited.
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto &kv : registry) all.push_back(kv.second);
  }
  for (auto &c : all) f(*c, context);
}

}  // namespace rfclib

using namespace rfclib;
using wire::field_value;

namespace {

constexpr int CONNECT_TIMEOUT_MS = 10000;

// Where a login goes: the gateway for TPNAME, else the application server.
struct Target {
  bool gateway;
  std::string host, port;
};

Target target_of(const ConnectParams &p) {
  const ConnectOptions &o = p.options;
  bool gateway = p.has(wire::logon::TPNAME);
  return {gateway, wire::bare_host(gateway ? o.gwhost : o.ashost), partner_port(o, gateway)};
}

// Connects, and speaks TLS when the login asks for it, within open_ms. A
// password for a host given by its address is refused before anything is
// sent there; for a name, once it is known which address it reached.
wire::Status connect_to(Connection &c, const Target &to, int open_ms) {
  wire::TlsClientOptions tls;
  wire::Status status = read_tls_options(c.params, tls);
  if (status.ok() && is_ip_address(to.host)) status = clear_secret_allowed(c.params, tls, to.host, to.host);
  if (status.ok()) status = c.stream.connect(to.host, to.port, open_ms);
  if (status.ok() && !is_ip_address(to.host))
    status = clear_secret_allowed(c.params, tls, to.host, c.stream.peer_host());
  // Before the logon frame: the password crosses the network encrypted only.
  if (status.ok() && tls.enabled) status = c.stream.start_tls(tls, to.host, open_ms);
  if (!status.ok()) c.stream.close();
  return status;
}

// The logon: the login's keys that go to the partner, and the library's own
// host and code page. False with the open-error record filled.
bool log_on(Connection &c, const Target &to, int open_ms, RFC_ERROR_INFO_EX *error_info) {
  wire::Writer w;
  {
    // The logon data holds the password: it goes to the partner and nowhere else.
    wire::Fields logon = forwarded_pairs(c.params);
    logon.emplace_back(wire::logon::OWN_HOST, own_host_name());
    logon.emplace_back(wire::logon::OWN_CODEPAGE, c.own_codepage);
    w.fields(logon);
  }
  const std::string where = "partner " + to.host + ":" + to.port;
  Request logon;
  logon.type = wire::Msg::Logon;
  logon.payload = w.take();
  logon.answer = wire::Msg::LogonOk;
  logon.read = [&](wire::Reader &r) {
    c.partner = r.fields();
    return r.at_end();
  };
  logon.network_status = logon.malformed_status = "open failed";
  logon.network = "logon at " + where + " failed";
  logon.malformed = where + " answered the logon with a malformed frame";
  if (!request(c.stream, open_ms, logon, error_info)) return false;
  c.ticket = field_value(c.partner, wire::logon::TICKET);
  return true;
}

// Opens the connection that the parsed connect string describes: connect,
// log on, read the partner's attributes. False with the open-error record filled.
bool open_connection(Connection &c, RFC_ERROR_INFO_EX *error_info) {
  c.take_options();
  const Target to = target_of(c.params);
  if (to.host.empty()) {
    fail_unsent(wire::Status::InvalidArgument(to.gateway ? "connect string: GWHOST missing for TPNAME"
                                                          : "connect string: ASHOST missing"),
                "open failed", error_info);
    return false;
  }
  // Connect, TLS and logon together: the open as a whole waits no longer.
  const int open_ms = std::min(CONNECT_TIMEOUT_MS, c.timeout_ms);
  wire::Stream::Deadline whole(c.stream, open_ms);
  wire::Status connected = connect_to(c, to, open_ms);
  if (!connected.ok()) {
    fail_unsent(connected, "open failed", error_info);
    return false;
  }
  return log_on(c, to, open_ms, error_info);
}
}  // namespace

static RFC_HANDLE rfc_open_ex(const char *connect_param, RFC_ERROR_INFO_EX *error_info) {
  if (error_info != nullptr) std::memset(error_info, 0, sizeof *error_info);
  Trace &trace = library_trace();
  auto c = std::make_unique<Connection>();
  wire::Status parsed = parse_connect_string(connect_param, c->params);
  if (!parsed.ok()) {
    fail_unsent(parsed, "open failed", error_info);
    trace.line("RfcOpenEx refused: %s", parsed.text().c_str());
    return RFC_HANDLE_NULL;
  }
  std::string shown = masked_connect_string(c->params);
  trace.line("RfcOpenEx %s", shown.c_str());
  if (!open_connection(*c, error_info)) {
    RFC_ERROR_INFO last;
    RfcLastError(&last);
    trace.line("RfcOpenEx failed: %s", last.message);
    return RFC_HANDLE_NULL;
  }
  bool traced = trace_default() || c->params.options.trace;
  auto shared = register_connection(std::move(c));
  if (traced) {
    shared->trace.on(shared->handle);
    shared->trace.line("RfcOpenEx %s-> handle %u", shown.c_str(), shared->handle);
  }
  trace.line("RfcOpenEx -> handle %u", shared->handle);
  set_last_ok("connection open");
  return shared->handle;
}

static RFC_RC rfc_check_connection(RFC_HANDLE handle) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  // Between calls nothing is due: a readable socket holds the peer's close
  // (or stray bytes), so it is as good as closed. One poll that does not
  // wait; the stream's own waits round up to a timer tick.
  if (c->stream.is_open() && !c->stream.has_buffered()) {
    pollfd p{c->stream.fd(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready == 0) return RFC_OK;
  }
  fail(types::failure::connection_closed, "connection closed", "the partner closed the connection");
  return RFC_CLOSED;
}

static RFC_RC rfc_set_operation_timeout(RFC_HANDLE handle, int timeout_ms) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (timeout_ms < 0) {
    fail(types::failure::invalid_argument, "invalid parameter",
         "an operation's time bound is 0 (none) or more milliseconds, not " + std::to_string(timeout_ms));
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  c->bound_ms = timeout_ms;
  c->bound_until = timeout_ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)
                                  : std::chrono::steady_clock::time_point::max();
  return RFC_OK;
}

static RFC_RC rfc_get_timeout(RFC_HANDLE handle, int *seconds) {
  if (seconds == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "no place for the timeout given");
    return RFC_INVALID_PARAMETER;
  }
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  *seconds = c->timeout_ms / 1000;
  return RFC_OK;
}

static void rfc_close(RFC_HANDLE handle) {
  auto c = remove_connection(handle);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcClose handle %u", handle);
  if (c->state.call_in_hand()) {
    // A call is in hand: the gateway must not take the close for a program
    // that left before the call reached it and send the call elsewhere.
    wire::Writer w;
    w.str("the server program closed its connection during the call");
    c->stream.send(wire::Msg::Abort, w.data(), 1000);
    c->stream.close();
    return;
  }
  c->stream.send(wire::Msg::Close, "", 1000);
  if (c->server) {
    // A server program leaves between calls: a request that crossed the Close
    // is left unread, and the gateway, which reads the Close in its place,
    // gives that call to another program. The connection stays open until the
    // gateway ends it, so that closing early cannot reset the Close away.
    wire::Frame crossed;
    for (int i = 0; i < 16 && c->stream.receive(crossed, 1000) == wire::IoStatus::Ok; ++i) {
    }
  }
  c->stream.close();
}

// On a server connection inside a call or unit that the library serves, the
// abort is carried out when its callbacks have run.
static bool abort_deferred(RFC_HANDLE handle, const char *text) {
  auto c = find_connection(handle);
  if (!c) return false;
  std::lock_guard<std::mutex> lock(c->mutex);
  return c->state.defer_abort(text ? text : "");
}

static void rfc_abort(RFC_HANDLE handle, const char *text) {
  // Must come before the removal, because a deferred abort still needs the handle registered while
  // the callbacks run.
  if (abort_deferred(handle, text)) return;
  auto c = remove_connection(handle);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->trace.line("RfcAbort handle %u: %s", handle, text ? text : "");
  wire::Writer w;
  w.str(text ? text : "");
  c->stream.send(wire::Msg::Abort, w.data(), 1000);
  c->stream.close();
}

static RFC_RC rfc_set_code_page(RFC_HANDLE handle, const char *codepage) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::string cp = codepage ? codepage : "";
  // Code pages are four-digit numbers (1100 Latin-1, 4110 UTF-8, ...), as in a login.
  if (!valid_code_page(cp)) {
    fail(types::failure::invalid_argument, "invalid code page", "code page '" + cp + "' is not a four-digit number");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  c->own_codepage = cp;
  c->trace.line("RfcSetCodePage %s", cp.c_str());
  return RFC_OK;
}

namespace {

// One-letter logon languages and their ISO codes.
const char *const LANGUAGES[][2] = {{"E", "EN"}, {"D", "DE"}, {"F", "FR"}, {"S", "ES"}, {"I", "IT"},
                                    {"J", "JA"}, {"P", "PT"}, {"N", "NL"}, {"1", "ZH"}, {"R", "RU"}};

// A language in one of its two forms: 0 one letter, 1 ISO code.
std::string language_as(const std::string &lang, int form) {
  for (const auto &row : LANGUAGES)
    if (lang == row[0] || lang == row[1]) return row[form];
  return lang.substr(0, form == 0 ? 1 : 2);
}

char first_or(const std::string &s, char fallback) { return s.empty() ? fallback : s[0]; }

}  // namespace

static RFC_RC rfc_get_attributes(RFC_HANDLE handle, RFC_ATTRIBUTES *a) {
  if (a == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "no attributes record given");
    return RFC_INVALID_PARAMETER;
  }
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  namespace f = wire::logon;
  const ConnectOptions &o = c->params.options;
  const auto &partner = c->partner;
  std::memset(a, 0, sizeof *a);
  std::string dest = !o.dest.empty() ? o.dest : c->params.has(f::TPNAME) ? o.tpname : o.ashost;
  std::string lang = field_value(partner, f::LANGUAGE, o.lang.empty() ? "E" : o.lang);
  copy_field(a->dest, sizeof a->dest, dest);
  copy_field(a->own_host, sizeof a->own_host, own_host_name());
  copy_field(a->partner_host, sizeof a->partner_host, field_value(partner, f::HOST, c->stream.peer_host()));
  copy_field(a->systnr, sizeof a->systnr, field_value(partner, f::SYSNR, o.sysnr));
  copy_field(a->sysid, sizeof a->sysid, field_value(partner, f::SYSID));
  copy_field(a->client, sizeof a->client, field_value(partner, f::CLIENT, o.client));
  copy_field(a->user, sizeof a->user, field_value(partner, f::USER, o.user));
  copy_field(a->language, sizeof a->language, language_as(lang, 0));
  a->trace = c->trace.active() ? 'X' : ' ';
  copy_field(a->ISO_language, sizeof a->ISO_language, language_as(lang, 1));
  copy_field(a->own_codepage, sizeof a->own_codepage, c->own_codepage);
  copy_field(a->partner_codepage, sizeof a->partner_codepage, field_value(partner, f::CODEPAGE, "1100"));
  a->rfc_role = c->state.role();
  a->own_type = 'E';
  copy_field(a->own_rel, sizeof a->own_rel, "710");
  a->partner_type = first_or(field_value(partner, f::TYPE), '3');
  copy_field(a->partner_rel, sizeof a->partner_rel, field_value(partner, f::RELEASE));
  copy_field(a->kernel_rel, sizeof a->kernel_rel, field_value(partner, f::KERNEL));
  copy_field(a->CPIC_convid, sizeof a->CPIC_convid, field_value(partner, f::CONVID));
  return RFC_OK;
}

static RFC_RC rfc_get_ticket(RFC_HANDLE handle, char *ticket) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (ticket == nullptr) {
    fail(types::failure::invalid_argument, "invalid parameter", "no ticket buffer given");
    return RFC_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->ticket.empty()) {
    fail(types::failure::not_found, "no ticket",
                   "the partner issued no logon ticket: open the connection with GETTICKET=1");
    return RFC_NOT_FOUND;
  }
  if (c->ticket.size() >= RFC_TICKET_SIZE) {
    fail(types::failure::out_of_memory, "ticket too long", "the logon ticket does not fit the ticket buffer");
    return RFC_MEMORY_INSUFFICIENT;
  }
  std::memcpy(ticket, c->ticket.c_str(), c->ticket.size() + 1);
  return RFC_OK;
}

static RFC_RC rfc_set_trace(RFC_HANDLE handle, int on) {
  if (handle == RFC_HANDLE_NULL) {
    // The library-wide switch: every open connection and those opened later.
    set_trace_default(on != 0);
    // A lambda without captures converts to the plain function pointer wanted here, so the switch
    // travels through the context pointer. It points at a local, which is enough because the loop
    // ends before this function returns.
    for_each_connection_do(
        [](Connection &c, void *flag) {
          if (*static_cast<int *>(flag))
            c.trace.on(c.handle);
          else
            c.trace.off();
        },
        &on);
    return RFC_OK;
  }
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  if (on)
    c->trace.on(handle);
  else
    c->trace.off();
  return RFC_OK;
}

static RFC_RC rfc_get_traffic(RFC_HANDLE handle, unsigned long long *sent, unsigned long long *received) {
  auto c = find_connection(handle);
  if (!c) return RFC_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (sent) *sent = c->stream.bytes_sent();
  if (received) *received = c->stream.bytes_received();
  return RFC_OK;
}

// The entry points: each runs under the guard (rfclib/errors.h).

extern "C" RFC_HANDLE RfcOpenEx(const char *connect_param, RFC_ERROR_INFO_EX *error_info) {
  // An exception makes the open return RFC_HANDLE_NULL, the same value as an ordinary failure.
  return guarded("RfcOpenEx", RFC_HANDLE_NULL, [&] { return rfc_open_ex(connect_param, error_info); });
}

extern "C" RFC_RC RfcCheckConnection(RFC_HANDLE handle) {
  return guarded("RfcCheckConnection", [&] { return rfc_check_connection(handle); });
}

extern "C" RFC_RC RfcGetTraffic(RFC_HANDLE handle, unsigned long long *sent, unsigned long long *received) {
  return guarded("RfcGetTraffic", [&] { return rfc_get_traffic(handle, sent, received); });
}

extern "C" RFC_RC RfcSetOperationTimeout(RFC_HANDLE handle, int timeout_ms) {
  return guarded("RfcSetOperationTimeout", [&] { return rfc_set_operation_timeout(handle, timeout_ms); });
}

extern "C" RFC_RC RfcGetTimeout(RFC_HANDLE handle, int *seconds) {
  return guarded("RfcGetTimeout", [&] { return rfc_get_timeout(handle, seconds); });
}

extern "C" void RfcClose(RFC_HANDLE handle) {
  guarded("RfcClose", [&] { rfc_close(handle); });
}

extern "C" void RfcAbort(RFC_HANDLE handle, const char *text) {
  guarded("RfcAbort", [&] { rfc_abort(handle, text); });
}

extern "C" RFC_RC RfcSetCodePage(RFC_HANDLE handle, const char *codepage) {
  return guarded("RfcSetCodePage", [&] { return rfc_set_code_page(handle, codepage); });
}

extern "C" RFC_RC RfcGetAttributes(RFC_HANDLE handle, RFC_ATTRIBUTES *a) {
  return guarded("RfcGetAttributes", [&] { return rfc_get_attributes(handle, a); });
}

extern "C" RFC_RC RfcGetTicket(RFC_HANDLE handle, char *ticket) {
  return guarded("RfcGetTicket", [&] { return rfc_get_ticket(handle, ticket); });
}

extern "C" RFC_RC RfcSetTrace(RFC_HANDLE handle, int on) {
  return guarded("RfcSetTrace", [&] { return rfc_set_trace(handle, on); });
}
