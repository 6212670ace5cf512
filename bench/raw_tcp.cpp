// Baselines for the call benchmarks: the same bytes over plain loopback TCP,
// with nothing but send and recv around them.
//
//   raw_tcp pingpong BYTES_OUT BYTES_BACK ROUNDS [SLICES]
//     -> round trips per second: the best of SLICES equal runs of the rounds
//   raw_tcp transfer BYTES [fresh] [TIMES]         -> bytes per second, one way,
//     into a buffer touched beforehand, or with "fresh" into fresh memory;
//     TIMES transfers over one connection, the best of them first
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

bool send_all(int fd, const char *p, std::size_t n) {
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool recv_all(int fd, char *p, std::size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

int listen_any(int &port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) std::exit(1);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Where the receiver's bytes go. By default it is touched before the clock
// starts, in huge pages where the system offers them, so that only the copy
// out of the socket is timed; fresh leaves plain pages to be first touched by
// that copy.
struct Buffer {
  char *data;
  bool fresh;
  Buffer(std::size_t bytes, bool fresh_memory) : fresh(fresh_memory) {
    constexpr std::size_t huge = 2u << 20;
    std::size_t size = (bytes + huge - 1) / huge * huge;
    data = fresh ? new char[bytes] : static_cast<char *>(std::aligned_alloc(huge, size));
#ifdef MADV_HUGEPAGE
    if (!fresh) ::madvise(data, size, MADV_HUGEPAGE);
#endif
    if (!fresh) std::memset(data, 0, size);
  }
  ~Buffer() {
    if (fresh) delete[] data;
    else std::free(data);
  }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
};

// The best of the transfers (the least the machine's other work took from
// it), their median, and each of them.
void print_rates(std::vector<double> rates) {
  std::string runs;
  for (double r : rates) runs += (runs.empty() ? "" : ",") + std::to_string(static_cast<long long>(r));
  std::sort(rates.begin(), rates.end());
  std::printf("raw_bytes_per_s=%.0f raw_median_bytes_per_s=%.0f raw_runs=%s\n", rates.back(), rates[rates.size() / 2],
              runs.c_str());
}

// Round trips of OUT bytes there and BACK bytes back, timed in slices.
int pingpong(int listener, int port, int argc, char **argv) {
  std::size_t out = std::strtoul(argv[2], nullptr, 10), back = std::strtoul(argv[3], nullptr, 10);
  long rounds = std::atol(argv[4]);
  long slices = std::max(1L, argc == 6 ? std::atol(argv[5]) : 1L);
  std::thread server([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> in(out), reply(back, 'r');
    for (long i = 0; i < rounds; ++i)
      if (!recv_all(fd, in.data(), out) || !send_all(fd, reply.data(), back)) break;
    ::close(fd);
  });
  int fd = connect_to(port);
  std::vector<char> request(out, 'q'), in(back);
  std::vector<double> rates;
  for (long done = 0, slice = std::max(1L, rounds / slices); done < rounds; done += slice) {
    long n = std::min(slice, rounds - done);
    auto t = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
      if (!send_all(fd, request.data(), out) || !recv_all(fd, in.data(), back)) return 1;
    rates.push_back(n / seconds_since(t));
  }
  server.join();
  std::sort(rates.begin(), rates.end());
  std::printf("raw_round_trips_per_s=%.0f raw_median_round_trips_per_s=%.0f\n", rates.back(), rates[rates.size() / 2]);
  return 0;
}

// BYTES one way, TIMES over one connection.
int transfer(int listener, int port, int argc, char **argv) {
  std::size_t bytes = std::strtoul(argv[2], nullptr, 10);
  bool fresh = argc > 3 && std::string(argv[3]) == "fresh";
  int times = std::max(1, std::atoi(argc > 3 + fresh ? argv[3 + fresh] : "1"));
  std::thread server([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    // The bytes go out in writes of two megabytes from one block, made
    // before the receiver's clock starts and hot in the cache: only the
    // transfer is timed. Of writes of 1, 2, 4 and 8 MiB over loopback, 2 MiB
    // moved the bytes fastest and the most steadily.
    std::string block(std::min<std::size_t>(bytes, 2u << 20), 'x');
    char go;
    for (int i = 0; i < times; ++i) {
      if (!send_all(fd, "r", 1) || !recv_all(fd, &go, 1)) break;
      for (std::size_t left = bytes; left > 0;) {
        std::size_t n = std::min(left, block.size());
        if (!send_all(fd, block.data(), n)) break;
        left -= n;
      }
    }
    ::close(fd);
  });
  int fd = connect_to(port);
  std::vector<double> rates;
  for (int i = 0; i < times; ++i) {
    Buffer buffer(bytes, fresh);
    char ready;
    if (!recv_all(fd, &ready, 1)) return 1;
    auto t = std::chrono::steady_clock::now();
    send_all(fd, "g", 1);
    if (!recv_all(fd, buffer.data, bytes)) return 1;
    rates.push_back(bytes / seconds_since(t));
  }
  server.join();
  print_rates(rates);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: raw_tcp pingpong OUT BACK ROUNDS [SLICES] | transfer BYTES [fresh] [TIMES]\n");
    return 2;
  }
  std::string mode = argv[1];
  int port = 0;
  int listener = listen_any(port);
  if (mode == "pingpong" && (argc == 5 || argc == 6)) return pingpong(listener, port, argc, argv);
  if (mode == "transfer") return transfer(listener, port, argc, argv);
  return 2;
}
