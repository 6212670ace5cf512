/*
 * Makes and checks logon tickets as signed text. The key pair comes from a stored seed or is made
 * at random, and must be set up before any ticket is issued or verified; until then issuing gives
 * an empty string and verifying a logon failure. Issuing joins the claims, signs those bytes and
 * encodes both halves. Verifying goes the other way and splits the payload into claims once the
 * signature holds.
 */
#include "partner/tickets.h"

#include <sodium.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "partner/failure.h"

namespace partner {
namespace {

// The alphabet of this variant has no dot, so the first dot in a ticket ends its payload.
constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

std::string to_base64(const unsigned char *data, std::size_t n) {
  // The encoded length counts a terminating NUL: 64 bytes need 87 characters here and leave 86
  // after the resize below.
  std::string out(sodium_base64_encoded_len(n, VARIANT), '\0');
  sodium_bin2base64(&out[0], out.size(), data, n, VARIANT);
  out.resize(std::string(out.c_str()).size());
  return out;
}

bool from_base64(const std::string &text, std::vector<unsigned char> &out) {
  // Decoded data is never longer than its text, so the text size is room enough: 43 characters
  // give 32 bytes.
  out.assign(text.size(), 0);
  std::size_t n = 0;
  // With no end pointer, libsodium fails on leftover characters instead of stopping at them.
  if (sodium_base642bin(out.data(), out.size(), text.c_str(), text.size(), nullptr, &n, nullptr, VARIANT) != 0)
    return false;
  out.resize(n);
  return true;
}

// Empty parts in the middle are kept, but a separator at the end adds none: "a||b" gives three
// parts, "a|" one.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

}  // namespace

void TicketIssuer::generate() {
  crypto_sign_keypair(public_key_, secret_key_);
  ready_ = true;
}

wire::Status TicketIssuer::load_or_create(const std::string &key_file) {
  std::ifstream in(key_file, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<unsigned char> seed;
    // The size is checked first because the key derivation reads exactly this many bytes.
    if (!from_base64(text, seed) || seed.size() != crypto_sign_SEEDBYTES) {
      return failed("ticket key file " + key_file + " does not hold a base64 key seed");
    }
    // The same seed gives the same key pair, so tickets issued before a restart still verify.
    crypto_sign_seed_keypair(public_key_, secret_key_, seed.data());
    sodium_memzero(seed.data(), seed.size());
    ready_ = true;
    return wire::Status::OK();
  }
  unsigned char seed[crypto_sign_SEEDBYTES];
  randombytes_buf(seed, sizeof seed);
  // The mask makes the file private from its creation; it belongs to the whole process, so it is
  // put back at once.
  mode_t old = ::umask(077);
  std::ofstream out(key_file, std::ios::binary | std::ios::trunc);
  ::umask(old);
  if (!out) return failed("cannot create ticket key file " + key_file);
  out << to_base64(seed, sizeof seed) << "\n";
  crypto_sign_seed_keypair(public_key_, secret_key_, seed);
  sodium_memzero(seed, sizeof seed);
  ready_ = true;
  return wire::Status::OK();
}

std::string TicketIssuer::issue(const TicketClaims &c) const {
  if (!ready_) return "";
  // A '|' inside a field would add a part, and verify accepts exactly five.
  std::string payload = "1|" + c.user + "|" + c.client + "|" + c.sysid + "|" + std::to_string(c.expires);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(payload.data()), payload.size(),
                       secret_key_);
  return to_base64(reinterpret_cast<const unsigned char *>(payload.data()), payload.size()) + "." +
         to_base64(signature, sizeof signature);
}

wire::Status TicketIssuer::verify(const std::string &ticket, TicketClaims &claims) const {
  auto dot = ticket.find('.');
  std::vector<unsigned char> payload, signature;
  if (!ready_ || dot == std::string::npos || !from_base64(ticket.substr(0, dot), payload) ||
      !from_base64(ticket.substr(dot + 1), signature) || signature.size() != crypto_sign_BYTES)
    return wire::Status::LogonFailure("logon ticket is malformed");
  if (crypto_sign_verify_detached(signature.data(), payload.data(), payload.size(), public_key_) != 0)
    return wire::Status::LogonFailure("logon ticket signature is invalid");
  auto parts = split(std::string(payload.begin(), payload.end()), '|');
  if (parts.size() != 5 || parts[0] != "1") return wire::Status::LogonFailure("logon ticket is malformed");
  claims.user = parts[1];
  claims.client = parts[2];
  claims.sysid = parts[3];
  claims.expires = std::atoll(parts[4].c_str());
  // A ticket is still good in its expiry second: 1000 passes at 1000 and fails at 1001. The claims
  // are filled by now, so callers must go by the status.
  if (claims.expires < static_cast<std::int64_t>(std::time(nullptr)))
    return wire::Status::LogonFailure("logon ticket has expired");
  return wire::Status::OK();
}

}  // namespace partner
