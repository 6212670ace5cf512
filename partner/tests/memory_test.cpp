// What the partner's memory holds for its clients: small frames until a user
// is known, a budget shared by the frames being received, and an allocation
// that fails ends one session, never the partner (run under a limit of its
// address space, as ulimit -v sets it).
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "partner/tests/running_partner.h"
#include "wire/stream.h"

using namespace wire;

namespace {

// Writes raw bytes until the peer stops reading them or closes; the bytes
// stand for a frame's payload.
void stream_bytes(int fd, std::size_t total, std::atomic<bool> *stop = nullptr) {
  const std::string chunk(1u << 20, 'x');
  for (std::size_t sent = 0; sent < total && !(stop && *stop);) {
    ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// A Failure frame's text, or what came instead.
std::string failure_text(Stream &s, int timeout_ms = 10000) {
  Frame f;
  IoStatus status = s.receive(f, timeout_ms);
  if (status != IoStatus::Ok) return std::string("no frame: ") + io_status_text(status);
  if (f.type != Msg::Failure) return std::string("a ") + msg_name(f.type) + " frame";
  Reader r(f.payload);
  r.i32();
  r.str();
  return r.str();
}

Stream logged_on_at(int port) {
  Stream s;
  EXPECT_TRUE(s.connect("127.0.0.1", std::to_string(port), 2000).ok());
  Writer w;
  w.fields({{"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
  Frame f;
  EXPECT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
  EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::LogonOk);
  return s;
}

bool pings(Stream &s, const std::string &payload = "p") {
  Frame f;
  return s.send(Msg::Ping, payload, 5000) == IoStatus::Ok && s.receive(f, 10000) == IoStatus::Ok &&
         f.type == Msg::Pong && f.payload == payload;
}

class BudgetTest : public RunningPartner {
 protected:
  void SetUp() override {
    start(tester_users(), [](partner::Config &c) {
      c.max_frame = 64u << 20;
      c.memory_budget = 8u << 20;
    });
  }
};

}  // namespace

TEST_F(BudgetTest, FramesBeforeLogonAreSmallAndFramesAfterShareTheBudget) {
  // Anonymous: a Logon frame that claims 1 GiB is refused at its header, whatever --max-frame says.
  {
    Stream anonymous = connect();
    std::string header = anonymous.frame_header(Msg::Logon, 1u << 30);
    ASSERT_EQ(::send(anonymous.fd(), header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    EXPECT_EQ(failure_text(anonymous), "a frame before logon may hold at most 65536 bytes");
  }
  // A frame on its way holds 8 MiB of the budget; another session's frame
  // finds none left and ends that session with a failure saying why.
  Stream first = logged_on();
  std::string big = first.frame_header(Msg::Ping, 32u << 20);
  ASSERT_EQ(::send(first.fd(), big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
  stream_bytes(first.fd(), 5u << 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  Stream second = logged_on();
  big = second.frame_header(Msg::Ping, 32u << 20);
  ASSERT_EQ(::send(second.fd(), big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
  EXPECT_EQ(failure_text(second),
            "the partner's memory for frames (--memory-budget 8388608 bytes) is in use by other connections; try "
            "again later");
  // Small frames need no more than the memory a session keeps.
  Stream third = logged_on();
  EXPECT_TRUE(pings(third));
  // Once the first connection ends, its share is free again.
  first.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(pings(third, std::string(6u << 20, 'y')));
}

namespace {

// rfc-partner run as a process of its own, its address space limited.
class LimitedPartner {
 public:
  LimitedPartner(rlim_t address_space, const std::vector<std::string> &flags) {
    dir_ = "/tmp/partner-memory-" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0700);
    std::ofstream(dir_ + "/users.json") << "{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", "
                                           "\"password_hash\": \""
                                        << partner::hash_password("secret", partner::HashCost::Min) << "\"}]}";
    std::vector<std::string> args = {TOLVEX_PARTNER_BINARY, "--users", dir_ + "/users.json", "--port", "0",
                                     "--port-file", dir_ + "/port"};
    args.insert(args.end(), flags.begin(), flags.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      rlimit limit{address_space, address_space};
      ::setrlimit(RLIMIT_AS, &limit);
      int log = ::open((dir_ + "/partner.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 2);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 250 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream(dir_ + "/port") >> port_;
    }
  }
  ~LimitedPartner() {
    if (pid_ > 0 && running()) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const char *f : {"/users.json", "/port", "/partner.log"}) std::remove((dir_ + f).c_str());
    ::rmdir(dir_.c_str());
  }
  int port() const { return port_; }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_status_ = status;
      return false;
    }
    return true;
  }
  // How it ended: "exit N" or "signal N"; "running" while it runs.
  std::string end() {
    if (running()) return "running";
    return WIFSIGNALED(exit_status_) ? "signal " + std::to_string(WTERMSIG(exit_status_))
                                     : "exit " + std::to_string(WEXITSTATUS(exit_status_));
  }
  std::string log() const {
    std::ifstream in(dir_ + "/partner.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Stops it as the service manager would; its exit status.
  std::string stop() {
    if (running()) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, &exit_status_, 0);
      exited_ = true;
    }
    return end();
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool exited_ = false;
  int exit_status_ = 0;
};

}  // namespace

TEST(PartnerMemory, UnderALimitAFrameTooBigForMemoryEndsItsSessionNotThePartner) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: a limit of it cannot apply";
#endif
  // 512 MiB of address space, frames of up to 1 GiB and a budget beyond
  // both: only the allocation that fails stops a frame.
  LimitedPartner partner(512u << 20, {"--max-frame", "1073741824", "--memory-budget", "8589934592"});
  ASSERT_GT(partner.port(), 0) << partner.log();

  // Four anonymous Logon frames of 1 GiB each: each is refused at its header.
  for (int i = 0; i < 4; ++i) {
    Stream anonymous;
    ASSERT_TRUE(anonymous.connect("127.0.0.1", std::to_string(partner.port()), 2000).ok());
    std::string header = anonymous.frame_header(Msg::Logon, 1u << 30);
    ASSERT_EQ(::send(anonymous.fd(), header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    std::atomic<bool> stop{false};
    std::thread sender([&] { stream_bytes(anonymous.fd(), 64u << 20, &stop); });
    EXPECT_EQ(failure_text(anonymous), "a frame before logon may hold at most 65536 bytes") << i;
    stop = true;
    anonymous.shutdown();
    sender.join();
  }

  // A logged-on session sends a call frame of 1 GiB: the partner runs out of
  // address space receiving it and ends that session with a failure.
  Stream caller = logged_on_at(partner.port());
  std::string header = caller.frame_header(Msg::Call, (1u << 30) - 1);
  ASSERT_EQ(::send(caller.fd(), header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
  std::atomic<bool> stop{false};
  std::thread sender([&] { stream_bytes(caller.fd(), (1u << 30) - 1, &stop); });
  EXPECT_EQ(failure_text(caller, 60000), "the partner has no memory for this frame");
  stop = true;
  caller.shutdown();
  sender.join();

  // The partner goes on serving.
  ASSERT_TRUE(partner.running()) << partner.end() << "\n" << partner.log();
  Stream after = logged_on_at(partner.port());
  EXPECT_TRUE(pings(after));
  EXPECT_NE(partner.log().find("out of memory receiving a frame from TESTER; connection closed"), std::string::npos)
      << partner.log();
  EXPECT_EQ(partner.stop(), "exit 0") << partner.log();
}
