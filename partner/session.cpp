#include "partner/session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <ctime>

#include "partner/application.h"
#include "partner/idle_cpus.h"
#include "partner/log.h"
#include "wire/call_codec.h"
#include "wire/logon.h"
#include "partner/server.h"

namespace partner {

using wire::Fields;
using wire::field_value;
using wire::Frame;
using wire::IoStatus;
using wire::Msg;
using wire::Reader;
using wire::Writer;
namespace logon = wire::logon;

namespace {

constexpr int LOGON_TIMEOUT_MS = 30000;
// Until a user is known a connection may send small frames only: a logon, a
// registration or its query fit in far less, and nobody anonymous makes the
// partner hold more for them.
constexpr std::uint32_t PRE_LOGON_MAX_FRAME = 64 * 1024;
// What a session keeps of its last frame between frames, outside the budget.
constexpr std::size_t KEPT_FRAME_CAPACITY = 64 * 1024;

// A frame that the partner's memory budget cannot hold now: it ends its
// session as an allocation that fails does.
struct OverBudget : std::bad_alloc {
  explicit OverBudget(std::string text) : text_(std::move(text)) {}
  const char *what() const noexcept override { return text_.c_str(); }
  std::string text_;
};

std::string peer_address(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  char text[INET6_ADDRSTRLEN] = "";
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0) return "";
  if (peer.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&peer)->sin_addr, text, sizeof text);
  else if (peer.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_addr, text, sizeof text);
  return canonical_address(text);
}

std::string host_name() {
  char name[256] = "";
  // The last byte of the zeroed buffer is kept out of the call, so the name is terminated even if
  // it was cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// What the call log records of a call and of its answer.
void note_request(const wire::CallRequest &q, CallRecord &record) {
  record.function = q.function;
  record.tid = q.tid;
  if (record.counts_rows)
    for (const auto &t : q.tables) record.rows_in.emplace_back(t.name, t.rows);
}

// A unit is logged as one line: its functions in order, and the rows its
// calls sent in tables of one name added up (the log keeps one per name).
void note_unit(const wire::CallUnit &u, CallRecord &record) {
  // Calls A and B that send 3 and 2 rows in a table T are logged as function "A, B" with 5 rows in
  // for T.
  record.tid = u.tid;
  for (const auto &q : u.calls) {
    record.function += (record.function.empty() ? "" : ", ") + q.function;
    if (!record.counts_rows) continue;
    for (const auto &t : q.tables) {
      auto same = std::find_if(record.rows_in.begin(), record.rows_in.end(),
                               [&](const std::pair<std::string, std::uint32_t> &r) { return r.first == t.name; });
      if (same == record.rows_in.end()) record.rows_in.emplace_back(t.name, t.rows);
      else same->second += t.rows;
    }
  }
}

void note_result(const wire::CallResult &result, CallRecord &record) {
  record.result = result.status == wire::CallStatus::Ok          ? "OK"
                  : result.status == wire::CallStatus::Exception ? "EXCEPTION"
                                                                 : "FAILURE";
  record.key = result.key;
  // An exception is told by its key alone; a message is recorded just for a system failure.
  if (result.status == wire::CallStatus::SystemFailure) record.message = result.message;
  if (record.counts_rows)
    for (const auto &t : result.tables) record.rows_out.emplace_back(t.name, t.rows);
}

// A failure frame's payload: the status's error group, its key and its text.
std::string failure_payload(const wire::Status &failure) {
  return wire::encode_failure(wire::error_group(failure), failure.text());
}

void note_failure(const wire::Status &failure, CallRecord &record) {
  record.result = "FAILURE";
  record.key = wire::group_key(wire::error_group(failure));
  record.message = failure.text();
}

}  // namespace

// A call forwarded to a server program. The thread that learns its outcome
// (the loop of the server program that answered it, mostly) logs it and
// writes its answer to this session's client; this session's thread does not
// wake for it, and waits for the client's next frame meanwhile.
struct Session::Relayed : ForwardedCall {
  Relayed(Session &session, const std::string &program, Msg type, const std::string &request, CallRecord record,
          std::chrono::steady_clock::time_point ready_by)
      : ForwardedCall(program, type, request, ready_by), session(session), record(std::move(record)) {}

  void finish(const wire::Status &outcome, Frame &answer) override {
    // A server program that answers a call with Close had left before the
    // call reached it (it closes only between calls, and runs nothing that
    // arrives after its Close): the call goes to another program of the ID,
    // as if it had just arrived, within the same wait.
    if (outcome.ok() && answer.type == Msg::Close && std::chrono::steady_clock::now() < ready_by) {
      log_line("call to " + program + " given to another server program: the one it reached had left");
      return session.server_.gateway().submit(*this);
    }
    bool sent = false;
    try {
      sent = session.answer_forwarded(outcome, answer, program, record);
    } catch (const std::bad_alloc &) {
      log_line("out of memory answering a call of " + session.user_ + "; connection closed");
    }
    session.relayed_done(sent);  // the last this thread does with the session
  }

  Session &session;
  CallRecord record;
};

Session::Session(Server &server, int fd) : server_(server), stream_(fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  address_ = peer_address(fd);
}

std::vector<std::string> Session::peer_certificate_names() const { return stream_.peer_certificate_names(); }

Peer Session::peer() const { return Peer{address_, peer_certificate_names(), user_}; }

// Destroying a std::thread that is still joinable would terminate the process.
Session::~Session() { join(); }

void Session::start() {
  thread_ = std::thread([this] {
    run();
    if (metrics_id_) server_.metrics().session_closed(metrics_id_);
    done_.store(true);
  });
}

// The check allows a second call: the server joins a session when it reaps it, and the destructor
// does so again.
void Session::join() {
  if (thread_.joinable()) thread_.join();
}

bool Session::send_failure(const wire::Status &failure) {
  return stream_.send(Msg::Failure, failure_payload(failure), FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

// A client of the first protocol version reads a failure in its own frames:
// it then tells its user why, not only that the connection ended.
void Session::refuse_first_version() {
  const std::string failure =
      failure_payload(wire::Status::Communication("this partner speaks wire protocol version " +
                                                  std::to_string(wire::VERSION) + " only; update the client library"));
  std::string frame("TVX1\x01", 5);
  frame.push_back(static_cast<char>(Msg::Failure));
  frame.append(2, '\0');
  Writer length;
  length.u32(static_cast<std::uint32_t>(failure.size()));
  frame += length.data() + failure;
  if (stream_.send_pieces({{frame.data(), frame.size()}}, FRAME_TIMEOUT_MS) != IoStatus::Ok) return;
  // The rest of its frame is read away: closing on unread bytes would reset
  // the connection and lose the failure on its way.
  ::shutdown(stream_.fd(), SHUT_WR);
  char byte;
  for (std::size_t n = 0; n < 64 * 1024 && stream_.read_exact(&byte, 1, 1000) == IoStatus::Ok; ++n) {
  }
}

// TLS or plain frames, as the first byte tells; false ends the session.
bool Session::secure() {
  const wire::TlsServerContext *tls = server_.tls();
  if (tls == nullptr) return true;
  unsigned char first = 0;
  if (stream_.peek_first_byte(first, LOGON_TIMEOUT_MS) != IoStatus::Ok) return false;
  if (first == wire::TLS_HANDSHAKE_BYTE) {
    wire::Status accepted = stream_.accept_tls(tls->get(), LOGON_TIMEOUT_MS);
    if (!accepted.ok()) log_line(accepted.text() + "; connection closed");
    return accepted.ok();
  }
  if (!server_.config().require_tls) return true;
  // The first frame is read, so that the refusal answers it.
  Frame frame;
  if (stream_.receive(frame, LOGON_TIMEOUT_MS, PRE_LOGON_MAX_FRAME) == IoStatus::Ok)
    send_failure(wire::Status::Communication(
        "this partner takes TLS connections only: add TLS=1 to the login (and TLS_CA with the CA's file)"));
  log_line("plain connection from " + stream_.peer_host() + " refused (--require-tls)");
  return false;
}

void Session::release_frame(Frame &frame) {
  if (frame.payload.capacity() > KEPT_FRAME_CAPACITY) std::string().swap(frame.payload);
  server_.give_frame_memory(frame_memory_);
  frame_memory_ = 0;
}

IoStatus Session::receive(Frame &frame, int timeout_ms, std::uint32_t max_frame) {
  try {
    IoStatus status = stream_.receive(frame, timeout_ms, max_frame);
    if (status == IoStatus::Protocol && stream_.frame_too_large())
      refuse_frame(user_.empty() ? "a frame before logon may hold at most " + std::to_string(max_frame) + " bytes"
                                 : "a frame may hold at most " + std::to_string(max_frame) + " bytes (--max-frame)");
    return status;
  } catch (const std::bad_alloc &e) {
    // What one connection sends ends that connection, never the partner.
    const bool budget = dynamic_cast<const OverBudget *>(&e) != nullptr;
    release_frame(frame);
    const std::string who = user_.empty() ? "a connection from " + address_ : user_;
    log_line((budget ? std::string(e.what()) : "out of memory receiving a frame") + " from " + who +
             "; connection closed");
    refuse_frame(budget ? e.what() : "the partner has no memory for this frame");
    return IoStatus::Error;
  }
}

void Session::refuse_frame(const std::string &why) {
  // The answer to the frame (numbered as it is), and the last thing sent;
  // the frame's rest is read away for a moment, into nothing, so that
  // closing on unread bytes does not reset the connection and lose the
  // failure on its way.
  if (stream_.send(Msg::Failure, failure_payload(wire::Status::Resource(why)), FRAME_TIMEOUT_MS) != IoStatus::Ok)
    return;
  ::shutdown(stream_.fd(), SHUT_WR);
  char away[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (std::size_t n = 0; n < (1u << 20) && std::chrono::steady_clock::now() < until; n += sizeof away)
    if (stream_.read_exact(away, sizeof away, 100) != IoStatus::Ok) break;
}

// Every frame's payload beyond what a session keeps is counted against the
// partner's memory budget as it grows; it is given back once the frame is
// served.
void Session::count_frames_against_budget() {
  stream_.set_growth_check([this](std::size_t size) {
    // Small frames take what a session keeps anyway: they pass however full the budget is.
    if (size <= KEPT_FRAME_CAPACITY || size <= frame_memory_) return;
    if (!server_.take_frame_memory(size - frame_memory_))
      throw OverBudget("the partner's memory for frames (--memory-budget " +
                       std::to_string(server_.config().memory_budget) +
                       " bytes) is in use by other connections; try again later");
    frame_memory_ = size;
  });
}

void Session::run() {
  count_frames_against_budget();
  struct Release {
    Session &session;
    Frame frame;
    ~Release() { session.release_frame(frame); }
  } held{*this, Frame{}};
  Frame &frame = held.frame;
  if (!secure() || !receive_first(frame)) return;
  switch (frame.type) {
    case Msg::Register:
      serve_registered(frame);
      return;
    case Msg::RegisterQuery:
    case Msg::RegisterCancel:
      answer_registration_query(frame);
      return;
    default:
      break;
  }
  if (!logon(frame)) return;
  release_frame(frame);
  serve_frames(frame);
}

bool Session::receive_first(Frame &frame) {
  IoStatus status = receive(frame, LOGON_TIMEOUT_MS, PRE_LOGON_MAX_FRAME);
  if (status == IoStatus::Protocol) {
    log_line("malformed frame before logon from " + address_ + ": " + stream_.protocol_problem() +
             "; connection closed");
    if (stream_.peer_version() == 1) refuse_first_version();
  }
  return status == IoStatus::Ok;
}

void Session::serve_frames(Frame &frame) {
  const std::uint32_t max_frame =
      server_.config().max_frame ? server_.config().max_frame : wire::DEFAULT_MAX_FRAME;
  const int idle_ms = server_.config().idle_timeout_s * 1000;
  for (;;) {
    auto idle_since = std::chrono::steady_clock::now();
    if (relayed_ && !await_relayed(idle_since)) return;
    release_frame(frame);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - idle_since);
    IoStatus status = stream_.wait_readable(std::max<int>(1, idle_ms - static_cast<int>(idle.count())));
    if (status == IoStatus::Timeout) return close_idle();
    if (status == IoStatus::Ok) status = receive(frame, FRAME_TIMEOUT_MS, max_frame);
    if (status != IoStatus::Ok) {
      if (status == IoStatus::Protocol) log_line("malformed or oversized frame from " + user_ + "; connection closed");
      return;
    }
    try {
      if (!serve(frame)) return;
    } catch (const std::bad_alloc &) {
      // What one caller asked for ends that caller's connection, not the partner.
      release_frame(frame);
      log_line("out of memory serving " + user_ + "; connection closed");
      send_failure(wire::Status::Resource("the partner has no memory for this call"));
      return;
    }
  }
}

// A session that sent nothing for so long holds a thread and a descriptor for nobody.
void Session::close_idle() {
  const std::string seconds = std::to_string(server_.config().idle_timeout_s);
  log_line("session of " + user_ + " idle for " + seconds + " s; closed");
  stream_.send_closing_failure(failure_payload(wire::Status::Communication(
                                   "connection closed by the partner after " + seconds + " s without a request")),
                               FRAME_TIMEOUT_MS);
}

bool Session::logon(const Frame &frame) {
  if (frame.type != Msg::Logon) {
    send_failure(wire::Status::Protocol("logon expected"));
    return false;
  }
  Reader r(frame.payload);
  Fields p = r.fields();
  if (!r.at_end()) {
    log_line("malformed logon frame; connection closed");
    return false;
  }
  std::string program = field_value(p, logon::TPNAME);
  bool ok = program.empty() ? user_logon(p) : gateway_caller_logon(p, program);
  server_.metrics().logon(ok);
  if (ok) metrics_id_ = server_.metrics().session_opened(address_, user_, client_, program_);
  return ok;
}

bool Session::gateway_caller_logon(const Fields &p, const std::string &program) {
  const Config &config = server_.config();
  // A user it names must log on as one: a name that nobody checks would be
  // trusted by the rules.
  std::string user = field_value(p, logon::USER);
  for (char &ch : user) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (!user.empty()) {
    std::string client = field_value(p, logon::CLIENT);
    if (client.empty() || !server_.users().check(user, client, field_value(p, logon::PASSWD), address_)) {
      log_line("gateway caller from " + address_ + " refused: no valid logon for user " + user);
      const std::string why =
          client.empty() ? " (a user named at the gateway needs CLIENT and PASSWD)" : " in client " + client;
      send_failure(wire::Status::LogonFailure("Name or password is incorrect (repeat logon) for user " + user + why));
      return false;
    }
    user_ = user;
    client_ = client;
  }
  if (!server_.gateway().rules().may_call(program, peer())) {
    const std::string caller = user_.empty() ? address_ : "user " + user_ + " from " + address_;
    log_line("gateway caller " + caller + " refused by the gateway rules for program ID " + program);
    send_failure(
        wire::Status::LogonFailure("the gateway rules do not allow " + caller + " to call program ID " + program));
    return false;
  }
  if (!server_.gateway().registered(program)) {
    send_failure(wire::Status::Communication("no server program is registered under program ID " + program));
    return false;
  }
  program_ = program;
  Fields answer = {{logon::HOST, host_name()},
                   {logon::SYSID, config.sysid},
                   {logon::SYSNR, config.sysnr},
                   {logon::USER, user_},
                   {logon::TYPE, "E"},
                   {logon::RELEASE, config.profile.release},
                   {logon::KERNEL, config.profile.kernel},
                   {logon::CONVID, std::to_string(server_.next_conversation_id())}};
  Writer w;
  w.fields(answer);
  return stream_.send(Msg::LogonOk, w.data(), FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

bool Session::verified_user(const Fields &p, std::string &user, std::string &client) {
  user = field_value(p, logon::USER);
  for (char &ch : user) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  client = field_value(p, logon::CLIENT);
  std::string ticket = field_value(p, logon::TICKET);
  if (!ticket.empty()) {
    TicketClaims claims;
    wire::Status valid = server_.tickets().verify(ticket, claims);
    if (valid.ok() && claims.sysid != server_.config().sysid)
      valid = wire::Status::LogonFailure("logon ticket was issued by another system");
    if (!valid.ok()) {
      log_line("ticket logon refused: " + valid.text());
      send_failure(valid);
      return false;
    }
    user = claims.user;
    client = claims.client;
    return true;
  }
  if (user.empty() || client.empty()) {
    send_failure(wire::Status::LogonFailure(user.empty() ? "logon needs USER and PASSWD (or a ticket in TICKET)"
                                                         : "logon needs CLIENT"));
    return false;
  }
  if (!server_.users().check(user, client, field_value(p, logon::PASSWD), address_)) {
    log_line("logon refused for user " + user + " in client " + client + " from " + address_);
    send_failure(wire::Status::LogonFailure("Name or password is incorrect (repeat logon) for user " + user +
                                            " in client " + client));
    return false;
  }
  return true;
}

bool Session::user_logon(const Fields &p) {
  std::string user, client;
  if (!verified_user(p, user, client)) return false;
  user_ = user;
  client_ = client;

  const Config &config = server_.config();
  std::string lang = field_value(p, logon::LANG, "E");
  Fields answer = {
      {logon::HOST, host_name()},
      {logon::SYSID, config.sysid},
      {logon::SYSNR, config.sysnr},
      {logon::CLIENT, client},
      {logon::USER, user},
      {logon::LANGUAGE, lang.empty() ? "E" : lang},
      {logon::CODEPAGE, config.profile.unicode ? "4103" : "1100"},
      {logon::TYPE, "3"},
      {logon::RELEASE, config.profile.release},
      {logon::KERNEL, config.profile.kernel},
      {logon::UNICODE, config.profile.unicode ? "1" : "0"},
      {logon::CONVID, std::to_string(server_.next_conversation_id())},
  };
  if (field_value(p, logon::GETTICKET) == "1") {
    TicketClaims claims{user, client, config.sysid,
                        static_cast<std::int64_t>(std::time(nullptr)) + config.ticket_lifetime_s};
    answer.emplace_back(logon::TICKET, server_.tickets().issue(claims));
  }
  Writer w;
  w.fields(answer);
  log_line("user " + user + " logged on in client " + client);
  return stream_.send(Msg::LogonOk, w.data(), FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

bool Session::serve(const Frame &frame) {
  Application &app = server_.application();
  switch (frame.type) {
    case Msg::Close:
    case Msg::Abort:
      return false;
    case Msg::Ping:
      return stream_.send(Msg::Pong, frame.payload, FRAME_TIMEOUT_MS) == IoStatus::Ok;
    case Msg::Call:
    case Msg::IndirectCall:
    case Msg::IndirectUnit:
      return serve_calls(frame);
    case Msg::CreateTid: {
      if (!frame.payload.empty()) return malformed("CreateTid");
      Writer w;
      w.str(app.create_tid());
      return stream_.send(Msg::TidReply, w.data(), FRAME_TIMEOUT_MS) == IoStatus::Ok;
    }
    // A logged-on user asks as that user: the gateway's rules may name it.
    case Msg::RegisterQuery:
    case Msg::RegisterCancel:
      return answer_registration_query(frame);
    case Msg::ConfirmTid:
      return confirm_tid(frame);
    default:
      send_failure(
          wire::Status::Protocol(std::string("message ") + wire::msg_name(frame.type) + " is not served here"));
      log_line(std::string("unexpected message ") + wire::msg_name(frame.type) + "; connection closed");
      return false;
  }
}

// A payload that does not decode ends the session: after it nothing the
// peer sends can be trusted to be framed as it thinks.
bool Session::malformed(const char *what) {
  send_failure(wire::Status::Protocol(std::string("malformed ") + what + " frame"));
  log_line(std::string("malformed ") + what + " frame from " + user_ + "; connection closed");
  return false;
}

bool Session::serve_calls(const Frame &frame) {
  // --latency-ms: every call is answered as from a remote system far away.
  if (!server_.application().pause(server_.config().latency_ms)) {
    send_failure(wire::Status::Unavailable("the partner is stopping; the call was not run"));
    return false;
  }
  CallRecord record;
  record.user = user_;
  record.client = client_;
  if (!program_.empty()) record.address = address_;
  record.request_bytes = frame.payload.size();
  record.session = metrics_id_;
  record.counts_rows = server_.call_log().is_open();
  return frame.type == Msg::IndirectUnit ? serve_unit(frame, record) : serve_call(frame, record);
}

bool Session::confirm_tid(const Frame &frame) {
  Reader r(frame.payload);
  std::string tid = r.str();
  if (!r.at_end()) return malformed("ConfirmTid");
  if (server_.application().take_dropped_confirmation(tid)) {
    log_line("confirmation of TID " + tid + " dropped on request; connection closed");
    return false;
  }
  // Nothing to do: an executed TID stays done for its retention period,
  // so a caller whose confirmation answer is lost may send it again.
  return stream_.send(Msg::Ack, std::string(), FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

bool Session::send_reply(Reply &reply, const wire::Parts &parts) {
  if (reply.producers.empty()) return stream_.send_parts(Msg::CallReply, parts, FRAME_TIMEOUT_MS) == IoStatus::Ok;
  std::uint64_t total = 0;
  for (const auto &p : parts) total += p.second;
  if (total > UINT32_MAX) return send_failure(wire::Status::Resource("the answer is too large for one frame"));
  std::vector<std::uint32_t> row_lengths;  // of the produced tables, in order
  for (const auto &t : reply.result.tables)
    if (!t.data.data) row_lengths.push_back(t.row_length);
  constexpr std::size_t CHUNK = 1u << 20;
  std::string header = stream_.frame_header(Msg::CallReply, static_cast<std::uint32_t>(total));
  const std::string trailer = stream_.frame_trailer();
  wire::Parts pending{{header.data(), header.size()}};
  std::size_t next = 0;
  for (const auto &p : parts) {
    if (p.first || p.second == 0) {
      if (p.second) pending.push_back(p);
      continue;
    }
    if (next >= reply.producers.size()) return false;
    const RowProducer &produce = reply.producers[next];
    const std::size_t row_length = row_lengths[next++];
    const std::size_t rows = p.second / row_length, per_chunk = std::max<std::size_t>(1, CHUNK / row_length);
    if (chunk_.size() < per_chunk * row_length) chunk_.resize(per_chunk * row_length);
    for (std::size_t first = 0; first < rows; first += per_chunk) {
      std::size_t n = std::min(per_chunk, rows - first);
      produce(first, n, &chunk_[0]);
      pending.emplace_back(chunk_.data(), n * row_length);
      if (stream_.send_pieces(pending, FRAME_TIMEOUT_MS) != IoStatus::Ok) return false;
      pending.clear();
    }
  }
  pending.emplace_back(trailer.data(), trailer.size());
  return stream_.send_pieces(pending, FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

bool Session::serve_call(const Frame &frame, CallRecord &record) {
  Application &app = server_.application();
  wire::CallRequest request;
  bool indirect = frame.type == Msg::IndirectCall;
  if (!wire::decode(frame.payload, request)) return malformed(indirect ? "IndirectCall" : "Call");
  note_request(request, record);
  const std::string program = app.destination(request, program_);
  if (!program.empty()) return relay(frame.type, frame.payload, program, record);
  Reply reply = indirect ? app.indirect_call(request) : app.call(request);
  return answer_here(reply, record);
}

bool Session::serve_unit(const Frame &frame, CallRecord &record) {
  Application &app = server_.application();
  wire::CallUnit unit;
  if (!wire::decode(frame.payload, unit)) return malformed("IndirectUnit");
  note_unit(unit, record);
  std::string program, refusal;
  if (!app.destination(unit, program_, program, refusal)) {
    Reply refused = failure_reply(refusal);
    return answer_here(refused, record);
  }
  if (!program.empty()) return relay(frame.type, frame.payload, program, record);
  Reply reply = app.indirect_unit(unit);
  return answer_here(reply, record);
}

bool Session::answer_here(Reply &reply, CallRecord &record) {
  if (!reply.refusal.ok()) {
    record.result = "REFUSED";
    send_failure(reply.refusal);
    return false;
  }
  if (reply.result.status == wire::CallStatus::SystemFailure)
    log_line(record.function + " for " + user_ + ": " + reply.result.message);
  note_result(reply.result, record);
  if (reply.already_executed) record.result = "ALREADY_EXECUTED";
  std::string head;
  wire::Parts parts = wire::encode_parts(reply.result, head);
  for (const auto &part : parts) record.reply_bytes += part.second;
  server_.call_log().write(record);  // before the answer, so a caller that got it finds the line
  return send_reply(reply, parts);
}

void Session::serve_registered(const Frame &frame) {
  Reader r(frame.payload);
  Fields p = r.fields();
  std::string program = field_value(p, logon::PROGRAM_ID);
  if (!r.at_end() || program.empty() || program.size() > 64) {
    send_failure(wire::Status::Protocol("registration needs a program ID of 1 to 64 characters"));
    return;
  }
  Gateway &gateway = server_.gateway();
  const Peer registrant = peer();
  // Who registers, for the log: the address, and the certificate's subject when it showed one.
  const std::string from =
      address_ + (registrant.certificate_names.empty() ? "" : " with certificate " + registrant.certificate_names[0]);
  if (!gateway.rules().may_register(program, registrant)) {
    log_line("registration of program ID " + program + " from " + from + " refused by the gateway rules");
    send_failure(wire::Status::LogonFailure("the gateway rules do not allow " + address_ + " to register program ID " +
                                            program));
    return;
  }
  // Registered before the server hears so: a caller it tells at once must
  // find it (waiting for it to be ready), not miss it.
  auto slot = gateway.add(program, stream_, registrant);
  if (stream_.send(Msg::Ack, "", FRAME_TIMEOUT_MS) != IoStatus::Ok) {
    gateway.remove(slot);
    return;
  }
  log_line("server program registered under " + program + " from " + from);
  const std::uint64_t registration = server_.metrics().program_registered(program, from);
  slot->run(gateway);
  gateway.remove(slot);
  server_.metrics().program_ended(registration);
  log_line("server program " + program + " ended its registration");
}

bool Session::answer_registration_query(const Frame &frame) {
  Reader r(frame.payload);
  std::string program = r.str();
  if (!r.at_end()) {
    send_failure(wire::Status::Protocol("malformed registration query"));
    return false;
  }
  Gateway &gateway = server_.gateway();
  Writer w;
  if (frame.type == Msg::RegisterQuery) {
    Counters c = gateway.counters(program);
    w.i32(c.total).i32(c.init).i32(c.ready).i32(c.busy);
  } else {
    // A user given the right ends every registration; a registrant, from
    // where the program may register, ends those it made itself.
    const Peer who = peer();
    const GatewayRules &rules = gateway.rules();
    std::function<bool(const Peer &)> whose;
    if (!rules.may_cancel_all(program, who)) {
      if (!rules.may_register(program, who)) {
        std::string asker = user_.empty() ? address_ : "user " + user_ + " from " + address_;
        log_line("cancel of the registrations of " + program + " from " + asker + " refused by the gateway rules");
        // The refusal is the answer: a logged-on caller's connection goes on.
        return send_failure(wire::Status::LogonFailure("the gateway rules do not allow " + asker +
                                                       " to cancel registrations of program ID " + program));
      }
      whose = [&who](const Peer &registrant) { return who.same_registrant(registrant); };
    }
    int total = gateway.counters(program).total;
    int cancelled = gateway.cancel(program, whose);
    log_line("registrations of " + program + " cancelled from " + address_ + ": " + std::to_string(cancelled));
    w.i32(total).i32(cancelled);
  }
  return stream_.send(Msg::Counters, w.data(), FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

bool Session::relay(Msg type, const std::string &payload, const std::string &program, CallRecord &record) {
  // A TPNAME caller's logon was checked against the rules already.
  if (program == program_ || server_.gateway().rules().may_call(program, peer()))
    return forward(type, payload, program, record);
  record.served_by = program;
  Reply refused = failure_reply("the gateway rules do not allow user " + user_ + " from " + address_ +
                                " to call program ID " + program);
  return answer_here(refused, record);
}

bool Session::forward(Msg type, const std::string &payload, const std::string &program, CallRecord &record) {
  constexpr int READY_WAIT_MS = 30000;
  record.served_by = program;
  // The gateway relays: a transactional call or unit goes to the server
  // program every time it arrives, with its TID, for the program's TID
  // callbacks or store to run it once. A unit reaches it as one request.
  const Msg request = type == Msg::IndirectUnit ? Msg::RequestUnit : Msg::Request;
  relayed_ = std::make_unique<Relayed>(*this, program, request, payload, std::move(record),
                                       std::chrono::steady_clock::now() + std::chrono::milliseconds(READY_WAIT_MS));
  // Bytes read in already are not seen by a wait on the client's connection.
  relayed_buffered_ = stream_.has_buffered();
  {
    std::lock_guard<std::mutex> lock(relay_mutex_);
    relay_pending_ = true;
  }
  server_.gateway().submit(*relayed_);
  return true;  // await_relayed() learns how the answer went
}

void Session::relayed_done(bool sent) {
  std::lock_guard<std::mutex> lock(relay_mutex_);
  relay_pending_ = false;
  relay_sent_ok_ = sent;
  relay_sent_at_ = std::chrono::steady_clock::now();
  relay_sent_.notify_one();
}

// Until the answer has gone out this thread only watches the client's
// connection, and touches nothing of its stream: a client that waits for
// its answer sends nothing, and what it sends after the answer wakes this
// thread once, for the next frame. A client that sends something anyway,
// or leaves, waits for its call's end as it would for the answer. Past
// ready_by a call still in line gives up; one back in line (its server had
// left) is looked for again now and then until it is finished.
bool Session::await_relayed(std::chrono::steady_clock::time_point &idle_since) {
  constexpr auto LOOK_AGAIN = std::chrono::milliseconds(100);
  bool watching = !relayed_buffered_;
  std::unique_lock<std::mutex> lock(relay_mutex_);
  while (relay_pending_) {
    const auto now = std::chrono::steady_clock::now();
    const bool late = now >= relayed_->ready_by;
    if (late) {
      lock.unlock();
      give_up_if_in_line();
      lock.lock();
      if (!relay_pending_) break;
    }
    const auto until = late ? now + LOOK_AGAIN : relayed_->ready_by;
    if (watching) {
      lock.unlock();
      watching = !client_spoke(until);
      lock.lock();
    } else {
      relay_sent_.wait_until(lock, until);
    }
  }
  const bool sent = relay_sent_ok_;
  idle_since = relay_sent_at_;
  lock.unlock();
  relayed_.reset();
  return sent;
}

void Session::give_up_if_in_line() {
  if (!server_.gateway().withdraw(*relayed_)) return;
  Frame none;
  relayed_->finish(wire::Status::Timeout("no server program registered under program ID " + relayed_->program +
                                         " became ready in time"),
                   none);
}

bool Session::client_spoke(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  pollfd client{stream_.fd(), POLLIN, 0};
  int n = ::poll(&client, 1, static_cast<int>(std::max<long long>(left.count() + 1, 1)));
  const bool spoke = n > 0 || (n < 0 && errno != EINTR);
  if (spoke) spin_for_answer();
  return spoke;
}

// The client's next frame came while the thread that wrote the answer has
// yet to say so: mostly that very client woke on its CPU and ran first. It
// says so a moment later; a sleep on the condition would cost this thread
// a wake-up for it.
void Session::spin_for_answer() {
  constexpr auto SPIN = std::chrono::microseconds(20);
  const auto until = std::chrono::steady_clock::now() + SPIN;
  while (relay_pending_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    spin_pause();
}

bool Session::answer_forwarded(const wire::Status &outcome, Frame &answer, const std::string &program,
                               CallRecord &record) {
  if (!outcome.ok()) {
    log_line("call " + record.function + " to " + program + " failed: " + outcome.text());
    note_failure(outcome, record);
    server_.call_log().write(record);
    return send_failure(outcome);
  }
  if (answer.type == Msg::Abort || answer.type == Msg::Close) {
    // The server program gave up the call: the caller learns its reason.
    Reader r(answer.payload);
    wire::CallResult failure;
    failure.status = wire::CallStatus::SystemFailure;
    failure.key = wire::group_key(wire::GROUP_SYSTEM_FAILURE);
    failure.message = answer.type == Msg::Abort ? r.str() : "the server program closed the connection";
    note_result(failure, record);
    server_.call_log().write(record);
    return stream_.send(Msg::CallReply, wire::encode(failure), FRAME_TIMEOUT_MS) == IoStatus::Ok;
  }
  wire::CallResult check;
  if (answer.type != Msg::Reply || !wire::decode(answer.payload, check)) {
    const wire::Status malformed =
        wire::Status::Protocol("the server program " + program + " answered with a malformed frame");
    note_failure(malformed, record);
    server_.call_log().write(record);
    return send_failure(malformed);
  }
  // The server's answer is already a call result: it goes on unchanged.
  note_result(check, record);
  record.reply_bytes = answer.payload.size();
  server_.call_log().write(record);  // before the answer, so a caller that got it finds the line
  return stream_.send(Msg::CallReply, answer.payload, FRAME_TIMEOUT_MS) == IoStatus::Ok;
}

}  // namespace partner
