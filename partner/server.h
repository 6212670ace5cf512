// One running partner: what it loaded at start-up (users, ticket key,
// repository, TID store, call log), its listener, and a session thread per
// connection. Not to be confused with the server programs that register at
// its gateway (gateway.h).
#ifndef TOLVEX_PARTNER_SERVER_H
#define TOLVEX_PARTNER_SERVER_H

#include <atomic>
#include <chrono>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "partner/application.h"
#include "partner/call_log.h"
#include "partner/config.h"
#include "partner/gateway.h"
#include "partner/metrics.h"
#include "partner/tickets.h"
#include "partner/users.h"
#include "wire/status.h"
#include "wire/tls.h"

namespace partner {

class Session;
class AdminServer;

class Server {
 public:
  explicit Server(Config config);
  ~Server();
  // Loads users and keys, binds and listens; a failure's text says which file
  // or address and what is wrong.
  wire::Status start();
  int port() const { return port_; }
  // Serves until stop(); then ends every session and returns.
  void run();
  // May be called from any thread and from a signal handler.
  void stop();

  const Config &config() const { return config_; }
  const Users &users() const { return users_; }
  const TicketIssuer &tickets() const { return tickets_; }
  Application &application() { return *application_; }
  Gateway &gateway() { return gateway_; }
  CallLog &call_log() { return call_log_; }
  // What sessions, the gateway and the call log count, for the control plane.
  Metrics &metrics() { return metrics_; }
  // The metrics with the figures read at the moment (throttled logons, TIDs kept).
  Metrics::Snapshot metrics_snapshot();
  std::chrono::system_clock::time_point started() const { return started_; }
  // The control plane's port; 0 when it is off.
  int admin_port() const;
  // The TLS context of its connections; null when it serves plain ones only.
  const wire::TlsServerContext *tls() const { return tls_.get(); }
  std::uint32_t next_conversation_id() { return ++conversation_ids_; }
  // The memory that frames being received hold, all sessions together
  // (--memory-budget): take() is false when n more bytes would pass it.
  bool take_frame_memory(std::uint64_t n);
  void give_frame_memory(std::uint64_t n) { frame_memory_ -= n; }

 private:
  // The parts of start(): TLS, the files it loads, the listener.
  wire::Status load_tls();
  wire::Status load_files();
  wire::Status open_listener();
  void write_port_file() const;
  void reap(bool all);
  // Logs, at most once per interval, that accept ran out of descriptors.
  void note_exhaustion(int error, std::time_t &logged, std::time_t interval);
  Config config_;
  std::atomic<std::uint64_t> frame_memory_{0};
  Users users_;
  TicketIssuer tickets_;
  std::unique_ptr<Application> application_;
  Gateway gateway_;
  CallLog call_log_;
  Metrics metrics_;
  std::unique_ptr<AdminServer> admin_;
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  std::shared_ptr<wire::TlsServerContext> tls_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<std::uint32_t> conversation_ids_{10000000};
  std::mutex sessions_mutex_;
  std::list<std::unique_ptr<Session>> sessions_;
};

}  // namespace partner

#endif
