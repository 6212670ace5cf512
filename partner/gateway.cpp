#include "partner/gateway.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace partner {

using wire::Frame;
using wire::IoStatus;
using wire::Msg;

// ---- gateway ------------------------------------------------------------------

std::shared_ptr<Slot> Gateway::add(const std::string &program, wire::Stream &stream, Peer registrant) {
  auto slot = std::make_shared<Slot>(program, stream, std::move(registrant));
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.push_back(slot);
  return slot;
}

void Gateway::wake_waiters(const std::string &program) {
  auto it = waiting_.find(program);
  if (it == waiting_.end()) return;
  for (Waiter *w : it->second) w->wake.notify_one();
}

void Gateway::hand_over(const std::shared_ptr<Slot> &slot) {
  auto it = waiting_.find(slot->program_);
  if (it == waiting_.end() || it->second.empty() || slot->cancelled_) {
    slot->state_ = Slot::State::Ready;
    return;
  }
  Waiter *first = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) waiting_.erase(it);
  slot->state_ = Slot::State::Busy;
  first->slot = slot;
  first->wake.notify_one();
}

void Gateway::remove(const std::shared_ptr<Slot> &slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  slot->state_ = Slot::State::Gone;
  slots_.remove(slot);
  // Its callers may have been waiting for a program that is now gone.
  wake_waiters(slot->program_);
}

void Gateway::set_ready(const std::shared_ptr<Slot> &slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot->state_ == Slot::State::Init) hand_over(slot);
}

bool Gateway::registered(const std::string &program) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &s : slots_)
    if (s->program_ == program) return true;
  return false;
}

Counters Gateway::counters(const std::string &program) {
  Counters c;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &s : slots_) {
    if (s->program_ != program) continue;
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
    for (auto &s : slots_)
      if (s->program_ == program && (!whose || whose(s->registrant_))) {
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto &s : slots_) s->stream_.shutdown();
    for (auto &kv : waiting_)
      for (Waiter *w : kv.second) w->wake.notify_one();
  }
}

wire::Status Gateway::forward(const std::string &program, Msg type, const std::string &request, int wait_ms,
                              Frame &reply) {
  std::shared_ptr<Slot> slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    Waiter me;
    bool queued = false;
    auto leave_queue = [&] {
      if (!queued) return;
      auto it = waiting_.find(program);
      if (it != waiting_.end()) {
        for (auto w = it->second.begin(); w != it->second.end(); ++w)
          if (*w == &me) {
            it->second.erase(w);
            break;
          }
        if (it->second.empty()) waiting_.erase(it);
      }
      queued = false;
    };
    for (;;) {
      if (me.slot) {
        slot = me.slot;  // handed over by the caller before us
        break;
      }
      if (stopping_) {
        leave_queue();
        return wire::Status::Communication("the gateway is shutting down");
      }
      bool any = false;
      std::size_t free_slots = 0;
      for (auto &s : slots_) {
        if (s->program_ != program) continue;
        any = true;
        if (s->state_ == Slot::State::Ready && !s->cancelled_) ++free_slots;
      }
      if (!any) {
        leave_queue();
        return wire::Status::Communication("no server program is registered under program ID " + program);
      }
      // Nobody overtakes a waiting caller: a free server goes to the queue first.
      if (free_slots > 0 && !queued && waiting_.count(program) == 0) {
        // Spread the calls: the (next_ % free_slots)-th ready slot of the program.
        std::size_t pick = next_++ % free_slots;
        for (auto &s : slots_) {
          if (s->program_ != program || s->state_ != Slot::State::Ready || s->cancelled_) continue;
          if (pick-- == 0) {
            slot = s;
            break;
          }
        }
        slot->state_ = Slot::State::Busy;
        break;
      }
      if (!queued) {
        waiting_[program].push_back(&me);
        queued = true;
      }
      if (free_slots > 0) {
        // A server that is free while callers wait goes to the first of them.
        for (auto &s : slots_)
          if (s->program_ == program && s->state_ == Slot::State::Ready && !s->cancelled_) hand_over(s);
        continue;
      }
      if (me.wake.wait_until(lock, deadline) == std::cv_status::timeout && !me.slot) {
        leave_queue();
        return wire::Status::Timeout("no server program registered under program ID " + program +
                                     " became ready in time");
      }
    }
  }
  wire::Status exchanged = slot->exchange(type, request, reply);
  bool alive = slot->alive();
  std::lock_guard<std::mutex> lock(mutex_);
  // A server that has gone is nobody's: its callers look for another.
  if (slot->state_ == Slot::State::Busy) {
    if (alive) hand_over(slot);
    else wake_waiters(program);
  }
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

wire::Status Slot::exchange(Msg type, const std::string &request, Frame &reply) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    io_free_.wait(lock, [this] { return !loop_io_ || !alive_; });
    if (!alive_) {
      // Nothing was sent: the caller may give the call to another program.
      reply = Frame{};
      reply.type = Msg::Close;
      return wire::Status::OK();
    }
    caller_io_ = true;
  }
  watch_connection(false);
  Frame answer;
  IoStatus status = stream_.send(type, request, FRAME_TIMEOUT_MS);
  // The answer may take as long as the program needs; Ready frames that
  // crossed the request are not answers.
  while (status == IoStatus::Ok) {
    status = stream_.wait_readable(ANSWER_TIMEOUT_S * 1000);
    if (status == IoStatus::Ok) status = stream_.receive(answer, FRAME_TIMEOUT_MS);
    if (status == IoStatus::Ok && answer.type != Msg::Ready) break;
  }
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
  if (status == IoStatus::Timeout) {
    // A program that does not answer is taken for hung: its loop ends with
    // the connection, and the next caller gets another server.
    stream_.shutdown();
    alive_ = false;
    return wire::Status::Timeout("the server program " + program_ + " did not answer within " +
                                 std::to_string(ANSWER_TIMEOUT_S) + " s");
  }
  if (status != IoStatus::Ok) {
    stream_.shutdown();
    alive_ = false;
    return wire::Status::Communication("the server program " + program_ + " ended its connection during the call");
  }
  if (answer.type == Msg::Abort || answer.type == Msg::Close) {
    stream_.shutdown();
    alive_ = false;
  }
  reply = std::move(answer);
  return wire::Status::OK();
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
