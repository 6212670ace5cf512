#include "partner/gateway.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace partner {

using wire::Frame;
using wire::IoStatus;
using wire::Msg;

// ---- gateway ------------------------------------------------------------------

namespace {

// A request up to this size goes into the server's socket buffer at once,
// so the caller that freed the server sends it for the next caller without
// holding up its own answer; a bigger one its own caller sends.
constexpr std::size_t HAND_ON_SEND_MAX = 16 * 1024;

}  // namespace

std::shared_ptr<Slot> Gateway::add(const std::string &program, wire::Stream &stream, Peer registrant) {
  auto slot = std::make_shared<Slot>(program, stream, std::move(registrant));
  std::lock_guard<std::mutex> lock(mutex_);
  programs_[program].slots.push_back(slot);
  return slot;
}

Gateway::Waiter::Waiter(wire::Msg type, const std::string &request) : type(type), request(request) {
  ::sem_init(&posted, 0, 0);
}

Gateway::Waiter::~Waiter() { ::sem_destroy(&posted); }

bool Gateway::Waiter::wait_until(std::chrono::steady_clock::time_point deadline) {
  auto since_epoch = deadline.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at{static_cast<time_t>(seconds.count()),
              static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
  for (;;) {
    if (::sem_clockwait(&posted, CLOCK_MONOTONIC, &at) == 0) {
      if (done.load(std::memory_order_acquire)) return true;
      continue;  // a post means done; the load is what orders the fields
    }
    if (errno != EINTR) return false;
  }
}

void Gateway::Waiter::wait() {
  while (::sem_wait(&posted) != 0 || !done.load(std::memory_order_acquire)) {
  }
}

// What the waiter reads was written before done.
void Gateway::wake(Waiter &waiter) {
  waiter.done.store(true, std::memory_order_release);
  ::sem_post(&waiter.posted);
}

void Gateway::dismiss_locked(Program &program, const wire::Status &why, std::vector<Waiter *> &dismissed) {
  for (Waiter *w : program.waiting) {
    w->queued = false;
    w->outcome = why;
    dismissed.push_back(w);
  }
  program.waiting.clear();
}

void Gateway::forget_if_unused_locked(std::map<std::string, Program>::iterator it) {
  if (it->second.slots.empty() && it->second.waiting.empty()) programs_.erase(it);
}

Gateway::Waiter *Gateway::hand_over_locked(const std::shared_ptr<Slot> &slot) {
  auto it = programs_.find(slot->program_);
  if (it == programs_.end() || it->second.waiting.empty() || slot->cancelled_) {
    slot->state_ = Slot::State::Ready;
    return nullptr;
  }
  Waiter *first = it->second.waiting.front();
  it->second.waiting.pop_front();
  first->queued = false;
  first->slot = slot;
  slot->state_ = Slot::State::Busy;
  return first;
}

void Gateway::release(const std::shared_ptr<Slot> &slot) {
  Waiter *next = nullptr;
  if (slot->alive()) {
    std::lock_guard<std::mutex> lock(mutex_);
    next = hand_over_locked(slot);
  }
  // A server that has gone stays Busy, nobody's, until its loop ends and
  // removes it; its waiting callers look for another meanwhile.
  if (!next) {
    slot->give_back();
    return;
  }
  // The connection stays with the callers: the next one has it now.
  next->holding = true;
  if (next->request.size() <= HAND_ON_SEND_MAX) {
    next->outcome = slot->send(next->type, next->request);
    next->sent = true;
  }
  wake(*next);
}

void Gateway::remove(const std::shared_ptr<Slot> &slot) {
  std::vector<Waiter *> dismissed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot->state_ = Slot::State::Gone;
    auto it = programs_.find(slot->program_);
    if (it != programs_.end()) {
      auto &slots = it->second.slots;
      slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
      // Its callers may have been waiting for a program that is now gone.
      if (slots.empty())
        dismiss_locked(it->second,
                       wire::Status::Communication("no server program is registered under program ID " + slot->program_),
                       dismissed);
      forget_if_unused_locked(it);
    }
  }
  for (Waiter *w : dismissed) wake(*w);
}

void Gateway::set_ready(const std::shared_ptr<Slot> &slot) {
  Waiter *next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot->state_ == Slot::State::Init) next = hand_over_locked(slot);
  }
  // The loop has the connection, not a caller: the caller sends its request itself.
  if (next) wake(*next);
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
  std::vector<Waiter *> dismissed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto &kv : programs_) {
      for (auto &s : kv.second.slots) s->stream_.shutdown();
      dismiss_locked(kv.second, wire::Status::Communication("the gateway is shutting down"), dismissed);
    }
  }
  for (Waiter *w : dismissed) wake(*w);
}

wire::Status Gateway::forward(const std::string &program, Msg type, const std::string &request, int wait_ms,
                              Frame &reply) {
  Waiter me(type, request);
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return wire::Status::Communication("the gateway is shutting down");
    auto it = programs_.find(program);
    if (it == programs_.end() || it->second.slots.empty())
      return wire::Status::Communication("no server program is registered under program ID " + program);
    Program &p = it->second;
    // Nobody overtakes a waiting caller: a free server goes to the queue first.
    if (p.waiting.empty()) {
      std::size_t free_slots = 0;
      for (auto &s : p.slots)
        if (s->state_ == Slot::State::Ready && !s->cancelled_) ++free_slots;
      if (free_slots > 0) {
        // Spread the calls: the (next_ % free_slots)-th ready slot of the program.
        std::size_t pick = next_++ % free_slots;
        for (auto &s : p.slots) {
          if (s->state_ != Slot::State::Ready || s->cancelled_) continue;
          if (pick-- == 0) {
            slot = s;
            break;
          }
        }
        slot->state_ = Slot::State::Busy;
      }
    }
    if (!slot) p.waiting.push_back(&me);
  }
  if (!slot) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    if (!me.wait_until(deadline)) {
      {
        std::lock_guard<std::mutex> gateway_lock(mutex_);
        if (me.queued) {
          auto it = programs_.find(program);
          auto &waiting = it->second.waiting;
          waiting.erase(std::find(waiting.begin(), waiting.end(), &me));
          forget_if_unused_locked(it);
          return wire::Status::Timeout("no server program registered under program ID " + program +
                                       " became ready in time");
        }
      }
      // Taken out of the queue just now: whoever took it wakes it soon.
      me.wait();
    }
    if (!me.slot) return me.outcome;
    slot = me.slot;
  }
  // The connection is this caller's: handed on with the server, or taken
  // from the slot's loop (not when the server has gone meanwhile).
  bool holding = me.holding || slot->take();
  if (!holding) {
    // Nothing was sent: the caller may give the call to another program.
    reply = Frame{};
    reply.type = Msg::Close;
    return wire::Status::OK();
  }
  wire::Status exchanged = me.sent ? me.outcome : slot->send(type, request);
  if (exchanged.ok()) exchanged = slot->receive_answer(reply);
  if (holding) release(slot);
  return exchanged;
}

// ---- slots --------------------------------------------------------------------

Slot::Slot(std::string program, wire::Stream &stream, Peer registrant)
    : program_(std::move(program)), registrant_(std::move(registrant)), stream_(stream) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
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

void Slot::watch_connection(bool on) {
  if (epoll_ < 0) return;
  epoll_event conn{};
  conn.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  conn.data.fd = stream_.fd();
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, stream_.fd(), &conn);
}

bool Slot::alive() {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

bool Slot::take() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    io_free_.wait(lock, [this] { return (!loop_io_ && !caller_io_) || !alive_; });
    if (!alive_) return false;
    caller_io_ = true;
  }
  watch_connection(false);
  return true;
}

wire::Status Slot::send(Msg type, const std::string &request) {
  if (stream_.send(type, request, FRAME_TIMEOUT_MS) == IoStatus::Ok) return wire::Status::OK();
  fail();
  return wire::Status::Communication("the server program " + program_ + " ended its connection during the call");
}

wire::Status Slot::receive_answer(Frame &reply) {
  // The answer may take as long as the program needs; Ready frames that
  // crossed the request are not answers.
  Frame answer;
  IoStatus status;
  do {
    status = stream_.wait_readable(ANSWER_TIMEOUT_S * 1000);
    if (status == IoStatus::Ok) status = stream_.receive(answer, FRAME_TIMEOUT_MS);
  } while (status == IoStatus::Ok && answer.type == Msg::Ready);
  if (status == IoStatus::Timeout) {
    // A program that does not answer is taken for hung: its loop ends with
    // the connection, and the next caller gets another server.
    fail();
    return wire::Status::Timeout("the server program " + program_ + " did not answer within " +
                                 std::to_string(ANSWER_TIMEOUT_S) + " s");
  }
  if (status != IoStatus::Ok) {
    fail();
    return wire::Status::Communication("the server program " + program_ + " ended its connection during the call");
  }
  if (answer.type == Msg::Abort || answer.type == Msg::Close) fail();
  reply = std::move(answer);
  return wire::Status::OK();
}

void Slot::fail() {
  stream_.shutdown();
  std::lock_guard<std::mutex> lock(mutex_);
  alive_ = false;
}

void Slot::give_back() {
  watch_connection(true);
  std::lock_guard<std::mutex> lock(mutex_);
  caller_io_ = false;
  io_free_.notify_all();
  if (stream_.has_buffered() && wake_[1] >= 0) {
    // Bytes after the answer (a Ready frame) were read in with it: the loop
    // would not see them on the connection.
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
  }
}

void Slot::run(Gateway &gateway) {
  for (;;) {
    bool buffered;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      io_free_.wait(lock, [this] { return !caller_io_; });
      if (!alive_) break;
      if (cancelled_) {
        // No call is with the server now, and none will be: tell it, then end.
        loop_io_ = true;
        lock.unlock();
        wire::Writer w;
        w.str("the registration of " + program_ + " was cancelled");
        stream_.send(Msg::Abort, w.data(), 1000);
        stream_.shutdown();
        break;
      }
      // Bytes the stream read in already are not seen by a poll.
      buffered = stream_.has_buffered();
      loop_io_ = buffered;
    }
    if (!buffered) {
      pollfd p[2] = {{stream_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      bool woken = false;
      if (epoll_ >= 0) {
        epoll_event ev[2];
        int n = ::epoll_wait(epoll_, ev, 2, 1000);
        if (n <= 0) continue;
        for (int i = 0; i < n; ++i) woken |= ev[i].data.fd == wake_[0];
      } else {
        if (::poll(p, 2, 1000) <= 0) continue;
        woken = p[1].revents & POLLIN;
      }
      if (woken) {
        char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        continue;  // a cancellation or bytes read in: seen at the top
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // What arrived during a caller's exchange is the caller's to read.
        if (caller_io_ || !alive_) continue;
        loop_io_ = true;
      }
      // A caller may have read what woke the poll before the stream was
      // ours: only bytes still there are an idle frame.
      p[0].revents = 0;
      if (!stream_.has_buffered() && ::poll(p, 1, 0) <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        loop_io_ = false;
        io_free_.notify_all();
        continue;
      }
    }
    Frame frame;
    IoStatus status = stream_.receive(frame, FRAME_TIMEOUT_MS);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loop_io_ = false;
      io_free_.notify_all();
    }
    if (status != IoStatus::Ok || frame.type == Msg::Close || frame.type == Msg::Abort) break;
    if (frame.type == Msg::Ready) gateway.set_ready(shared_from_this());
  }
  // The session owns the stream: no caller may use it once this returns.
  std::unique_lock<std::mutex> lock(mutex_);
  alive_ = false;
  loop_io_ = false;
  io_free_.notify_all();
  io_free_.wait(lock, [this] { return !caller_io_; });
}

}  // namespace partner
