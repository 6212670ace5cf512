// A server program served a unit of transactional calls: the library checks
// the TID once, runs the program's function for each call in order with that
// call's data, then commits (or rolls back) and confirms once.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "rfc/rfc.h"
#include "rfclib/tests/loopback.h"
#include "wire/call_codec.h"
#include "wire/stream.h"
#include "wire/types.h"

using namespace wire;

namespace {

// What the program saw, in order: "check", "Z_A:text", "commit", ... The
// confirmation comes after the answer, so the test waits for what it expects.
std::mutex events_mutex;
std::condition_variable events_changed;
std::string events;
std::string raise_in;  // the function that raises instead of answering

void note(const std::string &event) {
  std::lock_guard<std::mutex> lock(events_mutex);
  events += (events.empty() ? "" : " ") + event;
  events_changed.notify_all();
}

// The events once they are what is expected, or what they are after a while.
std::string events_when(const std::string &expected) {
  std::unique_lock<std::mutex> lock(events_mutex);
  events_changed.wait_for(lock, std::chrono::seconds(5), [&] { return events == expected; });
  std::string seen = events;
  events.clear();
  return seen;
}

RFC_RC serve(RFC_HANDLE handle, const char *function) {
  char text[5] = {};
  RFC_PARAMETER in[2] = {};
  in[0] = RFC_PARAMETER{"I_TEXT", 6, TYPC, 4, text};
  if (RfcGetData(handle, in, nullptr) != RFC_OK) return RFC_FAILURE;
  note(std::string(function) + ":" + text);
  if (raise_in == function) return RfcRaise(handle, "BOOM");
  return RfcSendData(handle, nullptr, nullptr);
}

RFC_RC z_a(RFC_HANDLE h) { return serve(h, "Z_A"); }
RFC_RC z_b(RFC_HANDLE h) { return serve(h, "Z_B"); }
int on_check(RFC_TID) { return note("check"), 0; }
void on_commit(RFC_TID) { note("commit"); }
void on_rollback(RFC_TID) { note("rollback"); }
void on_confirm(RFC_TID) { note("confirm"); }

// A gateway of one registration: takes the program's Register, then sends
// each request once the program is ready and reads its Reply.
class Gateway {
 public:
  Gateway() {
    listener_ = listen_on_loopback(1, port_);
  }
  ~Gateway() { ::close(listener_); }
  int port() const { return port_; }

  void accept() {
    int fd = ::accept(listener_, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    program_ = Stream(fd);
    Frame f;
    ASSERT_EQ(program_.receive(f, 5000), IoStatus::Ok);
    ASSERT_EQ(f.type, Msg::Register);
    ASSERT_EQ(program_.send(Msg::Ack, "", 5000), IoStatus::Ok);
  }

  // Sends a request once the program is ready (it says so once; an answer
  // tells it again); its answer.
  CallResult exchange(Msg type, const std::string &payload) {
    Frame f;
    CallResult result;
    if (!ready_) {
      EXPECT_EQ(program_.receive(f, 5000), IoStatus::Ok);
      EXPECT_EQ(f.type, Msg::Ready);
      ready_ = true;
    }
    EXPECT_EQ(program_.send(type, payload, 5000), IoStatus::Ok);
    EXPECT_EQ(program_.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Reply);
    EXPECT_TRUE(decode(f.payload, result));
    return result;
  }

  void close() { program_.close(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  Stream program_;
  bool ready_ = false;
};

std::string unit(const std::string &tid, const std::vector<std::pair<std::string, std::string>> &calls) {
  CallUnit u;
  u.tid = tid;
  for (const auto &c : calls) {
    CallRequest q;
    q.function = c.first;
    q.imports.push_back(Param{"I_TEXT", TYPE_CHAR, 4, Bytes{c.second.data(), c.second.size()}});
    u.calls.push_back(q);
  }
  return encode(u);
}

}  // namespace

TEST(ServerUnit, EachCallReachesItsFunctionWithOneCheckAndOneCommit) {
  ASSERT_EQ(RfcInstallFunction("Z_A", z_a, ""), RFC_OK);
  ASSERT_EQ(RfcInstallFunction("Z_B", z_b, ""), RFC_OK);
  ASSERT_EQ(RfcInstallTransactionControl(on_check, on_commit, on_rollback, on_confirm), RFC_OK);
  Gateway gateway;
  RFC_HANDLE handle = RFC_HANDLE_NULL;
  std::thread program([&] {
    handle = RfcAcceptExt(("-a UNIT_PROG -g 127.0.0.1 -x " + std::to_string(gateway.port())).c_str());
    if (handle == RFC_HANDLE_NULL) return;
    char name[RFC_FUNCTIONNAME_LN + 1];
    // Every transactional request is the library's: the loop sees none of them.
    for (RFC_RC rc; (rc = RfcGetNameEx(handle, name)) == RFC_SYSTEM_CALLED;) {
    }
    RfcClose(handle);
  });
  gateway.accept();

  struct Case {
    const char *what;
    std::string raise;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string events;
    CallStatus status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"both succeed", "", {{"Z_A", "one"}, {"Z_B", "two"}, {"Z_A", "3rd"}},
       "check Z_A:one Z_B:two Z_A:3rd commit confirm", CallStatus::Ok, ""},
      {"the second raises", "Z_B", {{"Z_A", "one"}, {"Z_B", "two"}, {"Z_A", "3rd"}},
       "check Z_A:one Z_B:two rollback", CallStatus::Exception, "call 2 of 3 of the unit, Z_B, raised BOOM"},
      {"one has no function", "", {{"Z_A", "one"}, {"Z_MISSING", "two"}}, "", CallStatus::SystemFailure,
       "server program has no function for transactional call Z_MISSING"},
  };
  int n = 0;
  for (const Case &c : cases) {
    raise_in = c.raise;
    CallResult result =
        gateway.exchange(Msg::RequestUnit, unit("0123456789ABCDEF0123456" + std::to_string(n++), c.calls));
    EXPECT_EQ(events_when(c.events), c.events) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
  }
  gateway.close();
  program.join();
  EXPECT_NE(handle, RFC_HANDLE_NULL);
  RfcInstallTransactionControl(nullptr, nullptr, nullptr, nullptr);
}
