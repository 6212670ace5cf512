// rfc-partner: the simulated remote system and gateway.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "partner/config.h"
#include "partner/server.h"
#include "partner/users.h"

namespace {
partner::Server *running = nullptr;
extern "C" void on_signal(int) {
  if (running) running->stop();
}
}  // namespace

int main(int argc, char **argv) {
  partner::Config config;
  std::string error;
  bool hash_mode = false;
  if (!partner::parse_arguments(argc, argv, config, error, hash_mode)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (hash_mode) {
    // The password comes on stdin so that it never shows in a process list.
    std::string password;
    std::getline(std::cin, password);
    std::string hash = partner::hash_password(password);
    if (hash.empty()) return 1;
    std::printf("%s\n", hash.c_str());
    return 0;
  }
  partner::Server server(config);
  if (!server.start(error)) {
    std::fprintf(stderr, "rfc-partner: %s\n", error.c_str());
    return 1;
  }
  running = &server;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::printf("rfc-partner listening on %s:%d\n", config.host.c_str(), server.port());
  std::fflush(stdout);
  server.run();
  running = nullptr;
  std::fprintf(stderr, "rfc-partner: stopped\n");
  return 0;
}
