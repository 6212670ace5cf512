// A connected TCP stream that carries frames, every wait bounded by a timeout.
#ifndef TOLVEX_WIRE_STREAM_H
#define TOLVEX_WIRE_STREAM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wire/frame.h"
#include "wire/status.h"
#include "wire/tls.h"

struct iovec;
typedef struct ssl_st SSL;

namespace wire {

enum class IoStatus { Ok, Timeout, Closed, Error, Protocol };
const char *io_status_text(IoStatus status);

// A host as given, without the brackets that an IPv6 address may stand in.
std::string bare_host(const std::string &host);

// A connected TCP stream that sends and receives frames, every wait bounded.
class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) : fd_(fd) {}
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  Stream(Stream &&other) noexcept;
  Stream &operator=(Stream &&other) noexcept;

  // Resolves and connects; a failure (a communication Status) has a text a
  // user can act on. An IPv6 address may stand in brackets ("[::1]").
  Status connect(const std::string &host, const std::string &port, int timeout_ms);
  // TLS over the connected stream, before any frame: the client end checks
  // the peer's certificate against host (a name or an IP address) unless
  // options.verify is off; the listening end accepts with its context.
  Status start_tls(const TlsClientOptions &options, const std::string &host, int timeout_ms);
  Status accept_tls(SSL_CTX *context, int timeout_ms);
  bool is_tls() const { return ssl_ != nullptr; }
  // The TLS version and cipher suite the two ends agreed on
  // ("TLSv1.3 TLS_AES_128_GCM_SHA256"); empty without TLS.
  std::string tls_suite() const;
  // The first byte the peer sent, left unread (TLS_HANDSHAKE_BYTE: it starts TLS).
  IoStatus peek_first_byte(unsigned char &byte, int timeout_ms);
  // The peer's verified certificate: its subject (RFC 2253, "CN=...,O=...")
  // first, then each common name of the subject ("CN:name"), then its
  // subject alternative names ("DNS:name", "IP:address", "email:...",
  // "URI:..."), every value with all its bytes (a NUL included). Empty
  // without TLS or without a client certificate.
  std::vector<std::string> peer_certificate_names() const;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();
  // Ends the connection at once; the peer sees it closed (any thread may call it).
  void shutdown();
  // Ends every read, now and later; what is still to be written goes out.
  void stop_reading();

  IoStatus send(Msg type, const std::string &payload, int timeout_ms);
  // A Failure before this end closes while no request of the peer's is
  // outstanding (an idle close): numbered 0. The peer's next request, sent
  // after it arrived, reads it as its answer and is not sent; a failure
  // numbered 0 while a request is outstanding is a protocol error. Nothing
  // may be sent after it.
  IoStatus send_closing_failure(const std::string &payload, int timeout_ms);
  IoStatus receive(Frame &frame, int timeout_ms, std::uint32_t max_frame = DEFAULT_MAX_FRAME);
  // Called with a frame's payload size before receive grows it to that
  // size, as the peer's bytes arrive: a receiver that keeps a memory budget
  // throws (std::bad_alloc, or an exception derived from it) to refuse.
  void set_growth_check(std::function<void(std::size_t size)> check) { growth_check_ = std::move(check); }
  // A frame in parts: its header first, then its payload as the caller
  // reads it (read_exact), for payloads that go straight to their place,
  // then its trailer (receive_trailer).
  IoStatus receive_header(Msg &type, std::uint32_t &length, int timeout_ms, std::uint32_t max_frame = DEFAULT_MAX_FRAME);
  IoStatus read_exact(char *data, std::size_t n, int timeout_ms) { return read_all(data, n, timeout_ms); }
  IoStatus receive_trailer(int timeout_ms);
  // The header of a frame sent in pieces (send_pieces), numbered as send()
  // numbers its frames; the pieces end with frame_trailer().
  std::string frame_header(Msg type, std::uint32_t length);
  std::string frame_trailer() const { return encode_trailer(last_sent_seq_); }
  // What was wrong when a receive gave Protocol, in words for an error text.
  const std::string &protocol_problem() const { return problem_; }
  // Whether that was a frame larger than the receive allowed.
  bool frame_too_large() const { return oversized_; }
  // The version byte of a header whose version is not ours (0: none seen).
  std::uint8_t peer_version() const { return peer_version_; }
  // Sends a frame whose payload is the concatenation of parts, each sent
  // from where it lies.
  IoStatus send_parts(Msg type, const std::vector<std::pair<const char *, std::size_t>> &parts, int timeout_ms);
  // Raw bytes in one gathered write, for a frame sent in pieces as it is
  // made: its header (encode_header) first, then exactly the payload bytes
  // that the header announced.
  IoStatus send_pieces(const std::vector<std::pair<const char *, std::size_t>> &pieces, int timeout_ms);
  // Waits until a frame starts to arrive: Ok, Timeout or Closed. What has
  // arrived is read in already, so the frame's receive usually needs no
  // further system call.
  IoStatus wait_readable(int timeout_ms);
  // Bytes read from the socket but not yet by the caller (a poll on fd()
  // does not see them).
  bool has_buffered() const;
  // Reads, without waiting, what has arrived of the next frame and keeps it
  // for that frame's receive, so that a caller can ask again and again
  // whether a frame is whole: Ok with whole set once its header, payload
  // and trailer are all in (its receive then takes no system call), Ok
  // without it while more is to come; Closed, Error or Protocol (a header
  // that is no frame of ours) when its receive would report that at once.
  IoStatus read_ahead(bool &whole, std::uint32_t max_frame = DEFAULT_MAX_FRAME);

  std::string peer_host() const;

  // The bytes this stream wrote and read whole (frames, TLS payload), since
  // it was made: a connection's traffic for its user's statistics.
  std::uint64_t bytes_sent() const { return bytes_sent_; }
  std::uint64_t bytes_received() const { return bytes_received_; }

  // A point in time (steady clock) that no wait of this stream passes,
  // whatever timeout it was given: for an exchange that as a whole must end
  // in time, however the peer trickles its bytes. Ends with the scope of a
  // Deadline.
  class Deadline {
   public:
    Deadline(Stream &stream, int timeout_ms);
    ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

   private:
    Stream &stream_;
    std::chrono::steady_clock::time_point previous_;
  };

 private:
  IoStatus write_gathered(::iovec *parts, std::size_t count, int timeout_ms);
  IoStatus read_all(char *data, std::size_t n, int timeout_ms);
  // Copies what was read ahead or buffered into data, up to n bytes; says how many.
  std::size_t take_buffered(char *data, std::size_t n);
  // One read of what has arrived, plain or TLS, into dst (up to room bytes),
  // waiting for it until deadline (an operation's first read of a plain
  // socket waits inside the receive): what it got, or 0 with status set.
  std::size_t read_some(char *dst, std::size_t room, std::chrono::steady_clock::time_point deadline, bool first,
                        IoStatus &status);
  std::chrono::steady_clock::time_point until(int timeout_ms) const;
  // One receive that waits up to timeout_ms in the kernel, into dst (up to
  // n bytes): what it got, 0 when the peer closed, -1 with errno.
  long receive_waiting(char *dst, std::size_t n, int timeout_ms);
  IoStatus fill(int timeout_ms);
  // The number an outgoing frame of this type carries; notes what it awaits.
  std::uint32_t number(Msg type);
  // Whether an incoming frame's number is the one due; if not, says why.
  bool in_order(Msg type, std::uint32_t seq);
  IoStatus refuse(std::string problem);
  // TLS: one read of what has arrived (> 0), or 0 with status set; writes.
  long tls_read(char *dst, std::size_t n, std::chrono::steady_clock::time_point deadline, IoStatus &status);
  IoStatus tls_write(const char *data, std::size_t n, std::chrono::steady_clock::time_point deadline);
  IoStatus tls_write_gathered(const ::iovec *parts, std::size_t count, std::chrono::steady_clock::time_point deadline);
  Status handshake(bool client, int timeout_ms, const std::string &peer);
  void attach_tls_bios();
  // Sends what the TLS write buffer holds.
  IoStatus tls_flush(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  SSL *ssl_ = nullptr;
  // Sequence numbers (frame.h): our last request's, whether its answer is
  // still due, and the peer's last request's.
  std::uint32_t sent_requests_ = 0, awaited_seq_ = 0, last_sent_seq_ = 0, peer_requests_ = 0, receiving_seq_ = 0;
  bool answer_due_ = false;
  bool peer_unreadable_ = false;  // a frame of the peer's was refused
  std::uint8_t peer_version_ = 0;
  std::string problem_;
  // Frames are read through one buffer per connection, so that a small frame
  // takes one receive, header and payload together.
  static constexpr std::size_t READ_BUFFER = 64 * 1024;
  std::unique_ptr<char[]> read_buffer_;
  std::size_t read_pos_ = 0, read_end_ = 0;
  // What read_ahead() took of a frame, read before the buffer above: while
  // it holds bytes, the buffer holds none.
  std::string ahead_;
  std::size_t ahead_pos_ = 0;
  bool blocking_ = false;      // the socket's O_NONBLOCK is cleared
  int receive_timeout_ms_ = -1;  // what SO_RCVTIMEO holds
  std::uint64_t bytes_sent_ = 0, bytes_received_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::function<void(std::size_t)> growth_check_;
  // The peer's closing failure (numbered 0) had arrived before our request
  // went out: it is that request's answer; once read, the peer is closed.
  bool closing_failure_arrived();
  bool closing_answer_ = false, peer_closed_ = false, oversized_ = false;
  std::chrono::steady_clock::time_point last_arrival_ = std::chrono::steady_clock::now();
};

}  // namespace wire

#endif
