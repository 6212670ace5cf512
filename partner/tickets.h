// Signed logon tickets.
//
// A ticket is "<payload>.<signature>", both base64 (URL-safe, no padding);
// the payload is "1|USER|CLIENT|SYSID|expiry-unix-seconds", the signature an
// Ed25519 signature over it. The signing key lives in a key file named by the
// configuration; a missing file is created with a fresh key (mode 0600).
#ifndef TOLVEX_PARTNER_TICKETS_H
#define TOLVEX_PARTNER_TICKETS_H

#include <cstdint>
#include <string>

#include "wire/status.h"

namespace partner {

struct TicketClaims {
  std::string user;
  std::string client;
  std::string sysid;
  std::int64_t expires = 0;
};

class TicketIssuer {
 public:
  wire::Status load_or_create(const std::string &key_file);
  // A key that lives only as long as this issuer (when no key file is configured).
  void generate();
  std::string issue(const TicketClaims &claims) const;
  // Ok for a ticket this issuer signed that has not expired, and fills the
  // claims; else a logon failure that says why.
  wire::Status verify(const std::string &ticket, TicketClaims &claims) const;

 private:
  unsigned char public_key_[32] = {};
  unsigned char secret_key_[64] = {};
  bool ready_ = false;
};

}  // namespace partner

#endif
