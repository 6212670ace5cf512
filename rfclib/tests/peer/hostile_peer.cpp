// A hostile peer for the tests of failures: it speaks the current protocol,
// and on each of its ports it fails a call in one way of its own. The PHP
// tests start it and meet every failure kind the way a real remote system
// or network would cause it.
//
// usage: hostile-peer PORT_FILE
// Listens on loopback, one free port per way, and writes "way port" lines to
// PORT_FILE (written whole, then renamed). Runs until SIGTERM.
//
// The ways (each answers the logon, then meets every call as it says, unless
// it says otherwise):
//   mute_logon     reads the logon and never answers
//   plain_to_tls   answers a TLS client hello with plain bytes
//   refuse_logon   answers the logon with a logon failure
//   answer         answers every call well (a connection that works)
//   close_on_call  closes the connection when a call arrives
//   close_after    sends the first 10 bytes of a good answer, then closes
//   stall          sends a good answer's header and half its payload, then waits
//   twice          answers every call twice
//   group_NNN      answers with a failure report of group NNN (101 to 110)
//   refuse_first   closes its first connection at once, then answers well
//   close_first    closes the connection at its first call, then answers well
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wire/call_codec.h"
#include "wire/frame.h"
#include "wire/stream.h"
#include "wire/types.h"

using namespace wire;

namespace {

std::atomic<bool> stopping{false};

int listen_on_loopback(int &port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

void send_raw(int fd, const std::string &bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Waits until the client gives up (closes) or the peer stops.
void hold(int fd) {
  char byte;
  while (!stopping && ::recv(fd, &byte, 1, 0) > 0) {
  }
}

// A good answer to a call without exports or tables, as a whole frame.
std::string good_answer(std::uint32_t seq) {
  CallResult result;
  return encode_frame(Msg::CallReply, encode(result), seq);
}

std::string failure_frame(int group, std::uint32_t seq) {
  FailureReport failure{group, group_key(group), "the hostile peer fails this call with group " + std::to_string(group)};
  return encode_frame(Msg::Failure, encode(failure), seq);
}

// One connection, met in the given way; first: the way's first connection (or call).
void serve(const std::string &way, int fd, std::atomic<bool> &first) {
  if (way == "refuse_first" && first.exchange(false)) {
    ::close(fd);
    return;
  }
  if (way == "plain_to_tls") {
    char hello[512];
    if (::recv(fd, hello, sizeof hello, 0) > 0) send_raw(fd, "this peer speaks no TLS\r\n\r\n");
    hold(fd);
    ::close(fd);
    return;
  }
  Stream s(fd);  // closes fd when it ends
  Frame f;
  if (s.receive(f, 5000) != IoStatus::Ok) return;
  if (way == "mute_logon") return hold(s.fd());
  if (way == "refuse_logon") {
    send_raw(s.fd(), failure_frame(GROUP_LOGON_FAILURE, f.seq));
    return;
  }
  Writer ok;
  ok.fields({});
  if (s.send(Msg::LogonOk, ok.data(), 5000) != IoStatus::Ok) return;
  for (;;) {
    // Raw reads from here: the answers below break the stream's own order on purpose.
    if (s.receive(f, 60000) != IoStatus::Ok || f.type == Msg::Close || f.type == Msg::Abort) return;
    const std::string answer = good_answer(f.seq);
    if (way == "close_first" && first.exchange(false)) return;
    if (way == "answer" || way == "refuse_first" || way == "close_first" || f.type == Msg::Ping) {
      send_raw(s.fd(), f.type == Msg::Ping ? encode_frame(Msg::Pong, f.payload, f.seq) : answer);
    } else if (way == "close_on_call") {
      return;
    } else if (way == "close_after") {
      send_raw(s.fd(), answer.substr(0, 10));
      return;
    } else if (way == "stall") {
      std::size_t cut = answer.size() - encode_trailer(f.seq).size();
      send_raw(s.fd(), answer.substr(0, cut / 2 + 8));
      return hold(s.fd());
    } else if (way == "twice") {
      send_raw(s.fd(), answer + answer);
    } else if (way.compare(0, 6, "group_") == 0) {
      send_raw(s.fd(), failure_frame(std::atoi(way.c_str() + 6), f.seq));
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile-peer PORT_FILE\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT are taken by the main thread alone (sigwait below).
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::vector<std::string> ways = {"mute_logon", "plain_to_tls", "refuse_logon", "answer", "close_on_call",
                                   "close_after", "stall",        "twice",       "refuse_first", "close_first"};
  for (int group = 101; group <= 110; ++group) ways.push_back("group_" + std::to_string(group));
  std::string lines;
  std::vector<std::thread> listeners;
  for (const std::string &way : ways) {
    int port = 0;
    int listener = listen_on_loopback(port);
    if (listener < 0) {
      std::perror("hostile-peer: listen");
      return 1;
    }
    lines += way + " " + std::to_string(port) + "\n";
    listeners.emplace_back([way, listener] {
      std::atomic<bool> first{true};
      for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([way, fd, &first] { serve(way, fd, first); }).detach();
      }
    });
  }
  const std::string file = argv[1], part = file + ".part";
  FILE *out = std::fopen(part.c_str(), "w");
  if (out == nullptr || std::fputs(lines.c_str(), out) < 0 || std::fclose(out) != 0 ||
      std::rename(part.c_str(), file.c_str()) != 0) {
    std::perror("hostile-peer: port file");
    return 1;
  }
  // Until SIGTERM: the connections' threads end with the process.
  int sig = 0;
  sigwait(&set, &sig);
  stopping = true;
  std::_Exit(0);
}
