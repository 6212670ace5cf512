// The gateway: server programs registered under a program ID, and the
// routing of callers' requests to those that are ready.
//
// A registered server's session thread owns its connection (the slot's
// loop); a caller's session hands it one request at a time and waits for the
// answer. Slots go Init (registered) -> Ready (the server waits for calls) ->
// Busy (a request is with it) -> Ready ..., and disappear when the server's
// connection ends.
#ifndef TOLVEX_PARTNER_GATEWAY_H
#define TOLVEX_PARTNER_GATEWAY_H

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "wire/stream.h"

namespace partner {

struct Counters {
  int total = 0, init = 0, ready = 0, busy = 0;
};

class Slot;

class Gateway {
 public:
  std::shared_ptr<Slot> add(const std::string &program, wire::Stream &stream);
  void remove(const std::shared_ptr<Slot> &slot);
  void set_ready(const std::shared_ptr<Slot> &slot);
  bool registered(const std::string &program);

  // Sends one request to a ready server of the program, waiting up to wait_ms
  // for one to be ready. Ok: reply holds the server's answer frame. A server
  // that disappears meanwhile, or none at all, gives false and a text.
  bool forward(const std::string &program, const std::string &request, int wait_ms, wire::Frame &reply,
               std::string &error);

  Counters counters(const std::string &program);
  // Ends every registration of the program; returns how many there were.
  // Each server is told (an Abort frame) that its registration was cancelled,
  // after the call it may be serving.
  int cancel(const std::string &program);
  // Ends every registration, and the waits for one (shutdown).
  void close_all();

 private:
  // Callers waiting for a ready server wait on their program's own
  // condition, so that a freed server wakes one of its own callers only.
  std::condition_variable &ready(const std::string &program) { return ready_[program]; }
  void wake_all();
  std::mutex mutex_;
  std::map<std::string, std::condition_variable> ready_;
  std::list<std::shared_ptr<Slot>> slots_;
  std::size_t next_ = 0;  // round robin over the ready slots
  bool stopping_ = false;
};

// One registered server connection.
class Slot : public std::enable_shared_from_this<Slot> {
 public:
  enum class State { Init, Ready, Busy, Gone };
  Slot(std::string program, wire::Stream &stream);
  ~Slot();
  const std::string &program() const { return program_; }

  // The slot's loop, run by the server's session thread until the
  // connection ends: idle frames (Ready, Close) and the requests handed in.
  void run(Gateway &gateway);

 private:
  friend class Gateway;
  bool exchange(const std::string &request, wire::Frame &reply, std::string &error);
  // How long a caller waits for a server program's answer; then the program
  // counts as hung and its connection is ended.
  static constexpr int ANSWER_TIMEOUT_S = 600;

  std::string program_;
  wire::Stream &stream_;
  State state_ = State::Init;  // guarded by the gateway's mutex
  int wake_[2] = {-1, -1};
  // The hand-over of one request, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable done_;
  bool has_job_ = false, job_done_ = false, alive_ = true;
  bool cancelled_ = false;  // the registration was cancelled: tell the server, then end
  std::string job_;
  wire::Frame answer_;
  std::string job_error_;
};

}  // namespace partner

#endif
