// Connect strings: whatever parses is written back (quoted where needed) to
// a string that parses to the same pairs, and its masked form to the same
// pairs with every password and ticket that is not empty replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rfclib/connect_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // a C string ends there
  rfclib::ConnectParams params;
  if (!rfclib::parse_connect_string(text.c_str(), params).ok()) return 0;

  std::string written;
  for (const auto &kv : params.items) written += kv.first + "=" + rfclib::quote_value(kv.second) + " ";
  rfclib::ConnectParams again;
  if (!rfclib::parse_connect_string(written.c_str(), again).ok() || again.items != params.items) std::abort();

  // The masked form parses to the same pairs, every secret replaced.
  rfclib::ConnectParams masked;
  if (!rfclib::parse_connect_string(rfclib::masked_connect_string(params).c_str(), masked).ok() ||
      masked.items.size() != params.items.size())
    std::abort();
  for (std::size_t i = 0; i < params.items.size(); ++i) {
    const auto &kv = params.items[i];
    bool hidden = rfclib::login_key_is_secret(kv.first) && !kv.second.empty();
    if (masked.items[i].first != kv.first || masked.items[i].second != (hidden ? "********" : kv.second)) std::abort();
  }
  return 0;
}
