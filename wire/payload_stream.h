// A frame's payload read from the stream as it is decoded: small fields
// through a buffer, large blocks (table rows) straight into their place. It
// reads the same as a Reader over the whole payload (u8, u32, str, fits,
// remaining, at_end), so one decoder serves both (wire/call_codec.h), but
// never holds more than a bounded step beyond what has arrived: a length the
// peer only claims costs nothing. Never reads past the frame.
#ifndef TOLVEX_WIRE_PAYLOAD_STREAM_H
#define TOLVEX_WIRE_PAYLOAD_STREAM_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "wire/frame.h"
#include "wire/stream.h"

namespace wire {

class PayloadStream {
 public:
  // length: the payload's bytes, all still in the stream after its header.
  PayloadStream(Stream &stream, std::size_t length, int timeout_ms)
      : stream_(stream), unread_(length), timeout_ms_(timeout_ms) {}
  PayloadStream(const PayloadStream &) = delete;
  PayloadStream &operator=(const PayloadStream &) = delete;

  std::uint8_t u8() {
    char b = 0;
    take(&b, 1);
    return static_cast<std::uint8_t>(b);
  }
  std::uint32_t u32() {
    char b[4] = {0, 0, 0, 0};
    take(b, 4);
    return load_u32(b);
  }
  // A length-prefixed byte string into out, whose room a loop of reads keeps.
  void str(std::string &out) { bytes(out, u32()); }
  std::string str() {
    std::string out;
    str(out);
    return out;
  }
  // n bytes into out, grown with what arrives a bounded step at a time.
  bool bytes(std::string &out, std::size_t n) {
    out.clear();
    if (!fits(n)) return false;
    constexpr std::size_t step = 64 * 1024;
    for (std::size_t have = 0; have < n && ok_;) {
      std::size_t k = std::min<std::size_t>(step, n - have);
      out.resize(have + k);
      take(&out[have], k);
      have += k;
    }
    return ok_;
  }
  // n bytes into dst. Most reads are a few bytes that are buffered already:
  // those are copied here, where the compiler sees their size.
  bool take(char *dst, std::size_t n) {
    if (ok_ && n <= end_ - pos_) {
      std::memcpy(dst, buffer_ + pos_, n);
      pos_ += n;
      return true;
    }
    return take_more(dst, n);
  }
  bool skip(std::size_t n) {
    char scratch[4096];
    while (ok_ && n > 0) {
      std::size_t k = std::min(n, sizeof scratch);
      take(scratch, k);
      n -= k;
    }
    return ok_;
  }
  // Whether n more bytes belong to the payload; when not, the reading has failed.
  bool fits(std::size_t n) {
    if (n > remaining()) ok_ = false;
    return ok_;
  }
  std::size_t remaining() const { return ok_ ? unread_ + (end_ - pos_) : 0; }
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && remaining() == 0; }
  // How the last read of the stream ended (Ok while nothing failed there).
  IoStatus status() const { return status_; }
  // Ends the reading with a text that says what was wrong.
  bool refuse(std::string why) {
    problem_ = std::move(why);
    return ok_ = false;
  }
  const std::string &problem() const { return problem_; }

 private:
  // Buffered bytes first, the rest straight from the socket.
  [[gnu::noinline]] bool take_more(char *dst, std::size_t n) {
    if (!fits(n)) return false;
    std::size_t have = std::min(n, end_ - pos_);
    std::memcpy(dst, buffer_ + pos_, have);
    pos_ += have;
    dst += have;
    n -= have;
    if (n == 0) return true;
    if (n < sizeof buffer_) {
      // Small reads refill the buffer with what the frame has, up to its size.
      std::size_t chunk = std::min(unread_, sizeof buffer_);
      if (!read(buffer_, chunk)) return false;
      end_ = chunk;
      std::memcpy(dst, buffer_, n);
      pos_ = n;
      return true;
    }
    return read(dst, n);
  }
  bool read(char *dst, std::size_t n) {
    if (!ok_ || n > unread_) return ok_ = false;
    status_ = stream_.read_exact(dst, n, timeout_ms_);
    unread_ -= n;
    if (status_ != IoStatus::Ok) ok_ = false;
    return ok_;
  }

  Stream &stream_;
  std::size_t unread_;  // bytes of the payload still in the stream
  int timeout_ms_;
  char buffer_[16 * 1024];
  std::size_t pos_ = 0, end_ = 0;
  bool ok_ = true;
  IoStatus status_ = IoStatus::Ok;
  std::string problem_;
};

}  // namespace wire

#endif
