// rfc-partner: the simulated remote system and gateway.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "partner/check.h"
#include "partner/config.h"
#include "partner/log.h"
#include "partner/server.h"
#include "partner/users.h"

namespace {
// The signal handler takes no user argument, so it finds the server through this pointer; while it
// is null, a signal does nothing.
partner::Server *running = nullptr;
extern "C" void on_signal(int) {
  if (running) running->stop();
}
}  // namespace

int main(int argc, char **argv) {
  partner::Config config;
  bool hash_mode = false;
  wire::Status parsed = partner::parse_arguments(argc, argv, config, hash_mode);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.text().c_str());
    return 2;
  }
  if (config.help || config.help_markdown) {
    std::fputs((config.help ? partner::usage() : partner::flags_markdown()).c_str(), stdout);
    return 0;
  }
  if (!config.check_files.empty())
    return partner::check_files(config.check_files, config.max_repository_bytes, std::cout, std::cerr);
  if (hash_mode) {
    // The password comes on stdin so that it never shows in a process list.
    std::string password;
    std::getline(std::cin, password);
    if (password.empty()) {
      // An empty line (or none) would make a hash that lets anyone in with no password.
      std::fprintf(stderr, "rfc-partner: --hash-password read an empty password on stdin; give one of at least one character\n");
      return 2;
    }
    partner::HashCost cost;
    partner::parse_hash_cost(config.hash_cost, cost);  // checked by the flag's setter
    std::string hash = partner::hash_password(password, cost);
    if (hash.empty()) return 1;
    std::printf("%s\n", hash.c_str());
    return 0;
  }
  partner::Server server(config);
  wire::Status started = server.start();
  if (!started.ok()) {
    partner::log_line(started.text());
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
  partner::log_line("stopped");
  return 0;
}
