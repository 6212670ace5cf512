// Prints the login keys as the reference's table (Markdown), from the one
// table that the connect string is parsed with: scripts/gen-login-keys.sh puts
// it into docs/reference.md and checks that it is still there.
#include <cstdio>

#include "rfclib/connect_string.h"

int main() {
  std::printf("| key | secret | meaning |\n|---|---|---|\n");
  for (const rfclib::LoginKey &key : rfclib::login_keys())
    std::printf("| `%s` | %s | %s |\n", key.name, key.secret ? "yes" : "", key.doc);
  return 0;
}
