// The gateway: registration of server programs, routing of callers' calls to
// the ready ones, the counters, cancellation and a server that disappears,
// and callers that wait in line for a busy server.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "partner/gateway.h"
#include "partner/server.h"
#include "partner/tests/running_partner.h"
#include "partner/users.h"
#include "wire/call_codec.h"
#include "wire/stream.h"

using namespace wire;

namespace {

class GatewayTest : public RunningPartner {
 protected:
  void SetUp() override { start("{\"users\": []}"); }

  // A server program as the library registers it.
  Stream register_server(const std::string &program, bool ready = true) {
    Stream s = connect();
    Writer w;
    w.fields({{"PROGRAM_ID", program}});
    EXPECT_EQ(s.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 2000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Ack);
    // Without Ready the server stays registered but is given no calls, which lets a test hold it
    // in that state.
    if (ready) {
      EXPECT_EQ(s.send(Msg::Ready, "", 2000), IoStatus::Ok);
    }
    return s;
  }

  std::vector<int> query(Msg type, const std::string &program) {
    Stream s = connect();
    Writer w;
    w.str(program);
    EXPECT_EQ(s.send(type, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 2000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Counters);
    // The payload is read as 4-byte integers until fewer than four bytes remain, so one helper
    // serves both the four counters of a query and the two values of a cancel.
    Reader r(f.payload);
    std::vector<int> values;
    while (r.remaining() >= 4) values.push_back(r.i32());
    return values;
  }

  // Waits until the counters say so (the gateway learns of Ready asynchronously).
  bool counters_become(const std::string &program, std::vector<int> want) {
    // The sleeps alone add up to 200 * 10 ms = 2 seconds before the wait is given up. The whole
    // vector must match in a single answer.
    for (int i = 0; i < 200; ++i) {
      if (query(Msg::RegisterQuery, program) == want) return true;
      usleep(10000);
    }
    return false;
  }

  Stream caller(const std::string &program, Msg *answer = nullptr) {
    Stream s = connect();
    Writer w;
    w.fields({{"TPNAME", program}, {"GWHOST", "127.0.0.1"}});
    EXPECT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 2000), IoStatus::Ok);
    // A caller that passes no answer pointer does not learn whether the logon was accepted.
    if (answer) *answer = f.type;
    return s;
  }

  // import_bytes: an import of that many bytes goes with the call.
  static std::string call_payload(const std::string &function, std::size_t import_bytes = 0) {
    CallRequest q;
    q.function = function;
    std::string data(import_bytes, 'x');
    if (import_bytes)
      q.imports.push_back(Param{"I_DATA", 0, static_cast<std::uint32_t>(data.size()), Bytes{data.data(), data.size()}});
    return encode(q);
  }

  // The server side of one call: the request, then an answer with E_WHO.
  static std::string serve_one(Stream &server, const std::string &who) {
    Frame f;
    EXPECT_EQ(server.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Request);
    CallRequest q;
    EXPECT_TRUE(decode(f.payload, q));
    CallResult r;
    // The export is built from a pointer into who, which outlives the encoding in the next
    // statement.
    r.exports.push_back(Param{"E_WHO", 0, static_cast<std::uint32_t>(who.size()), Bytes{who.data(), who.size()}});
    EXPECT_EQ(server.send(Msg::Reply, encode(r), 2000), IoStatus::Ok);
    return q.function;
  }

  // Receives one request and answers it with its own function name; alone:
  // nothing else reaches the server while the request is with it.
  static std::string echo_one(Stream &server, bool alone = false) {
    Frame f;
    if (server.receive(f, 5000) != IoStatus::Ok || f.type != Msg::Request) return "no request";
    pollfd more = {server.fd(), POLLIN, 0};
    if (alone && (server.has_buffered() || ::poll(&more, 1, 50) != 0)) return "a second request for a busy server";
    CallRequest q;
    if (!decode(f.payload, q)) return "a malformed request";
    CallResult r;
    r.exports.push_back(
        Param{"E_WHO", 0, static_cast<std::uint32_t>(q.function.size()), Bytes{q.function.data(), q.function.size()}});
    EXPECT_EQ(server.send(Msg::Reply, encode(r), 2000), IoStatus::Ok);
    return q.function;
  }

  // What a caller got for its call: the E_WHO of the answer, or the failure's key and text.
  static std::string outcome(Stream &c) {
    Frame f;
    if (c.receive(f, 10000) != IoStatus::Ok) return "nothing";
    Reader r(f.payload);
    if (f.type == Msg::Failure) {
      r.i32();
      std::string key = r.str();
      return key + ": " + r.str();
    }
    CallResult result;
    if (f.type != Msg::CallReply || !decode(f.payload, result) || result.exports.empty()) return "a strange answer";
    return result.exports.at(0).value.str();
  }

  // Callers whose calls wait in line, in the order given: each sends its call
  // once the one before it waits (the gateway queues them in that order).
  // A function named ..._BIG sends a big import (its own caller sends it on).
  std::vector<Stream> queued_callers(const std::string &program, const std::vector<std::string> &functions) {
    std::vector<Stream> callers;
    for (const auto &function : functions) {
      callers.push_back(caller(program));
      bool big = function.size() > 4 && function.compare(function.size() - 4, 4, "_BIG") == 0;
      EXPECT_EQ(callers.back().send(Msg::Call, call_payload(function, big ? 100000 : 0), 2000), IoStatus::Ok);
      usleep(100000);
    }
    return callers;
  }

};

std::string call_payload_for_wait() {
  CallRequest q;
  q.function = "Z_ANY";
  return encode(q);
}

}  // namespace

TEST_F(GatewayTest, CallersReachOnlyRegisteredPrograms) {
  Msg answer;
  Stream nobody = caller("NOT_THERE", &answer);
  EXPECT_EQ(answer, Msg::Failure);
  Stream server = register_server("PROG");
  // The Ack seen by register_server must be enough for this logon, so the counters are not polled
  // first.
  Stream c = caller("PROG", &answer);
  EXPECT_EQ(answer, Msg::LogonOk);
}

TEST_F(GatewayTest, CountersFollowTheServersStates) {
  EXPECT_EQ(query(Msg::RegisterQuery, "PROG"), (std::vector<int>{0, 0, 0, 0}));
  Stream waiting = register_server("PROG", false);
  EXPECT_TRUE(counters_become("PROG", {1, 1, 0, 0}));  // registered, not yet waiting
  Stream ready = register_server("PROG");
  // The first counter is the sum of the others: registered, then not yet waiting, ready and in a
  // call. Here 2 = 1 + 1 + 0, and during the call 2 = 1 + 0 + 1.
  EXPECT_TRUE(counters_become("PROG", {2, 1, 1, 0}));
  Stream c = caller("PROG");
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  EXPECT_TRUE(counters_become("PROG", {2, 1, 0, 1}));  // the call is with the ready one
  serve_one(ready, "ready");
  Frame f;
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);
  // serve_one sends only the Reply, so the answer alone must make the server ready again, without
  // a second Ready.
  EXPECT_TRUE(counters_become("PROG", {2, 1, 1, 0}));
  EXPECT_EQ(query(Msg::RegisterQuery, "OTHER"), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(GatewayTest, CallsAreSpreadOverTheReadyServers) {
  Stream a = register_server("PROG"), b = register_server("PROG");
  // Both servers must be ready before the first call, or the gateway might have only one to choose
  // from.
  ASSERT_TRUE(counters_become("PROG", {2, 0, 2, 0}));
  Stream c = caller("PROG");
  std::set<std::string> answered_by;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
    // Whichever server got the request answers it.
    pollfd fds[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    // The wait covers both connections because a receive on the server that was not chosen would
    // block until its timeout.
    ASSERT_GT(::poll(fds, 2, 5000), 0);
    bool to_a = fds[0].revents & POLLIN;
    serve_one(to_a ? a : b, to_a ? "a" : "b");
    Frame f;
    ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
    CallResult r;
    ASSERT_TRUE(decode(f.payload, r));
    answered_by.insert(r.exports.at(0).value.str());
  }
  // Each server must answer at least one of the four calls; strict alternation is not demanded.
  EXPECT_EQ(answered_by, (std::set<std::string>{"a", "b"}));
}

TEST_F(GatewayTest, AServerThatDisappearsMidCallIsACommunicationFailure) {
  Stream server = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  Stream c = caller("PROG");
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  Frame request;
  // The request is taken before the close, so the connection ends while the server holds the call
  // and the caller is waiting.
  ASSERT_EQ(server.receive(request, 5000), IoStatus::Ok);
  server.close();
  Frame f;
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::Failure);
  Reader r(f.payload);
  // The reader moves forward through the payload, so the group has to be read before the key.
  EXPECT_EQ(r.i32(), wire::GROUP_COMMUNICATION);
  EXPECT_EQ(r.str(), "RFC_ERROR_COMMUNICATION");
  EXPECT_TRUE(counters_become("PROG", {0, 0, 0, 0}));
}

TEST_F(GatewayTest, CancelEndsEveryRegistrationOfTheProgram) {
  Stream a = register_server("PROG"), b = register_server("PROG"), other = register_server("OTHER");
  ASSERT_TRUE(counters_become("PROG", {2, 0, 2, 0}));
  // Both values are 2 for the two registrations of PROG; the one of OTHER is not counted.
  EXPECT_EQ(query(Msg::RegisterCancel, "PROG"), (std::vector<int>{2, 2}));
  // Each server is told why its connection ends, then the connection ends.
  for (Stream *s : {&a, &b}) {
    Frame f;
    ASSERT_EQ(s->receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Abort);
    Reader r(f.payload);
    EXPECT_EQ(r.str(), "the registration of PROG was cancelled");
    EXPECT_NE(s->receive(f, 5000), IoStatus::Ok);
  }
  EXPECT_TRUE(counters_become("PROG", {0, 0, 0, 0}));
  // A cancel must leave the other program's registration ready.
  EXPECT_TRUE(counters_become("OTHER", {1, 0, 1, 0}));
}

TEST_F(GatewayTest, WaitingCallersGetTheServerInTheOrderTheyCameEachWithItsOwnAnswer) {
  Stream server = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  const std::vector<std::string> functions = {"Z_FIRST", "Z_SECOND", "Z_THIRD_BIG", "Z_FOURTH"};
  std::vector<Stream> callers = queued_callers("PROG", functions);
  // The server sees the requests one at a time, the next only once it answered.
  for (const auto &expected : functions) EXPECT_EQ(echo_one(server, true), expected);
  std::vector<std::string> answers;
  for (auto &c : callers) answers.push_back(outcome(c));
  EXPECT_EQ(answers, functions);
  EXPECT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
}

TEST_F(GatewayTest, AServerThatFailsAnswersItsCallAndTheCallersWaitingGoToAnother) {
  Stream failing = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  Stream healthy = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {2, 0, 2, 0}));
  // Two calls take both servers; two more wait.
  std::vector<Stream> callers = queued_callers("PROG", {"Z_ONE", "Z_TWO", "Z_THREE", "Z_FOUR"});
  ASSERT_TRUE(counters_become("PROG", {2, 0, 0, 2}));
  Frame request;
  ASSERT_EQ(failing.receive(request, 5000), IoStatus::Ok);
  CallRequest lost;
  ASSERT_TRUE(decode(request.payload, lost));
  failing.close();
  // Whatever the failed server had is answered as a failure; the healthy one
  // serves every other call, the waiting ones included.
  std::set<std::string> served;
  for (int i = 0; i < 3; ++i) served.insert(echo_one(healthy));
  std::map<std::string, std::string> answers;
  const std::vector<std::string> functions = {"Z_ONE", "Z_TWO", "Z_THREE", "Z_FOUR"};
  for (std::size_t i = 0; i < callers.size(); ++i) answers[functions[i]] = outcome(callers[i]);
  for (const auto &function : functions) {
    if (function == lost.function) {
      EXPECT_EQ(answers[function],
                "RFC_ERROR_COMMUNICATION: the server program PROG ended its connection during the call");
    } else {
      EXPECT_EQ(answers[function], function);
      EXPECT_EQ(served.count(function), 1u) << function;
    }
  }
  EXPECT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
}

// The answer is written by the thread that reads it, not by the caller's
// own: a caller that leaves while its call is with the server, or while it
// waits in line, ends its own session only. Its call runs all the same, as
// a request already sent does, and the server goes on to the next caller.
TEST_F(GatewayTest, ACallerThatLeavesDuringItsCallEndsOnlyItsOwnSession) {
  Stream server = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  std::vector<Stream> callers = queued_callers("PROG", {"Z_LEAVES_WITH_THE_SERVER", "Z_LEAVES_IN_LINE", "Z_STAYS"});
  callers[0].close();
  callers[1].close();
  EXPECT_EQ(echo_one(server, true), "Z_LEAVES_WITH_THE_SERVER");
  EXPECT_EQ(echo_one(server, true), "Z_LEAVES_IN_LINE");
  EXPECT_EQ(echo_one(server, true), "Z_STAYS");
  EXPECT_EQ(outcome(callers[2]), "Z_STAYS");
  EXPECT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  // And the next call finds the server ready.
  Stream next = caller("PROG");
  ASSERT_EQ(next.send(Msg::Call, call_payload("Z_NEXT"), 2000), IoStatus::Ok);
  EXPECT_EQ(echo_one(server, true), "Z_NEXT");
  EXPECT_EQ(outcome(next), "Z_NEXT");
}

TEST_F(GatewayTest, CallersWaitingForACancelledProgramAreToldItIsGone) {
  Stream server = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  std::vector<Stream> callers = queued_callers("PROG", {"Z_SERVED", "Z_WAITING"});
  EXPECT_EQ(query(Msg::RegisterCancel, "PROG"), (std::vector<int>{1, 1}));
  // The call with the server ends first; the waiting one never reaches it.
  EXPECT_EQ(echo_one(server), "Z_SERVED");
  Frame f;
  ASSERT_EQ(server.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Abort);
  EXPECT_EQ(outcome(callers[0]), "Z_SERVED");
  EXPECT_EQ(outcome(callers[1]), "RFC_ERROR_COMMUNICATION: no server program is registered under program ID PROG");
  EXPECT_TRUE(counters_become("PROG", {0, 0, 0, 0}));
}

// A program that closes between calls runs nothing that arrives after its
// Close: a call that crossed the Close goes to another registration, and the
// caller never hears of the first one.
TEST_F(GatewayTest, ACallThatCrossedACloseGoesToAnotherRegistration) {
  Stream leaving = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  Stream c = caller("PROG");
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  Frame request;
  ASSERT_EQ(leaving.receive(request, 5000), IoStatus::Ok);
  ASSERT_EQ(request.type, Msg::Request);
  Stream staying = register_server("PROG");  // the successor, before the close
  ASSERT_EQ(leaving.send(Msg::Close, "", 2000), IoStatus::Ok);
  EXPECT_EQ(serve_one(staying, "staying"), "Z_ANY");
  Frame f;
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::CallReply);
  CallResult r;
  ASSERT_TRUE(decode(f.payload, r));
  ASSERT_EQ(r.exports.size(), 1u);
  EXPECT_EQ(std::string(r.exports[0].value.data, r.exports[0].value.size), "staying");
  EXPECT_TRUE(counters_become("PROG", {1, 0, 1, 0}));

  // Aborting instead (a program that ends while it serves the call) fails the call.
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  ASSERT_EQ(staying.receive(request, 5000), IoStatus::Ok);
  Writer w;
  w.str("the server program closed its connection during the call");
  ASSERT_EQ(staying.send(Msg::Abort, w.data(), 2000), IoStatus::Ok);
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  ASSERT_TRUE(decode(f.payload, r));
  EXPECT_EQ(r.status, CallStatus::SystemFailure);
  EXPECT_EQ(r.message, "the server program closed its connection during the call");
}

// The gateway on its own: a caller that finds no ready server waits as long
// as it asked and no longer, leaves the line when it gives up, and a server
// that becomes ready afterwards is free, not handed to the caller that left.
TEST(GatewayWait, ACallerThatFindsNoReadyServerGivesUpInTimeAndLeavesTheLine) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Stream gateway_end(ends[0]), server_end(ends[1]);
  partner::Gateway gateway;
  auto slot = gateway.add("PROG", gateway_end);  // registered, not ready yet
  auto asked = std::chrono::steady_clock::now();
  auto waiting = std::async(std::launch::async, [&] {
    Frame reply;
    return gateway.forward("PROG", Msg::Request, call_payload_for_wait(), 300, reply);
  });
  if (waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    gateway.close_all();  // ends the wait, so that the test fails instead of hanging
    FAIL() << "the caller waited far longer than it asked";
  }
  wire::Status status = waiting.get();
  auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(status.text(), "no server program registered under program ID PROG became ready in time");
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  gateway.set_ready(slot);
  partner::Counters c = gateway.counters("PROG");
  EXPECT_EQ((std::vector<int>{c.total, c.init, c.ready, c.busy}), (std::vector<int>{1, 0, 1, 0}));
  gateway.remove(slot);
}
