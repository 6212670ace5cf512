/*
 * Brings the partner up, accepts connections and takes everything down again. start() loads
 * configuration-driven state and opens the listener; it must have returned OK before run(), which
 * uses application_ unchecked. run() is one poll loop: it hands an accepted connection to a
 * Session with its own thread, and sweeps finished sessions out of sessions_ as it goes round.
 * Session threads call back into the server for shared state such as the frame memory budget, so
 * they are joined before that state is destroyed. stop() reaches the loop only through a pipe it
 * polls.
 */
#include "partner/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "partner/admin.h"
#include "partner/failure.h"
#include "partner/log.h"
#include "partner/session.h"

namespace partner {

Server::Server(Config config) : config_(std::move(config)) {}

// Also runs after a start() that failed half way, hence the checks for descriptors still at -1.
// The control plane holds a reference to this server and goes first; session threads are joined
// before the descriptors close and the members are destroyed.
Server::~Server() {
  admin_.reset();
  reap(true);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_pipe_)
    if (fd >= 0) ::close(fd);
}

wire::Status Server::start() {
  if (sodium_init() < 0) return failed("libsodium cannot be initialised");
  wire::Status loaded = load_tls();
  if (loaded.ok()) loaded = load_files();
  if (loaded.ok()) loaded = open_listener();
  if (!loaded.ok()) return loaded;
  if (!config_.admin_host.empty()) {
    admin_ = std::make_unique<AdminServer>(*this);
    loaded = admin_->start(config_);
    if (!loaded.ok()) return loaded;
  }
  started_ = std::chrono::system_clock::now();
  return wire::Status::OK();
}

// TLS flags that do not go together, or files that do not load, stop it
// before it says anything of what it would serve.
wire::Status Server::load_tls() {
  if (config_.tls_cert.empty() != config_.tls_key.empty()) return failed("--tls-cert and --tls-key go together");
  // Certificate and key are both set or both empty by now, so testing the certificate alone is
  // enough.
  if ((config_.require_tls || !config_.tls_ca.empty()) && config_.tls_cert.empty())
    return failed(std::string(config_.require_tls ? "--require-tls" : "--tls-ca") + " needs --tls-cert and --tls-key");
  if (config_.tls_cert.empty()) return wire::Status::OK();
  return wire::TlsServerContext::create(config_.tls_cert, config_.tls_key, config_.tls_ca, tls_);
}

wire::Status Server::load_files() {
  wire::Status loaded = users_.load(config_.users_file);
  if (!loaded.ok()) return loaded;
  if (!users_.warning().empty()) log_line("warning: " + users_.warning());
  application_ = std::make_unique<Application>();
  loaded = application_->open(config_);
  if (!loaded.ok()) return loaded;
  gateway_.set_spin_us(config_.gateway_spin_us);
  if (config_.gateway_rules.empty()) {
    log_line("no gateway rules file: server programs may register, and callers reach them, from loopback only");
  } else {
    // The rules are read into a local object and handed to the gateway only once they have loaded
    // whole.
    GatewayRules rules;
    loaded = rules.load(config_.gateway_rules);
    if (!loaded.ok()) return loaded;
    gateway_.set_rules(std::move(rules));
  }
  if (!config_.call_log.empty()) {
    loaded = call_log_.open(config_.call_log);
    if (!loaded.ok()) return loaded;
  }
  // The figures of the control plane; the call log keeps recent calls for it.
  application_->set_tid_error_observer([this](const std::string &error) { metrics_.tid_error(error); });
  if (!config_.admin_host.empty()) {
    constexpr std::size_t KEPT_CALLS = 10000;
    call_log_.keep_recent(KEPT_CALLS);
    // The observer writes to metrics_, a member destroyed before call_log_; the join in ~Server()
    // ensures that no session's call reaches it by then.
    call_log_.set_observer([this](const CallRecord &record, double seconds) { metrics_.call(record, seconds); });
    application_->track_scripted_tids(true);
  }
  if (config_.ticket_key_file.empty()) {
    tickets_.generate();
    return wire::Status::OK();
  }
  return tickets_.load_or_create(config_.ticket_key_file);
}

wire::Status Server::open_listener() {
  // Non-blocking, so that stop() in a signal handler cannot hang on a full pipe.
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return failed(std::string("pipe: ") + std::strerror(errno));
  }
  // An IPv4 or IPv6 address, brackets allowed; "::" listens on both.
  std::string host = config_.host;
  // "[::1]" becomes "::1"; a bare "[]" is too short to be stripped and is refused below as no
  // address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_storage address{};
  socklen_t address_length = 0;
  auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(config_.port));
    address_length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(config_.port));
    address_length = sizeof *v6;
  } else {
    return failed("--host must be an IPv4 or IPv6 address: " + config_.host);
  }
  listen_fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1, zero = 0;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // "::" takes IPv4 connections too, whatever the system's default.
  if (address.ss_family == AF_INET6) ::setsockopt(listen_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), address_length) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    return failed("cannot listen on " + (address.ss_family == AF_INET6 ? "[" + host + "]" : host) + ":" +
                  std::to_string(config_.port) + ": " + std::strerror(errno));
  }
  // With port 0 the system picks the port, so the bound address is read back and port_ holds the
  // real number.
  socklen_t len = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &len);
  port_ = ntohs(address.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
  write_port_file();
  return wire::Status::OK();
}

void Server::write_port_file() const {
  if (config_.port_file.empty()) return;
  // Written whole under another name, then renamed: a reader never sees half a number.
  std::string tmp = config_.port_file + ".tmp";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename.
  std::ofstream(tmp) << port_ << "\n";
  std::rename(tmp.c_str(), config_.port_file.c_str());
}

int Server::admin_port() const { return admin_ ? admin_->port() : 0; }

// Some figures are read only when a snapshot is asked for. A negative TID count, as when there is
// no application yet, leaves the earlier figure in place.
Metrics::Snapshot Server::metrics_snapshot() {
  metrics_.set(LOGONS, {"throttled"}, static_cast<double>(users_.throttled()));
  std::string error;
  std::int64_t tids = application_ ? application_->tid_store().count(error) : -1;
  if (tids >= 0) metrics_.set(TID_STORE_TIDS, {}, static_cast<double>(tids));
  return metrics_.snapshot();
}

// The byte is never read back, so the pipe stays readable: a stop() that comes before run() still
// ends it, and repeated calls do no harm. A write that fails because the pipe is full loses
// nothing, since the wake-up is already there.
void Server::stop() {
  char byte = 1;
  if (wake_pipe_[1] >= 0) (void)!::write(wake_pipe_[1], &byte, 1);
}

// Joins while holding sessions_mutex_, so a session's thread must never take that mutex. Without
// all, only sessions that report done are joined; their threads have nothing left but to return,
// so the accept loop is hardly held up.
void Server::reap(bool all) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (all) (*it)->interrupt();
    if (all || (*it)->done()) {
      (*it)->join();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// The caller keeps the time of the last line in logged; starting at 0, it lets the first failure
// through at once. With a retry every 200 ms and an interval of 60 s, about 300 failures share one
// line. The error is passed in because calls made here may change errno.
void Server::note_exhaustion(int error, std::time_t &logged, std::time_t interval) {
  std::time_t now = std::time(nullptr);
  if (now - logged < interval) return;
  logged = now;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::size_t sessions = 0;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    sessions = sessions_.size();
  }
  log_line(std::string("cannot accept connections: ") + std::strerror(error) + " (descriptor limit " +
           std::to_string(limit.rlim_cur) + ", " + std::to_string(sessions) +
           " sessions open); new connections wait until descriptors are free");
}

// Reserves without a lock: when another session changes the total first, the exchange reloads held
// and both limits are tested again. With a budget of 100 and 90 held, 10 more pass and 20 do not.
// The second test catches a sum that wraps round 64 bits. A refusal changes nothing; what was
// taken must be returned through give_frame_memory().
bool Server::take_frame_memory(std::uint64_t n) {
  std::uint64_t held = frame_memory_.load();
  do {
    if (held + n > config_.memory_budget || held + n < held) return false;
  } while (!frame_memory_.compare_exchange_weak(held, held + n));
  return true;
}

void Server::run() {
  // Out of descriptors, a pending connection stays readable: the loop waits
  // this long before it accepts again, instead of retrying at once.
  constexpr int ACCEPT_BACKOFF_MS = 200;
  constexpr std::time_t EXHAUSTION_LOG_INTERVAL_S = 60;
  bool backing_off = false;
  std::time_t logged_exhaustion = 0;
  for (;;) {
    // --stop-with-stdin: the end of stdin (its writer is gone) stops the partner.
    pollfd fds[3] = {{backing_off ? -1 : listen_fd_, POLLIN, 0},
                     {wake_pipe_[0], POLLIN, 0},
                     {config_.stop_with_stdin ? 0 : -1, POLLIN, 0}};
    // poll ignores an entry whose descriptor is -1, so a pending connection cannot cut the
    // back-off short while a stop still can. The one-second limit otherwise lets finished sessions
    // be reaped when nobody connects.
    int rc = ::poll(fds, 3, backing_off ? ACCEPT_BACKOFF_MS : 1000);
    // After EINTR the revents are still zero, so the round falls through to reaping and starts
    // over.
    if (rc < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      // Input is read and thrown away; only end of file or an error stops the partner, so data
      // left before a hang-up is drained first.
      if (::read(0, buffer, sizeof buffer) <= 0) {
        log_line("standard input ended (--stop-with-stdin): stopping");
        break;
      }
    }
    reap(false);
    backing_off = false;
    if (rc <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Other accept errors, such as a client that has already gone, go straight back to polling.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        backing_off = true;
        note_exhaustion(errno, logged_exhaustion, EXHAUSTION_LOG_INTERVAL_S);
      }
      continue;
    }
    // Without memory or threads left, this connection is closed, and the
    // partner goes on serving the others.
    std::unique_ptr<Session> session;
    try {
      session = std::make_unique<Session>(*this, fd);
      // Starting the thread throws when the system has none left. The session joins the list only
      // afterwards, so reap() never meets one that was not started.
      session->start();
    } catch (const std::exception &e) {
      if (!session) ::close(fd);
      session.reset();
      log_line(std::string("cannot serve a new connection: ") + e.what() + "; connection closed");
      continue;
    }
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    sessions_.push_back(std::move(session));
  }
  if (admin_) admin_->stop();
  // Modules that wait (Z_SLEEP) and throttled logons end now, so their sessions can be joined.
  application_->cancel();
  users_.cancel();
  // A session waiting for a forwarded answer, or serving a registered program, returns only when
  // its gateway work ends, so this must come before the join.
  gateway_.close_all();
  reap(true);
}

}  // namespace partner
