// The gateway: server programs registered under a program ID, and the
// routing of callers' requests to those that are ready.
//
// A registered server's session thread watches its connection while the
// server is idle (the slot's loop: Ready and Close frames); the thread of the
// caller that took the server sends the request and reads the answer itself,
// so a call costs no hand-over between threads. A freed server goes to the
// caller that has waited longest. Slots go Init (registered) -> Ready (the
// server waits for calls) -> Busy (a request is with it) -> Ready ..., and
// disappear when the server's connection ends.
#ifndef TOLVEX_PARTNER_GATEWAY_H
#define TOLVEX_PARTNER_GATEWAY_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "partner/gateway_rules.h"
#include "wire/status.h"
#include "wire/stream.h"

namespace partner {

// How long the partner waits for one frame of a session or a server program.
constexpr int FRAME_TIMEOUT_MS = 60000;

struct Counters {
  int total = 0, init = 0, ready = 0, busy = 0;
};

class Slot;

class Gateway {
 public:
  // registrant is who registered it: a cancellation from there ends it.
  std::shared_ptr<Slot> add(const std::string &program, wire::Stream &stream, Peer registrant = Peer());
  void remove(const std::shared_ptr<Slot> &slot);
  void set_ready(const std::shared_ptr<Slot> &slot);
  bool registered(const std::string &program);

  // Sends one request to a ready server of the program, waiting up to wait_ms
  // for one to be ready. Ok: reply holds the server's answer frame. A server
  // that disappears meanwhile, or none at all, is a communication failure;
  // none ready in time, or no answer in time, a timeout.
  // type is Request, or RequestUnit for a unit of transactional calls.
  wire::Status forward(const std::string &program, wire::Msg type, const std::string &request, int wait_ms,
                       wire::Frame &reply);

  Counters counters(const std::string &program);
  // Ends the registrations of the program whose registrant passes whose
  // (every one when whose is empty); returns how many there were. Each
  // server is told (an Abort frame) that its registration was cancelled,
  // after the call it may be serving.
  int cancel(const std::string &program, const std::function<bool(const Peer &registrant)> &whose = nullptr);
  // Ends every registration, and the waits for one (shutdown).
  void close_all();

  // Who may register, cancel and call; set before the partner serves.
  const GatewayRules &rules() const { return rules_; }
  void set_rules(GatewayRules rules) { rules_ = std::move(rules); }

 private:
  // A caller waiting for a server of its program; a freed server is handed
  // to the first in line.
  struct Waiter {
    std::condition_variable wake;
    std::shared_ptr<Slot> slot;
  };
  // Gives a Ready or just freed slot to the longest waiting caller of its
  // program, or marks it Ready. Called with mutex_ held.
  void hand_over(const std::shared_ptr<Slot> &slot);
  void wake_waiters(const std::string &program);
  std::mutex mutex_;
  std::map<std::string, std::deque<Waiter *>> waiting_;
  std::list<std::shared_ptr<Slot>> slots_;
  std::size_t next_ = 0;  // round robin over the ready slots
  bool stopping_ = false;
  GatewayRules rules_;
};

// One registered server connection.
class Slot : public std::enable_shared_from_this<Slot> {
 public:
  enum class State { Init, Ready, Busy, Gone };
  Slot(std::string program, wire::Stream &stream, Peer registrant = Peer());
  ~Slot();
  const std::string &program() const { return program_; }

  bool alive();

  // The slot's loop, run by the server's session thread until the
  // connection ends: idle frames (Ready, Close) and the requests handed in.
  void run(Gateway &gateway);

 private:
  friend class Gateway;
  // Run by the caller's thread: sends the request, reads the answer.
  wire::Status exchange(wire::Msg type, const std::string &request, wire::Frame &reply);
  // How long a caller waits for a server program's answer; then the program
  // counts as hung and its connection is ended.
  static constexpr int ANSWER_TIMEOUT_S = 600;

  std::string program_;
  Peer registrant_;
  wire::Stream &stream_;
  State state_ = State::Init;  // guarded by the gateway's mutex
  // Who may use the stream, guarded by mutex_: a caller during its
  // exchange, the slot's loop while it reads an idle frame; never both.
  std::mutex mutex_;
  std::condition_variable io_free_;
  bool caller_io_ = false, loop_io_ = false, alive_ = true;
  // The registration was cancelled: no new caller gets the server, and its
  // loop tells it so once no call is with it, then ends.
  std::atomic<bool> cancelled_{false};
  int wake_[2] = {-1, -1};  // wakes the loop for a cancellation
  // What the loop waits on: the wake pipe, and the server's connection while
  // no caller has it (a caller takes it out, so the answer it reads does not
  // wake the loop).
  int epoll_ = -1;
  void watch_connection(bool on);
};

}  // namespace partner

#endif
