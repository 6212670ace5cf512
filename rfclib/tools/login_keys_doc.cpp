// Prints the login keys as the reference's table (Markdown), from the one
// table that the connect string is parsed with: scripts/gen-login-keys.sh puts
// it into docs/reference.md and checks that it is still there.
#include <cstdio>

#include "rfclib/connect_string.h"

int main() {
  std::printf("| key | secret | default | sent to the partner | meaning |\n|---|---|---|---|---|\n");
  for (const rfclib::LoginKey &key : rfclib::login_keys()) {
    std::string shown = key.default_value.empty() ? "" : "`" + key.default_value + "`";
    std::printf("| `%s` | %s | %s | %s | %s |\n", key.name, key.secret ? "yes" : "", shown.c_str(),
                key.sent == rfclib::Sent::to_partner ? "yes" : "", key.doc);
  }
  return 0;
}
