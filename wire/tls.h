// TLS for streams: the settings of a client end, and the context a listener
// accepts TLS connections with (OpenSSL).
#ifndef TOLVEX_WIRE_TLS_H
#define TOLVEX_WIRE_TLS_H

#include <memory>
#include <string>

#include "wire/status.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace wire {

// How a client end speaks TLS: the CA file its peer's certificate must chain
// to (none: the system's), its own certificate and key when the peer asks for
// one. verify = false accepts any certificate and name: for tests only.
struct TlsClientOptions {
  bool enabled = false;
  std::string ca_file, cert_file, key_file;
  bool verify = true;
};

// A listener's TLS: its certificate and key, and the CA that client
// certificates are checked against when a client offers one.
class TlsServerContext {
 public:
  static Status create(const std::string &cert_file, const std::string &key_file, const std::string &ca_file,
                       std::shared_ptr<TlsServerContext> &out);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext &) = delete;
  TlsServerContext &operator=(const TlsServerContext &) = delete;
  SSL_CTX *get() const { return ctx_; }

 private:
  TlsServerContext() = default;
  SSL_CTX *ctx_ = nullptr;
};

// The first byte of a TLS handshake: a listener tells TLS from plain frames by it.
constexpr unsigned char TLS_HANDSHAKE_BYTE = 0x16;

// What both ends set for bulk transfers: the cipher suites' order and
// records read ahead.
void set_bulk_settings(SSL_CTX *ctx);
// Whether a certificate is valid now: not expired, not valid only later;
// what names it in the refusal.
Status certificate_valid_now(X509 *cert, const std::string &what);
// The first certificate of a PEM file, checked as above; summary says until when it holds.
Status check_certificate_file(const std::string &file, std::string &summary);

// OpenSSL's last error on this thread, in words (and the queue emptied).
std::string tls_error_text();

}  // namespace wire

#endif
