// The gateway: registration of server programs, routing of callers' calls to
// the ready ones, the counters, cancellation and a server that disappears.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <poll.h>

#include <fstream>
#include <set>
#include <thread>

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
    Reader r(f.payload);
    std::vector<int> values;
    while (r.remaining() >= 4) values.push_back(r.i32());
    return values;
  }

  // Waits until the counters say so (the gateway learns of Ready asynchronously).
  bool counters_become(const std::string &program, std::vector<int> want) {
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
    if (answer) *answer = f.type;
    return s;
  }

  static std::string call_payload(const std::string &function) {
    CallRequest q;
    q.function = function;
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
    r.exports.push_back(Param{"E_WHO", 0, static_cast<std::uint32_t>(who.size()), Bytes{who.data(), who.size()}});
    EXPECT_EQ(server.send(Msg::Reply, encode(r), 2000), IoStatus::Ok);
    return q.function;
  }

};

}  // namespace

TEST_F(GatewayTest, CallersReachOnlyRegisteredPrograms) {
  Msg answer;
  Stream nobody = caller("NOT_THERE", &answer);
  EXPECT_EQ(answer, Msg::Failure);
  Stream server = register_server("PROG");
  Stream c = caller("PROG", &answer);
  EXPECT_EQ(answer, Msg::LogonOk);
}

TEST_F(GatewayTest, CountersFollowTheServersStates) {
  EXPECT_EQ(query(Msg::RegisterQuery, "PROG"), (std::vector<int>{0, 0, 0, 0}));
  Stream waiting = register_server("PROG", false);
  EXPECT_TRUE(counters_become("PROG", {1, 1, 0, 0}));  // registered, not yet waiting
  Stream ready = register_server("PROG");
  EXPECT_TRUE(counters_become("PROG", {2, 1, 1, 0}));
  Stream c = caller("PROG");
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  EXPECT_TRUE(counters_become("PROG", {2, 1, 0, 1}));  // the call is with the ready one
  serve_one(ready, "ready");
  Frame f;
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);
  EXPECT_TRUE(counters_become("PROG", {2, 1, 1, 0}));
  EXPECT_EQ(query(Msg::RegisterQuery, "OTHER"), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(GatewayTest, CallsAreSpreadOverTheReadyServers) {
  Stream a = register_server("PROG"), b = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {2, 0, 2, 0}));
  Stream c = caller("PROG");
  std::set<std::string> answered_by;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
    // Whichever server got the request answers it.
    pollfd fds[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    ASSERT_GT(::poll(fds, 2, 5000), 0);
    bool to_a = fds[0].revents & POLLIN;
    serve_one(to_a ? a : b, to_a ? "a" : "b");
    Frame f;
    ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
    CallResult r;
    ASSERT_TRUE(decode(f.payload, r));
    answered_by.insert(r.exports.at(0).value.str());
  }
  EXPECT_EQ(answered_by, (std::set<std::string>{"a", "b"}));
}

TEST_F(GatewayTest, AServerThatDisappearsMidCallIsACommunicationFailure) {
  Stream server = register_server("PROG");
  ASSERT_TRUE(counters_become("PROG", {1, 0, 1, 0}));
  Stream c = caller("PROG");
  ASSERT_EQ(c.send(Msg::Call, call_payload("Z_ANY"), 2000), IoStatus::Ok);
  Frame request;
  ASSERT_EQ(server.receive(request, 5000), IoStatus::Ok);
  server.close();
  Frame f;
  ASSERT_EQ(c.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::Failure);
  Reader r(f.payload);
  EXPECT_EQ(r.i32(), wire::GROUP_COMMUNICATION);
  EXPECT_EQ(r.str(), "RFC_ERROR_COMMUNICATION");
  EXPECT_TRUE(counters_become("PROG", {0, 0, 0, 0}));
}

TEST_F(GatewayTest, CancelEndsEveryRegistrationOfTheProgram) {
  Stream a = register_server("PROG"), b = register_server("PROG"), other = register_server("OTHER");
  ASSERT_TRUE(counters_become("PROG", {2, 0, 2, 0}));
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
  EXPECT_TRUE(counters_become("OTHER", {1, 0, 1, 0}));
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
