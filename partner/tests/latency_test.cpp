// A partner that answers late, as a remote system far away does: a scripted
// case's delay_ms, and --latency-ms for every call. Only the session that
// waits is held up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "partner/tests/running_partner.h"
#include "partner/users.h"
#include "wire/call_codec.h"
#include "wire/stream.h"
#include "wire/types.h"

using namespace wire;

namespace {

// Starts a partner that holds back every call by LATENCY_MS and scripts one case with a further
// SLOW_MS, then measures from the client's side when answers come. The tests log on, send a call
// with send_call and read its reply with answer, and since turns the start time into elapsed
// milliseconds. Waits are checked against a lower bound, the stop of a waiting partner against an
// upper one.
constexpr int LATENCY_MS = 200, SLOW_MS = 1500;

std::string repository_path() { return "/tmp/partner-latency-" + std::to_string(::getpid()) + ".json"; }

class Latency : public RunningPartner {
 protected:
  // The repository must be on disk before start. The temporary ofstream closes at the end of its
  // statement, which flushes the file. The second answer has no "when", so it serves any I_MODE
  // but SLOW.
  void SetUp() override {
    std::ofstream(repository_path()) << R"({"functions": [{"name": "Z_TEAM_WAIT",
        "parameters": [{"name": "I_MODE", "class": "I", "type": "C", "length": 4},
                       {"name": "E_TEXT", "class": "E", "type": "C", "length": 4}],
        "answers": [{"when": {"I_MODE": "SLOW"}, "delay_ms": )" +
                                            std::to_string(SLOW_MS) + R"(, "exports": {"E_TEXT": "late"}},
                    {"exports": {"E_TEXT": "now"}}]},
        {"name": "Z_TEAM_SERVED", "served_by": "LATE_PROG"}]})";
    start(tester_users(),
          [](partner::Config &c) {
            c.repository_file = repository_path();
            c.latency_ms = LATENCY_MS;
          });
  }
  void TearDown() override {
    RunningPartner::TearDown();
    std::remove(repository_path().c_str());
  }

  // Without a mode the call carries no parameters, which suits the built-in functions and
  // Z_TEAM_SERVED.
  static void send_call(Stream &s, const std::string &function, const std::string &mode = "") {
    CallRequest q;
    q.function = function;
    if (!mode.empty()) {
      q.imports.push_back(Param{"I_MODE", TYPE_CHAR, 4, Bytes{mode.data(), mode.size()}});
      q.exports.push_back(Param{"E_TEXT", TYPE_CHAR, 4, Bytes{}});
    }
    ASSERT_EQ(s.send(Msg::Call, encode(q), 2000), IoStatus::Ok);
  }

  // The answer's status and its export E_TEXT, when it has one.
  static std::string answer(Stream &s) {
    Frame f;
    CallResult result;
    // Ten seconds leaves ample room for the slowest case, 200 + 1500 = 1700 ms.
    EXPECT_EQ(s.receive(f, 10000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::CallReply);
    EXPECT_TRUE(decode(f.payload, result));
    if (result.status != CallStatus::Ok) return "failed: " + result.message;
    return result.exports.empty() ? "ok" : std::string(result.exports[0].value.data, result.exports[0].value.size);
  }

  // The cast drops fractions, so 199.9 ms counts as 199 and fails a lower bound of 200.
  static long since(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
};

}  // namespace

TEST_F(Latency, EveryCallIsAnsweredLateAndAScriptedCaseWaitsItsDelayOnTop) {
  Stream s = logged_on();
  for (const char *function : {"RFC_PING", "RFC_SYSTEM_INFO"}) {  // built in, and what discovery asks first
    auto start = std::chrono::steady_clock::now();
    send_call(s, function);
    EXPECT_EQ(answer(s), "ok") << function;
    EXPECT_GE(since(start), LATENCY_MS) << function;
  }
  auto start = std::chrono::steady_clock::now();
  send_call(s, "Z_TEAM_WAIT", "SLOW");
  EXPECT_EQ(answer(s), "late");
  EXPECT_GE(since(start), LATENCY_MS + SLOW_MS);
}

TEST_F(Latency, ACallForwardedToAServerProgramIsAnsweredLateToo) {
  // The program registers, reads the partner's answer and reports itself ready before the caller
  // sends anything, so the call has a server to go to.
  Stream program = connect();
  Writer w;
  w.fields({{"PROGRAM_ID", "LATE_PROG"}});
  Frame f;
  ASSERT_EQ(program.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
  ASSERT_EQ(program.receive(f, 2000), IoStatus::Ok);
  ASSERT_EQ(program.send(Msg::Ready, "", 2000), IoStatus::Ok);
  Stream s = logged_on();
  auto start = std::chrono::steady_clock::now();
  send_call(s, "Z_TEAM_SERVED");
  ASSERT_EQ(program.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Request);
  ASSERT_EQ(program.send(Msg::Reply, encode(CallResult()), 2000), IoStatus::Ok);
  EXPECT_EQ(answer(s), "ok");
  EXPECT_GE(since(start), LATENCY_MS);
}

TEST_F(Latency, AWaitingSessionHoldsUpNoOther) {
  Stream slow = logged_on(), quick = logged_on();
  send_call(slow, "Z_TEAM_WAIT", "SLOW");
  send_call(quick, "Z_TEAM_WAIT", "FAST");
  // E_TEXT is four characters wide, so "now" comes back padded with a blank, while "late" fills
  // it.
  EXPECT_EQ(answer(quick), "now ");
  // The slow case's answer is still to come when the quick one is there.
  EXPECT_EQ(slow.wait_readable(0), IoStatus::Timeout);
  EXPECT_EQ(answer(slow), "late");
}

TEST_F(Latency, StoppingThePartnerEndsAWaitAtOnce) {
  Stream s = logged_on();
  send_call(s, "Z_TEAM_WAIT", "SLOW");
  // 300 ms after the call was sent, the 200 ms latency is over and about 1400 ms of the scripted
  // delay remain, well above the 750 ms allowed below.
  usleep(LATENCY_MS * 1000 + 100000);  // inside the case's delay now
  auto start = std::chrono::steady_clock::now();
  server_->stop();
  thread_.join();
  EXPECT_LT(since(start), SLOW_MS / 2);  // the delay had more than that to run
}
