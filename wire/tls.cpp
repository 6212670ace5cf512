#include "wire/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "wire/types.h"

namespace wire {

std::string tls_error_text() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown TLS error" : text;
}

void set_bulk_settings(SSL_CTX *ctx) {
  // AES-128-GCM first: as safe as the others for these connections, and the
  // fastest where the processor has AES instructions; the others stay for
  // peers without them.
  SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
  // Records are read from the socket many at a time, not header and body
  // each with a system call of its own; a buffer of a few records stays in
  // the processor's cache between decrypting them and copying them out
  // (1 MiB made the whole transfer slower than 64 kB).
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
}

namespace {

std::string time_text(const ASN1_TIME *t) {
  std::string text = "an unreadable time";
  BIO *b = BIO_new(BIO_s_mem());
  if (b != nullptr && ASN1_TIME_print(b, t) == 1) {
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    if (n > 0) text.assign(data, static_cast<std::size_t>(n));
  }
  BIO_free(b);
  return text;
}

}  // namespace

Status certificate_valid_now(X509 *cert, const std::string &what) {
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
    return Status::InvalidArgument(what + " expired on " + time_text(X509_get0_notAfter(cert)));
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0)
    return Status::InvalidArgument(what + " is not valid before " + time_text(X509_get0_notBefore(cert)));
  return Status::OK();
}

Status check_certificate_file(const std::string &file, std::string &summary) {
  BIO *b = BIO_new_file(file.c_str(), "r");
  X509 *cert = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  if (cert == nullptr) {
    ERR_clear_error();
    return Status::InvalidArgument("certificate file " + file + " holds no PEM certificate");
  }
  Status valid = certificate_valid_now(cert, "certificate file " + file);
  if (valid.ok()) summary = "certificate, valid until " + time_text(X509_get0_notAfter(cert));
  X509_free(cert);
  return valid;
}

Status TlsServerContext::create(const std::string &cert_file, const std::string &key_file, const std::string &ca_file,
                                std::shared_ptr<TlsServerContext> &out) {
  std::shared_ptr<TlsServerContext> c(new TlsServerContext());
  c->ctx_ = SSL_CTX_new(TLS_server_method());
  auto failed = [](const std::string &what) { return Status::InvalidArgument(what + ": " + tls_error_text()); };
  if (!c->ctx_) return failed("TLS context");
  SSL_CTX_set_min_proto_version(c->ctx_, TLS1_2_VERSION);
  SSL_CTX_set_mode(c->ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  set_bulk_settings(c->ctx_);
  if (SSL_CTX_use_certificate_chain_file(c->ctx_, cert_file.c_str()) != 1)
    return failed("--tls-cert " + cert_file + " cannot be used");
  // A certificate outside its validity every client refuses: the partner says so at its start instead.
  if (X509 *cert = SSL_CTX_get0_certificate(c->ctx_)) {
    Status valid = certificate_valid_now(cert, "--tls-cert " + cert_file);
    if (!valid.ok()) return valid;
  }
  if (SSL_CTX_use_PrivateKey_file(c->ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return failed("--tls-key " + key_file + " cannot be used");
  if (SSL_CTX_check_private_key(c->ctx_) != 1) return failed("--tls-key " + key_file + " does not match --tls-cert");
  if (!ca_file.empty()) {
    if (SSL_CTX_load_verify_locations(c->ctx_, ca_file.c_str(), nullptr) != 1)
      return failed("--tls-ca " + ca_file + " cannot be used");
    STACK_OF(X509_NAME) *names = SSL_load_client_CA_file(ca_file.c_str());
    if (names) SSL_CTX_set_client_CA_list(c->ctx_, names);
    // A client certificate is asked for and, when one is given, must chain to
    // the CA; clients without one still connect (the gateway's rules decide).
    SSL_CTX_set_verify(c->ctx_, SSL_VERIFY_PEER, nullptr);
  }
  out = std::move(c);
  return Status::OK();
}

TlsServerContext::~TlsServerContext() {
  if (ctx_) SSL_CTX_free(ctx_);
}

}  // namespace wire
