// One client connection to the partner: logon, then frames until it ends.
#ifndef TOLVEX_PARTNER_SESSION_H
#define TOLVEX_PARTNER_SESSION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <vector>

#include "partner/gateway_rules.h"
#include "wire/call_codec.h"
#include "wire/status.h"
#include "wire/stream.h"

namespace partner {

struct CallRecord;

class Server;
struct Reply;

class Session {
 public:
  Session(Server &server, int fd);
  ~Session();
  void start();
  bool done() const { return done_.load(); }
  // Ends the connection from outside (shutdown); the thread then finishes.
  // Ends the session's reads: an answer it is writing (a call the stopping
  // partner refuses) still reaches its client.
  void interrupt() { stream_.stop_reading(); }
  // The client's certificate, when it connected over TLS with one that the
  // partner's --tls-ca verified: its subject ("CN=...,O=..."), then its
  // names with their type ("CN:name", "DNS:client.test", "IP:127.0.0.1"), as
  // the gateway rules match them. Empty otherwise.
  std::vector<std::string> peer_certificate_names() const;
  void join();

  // Who this connection is, for the gateway rules.
  Peer peer() const;

 private:
  void run();
  void count_frames_against_budget();
  // The first frame, before any logon; false ends the session.
  bool receive_first(wire::Frame &frame);
  // A logged-on session's frames, until it ends.
  void serve_frames(wire::Frame &frame);
  void close_idle();
  // A frame, its payload counted against the partner's memory budget; a
  // frame too large or one the budget or memory cannot hold is answered
  // with a failure, and the session ends.
  wire::IoStatus receive(wire::Frame &frame, int timeout_ms, std::uint32_t max_frame);
  void refuse_frame(const std::string &why);
  // Gives back what the frame counted, and its memory when it was large.
  void release_frame(wire::Frame &frame);
  bool logon(const wire::Frame &frame);
  // A caller of the registered server program a TPNAME names; a user it
  // names must pass the same check as a logon.
  bool gateway_caller_logon(const wire::Fields &p, const std::string &program);
  // A user's logon, by password or ticket; the answer may carry a new ticket.
  bool user_logon(const wire::Fields &p);
  // The user and client a logon proves (password or ticket); false with the
  // refusal sent.
  bool verified_user(const wire::Fields &p, std::string &user, std::string &client);
  // Answers one frame; false ends the session.
  bool serve(const wire::Frame &frame);
  // A frame whose payload did not decode: refused, and the session ends.
  bool malformed(const char *what);
  // Call, IndirectCall and IndirectUnit frames.
  bool serve_calls(const wire::Frame &frame);
  bool confirm_tid(const wire::Frame &frame);
  // A Failure frame of the status's error group, with its key and text.
  bool send_failure(const wire::Status &failure);
  void refuse_first_version();
  bool secure();
  // A server program's connection: registration, then the gateway's slot loop.
  void serve_registered(const wire::Frame &frame);
  // A registration query (counters or cancel): one frame before a logon, or
  // a cancel sent after a logon (a user given the right ends every
  // registration). False ends the session.
  bool answer_registration_query(const wire::Frame &frame);
  // A call or a unit routed to a server program: a caller that named it
  // (TPNAME), or modules of the repository served by it. type is the
  // caller's frame's (Call, IndirectCall or IndirectUnit); tid is the TID
  // that a transactional one carries; record already names the calls.
  bool forward(wire::Msg type, const std::string &payload, const std::string &program, CallRecord &record);
  // A forwarded call, answered by the thread that learns its outcome.
  struct Relayed;
  // The outcome of a forwarded call, logged and sent to the client (from
  // the thread that learnt it); false when the client's connection failed.
  bool answer_forwarded(const wire::Status &outcome, wire::Frame &answer, const std::string &program,
                        CallRecord &record);
  // Says that the forwarded call's answer went out (sent: whole).
  void relayed_done(bool sent);
  // Before this thread uses its stream again: waits until the forwarded
  // call's answer went out, ending its wait for a ready server in time.
  // idle_since becomes when the answer went; false ends the session.
  bool await_relayed(std::chrono::steady_clock::time_point &idle_since);
  // The forwarded call, still in line past its time, is answered so.
  void give_up_if_in_line();
  // Whether the client sent something (or left) before until.
  bool client_spoke(std::chrono::steady_clock::time_point until);
  void spin_for_answer();
  // forward(), when the gateway rules let this connection reach the
  // program; otherwise the call is answered with the refusal.
  bool relay(wire::Msg type, const std::string &payload, const std::string &program, CallRecord &record);
  // A Call or IndirectCall frame, answered here or forwarded; record notes
  // what the call log keeps of it, written before the answer goes out.
  bool serve_call(const wire::Frame &frame, CallRecord &record);
  // An IndirectUnit frame: its calls all go to one destination, here or a
  // server program; a unit whose calls go to several is refused whole.
  bool serve_unit(const wire::Frame &frame, CallRecord &record);
  // The answer of a call the partner ran itself, logged, then sent.
  bool answer_here(Reply &reply, CallRecord &record);
  // Sends a call's answer; rows that are made as they are sent go out in
  // chunks through one buffer.
  bool send_reply(Reply &reply, const wire::Parts &parts);

  Server &server_;
  wire::Stream stream_;
  std::string chunk_;  // reused for rows made as they are sent
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::string user_;
  std::string client_;
  std::string address_;  // the peer's address
  std::string program_;  // TPNAME: this caller's calls go to that server program
  std::size_t frame_memory_ = 0;  // what the frame being received counts against the budget
  std::uint64_t metrics_id_ = 0;  // the logged-on session in the partner's metrics
  // The call forwarded last, until its answer went out; this session's
  // frame (its request) stays as it is until then.
  std::unique_ptr<Relayed> relayed_;
  bool relayed_buffered_ = false;  // the client's bytes were read in already
  std::mutex relay_mutex_;
  std::condition_variable relay_sent_;
  // Written under relay_mutex_; read without it only to spin a moment.
  std::atomic<bool> relay_pending_{false};
  bool relay_sent_ok_ = true;  // guarded by relay_mutex_
  std::chrono::steady_clock::time_point relay_sent_at_;
};

}  // namespace partner

#endif
