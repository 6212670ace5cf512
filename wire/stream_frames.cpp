// Frames over a stream: their numbers, headers and trailers, what a peer
// may send when, and sending a frame whole or in pieces.
#include "wire/stream.h"

#include <poll.h>
#include <sys/uio.h>

#include <chrono>
#include <climits>
#include <cstring>

namespace wire {

std::uint32_t Stream::number(Msg type) {
  if (is_answer(type) || type == Msg::Abort) {
    // An answer to a frame that could not be read answers no number.
    last_sent_seq_ = peer_unreadable_ ? 0 : peer_requests_;
  } else {
    last_sent_seq_ = ++sent_requests_;
    // A request that awaits no answer (READY) leaves an earlier one due.
    if (awaits_answer(type)) {
      answer_due_ = true;
      awaited_seq_ = last_sent_seq_;
    }
  }
  return last_sent_seq_;
}

IoStatus Stream::refuse(std::string problem) {
  problem_ = std::move(problem);
  peer_unreadable_ = true;
  return IoStatus::Protocol;
}

bool Stream::in_order(Msg type, std::uint32_t seq) {
  if (type == Msg::Abort) return true;
  std::string name = msg_name(type);
  if (is_answer(type)) {
    // A failure numbered 0 is the peer's close while no request of ours
    // was outstanding (send() saw it arrive before the request went out);
    // anywhere else it answers nothing.
    if (answer_due_ && (seq == awaited_seq_ || (seq == 0 && type == Msg::Failure && closing_answer_))) {
      answer_due_ = false;
      if (seq == 0 && seq != awaited_seq_) peer_closed_ = true;
      closing_answer_ = false;
      return true;
    }
    peer_unreadable_ = true;
    problem_ = answer_due_ ? "the peer sent " + name + " numbered " + std::to_string(seq) + " while the answer to request " +
                                 std::to_string(awaited_seq_) + " was due"
                           : "the peer sent " + name + " numbered " + std::to_string(seq) + ", but no request awaited an answer";
    return false;
  }
  if (seq == peer_requests_ + 1) {
    peer_requests_ = seq;
    return true;
  }
  peer_unreadable_ = true;
  problem_ = "the peer sent request " + name + " numbered " + std::to_string(seq) + " where " +
             std::to_string(peer_requests_ + 1) + " was next";
  return false;
}

std::string Stream::frame_header(Msg type, std::uint32_t length) { return encode_header(type, length, number(type)); }

bool Stream::closing_failure_arrived() {
  // The peer closes an idle connection only after a second without a frame:
  // a request sent sooner does not look (and costs no system call).
  constexpr auto QUIET = std::chrono::milliseconds(500);
  if (std::chrono::steady_clock::now() - last_arrival_ < QUIET) return false;
  if (!has_buffered()) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN) || fill(1) != IoStatus::Ok) return false;
  }
  if (read_end_ - read_pos_ < HEADER_SIZE) return false;
  Msg type = Msg::Ping;
  std::uint32_t length = 0, seq = 1;
  return decode_header(read_buffer_.get() + read_pos_, UINT32_MAX, type, length, seq) == HeaderStatus::Ok &&
         type == Msg::Failure && seq == 0;
}

IoStatus Stream::send(Msg type, const std::string &payload, int timeout_ms) {
  if (fd_ < 0 || peer_closed_) return IoStatus::Closed;
  if (!is_answer(type) && awaits_answer(type) && !answer_due_ && closing_failure_arrived()) {
    // The peer closed before this request went out: its failure, waiting to
    // be read, is the answer, and the request is not sent.
    number(type);
    closing_answer_ = true;
    return IoStatus::Ok;
  }
  std::string header = frame_header(type, static_cast<std::uint32_t>(payload.size()));
  std::string trailer = frame_trailer();
  // Header, payload and trailer in one write, each from where it lies.
  iovec parts[3] = {{&header[0], header.size()},
                    {const_cast<char *>(payload.data()), payload.size()},
                    {&trailer[0], trailer.size()}};
  return write_gathered(parts, 3, timeout_ms);
}

IoStatus Stream::send_closing_failure(const std::string &payload, int timeout_ms) {
  peer_unreadable_ = true;
  return send(Msg::Failure, payload, timeout_ms);
}

// With records read ahead, OpenSSL may hold bytes of records it has not
IoStatus Stream::wait_readable(int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  if (has_buffered()) return IoStatus::Ok;
  return fill(timeout_ms);
}

IoStatus Stream::receive_header(Msg &type, std::uint32_t &length, int timeout_ms, std::uint32_t max_frame) {
  if (fd_ < 0) return IoStatus::Closed;
  oversized_ = false;
  char header[HEADER_SIZE];
  // The magic and version first: a peer of another version may send a
  // frame shorter than our header.
  IoStatus status = read_all(header, 8, timeout_ms);
  if (status == IoStatus::Ok && std::memcmp(header, MAGIC, 4) != 0) return refuse("bytes that are no frame of this protocol");
  if (status == IoStatus::Ok && static_cast<std::uint8_t>(header[4]) != VERSION) {
    peer_version_ = static_cast<std::uint8_t>(header[4]);
    return refuse("the peer speaks wire protocol version " + std::to_string(peer_version_) + ", this end version " +
                  std::to_string(VERSION) + "; both ends must run the same release");
  }
  if (status == IoStatus::Ok) status = read_all(header + 8, HEADER_SIZE - 8, timeout_ms);
  if (status != IoStatus::Ok) return status;
  std::uint32_t seq = 0;
  switch (decode_header(header, max_frame, type, length, seq)) {
    case HeaderStatus::Ok: break;
    case HeaderStatus::TooLarge:
      oversized_ = true;
      problem_ = "a frame of " + std::to_string(length) + " bytes, more than the " + std::to_string(max_frame) +
                 " this end takes";
      // A request that is due keeps its number: the refusal answers it.
      if (!is_answer(type) && seq == peer_requests_ + 1) {
        peer_requests_ = receiving_seq_ = seq;
        return IoStatus::Protocol;
      }
      peer_unreadable_ = true;
      return IoStatus::Protocol;
    default: return refuse("bytes that are no frame of this protocol");
  }
  receiving_seq_ = seq;
  last_arrival_ = std::chrono::steady_clock::now();
  return in_order(type, seq) ? IoStatus::Ok : IoStatus::Protocol;
}

IoStatus Stream::receive_trailer(int timeout_ms) {
  char trailer[TRAILER_SIZE];
  IoStatus status = read_all(trailer, TRAILER_SIZE, timeout_ms);
  if (status == IoStatus::Closed) return refuse("the connection ended inside a frame");
  if (status != IoStatus::Ok) return status;
  if (decode_trailer(trailer) != receiving_seq_)
    return refuse("frame " + std::to_string(receiving_seq_) +
                  " does not end where its length says (another frame written into it?)");
  return IoStatus::Ok;
}

IoStatus Stream::send_parts(Msg type, const std::vector<std::pair<const char *, std::size_t>> &parts, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::size_t total = 0;
  for (const auto &p : parts) total += p.second;
  if (total > UINT32_MAX) return IoStatus::Protocol;
  // The header and every part in one gathered write, each from where it lies.
  std::string header = frame_header(type, static_cast<std::uint32_t>(total));
  std::string trailer = frame_trailer();
  std::vector<iovec> gathered;
  gathered.reserve(parts.size() + 2);
  gathered.push_back({&header[0], header.size()});
  for (const auto &p : parts) gathered.push_back({const_cast<char *>(p.first), p.second});
  gathered.push_back({&trailer[0], trailer.size()});
  return write_gathered(gathered.data(), gathered.size(), timeout_ms);
}

IoStatus Stream::send_pieces(const std::vector<std::pair<const char *, std::size_t>> &pieces, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::vector<iovec> gathered;
  gathered.reserve(pieces.size());
  for (const auto &p : pieces) gathered.push_back({const_cast<char *>(p.first), p.second});
  return write_gathered(gathered.data(), gathered.size(), timeout_ms);
}

IoStatus Stream::receive(Frame &frame, int timeout_ms, std::uint32_t max_frame) {
  std::uint32_t length = 0;
  IoStatus status = receive_header(frame.type, length, timeout_ms, max_frame);
  if (status != IoStatus::Ok) return status;
  frame.seq = receiving_seq_;
  // Grow the payload as bytes arrive, so a frame that only claims to be large
  // costs no more memory than the bytes the peer really sent.
  frame.payload.clear();
  constexpr std::size_t step = 4u * 1024u * 1024u;
  while (frame.payload.size() < length) {
    std::size_t have = frame.payload.size();
    std::size_t chunk = std::min<std::size_t>(step, length - have);
    if (growth_check_) growth_check_(have + chunk);
    frame.payload.resize(have + chunk);
    status = read_all(&frame.payload[have], chunk, timeout_ms);
    if (status == IoStatus::Closed) return refuse("the connection ended inside a frame");
    if (status != IoStatus::Ok) return status;
  }
  return receive_trailer(timeout_ms);
}
}  // namespace wire
