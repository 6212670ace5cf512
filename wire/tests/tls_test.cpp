// TLS streams: certificates checked by default (chain and name), client
// certificates verified and their names readable, frames crossing as before.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "wire/stream.h"
#include "wire/tls.h"
#include "wire/types.h"

using namespace wire;

namespace {

// Certificates made for this run (scripts/lib/test-certificates.sh), removed at exit.
struct Certificates {
  std::string dir = "/tmp/tolvex-wire-tls-" + std::to_string(::getpid());
  Certificates() {
    std::string command = "bash " TOLVEX_SOURCE_DIR "/scripts/lib/test-certificates.sh " + dir;
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ~Certificates() { (void)!std::system(("rm -rf " + dir).c_str()); }
};

const std::string &certificates() {
  static const Certificates made;
  return made.dir;
}

std::string file(const char *name) { return certificates() + "/" + name; }

class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = std::to_string(ntohs(a.sin_port));
  }
  ~Listener() { ::close(fd_); }
  Stream accept() { return Stream(::accept(fd_, nullptr, nullptr)); }
  const std::string &port() const { return port_; }

 private:
  int fd_;
  std::string port_;
};

struct Outcome {
  Status client, server;
  bool frames_crossed = false;
  std::string client_problem;             // why the client's exchange failed
  std::vector<std::string> client_names;  // as the listening end reads them
  std::string client_suite, server_suite;  // what each end agreed on
};

// One connection: the listening end accepts TLS with its context, the
// client connects to 127.0.0.1 and checks the certificate against host.
Outcome handshake(const std::shared_ptr<TlsServerContext> &context, const TlsClientOptions &options,
                  const std::string &host) {
  Listener listener;
  Outcome out;
  std::thread server([&] {
    Stream s = listener.accept();
    out.server = s.accept_tls(context->get(), 5000);
    if (!out.server.ok()) return;
    Frame f;
    if (s.receive(f, 5000) != IoStatus::Ok) return;
    out.client_names = s.peer_certificate_names();
    out.server_suite = s.tls_suite();
    s.send(Msg::Pong, f.payload + f.payload, 5000);
  });
  Stream c;
  out.client = c.connect("127.0.0.1", listener.port(), 5000);
  if (out.client.ok()) out.client = c.start_tls(options, host, 5000);
  out.client_suite = c.tls_suite();
  if (out.client.ok()) {
    // A payload bigger than a TLS record, there and back.
    std::string big(100000, 'p');
    Frame f;
    out.frames_crossed = c.send(Msg::Ping, big, 5000) == IoStatus::Ok && c.receive(f, 5000) == IoStatus::Ok &&
                         f.payload == big + big;
    if (!out.frames_crossed) out.client_problem = c.protocol_problem();
  }
  c.close();
  server.join();
  return out;
}

std::shared_ptr<TlsServerContext> context(const char *cert, const char *key, const std::string &ca = "") {
  std::shared_ptr<TlsServerContext> c;
  Status made = TlsServerContext::create(file(cert), file(key), ca, c);
  EXPECT_TRUE(made.ok()) << made.text();
  return c;
}

}  // namespace

TEST(Tls, CertificatesAreCheckedByChainAndName) {
  struct Case {
    const char *what;
    const char *cert, *key;  // the listening end's
    std::string host;        // the name the client checks
    bool verify;
    const char *error;  // in the client's failure; nullptr: it connects
  };
  const Case cases[] = {
      {"trusted, for the IP address", "partner.pem", "partner.key", "127.0.0.1", true, nullptr},
      {"trusted, for the DNS name", "partner.pem", "partner.key", "partner.test", true, nullptr},
      {"another CA's certificate", "other.pem", "other.key", "127.0.0.1", true,
       "TLS with partner 127.0.0.1 failed: the partner's certificate is refused: unable to get local issuer certificate"},
      {"a wrong host name", "partner.pem", "partner.key", "elsewhere.test", true,
       "the partner's certificate is refused: hostname mismatch"},
      {"a wrong IP address", "partner.pem", "partner.key", "127.0.0.2", true,
       "the partner's certificate is refused: IP address mismatch"},
      {"no check (tests only)", "other.pem", "other.key", "elsewhere.test", false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TlsClientOptions options;
    options.enabled = true;
    options.ca_file = file("ca.pem");
    options.verify = c.verify;
    Outcome out = handshake(context(c.cert, c.key), options, c.host);
    if (c.error == nullptr) {
      EXPECT_TRUE(out.client.ok()) << out.client.text();
      EXPECT_TRUE(out.frames_crossed);
      EXPECT_TRUE(out.client_names.empty());  // no client certificate was asked for
      // Where both ends are ours, the fastest suite with the processor's AES
      // instructions, over TLS 1.3.
      EXPECT_EQ(out.client_suite, "TLSv1.3 TLS_AES_128_GCM_SHA256");
      EXPECT_EQ(out.server_suite, out.client_suite);
    } else {
      EXPECT_FALSE(out.client.ok());
      EXPECT_NE(out.client.text().find(c.error), std::string::npos) << out.client.text();
      EXPECT_EQ(out.client.code(), StatusCode::Communication);
    }
  }
}

TEST(Tls, ClientCertificatesAreVerifiedAndNamed) {
  TlsClientOptions options;
  options.enabled = true;
  options.ca_file = file("ca.pem");
  options.cert_file = file("client.pem");
  options.key_file = file("client.key");
  Outcome out = handshake(context("partner.pem", "partner.key", file("ca.pem")), options, "127.0.0.1");
  ASSERT_TRUE(out.client.ok()) << out.client.text();
  EXPECT_TRUE(out.frames_crossed);
  EXPECT_EQ(out.client_names, (std::vector<std::string>{"CN=tolvex-client,O=tolvex tests", "CN:tolvex-client",
                                                        "DNS:client.test", "email:client@client.test"}));

  // Every name with its type and all its bytes: a NUL inside a name stays there.
  options.cert_file = file("rogue.pem");
  options.key_file = file("rogue.key");
  out = handshake(context("partner.pem", "partner.key", file("ca.pem")), options, "127.0.0.1");
  ASSERT_TRUE(out.client.ok()) << out.client.text();
  EXPECT_EQ(out.client_names,
            (std::vector<std::string>{"CN=client.test", "CN:client.test",
                                      std::string("DNS:client.test\0.evil.example", 29), "email:client.test",
                                      "URI:client.test"}));

  // Without one the client still connects: what it may do is the rules' to say.
  options.cert_file = options.key_file = "";
  out = handshake(context("partner.pem", "partner.key", file("ca.pem")), options, "127.0.0.1");
  ASSERT_TRUE(out.client.ok()) << out.client.text();
  EXPECT_TRUE(out.client_names.empty());

  // One of another CA is refused by the listening end.
  options.cert_file = file("other.pem");
  options.key_file = file("other.key");
  out = handshake(context("partner.pem", "partner.key", file("ca.pem")), options, "127.0.0.1");
  EXPECT_FALSE(out.frames_crossed);
  EXPECT_FALSE(out.server.ok());
  EXPECT_NE(out.server.text().find("the client's certificate is refused"), std::string::npos) << out.server.text();
  // The client learns why from the listening end's alert, not only that the stream broke.
  EXPECT_NE(out.client_problem.find("the TLS stream from the peer is broken: "), std::string::npos) << out.client_problem;
  EXPECT_NE(out.client_problem.find("alert"), std::string::npos) << out.client_problem;

  // A certificate without TLS_KEY: its own file must hold the key, and the refusal names that file.
  options.cert_file = options.key_file = file("client.pem");
  out = handshake(context("partner.pem", "partner.key", file("ca.pem")), options, "127.0.0.1");
  EXPECT_NE(out.client.text().find("TLS_CERT " + file("client.pem") + " holds no private key; give it in TLS_KEY"),
            std::string::npos)
      << out.client.text();
}

namespace {

// A self-signed certificate valid from days_from to days_to (days from now), in dir.
std::string certificate_valid(const std::string &name, long days_from, long days_to, std::string &key_file) {
  EVP_PKEY *key = EVP_EC_gen("prime256v1");
  X509 *cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), days_from * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), days_to * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("partner.test"), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_sign(cert, key, EVP_sha256());
  std::string cert_file = file(name.c_str()) + ".pem";
  key_file = file(name.c_str()) + ".key";
  FILE *out = std::fopen(cert_file.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(key_file.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return cert_file;
}

}  // namespace

// Every client would refuse such a certificate: the listener refuses to start
// with it, and a check of the file fails, naming the date.
TEST(Tls, CertificatesOutsideTheirValidityAreRefusedAtTheStart) {
  struct Case {
    const char *name;
    long from, to;
    const char *refusal;  // nullptr: taken
  } const cases[] = {
      {"expired", -30, -1, " expired on "}, {"later", 2, 30, " is not valid before "}, {"now", -1, 30, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string key;
    std::string cert = certificate_valid(c.name, c.from, c.to, key);
    std::shared_ptr<TlsServerContext> context;
    Status made = TlsServerContext::create(cert, key, "", context);
    std::string summary;
    Status checked = check_certificate_file(cert, summary);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(made.ok()) << made.text();
      EXPECT_TRUE(checked.ok()) << checked.text();
      EXPECT_NE(summary.find("valid until"), std::string::npos) << summary;
      continue;
    }
    EXPECT_EQ(made.code(), StatusCode::InvalidArgument);
    EXPECT_NE(made.text().find("--tls-cert " + cert + c.refusal), std::string::npos) << made.text();
    EXPECT_FALSE(checked.ok());
    EXPECT_NE(checked.text().find(c.refusal), std::string::npos) << checked.text();
  }
}

TEST(Tls, BadFilesAreNamed) {
  std::shared_ptr<TlsServerContext> c;
  Status made = TlsServerContext::create(file("partner.pem"), file("other.key"), "", c);
  EXPECT_NE(made.text().find("--tls-key " + file("other.key") + " cannot be used"), std::string::npos) << made.text();
  made = TlsServerContext::create(file("missing.pem"), file("partner.key"), "", c);
  EXPECT_NE(made.text().find("--tls-cert " + file("missing.pem") + " cannot be used"), std::string::npos)
      << made.text();
}
