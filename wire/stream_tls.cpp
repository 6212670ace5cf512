// TLS on a stream (OpenSSL): the handshake of either end, reads and writes
// through records, the send buffer records leave by, the peer's certificate.
#include "wire/stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "wire/stream_wait.h"
#include "wire/types.h"

namespace wire {

namespace {

// Waits for what a TLS operation asked for; false when it failed otherwise,
// with OpenSSL's reason in why (an alert of the peer, say) where one is given.
bool tls_wait(SSL *ssl, int fd, int result, Clock::time_point deadline, IoStatus &status, std::string *why = nullptr) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ: return wait_for(fd, POLLIN, deadline, status);
    case SSL_ERROR_WANT_WRITE: return wait_for(fd, POLLOUT, deadline, status);
    case SSL_ERROR_ZERO_RETURN: status = IoStatus::Closed; return false;
    case SSL_ERROR_SSL:
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        status = IoStatus::Closed;  // the peer closed without a close_notify
        ERR_clear_error();
        return false;
      }
      status = IoStatus::Protocol;
      if (why != nullptr) *why = tls_error_text();
      ERR_clear_error();
      return false;
    case SSL_ERROR_SYSCALL:
      status = (errno == 0 || errno == ECONNRESET || errno == EPIPE) ? IoStatus::Closed : IoStatus::Error;
      ERR_clear_error();
      return false;
    default:
      // A record that does not decrypt or a broken TLS stream: not ours to read.
      status = IoStatus::Protocol;
      if (why != nullptr) *why = tls_error_text();
      ERR_clear_error();
      return false;
  }
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_NONBLOCK) || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
}

bool is_ip_address(const std::string &host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

long Stream::tls_read(char *dst, std::size_t n, Clock::time_point deadline, IoStatus &status) {
  int want = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
  for (;;) {
    errno = 0;
    int r = SSL_read(ssl_, dst, want);
    if (r > 0) return r;
    std::string why;
    if (!tls_wait(ssl_, fd_, r, deadline, status, &why)) {
      // The peer's alert says why it ended the stream: a certificate it refused, say.
      if (status == IoStatus::Protocol) problem_ = "the TLS stream from the peer is broken" + (why.empty() ? "" : ": " + why);
      return 0;
    }
  }
}

IoStatus Stream::tls_write(const char *data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    errno = 0;
    int r = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(n, INT_MAX)));
    if (r > 0) {
      data += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    IoStatus status = IoStatus::Ok;
    if (!tls_wait(ssl_, fd_, r, deadline, status)) return status == IoStatus::Protocol ? IoStatus::Error : status;
  }
  return IoStatus::Ok;
}

IoStatus Stream::tls_flush(Clock::time_point deadline) {
  BIO *out = SSL_get_wbio(ssl_);
  for (;;) {
    errno = 0;
    if (BIO_flush(out) > 0) return IoStatus::Ok;
    if (!BIO_should_retry(out)) return (errno == EPIPE || errno == ECONNRESET) ? IoStatus::Closed : IoStatus::Error;
    IoStatus status = IoStatus::Ok;
    if (!wait_for(fd_, POLLOUT, deadline, status)) return status;
  }
}

namespace {

// The TLS write side: records collect in a buffer that leaves in large
// send()s, not a system call for each 16 kB record, and with MSG_NOSIGNAL:
// a peer that has closed is an error to report, not a SIGPIPE that ends the
// process (a PHP process does not ignore it). Every send flushes it
// (tls_flush), and so does OpenSSL for its own messages.
struct SendBuffer {
  int fd = -1;
  std::string data;
  std::size_t sent = 0;
  static constexpr std::size_t CAPACITY = 64 * 1024;
  std::size_t pending() const { return data.size() - sent; }
  // Sends what it can without waiting: 1 all sent, 0 the socket is full, -1 an error (errno).
  int drain() {
    while (sent < data.size()) {
      ssize_t w = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        sent += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
      } else {
        return -1;
      }
    }
    data.clear();
    sent = 0;
    return 1;
  }
};

int send_buffer_write(BIO *bio, const char *in, int n) {
  auto *b = static_cast<SendBuffer *>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (b->pending() > 0 && b->pending() + static_cast<std::size_t>(n) > SendBuffer::CAPACITY) {
    int drained = b->drain();
    if (drained < 0) return -1;
    if (drained == 0 && b->pending() + static_cast<std::size_t>(n) > SendBuffer::CAPACITY) {
      BIO_set_retry_write(bio);
      return -1;
    }
  }
  if (b->sent > 0) {
    b->data.erase(0, b->sent);
    b->sent = 0;
  }
  b->data.append(in, static_cast<std::size_t>(n));
  return n;
}

long send_buffer_ctrl(BIO *bio, int command, long, void *) {
  auto *b = static_cast<SendBuffer *>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH: {
      BIO_clear_retry_flags(bio);
      int drained = b->drain();
      if (drained == 0) BIO_set_retry_write(bio);
      return drained > 0 ? 1 : 0;
    }
    case BIO_CTRL_WPENDING: return static_cast<long>(b->pending());
    case BIO_CTRL_PENDING: return 0;
    default: return 0;
  }
}

int send_buffer_destroy(BIO *bio) {
  delete static_cast<SendBuffer *>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD *send_buffer_method() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tolvex send buffer");
    if (m) {
      BIO_meth_set_write(m, send_buffer_write);
      BIO_meth_set_ctrl(m, send_buffer_ctrl);
      BIO_meth_set_destroy(m, send_buffer_destroy);
    }
    return m;
  }();
  return method;
}

}  // namespace

void Stream::attach_tls_bios() {
  // Reads come from the socket as they are; writes go through the send buffer.
  const BIO_METHOD *method = send_buffer_method();
  BIO *socket = BIO_new_socket(fd_, BIO_NOCLOSE);
  BIO *out = method ? BIO_new(method) : nullptr;
  if (!socket || !out) {
    BIO_free(socket);
    BIO_free(out);
    SSL_set_fd(ssl_, fd_);
    return;
  }
  auto *buffer = new SendBuffer;
  buffer->fd = fd_;
  buffer->data.reserve(SendBuffer::CAPACITY + 17 * 1024);
  BIO_set_data(out, buffer);
  BIO_set_init(out, 1);
  SSL_set_bio(ssl_, socket, out);
}

IoStatus Stream::tls_write_gathered(const iovec *parts, std::size_t count, Clock::time_point deadline) {
  // Small parts are gathered into records of up to 16 kB; big ones go as they lie.
  constexpr std::size_t RECORD = 16 * 1024;
  std::string staged;
  for (std::size_t i = 0; i < count; ++i) {
    const char *base = static_cast<const char *>(parts[i].iov_base);
    std::size_t len = parts[i].iov_len;
    if (len < RECORD) {
      staged.append(base, len);
      if (staged.size() < RECORD) continue;
      IoStatus status = tls_write(staged.data(), staged.size(), deadline);
      if (status != IoStatus::Ok) return status;
      staged.clear();
      continue;
    }
    if (!staged.empty()) {
      IoStatus status = tls_write(staged.data(), staged.size(), deadline);
      if (status != IoStatus::Ok) return status;
      staged.clear();
    }
    IoStatus status = tls_write(base, len, deadline);
    if (status != IoStatus::Ok) return status;
  }
  return staged.empty() ? IoStatus::Ok : tls_write(staged.data(), staged.size(), deadline);
}

Status Stream::handshake(bool client, int timeout_ms, const std::string &peer) {
  auto deadline = until(timeout_ms);
  for (;;) {
    errno = 0;
    int r = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
    if (r == 1) return Status::OK();
    IoStatus status = IoStatus::Ok;
    int error = SSL_get_error(ssl_, r);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && tls_wait(ssl_, fd_, r, deadline, status))
      continue;
    std::string why;
    bool ended = error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
                 ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK)
      why = std::string(client ? "the partner's" : "the client's") + " certificate is refused: " +
            X509_verify_cert_error_string(verified);
    else if (status == IoStatus::Timeout)
      why = "no answer within " + std::to_string(timeout_ms / 1000) + " s";
    else if (ended)
      why = client ? "the partner ended the connection (does it serve TLS? it needs --tls-cert and --tls-key)"
                   : "the client ended the connection";
    else
      why = tls_error_text();
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
    return Status::Communication("TLS with " + peer + " failed: " + why);
  }
}

Status Stream::start_tls(const TlsClientOptions &options, const std::string &bracketed, int timeout_ms) {
  const std::string host = bare_host(bracketed);
  const std::string peer = "partner " + host;
  auto failed = [&](const std::string &what) {
    return Status::InvalidArgument("TLS for " + peer + ": " + what + ": " + tls_error_text());
  };
  if (fd_ < 0 || !set_nonblocking(fd_)) return Status::Communication("TLS for " + peer + ": no connection");
  // A context of this connection's own: its CA and certificate are the login's.
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return failed("no TLS context");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  set_bulk_settings(ctx.get());
  if (options.verify) {
    if (!options.ca_file.empty() ? SSL_CTX_load_verify_locations(ctx.get(), options.ca_file.c_str(), nullptr) != 1
                                 : SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
      return failed("TLS_CA " + options.ca_file + " cannot be used");
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  }
  if (!options.cert_file.empty() &&
      SSL_CTX_use_certificate_chain_file(ctx.get(), options.cert_file.c_str()) != 1)
    return failed("TLS_CERT " + options.cert_file + " cannot be used");
  // Without TLS_KEY the key is looked for in TLS_CERT's file: a failure there names that file.
  if (!options.key_file.empty() &&
      SSL_CTX_use_PrivateKey_file(ctx.get(), options.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return failed(options.key_file == options.cert_file
                      ? "TLS_CERT " + options.cert_file + " holds no private key; give it in TLS_KEY"
                      : "TLS_KEY " + options.key_file + " cannot be used");
  if (!options.cert_file.empty() && SSL_CTX_check_private_key(ctx.get()) != 1)
    return failed("TLS_KEY " + options.key_file + " does not match TLS_CERT " + options.cert_file);
  ssl_ = SSL_new(ctx.get());
  if (!ssl_) return failed("no TLS session");
  attach_tls_bios();
  if (options.verify) {
    // The name the login gave must be the certificate's: a DNS name or an IP address in its SAN.
    bool ip = is_ip_address(host);
    if (ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1
           : SSL_set1_host(ssl_, host.c_str()) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
      return failed("host name " + host + " cannot be checked");
    }
    if (!ip) SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  return handshake(true, timeout_ms, peer);
}

Status Stream::accept_tls(SSL_CTX *context, int timeout_ms) {
  std::string peer = "client " + peer_host();
  if (fd_ < 0 || !set_nonblocking(fd_)) return Status::Communication("TLS with " + peer + ": no connection");
  blocking_ = false;
  ssl_ = SSL_new(context);
  if (!ssl_) return Status::SystemFailure("TLS with " + peer + ": " + tls_error_text());
  attach_tls_bios();
  return handshake(false, timeout_ms, peer);
}

std::string Stream::tls_suite() const {
  if (!ssl_) return "";
  const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl_);
  return std::string(SSL_get_version(ssl_)) + " " + (cipher ? SSL_CIPHER_get_name(cipher) : "none");
}

std::vector<std::string> Stream::peer_certificate_names() const {
  std::vector<std::string> names;
  if (!ssl_ || SSL_get_verify_result(ssl_) != X509_V_OK) return names;
  X509 *cert = SSL_get1_peer_certificate(ssl_);
  if (!cert) return names;
  if (BIO *bio = BIO_new(BIO_s_mem())) {
    X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char *text = nullptr;
    long n = BIO_get_mem_data(bio, &text);
    names.emplace_back(text, static_cast<std::size_t>(n));
    BIO_free(bio);
  }
  // Each common name on its own, as its bytes stand: a rule that names the
  // CN compares the value, not a part of the printed subject.
  const X509_NAME *subject = X509_get_subject_name(cert);
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
    const ASN1_STRING *cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    unsigned char *utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, cn);
    if (length >= 0) names.push_back("CN:" + std::string(reinterpret_cast<const char *>(utf8), length));
    OPENSSL_free(utf8);
  }
  auto *sans = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME *g = sk_GENERAL_NAME_value(sans, i);
    auto text = [](const ASN1_STRING *s) {
      return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    };
    if (g->type == GEN_DNS) names.push_back("DNS:" + text(g->d.dNSName));
    else if (g->type == GEN_EMAIL) names.push_back("email:" + text(g->d.rfc822Name));
    else if (g->type == GEN_URI) names.push_back("URI:" + text(g->d.uniformResourceIdentifier));
    else if (g->type == GEN_IPADD) {
      const std::string raw = text(g->d.iPAddress);
      char address[INET6_ADDRSTRLEN] = "";
      if (raw.size() == 4 || raw.size() == 16)
        ::inet_ntop(raw.size() == 4 ? AF_INET : AF_INET6, raw.data(), address, sizeof address);
      names.push_back(std::string("IP:") + address);
    }
  }
  GENERAL_NAMES_free(sans);
  X509_free(cert);
  return names;
}

}  // namespace wire
