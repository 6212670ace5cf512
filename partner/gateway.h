// The gateway: server programs registered under a program ID, and the
// routing of callers' requests to those that are ready.
//
// A registered server's session thread watches its connection while the
// server is idle (the slot's loop: Ready and Close frames); the thread of the
// caller that took the server sends the request and reads the answer itself,
// so a call costs no hand-over between threads. A freed server goes to the
// caller that has waited longest, and the caller that freed it sends that
// caller's request at once: the server does not stay idle while the waiting
// thread wakes up. Slots go Init (registered) -> Ready (the server waits for
// calls) -> Busy (a request is with it) -> Ready ..., and disappear when the
// server's connection ends.
//
// The gateway's mutex guards the programs' slots, states and queues only: no
// thread waits on it, and nothing is sent, received or woken while it is held.
#ifndef TOLVEX_PARTNER_GATEWAY_H
#define TOLVEX_PARTNER_GATEWAY_H

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  // A caller waiting for a server of its program. Whoever takes it out of
  // the queue (under the gateway's mutex) gives it a server, with its request
  // already sent or not, or the reason it gets none, and then posts its
  // semaphore: one futex wake for the waker and one wait for the woken, with
  // no mutex for the woken to take back (a condition variable costs a third
  // futex call, the woken's unlock, and sometimes a fourth sleep).
  // It lives on its caller's stack; once out of the queue, its caller waits
  // for the post, however long it meant to wait. A semaphore may be
  // destroyed as soon as its wait returns, while the post is still leaving.
  struct Waiter {
    Waiter(wire::Msg type, const std::string &request);
    ~Waiter();
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;
    // Waits for the post until deadline (CLOCK_MONOTONIC, as the steady
    // clock); false when the time is up first.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    void wait();
    const wire::Msg type;
    const std::string &request;
    // Set under the gateway's mutex by whoever takes it out of the queue.
    bool queued = true;
    std::shared_ptr<Slot> slot;
    // Set before the post, read after the wait.
    bool holding = false;  // the slot's connection came with it, from the caller before
    bool sent = false;     // and that caller sent its request already
    wire::Status outcome;  // of sending it; without a slot, why there is none
    // Set just before the post, and read after the wait: what orders the
    // fields above for every reader of them, a checker of threads included
    // (which does not see through every kind of semaphore wait).
    std::atomic<bool> done{false};
    sem_t posted;
  };
  // The registered servers of one program ID, in the order they registered,
  // and its callers in the order they came.
  struct Program {
    std::vector<std::shared_ptr<Slot>> slots;
    std::deque<Waiter *> waiting;
  };
  // Takes the longest waiting caller of the slot's program out of the queue
  // and gives it the slot (Busy), or marks the slot Ready when nobody waits
  // or it is cancelled. Called with mutex_ held; returns the caller to wake.
  Waiter *hand_over_locked(const std::shared_ptr<Slot> &slot);
  // Hands a slot whose call is done to the next caller, sending that caller's
  // request itself, or gives the connection back to the slot's loop.
  void release(const std::shared_ptr<Slot> &slot);
  // Takes every waiter of the program out of its queue with the reason.
  void dismiss_locked(Program &program, const wire::Status &why, std::vector<Waiter *> &dismissed);
  static void wake(Waiter &waiter);
  // Removes a program's entry once nothing refers to it.
  void forget_if_unused_locked(std::map<std::string, Program>::iterator it);

  std::mutex mutex_;
  std::map<std::string, Program> programs_;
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
  // The callers' side of the connection. A caller takes the connection from
  // the loop and sends its request; while callers hand the server on to one
  // another the connection stays with them, and the last gives it back.
  // take() is false when the server has gone.
  bool take();
  wire::Status send(wire::Msg type, const std::string &request);
  wire::Status receive_answer(wire::Frame &reply);
  void give_back();
  // Ends the connection after a failed exchange: the loop ends with it.
  void fail();
  // How long a caller waits for a server program's answer; then the program
  // counts as hung and its connection is ended.
  static constexpr int ANSWER_TIMEOUT_S = 600;

  std::string program_;
  Peer registrant_;
  wire::Stream &stream_;
  State state_ = State::Init;  // guarded by the gateway's mutex
  // Who may use the stream, guarded by mutex_: callers from the first take
  // to the last give back, the slot's loop while it reads an idle frame;
  // never both.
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
