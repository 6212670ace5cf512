#include "partner/gateway.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace partner {

using wire::Frame;
using wire::IoStatus;
using wire::Msg;

namespace {
constexpr int FRAME_TIMEOUT_MS = 60000;
}

// ---- gateway ------------------------------------------------------------------

std::shared_ptr<Slot> Gateway::add(const std::string &program, wire::Stream &stream) {
  auto slot = std::make_shared<Slot>(program, stream);
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.push_back(slot);
  return slot;
}

void Gateway::wake_all() {
  for (auto &kv : ready_) kv.second.notify_all();
}

void Gateway::remove(const std::shared_ptr<Slot> &slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  slot->state_ = Slot::State::Gone;
  slots_.remove(slot);
  // Its callers may have been waiting for a program that is now gone.
  ready(slot->program_).notify_all();
}

void Gateway::set_ready(const std::shared_ptr<Slot> &slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot->state_ == Slot::State::Init) slot->state_ = Slot::State::Ready;
  ready(slot->program_).notify_one();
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

int Gateway::cancel(const std::string &program) {
  std::vector<std::shared_ptr<Slot>> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &s : slots_)
      if (s->program_ == program) cancelled.push_back(s);
  }
  // The slot's own loop tells its server and ends the registration, so that
  // nothing else writes to the server's connection meanwhile.
  for (auto &s : cancelled) {
    {
      std::lock_guard<std::mutex> lock(s->mutex_);
      s->cancelled_ = true;
    }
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
    wake_all();
  }
}

bool Gateway::forward(const std::string &program, const std::string &request, int wait_ms, Frame &reply,
                      std::string &error) {
  std::shared_ptr<Slot> slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      if (stopping_) {
        error = "the gateway is shutting down";
        return false;
      }
      bool any = false;
      std::size_t free_slots = 0;
      for (auto &s : slots_) {
        if (s->program_ != program) continue;
        any = true;
        if (s->state_ == Slot::State::Ready) ++free_slots;
      }
      if (!any) {
        error = "no server program is registered under program ID " + program;
        return false;
      }
      if (free_slots > 0) {
        // Spread the calls: the (next_ % free_slots)-th ready slot of the program.
        std::size_t pick = next_++ % free_slots;
        for (auto &s : slots_) {
          if (s->program_ != program || s->state_ != Slot::State::Ready) continue;
          if (pick-- == 0) {
            slot = s;
            break;
          }
        }
        slot->state_ = Slot::State::Busy;
        break;
      }
      if (ready(program).wait_until(lock, deadline) == std::cv_status::timeout) {
        error = "no server program registered under program ID " + program + " became ready in time";
        return false;
      }
    }
  }
  bool ok = slot->exchange(request, reply, error);
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot->state_ == Slot::State::Busy) {
    slot->state_ = Slot::State::Ready;
    ready(program).notify_one();
  }
  return ok;
}

// ---- slots --------------------------------------------------------------------

Slot::Slot(std::string program, wire::Stream &stream) : program_(std::move(program)), stream_(stream) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Slot::~Slot() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool Slot::exchange(const std::string &request, Frame &reply, std::string &error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!alive_) {
    error = "the server program " + program_ + " has gone";
    return false;
  }
  has_job_ = true;
  job_done_ = false;
  job_ = request;
  char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  if (!done_.wait_for(lock, std::chrono::seconds(ANSWER_TIMEOUT_S), [this] { return job_done_; })) {
    // A program that does not answer is taken for hung: its loop ends with
    // the connection, and the next caller gets another server.
    stream_.shutdown();
    done_.wait(lock, [this] { return job_done_; });
    job_error_ = "the server program " + program_ + " did not answer within " + std::to_string(ANSWER_TIMEOUT_S) + " s";
  }
  has_job_ = false;
  if (!job_error_.empty()) {
    error = job_error_;
    job_error_.clear();
    return false;
  }
  reply = std::move(answer_);
  return true;
}

void Slot::run(Gateway &gateway) {
  auto self_end = [&](const std::string &why) {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = false;
    if (has_job_ && !job_done_) {
      job_error_ = why;
      job_done_ = true;
      done_.notify_all();
    }
  };
  for (;;) {
    bool cancelled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled = cancelled_ && !(has_job_ && !job_done_);
    }
    if (cancelled) {
      wire::Writer w;
      w.str("the registration of " + program_ + " was cancelled");
      stream_.send(Msg::Abort, w.data(), 1000);
      self_end("the registration of " + program_ + " was cancelled");
      stream_.shutdown();
      break;
    }
    pollfd fds[2] = {{stream_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[16];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::string job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (has_job_ && !job_done_) job = job_;
      }
      if (!job.empty()) {
        Frame answer;
        std::string error;
        IoStatus status = stream_.send(Msg::Request, job, FRAME_TIMEOUT_MS);
        // The answer may take as long as the program needs; Ready frames
        // that crossed the request are not answers.
        while (status == IoStatus::Ok) {
          status = stream_.wait_readable(24 * 3600 * 1000);
          if (status == IoStatus::Ok) status = stream_.receive(answer, FRAME_TIMEOUT_MS);
          if (status == IoStatus::Ok && answer.type != Msg::Ready) break;
        }
        if (status != IoStatus::Ok) {
          self_end("the server program " + program_ + " ended its connection during the call");
          break;
        }
        bool gone = answer.type == Msg::Abort || answer.type == Msg::Close;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          answer_ = std::move(answer);
          job_done_ = true;
        }
        done_.notify_all();
        if (gone) {
          std::lock_guard<std::mutex> lock(mutex_);
          alive_ = false;
          break;
        }
        continue;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      Frame frame;
      if (stream_.receive(frame, FRAME_TIMEOUT_MS) != IoStatus::Ok || frame.type == Msg::Close ||
          frame.type == Msg::Abort) {
        self_end("the server program " + program_ + " ended its connection");
        break;
      }
      if (frame.type == Msg::Ready) gateway.set_ready(shared_from_this());
    }
  }
  self_end("the server program " + program_ + " ended its connection");
}

}  // namespace partner
