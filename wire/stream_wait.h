// Waiting on a stream's socket, shared by the stream's sources: every wait
// ends at a deadline on the steady clock.
#ifndef TOLVEX_WIRE_STREAM_WAIT_H
#define TOLVEX_WIRE_STREAM_WAIT_H

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "wire/stream.h"

namespace wire {

using Clock = std::chrono::steady_clock;

inline int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket; true when ready, false on timeout (status set).
inline bool wait_for(int fd, short events, Clock::time_point deadline, IoStatus &status) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) {
      status = IoStatus::Timeout;
      return false;
    }
    if (errno != EINTR) {
      status = IoStatus::Error;
      return false;
    }
  }
}

}  // namespace wire

#endif
