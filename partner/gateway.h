// The gateway: server programs registered under a program ID, and the
// routing of callers' requests to those that are ready.
//
// A registered server's session thread reads everything its server sends
// (the slot's loop): Ready and Close while it is idle, and the answer to
// each call. A call's request is sent by whoever gives it a server: the
// caller's thread when a server is ready, or the slot's loop when it frees
// its server and a call waits in line. The loop that reads an answer also
// finishes its call (ForwardedCall::finish: the caller's reply, its log),
// so a caller's thread wakes once per call, for its client's request, and
// the server is never idle while a waiting thread wakes up. A freed server
// goes to the call that has waited longest. Slots go Init (registered) ->
// Ready (the server waits for calls) -> Busy (a request is with it) ->
// Ready ..., and disappear when the server's connection ends.
//
// The gateway's mutex guards the programs' slots, states and queues only:
// no thread waits on it, and nothing is sent, received or finished while
// it is held.
#ifndef TOLVEX_PARTNER_GATEWAY_H
#define TOLVEX_PARTNER_GATEWAY_H


#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "partner/gateway_rules.h"
#include "partner/idle_cpus.h"
#include "wire/status.h"
#include "wire/stream.h"

namespace partner {

// How long the partner waits for one frame of a session or a server program.
constexpr int FRAME_TIMEOUT_MS = 60000;

struct Counters {
  int total = 0, init = 0, ready = 0, busy = 0;
};

class Slot;
class Gateway;

// A call on its way to a server program of its program ID, and what becomes
// of its answer. The gateway calls finish once, from whichever thread learns
// the outcome: the slot's loop that read the answer, the thread that gave it
// a server whose connection failed, or the one that ended the wait (the
// program gone, the gateway stopping). After finish the gateway no longer
// refers to the call; its owner keeps it until then.
class ForwardedCall {
 public:
  ForwardedCall(std::string program, wire::Msg type, const std::string &request,
                std::chrono::steady_clock::time_point ready_by);
  virtual ~ForwardedCall() = default;
  ForwardedCall(const ForwardedCall &) = delete;
  ForwardedCall &operator=(const ForwardedCall &) = delete;

  // Ok: answer is the server's answer frame (Close from a server that had
  // left before the request reached it: nothing ran, and the call may go
  // to another). Otherwise why there is no answer.
  virtual void finish(const wire::Status &outcome, wire::Frame &answer) = 0;

  const std::string program;
  const wire::Msg type;  // Request, or RequestUnit for a unit of transactional calls
  const std::string &request;
  // How long it may wait in line for a ready server: its owner takes it out
  // then (Gateway::withdraw).
  const std::chrono::steady_clock::time_point ready_by;

 private:
  friend class Gateway;
  bool queued_ = false;  // guarded by the gateway's mutex
};

class Gateway {
 public:
  // registrant is who registered it: a cancellation from there ends it.
  std::shared_ptr<Slot> add(const std::string &program, wire::Stream &stream, Peer registrant = Peer());
  void remove(const std::shared_ptr<Slot> &slot);
  void set_ready(const std::shared_ptr<Slot> &slot);
  bool registered(const std::string &program);

  // Sends the call's request to a ready server of its program, or puts the
  // call in line for the next one that is free; no server at all is a
  // communication failure. May finish the call before it returns.
  void submit(ForwardedCall &call);
  // Takes a call that is still in line out of it (its owner then finishes
  // it); false when a server has it or it is finished.
  bool withdraw(ForwardedCall &call);
  // submit, and waiting for the outcome: Ok with reply the server's answer
  // frame, a timeout when no server was ready within wait_ms or none
  // answered in time, otherwise a communication failure.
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
  // How long a server's loop polls for the answer before it sleeps, while
  // CPUs are idle (0: it sleeps at once); set before the partner serves.
  void set_spin_us(int us) { spin_us_ = us; }
  static constexpr int DEFAULT_SPIN_US = 40;

 private:
  friend class Slot;
  // The registered servers of one program ID, in the order they registered,
  // and its calls in line in the order they came.
  struct Program {
    std::vector<std::shared_ptr<Slot>> slots;
    std::deque<ForwardedCall *> waiting;
  };
  // Round robin over the program's ready slots; the one picked goes Busy.
  std::shared_ptr<Slot> pick_ready_locked(Program &program);
  // Takes the longest waiting call of the slot's program out of the line
  // and gives it the slot (Busy), or marks the slot Ready when nothing waits
  // or it is cancelled. Called with mutex_ held.
  ForwardedCall *hand_over_locked(const std::shared_ptr<Slot> &slot);
  // Sends the call's request to the slot that was given to it.
  void dispatch(const std::shared_ptr<Slot> &slot, ForwardedCall &call);
  // The slot's loop read the answer to the call: the next call in line gets
  // the server, and the call is finished.
  void answered(const std::shared_ptr<Slot> &slot, ForwardedCall &call, wire::Frame &answer);
  // A cancelled slot with no call: taken out of routing (true), or not yet.
  bool retire_locked(const std::shared_ptr<Slot> &slot);
  bool retire(const std::shared_ptr<Slot> &slot);
  // Takes every call of the program out of its line.
  static void dismiss_locked(Program &program, std::vector<ForwardedCall *> &dismissed);
  static void finish_all(const std::vector<ForwardedCall *> &calls, const wire::Status &why);
  // Removes a program's entry once nothing refers to it.
  void forget_if_unused_locked(std::map<std::string, Program>::iterator it);

  std::mutex mutex_;
  std::map<std::string, Program> programs_;
  std::size_t next_ = 0;  // round robin over the ready slots
  bool stopping_ = false;
  GatewayRules rules_;
  int spin_us_ = DEFAULT_SPIN_US;
  IdleCpus idle_cpus_;
};

// One registered server connection.
class Slot : public std::enable_shared_from_this<Slot> {
 public:
  enum class State { Init, Ready, Busy, Gone };
  Slot(std::string program, wire::Stream &stream, Peer registrant = Peer());
  ~Slot();
  const std::string &program() const { return program_; }

  bool alive() const { return alive_.load(); }

  // The slot's loop, run by the server's session thread until the
  // connection ends: every frame the server sends, idle ones and answers.
  void run(Gateway &gateway);

 private:
  friend class Gateway;
  enum class Sent { Yes, Failed, NotAlive };
  // Sends a call's request to the server; the call is the server's from
  // then on, until its answer (NotAlive: nothing was sent).
  Sent send_request(ForwardedCall &call);
  // Ends the connection: its loop ends with it.
  void fail();
  // What woke the loop: a frame, the wake pipe, or its time.
  enum class Woken { Frame, Pipe, Time };
  Woken wait_for_frame(int timeout_ms);
  // Polls for a frame up to spin_us before the loop sleeps, while a call
  // is with the server and CPUs are idle: the answer then costs no wake-up.
  bool spin_for_frame(Gateway &gateway, Woken &woken);
  bool call_with_server();
  // Reads the frame that arrived; call is set when it answers the call
  // with the server, which is then the caller's no longer.
  wire::IoStatus read_frame(wire::Frame &frame, ForwardedCall *&call, bool &more_buffered);
  // A call whose server has not answered in time: the server counts as hung.
  void check_answer_time();
  // Tells the server that its registration was cancelled, and ends it.
  void say_cancelled();
  // The loop's end: the call still with the server fails.
  void end();
  // How long a caller waits for a server program's answer; then the program
  // counts as hung and its connection is ended.
  static constexpr int ANSWER_TIMEOUT_S = 600;

  std::string program_;
  Peer registrant_;
  wire::Stream &stream_;
  State state_ = State::Init;  // guarded by the gateway's mutex
  // Held by whoever uses the stream: a thread that sends a request, or the
  // loop while it reads a frame.
  std::mutex io_;
  ForwardedCall *call_ = nullptr;  // with the server; guarded by io_
  std::chrono::steady_clock::time_point answer_by_;  // guarded by io_
  std::atomic<bool> alive_{true};
  // The registration was cancelled: no new call gets the server, and its
  // loop tells it so once no call is with it, then ends.
  std::atomic<bool> cancelled_{false};
  int wake_[2] = {-1, -1};  // wakes the loop for a cancellation
  int epoll_ = -1;          // the connection and the wake pipe
};

}  // namespace partner

#endif
