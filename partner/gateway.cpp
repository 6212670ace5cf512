#include "partner/gateway.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <vector>

namespace partner {

using wire::Frame;
using wire::IoStatus;
using wire::Msg;

namespace {

// A request up to this size goes into the server's socket buffer at once,
// so the loop that freed the server sends it before it writes the answer
// it read; a bigger one goes after, so that no answer waits behind it.
constexpr std::size_t HAND_ON_SEND_MAX = 16 * 1024;

std::string none_registered(const std::string &program) {
  return "no server program is registered under program ID " + program;
}

std::string ended_during_call(const std::string &program) {
  return "the server program " + program + " ended its connection during the call";
}

// A forwarded call whose caller waits for it on a semaphore of its own:
// the finisher's post is one futex wake, and a semaphore may be destroyed
// as soon as its wait returns, while the post is still leaving.
class WaitedCall : public ForwardedCall {
 public:
  WaitedCall(const std::string &program, Msg type, const std::string &request, int wait_ms, Frame &reply)
      : ForwardedCall(program, type, request, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)),
        reply_(reply) {
    ::sem_init(&posted_, 0, 0);
  }
  ~WaitedCall() override { ::sem_destroy(&posted_); }

  void finish(const wire::Status &outcome, Frame &answer) override {
    outcome_ = outcome;
    reply_ = std::move(answer);
    // What the waiter reads was written before done_; a checker of threads
    // sees the order through it (it does not see through every semaphore wait).
    done_.store(true, std::memory_order_release);
    ::sem_post(&posted_);
  }

  // Waits until deadline (CLOCK_MONOTONIC, as the steady clock); false when the time is up first.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    auto since_epoch = deadline.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    timespec at{static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
    for (;;) {
      if (::sem_clockwait(&posted_, CLOCK_MONOTONIC, &at) == 0) {
        if (done_.load(std::memory_order_acquire)) return true;
        continue;
      }
      if (errno != EINTR) return false;
    }
  }
  void wait() {
    while (::sem_wait(&posted_) != 0 || !done_.load(std::memory_order_acquire)) {
    }
  }
  const wire::Status &outcome() const { return outcome_; }

 private:
  Frame &reply_;
  wire::Status outcome_;
  std::atomic<bool> done_{false};
  sem_t posted_;
};

}  // namespace

ForwardedCall::ForwardedCall(std::string program, Msg type, const std::string &request,
                             std::chrono::steady_clock::time_point ready_by)
    : program(std::move(program)), type(type), request(request), ready_by(ready_by) {}

// ---- gateway ------------------------------------------------------------------

std::shared_ptr<Slot> Gateway::add(const std::string &program, wire::Stream &stream, Peer registrant) {
  auto slot = std::make_shared<Slot>(program, stream, std::move(registrant));
  std::lock_guard<std::mutex> lock(mutex_);
  programs_[program].slots.push_back(slot);
  return slot;
}

void Gateway::dismiss_locked(Program &program, std::vector<ForwardedCall *> &dismissed) {
  for (ForwardedCall *call : program.waiting) {
    call->queued_ = false;
    dismissed.push_back(call);
  }
  program.waiting.clear();
}

void Gateway::finish_all(const std::vector<ForwardedCall *> &calls, const wire::Status &why) {
  for (ForwardedCall *call : calls) {
    Frame none;
    call->finish(why, none);
  }
}

void Gateway::forget_if_unused_locked(std::map<std::string, Program>::iterator it) {
  if (it->second.slots.empty() && it->second.waiting.empty()) programs_.erase(it);
}

std::shared_ptr<Slot> Gateway::pick_ready_locked(Program &program) {
  std::size_t free_slots = 0;
  for (auto &s : program.slots)
    if (s->state_ == Slot::State::Ready && !s->cancelled_) ++free_slots;
  if (free_slots == 0) return nullptr;
  // Spread the calls: the (next_ % free_slots)-th ready slot of the program.
  std::size_t pick = next_++ % free_slots;
  for (auto &s : program.slots) {
    if (s->state_ != Slot::State::Ready || s->cancelled_ || pick-- != 0) continue;
    s->state_ = Slot::State::Busy;
    return s;
  }
  return nullptr;
}

ForwardedCall *Gateway::hand_over_locked(const std::shared_ptr<Slot> &slot) {
  auto it = programs_.find(slot->program_);
  if (it == programs_.end() || it->second.waiting.empty() || slot->cancelled_) {
    slot->state_ = Slot::State::Ready;
    return nullptr;
  }
  ForwardedCall *first = it->second.waiting.front();
  it->second.waiting.pop_front();
  first->queued_ = false;
  slot->state_ = Slot::State::Busy;
  return first;
}

void Gateway::submit(ForwardedCall &call) {
  std::shared_ptr<Slot> slot;
  wire::Status refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = programs_.find(call.program);
    if (stopping_) {
      refused = wire::Status::Communication("the gateway is shutting down");
    } else if (it == programs_.end() || it->second.slots.empty()) {
      refused = wire::Status::Communication(none_registered(call.program));
    } else {
      // Nobody overtakes a waiting call: a free server goes to the line first.
      if (it->second.waiting.empty()) slot = pick_ready_locked(it->second);
      if (!slot) {
        it->second.waiting.push_back(&call);
        call.queued_ = true;
        return;
      }
    }
  }
  if (slot) return dispatch(slot, call);
  Frame none;
  call.finish(refused, none);
}

bool Gateway::withdraw(ForwardedCall &call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!call.queued_) return false;
  auto it = programs_.find(call.program);
  auto &waiting = it->second.waiting;
  waiting.erase(std::find(waiting.begin(), waiting.end(), &call));
  call.queued_ = false;
  forget_if_unused_locked(it);
  return true;
}

void Gateway::dispatch(const std::shared_ptr<Slot> &slot, ForwardedCall &call) {
  Slot::Sent sent = slot->send_request(call);
  if (sent == Slot::Sent::Yes) return;
  // A server that has gone stays Busy, nobody's, until its loop ends and
  // removes it. Nothing was sent to one gone before: the call may go to
  // another, as after a Close.
  Frame answer;
  if (sent == Slot::Sent::NotAlive) {
    answer.type = Msg::Close;
    return call.finish(wire::Status::OK(), answer);
  }
  call.finish(wire::Status::Communication(ended_during_call(slot->program_)), answer);
}

void Gateway::answered(const std::shared_ptr<Slot> &slot, ForwardedCall &call, Frame &answer) {
  ForwardedCall *next = nullptr;
  if (answer.type == Msg::Abort || answer.type == Msg::Close) {
    slot->fail();  // the server is leaving: its loop ends, and nobody else gets it
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    next = hand_over_locked(slot);
  }
  if (next && next->request.size() <= HAND_ON_SEND_MAX) {
    dispatch(slot, *next);
    next = nullptr;
  }
  call.finish(wire::Status::OK(), answer);
  if (next) dispatch(slot, *next);
}

void Gateway::remove(const std::shared_ptr<Slot> &slot) {
  std::vector<ForwardedCall *> dismissed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot->state_ = Slot::State::Gone;
    auto it = programs_.find(slot->program_);
    if (it != programs_.end()) {
      auto &slots = it->second.slots;
      slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
      // Its calls may have been waiting for a program that is now gone.
      if (slots.empty()) dismiss_locked(it->second, dismissed);
      forget_if_unused_locked(it);
    }
  }
  finish_all(dismissed, wire::Status::Communication(none_registered(slot->program_)));
}

void Gateway::set_ready(const std::shared_ptr<Slot> &slot) {
  ForwardedCall *next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot->state_ == Slot::State::Init) next = hand_over_locked(slot);
  }
  if (next) dispatch(slot, *next);
}

bool Gateway::retire(const std::shared_ptr<Slot> &slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A call given the server is answered first; after it the slot goes
  // Ready, never to the next call, and is retired then.
  if (slot->state_ == Slot::State::Busy) return false;
  slot->state_ = Slot::State::Gone;
  return true;
}

bool Gateway::registered(const std::string &program) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = programs_.find(program);
  return it != programs_.end() && !it->second.slots.empty();
}

Counters Gateway::counters(const std::string &program) {
  Counters c;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = programs_.find(program);
  if (it == programs_.end()) return c;
  for (auto &s : it->second.slots) {
    // A cancelled registration is over for its callers, although its loop
    // may still be telling its server.
    if (s->cancelled_) continue;
    ++c.total;
    if (s->state_ == Slot::State::Init) ++c.init;
    if (s->state_ == Slot::State::Ready) ++c.ready;
    if (s->state_ == Slot::State::Busy) ++c.busy;
  }
  return c;
}

int Gateway::cancel(const std::string &program, const std::function<bool(const Peer &)> &whose) {
  std::vector<std::shared_ptr<Slot>> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = programs_.find(program);
    if (it != programs_.end())
      for (auto &s : it->second.slots)
        if (!whose || whose(s->registrant_)) {
          s->cancelled_ = true;
          cancelled.push_back(s);
        }
  }
  // The slot's own loop tells its server and ends the registration, so that
  // nothing else writes to the server's connection meanwhile.
  for (auto &s : cancelled) {
    char byte = 1;
    (void)!::write(s->wake_[1], &byte, 1);
  }
  return static_cast<int>(cancelled.size());
}

void Gateway::close_all() {
  std::vector<ForwardedCall *> dismissed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto &kv : programs_) {
      for (auto &s : kv.second.slots) s->stream_.shutdown();
      dismiss_locked(kv.second, dismissed);
    }
  }
  finish_all(dismissed, wire::Status::Communication("the gateway is shutting down"));
}

wire::Status Gateway::forward(const std::string &program, Msg type, const std::string &request, int wait_ms,
                              Frame &reply) {
  WaitedCall call(program, type, request, wait_ms, reply);
  submit(call);
  if (!call.wait_until(call.ready_by)) {
    if (withdraw(call))
      return wire::Status::Timeout("no server program registered under program ID " + program +
                                   " became ready in time");
    call.wait();  // a server has it: its answer comes, or its failure
  }
  return call.outcome();
}

// ---- slots --------------------------------------------------------------------

Slot::Slot(std::string program, wire::Stream &stream, Peer registrant)
    : program_(std::move(program)), registrant_(std::move(registrant)), stream_(stream) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  // Both stay watched for the registration's life: no call changes the set.
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ >= 0) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wake_[0];
    epoll_event conn{};
    conn.events = EPOLLIN;
    conn.data.fd = stream_.fd();
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_[0], &wake) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stream_.fd(), &conn) != 0) {
      ::close(epoll_);
      epoll_ = -1;  // the loop polls instead
    }
  }
}

Slot::~Slot() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (epoll_ >= 0) ::close(epoll_);
}

Slot::Sent Slot::send_request(ForwardedCall &call) {
  std::lock_guard<std::mutex> lock(io_);
  if (!alive_) return Sent::NotAlive;
  call_ = &call;
  answer_by_ = std::chrono::steady_clock::now() + std::chrono::seconds(ANSWER_TIMEOUT_S);
  bool sent = false;
  try {
    sent = stream_.send(call.type, call.request, FRAME_TIMEOUT_MS) == IoStatus::Ok;
  } catch (const std::bad_alloc &) {
  }
  if (sent) return Sent::Yes;
  call_ = nullptr;
  alive_ = false;
  stream_.shutdown();
  return Sent::Failed;
}

void Slot::fail() {
  alive_ = false;
  stream_.shutdown();
}

Slot::Woken Slot::wait_for_frame(int timeout_ms) {
  bool woken = false;
  if (epoll_ >= 0) {
    epoll_event ev[2];
    int n = ::epoll_wait(epoll_, ev, 2, timeout_ms);
    if (n <= 0) return Woken::Time;
    for (int i = 0; i < n; ++i) woken |= ev[i].data.fd == wake_[0];
  } else {
    pollfd p[2] = {{stream_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, timeout_ms) <= 0) return Woken::Time;
    woken = p[1].revents & POLLIN;
  }
  if (!woken) return Woken::Frame;
  char drain[16];
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
  return Woken::Pipe;
}

bool Slot::call_with_server() {
  std::lock_guard<std::mutex> lock(io_);
  return call_ != nullptr;
}

bool Slot::spin_for_frame(Gateway &gateway, Woken &woken) {
  if (gateway.spin_us_ <= 0 || !call_with_server() || !gateway.idle_cpus_.spare()) return false;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::microseconds(gateway.spin_us_);
  auto now = start;
  do {
    woken = wait_for_frame(0);
    if (woken != Woken::Time) break;
    for (int i = 0; i < 16; ++i) spin_pause();
    now = std::chrono::steady_clock::now();
  } while (now < until);
  gateway.idle_cpus_.spun(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
  return woken != Woken::Time;
}

IoStatus Slot::read_frame(Frame &frame, ForwardedCall *&call, bool &more_buffered) {
  std::lock_guard<std::mutex> lock(io_);
  IoStatus status = stream_.receive(frame, FRAME_TIMEOUT_MS);
  // A Ready that crossed a request answers nothing.
  if (status == IoStatus::Ok && call_ && frame.type != Msg::Ready) std::swap(call, call_);
  // Bytes the stream read in already are not seen by a wait on the connection.
  more_buffered = status == IoStatus::Ok && stream_.has_buffered();
  return status;
}

void Slot::check_answer_time() {
  ForwardedCall *call = nullptr;
  {
    std::lock_guard<std::mutex> lock(io_);
    if (!call_ || std::chrono::steady_clock::now() < answer_by_) return;
    std::swap(call, call_);
    fail();
  }
  // A program that does not answer is taken for hung: its loop ends with
  // the connection, and the next call gets another server.
  Frame none;
  call->finish(wire::Status::Timeout("the server program " + program_ + " did not answer within " +
                                     std::to_string(ANSWER_TIMEOUT_S) + " s"),
               none);
}

void Slot::say_cancelled() {
  std::lock_guard<std::mutex> lock(io_);
  wire::Writer w;
  w.str("the registration of " + program_ + " was cancelled");
  stream_.send(Msg::Abort, w.data(), 1000);
  fail();
}

void Slot::end() {
  ForwardedCall *call = nullptr;
  {
    // The session owns the stream: nobody may use it once this returns.
    std::lock_guard<std::mutex> lock(io_);
    alive_ = false;
    std::swap(call, call_);
  }
  if (!call) return;
  Frame none;
  call->finish(wire::Status::Communication(ended_during_call(program_)), none);
}

void Slot::run(Gateway &gateway) {
  bool buffered = false;
  for (;;) {
    if (cancelled_ && gateway.retire(shared_from_this())) {
      say_cancelled();
      break;
    }
    if (!buffered) {
      Woken woken = Woken::Time;
      if (!spin_for_frame(gateway, woken)) woken = wait_for_frame(1000);
      if (woken == Woken::Time) check_answer_time();
      if (woken != Woken::Frame) continue;  // a cancellation is seen at the top
    }
    Frame frame;
    ForwardedCall *call = nullptr;
    IoStatus status = read_frame(frame, call, buffered);
    if (status != IoStatus::Ok) break;
    const bool leaving = frame.type == Msg::Close || frame.type == Msg::Abort;
    if (call) gateway.answered(shared_from_this(), *call, frame);
    if (leaving) break;
    if (!call && frame.type == Msg::Ready) gateway.set_ready(shared_from_this());
  }
  end();
}

}  // namespace partner
