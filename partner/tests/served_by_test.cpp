// A module of the repository that a server program serves: a client logged
// on to the partner calls it, the gateway forwards the call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "partner/tests/running_partner.h"
#include "partner/users.h"
#include "wire/call_codec.h"
#include "wire/stream.h"
#include "wire/types.h"

using namespace wire;

namespace {

// Built afresh from the process ID on each call, so writing, configuring and removing agree on the
// path without a stored member. The lambda in SetUp can therefore do without captures.
std::string repository_path() { return "/tmp/partner-served-by-" + std::to_string(::getpid()) + ".json"; }

class ServedBy : public RunningPartner {
 protected:
  // The repository file is written and closed before start() builds the server with its path.
  void SetUp() override {
    std::ofstream(repository_path()) << R"({"functions": [{"name": "Z_TEAM_SERVED", "served_by": "TEAM_PROG",
        "parameters": [{"name": "I_TEXT", "class": "I", "type": "C", "length": 4}]}]})";
    // start() takes a plain function pointer, to which a lambda converts only if it captures
    // nothing. It runs before the Server is constructed from the configuration.
    start(tester_users(),
          [](partner::Config &c) { c.repository_file = repository_path(); });
  }
  void TearDown() override {
    // This override hides the base version, so it has to call it: that stops the server and joins
    // its thread. A std::thread destroyed while still joinable would end the whole process. The
    // file goes after that.
    RunningPartner::TearDown();
    std::remove(repository_path().c_str());
  }

  // Plays the server program's opening: Register, one frame awaited in return, then Ready. The
  // caller must hold on to the returned stream, since it is the program's connection.
  Stream registered(const std::string &program) {
    Stream s = connect();
    Writer w;
    w.fields({{"PROGRAM_ID", program}});
    Frame f;
    EXPECT_EQ(s.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
    EXPECT_EQ(s.receive(f, 2000), IoStatus::Ok);
    EXPECT_EQ(s.send(Msg::Ready, "", 2000), IoStatus::Ok);
    return s;
  }

  // Plain calls leave tid empty, and an IndirectCall passes one. The four bytes of "ping" fill the
  // length of 4 that the repository declares for I_TEXT.
  static std::string request(const std::string &tid = "") {
    CallRequest q;
    q.function = "Z_TEAM_SERVED";
    q.tid = tid;
    q.imports.push_back(Param{"I_TEXT", TYPE_CHAR, 4, Bytes{"ping", 4}});
    return encode(q);
  }

  // The TID is set on the unit and not on its calls. Each call gets the same I_TEXT, whatever
  // function it names.
  static std::string unit(const std::string &tid, const std::vector<std::string> &functions) {
    CallUnit u;
    u.tid = tid;
    for (const auto &f : functions) {
      CallRequest q;
      q.function = f;
      q.imports.push_back(Param{"I_TEXT", TYPE_CHAR, 4, Bytes{"ping", 4}});
      u.calls.push_back(q);
    }
    return encode(u);
  }

  // Fits outcomes that arrive as a CallReply, including a failed status inside one. A Failure
  // frame would fail the type check here.
  static CallResult answer(Stream &client) {
    Frame f;
    CallResult result;
    EXPECT_EQ(client.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::CallReply);
    EXPECT_TRUE(decode(f.payload, result));
    return result;
  }

  // The server program's side: one request, answered, then ready again.
  static bool serve(Stream &server, int wait_ms, std::string &function, std::string *tid = nullptr) {
    Frame f;
    // False means that no frame came within wait_ms, and function and tid are then left untouched.
    // Mismatches further down are recorded as test failures but still return true.
    if (server.receive(f, wait_ms) != IoStatus::Ok) return false;
    CallRequest q;
    EXPECT_EQ(f.type, Msg::Request);
    EXPECT_TRUE(decode(f.payload, q));
    function = q.function;
    if (tid) *tid = q.tid;
    EXPECT_EQ(server.send(Msg::Reply, encode(CallResult()), 2000), IoStatus::Ok);
    EXPECT_EQ(server.send(Msg::Ready, "", 2000), IoStatus::Ok);
    return true;
  }
};

}  // namespace

TEST_F(ServedBy, NoProgramIsACommunicationFailureNamingIt) {
  Stream client = logged_on();
  ASSERT_EQ(client.send(Msg::Call, request(), 2000), IoStatus::Ok);
  Frame f;
  ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::Failure);
  // The reader moves forward through the payload, so the reads must keep this order: error group,
  // key, message.
  Reader r(f.payload);
  EXPECT_EQ(r.i32(), GROUP_COMMUNICATION);
  EXPECT_EQ(r.str(), "RFC_ERROR_COMMUNICATION");
  EXPECT_EQ(r.str(), "no server program is registered under program ID TEAM_PROG");
  // The connection stays: the next call goes through once the program is there.
  Stream server = registered("TEAM_PROG");
  std::string function;
  // One thread plays both client and program, so the order is fixed: send the call, serve it, then
  // receive the reply. Receiving first would wait for an answer nobody has given yet.
  ASSERT_EQ(client.send(Msg::Call, request(), 2000), IoStatus::Ok);
  ASSERT_TRUE(serve(server, 5000, function));
  ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);
}

TEST_F(ServedBy, CallsReachTheProgramAndATidReachesItEveryTime) {
  Stream server = registered("TEAM_PROG");
  Stream client = logged_on();
  std::string function;
  Frame f;
  ASSERT_EQ(client.send(Msg::Call, request(), 2000), IoStatus::Ok);
  ASSERT_TRUE(serve(server, 5000, function));
  EXPECT_EQ(function, "Z_TEAM_SERVED");
  ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);

  // Sent twice: the gateway keeps no TIDs of a program's, so the program
  // sees it both times with its TID, and its own check decides.
  const std::string tid = "0123456789ABCDEF01234567";
  // Both rounds send the same request under the same TID. A gateway that answered the second from
  // memory would leave serve() without a frame, and it would return false.
  for (int send = 1; send <= 2; ++send) {
    ASSERT_EQ(client.send(Msg::IndirectCall, request(tid), 2000), IoStatus::Ok);
    std::string seen;
    ASSERT_TRUE(serve(server, 5000, function, &seen)) << "send " << send;
    EXPECT_EQ(seen, tid);
    ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
    ASSERT_EQ(f.type, Msg::CallReply) << "send " << send;
    CallResult result;
    ASSERT_TRUE(decode(f.payload, result));
    // serve() replies with a default CallResult, which has to reach the client as status Ok.
    EXPECT_EQ(result.status, CallStatus::Ok) << result.message;
  }
}

TEST_F(ServedBy, AUnitGoesWholeToItsProgramEveryTimeItIsSent) {
  Stream server = registered("TEAM_PROG");
  Stream client = logged_on();
  const std::string tid = "0123456789ABCDEF0123UNIT";
  for (int send = 1; send <= 2; ++send) {
    ASSERT_EQ(client.send(Msg::IndirectUnit, unit(tid, {"Z_TEAM_SERVED", "Z_TEAM_SERVED"}), 2000), IoStatus::Ok);
    // One request carrying both calls, each time: the program checks its
    // TID and commits once.
    Frame f;
    // Received by hand because serve() expects a Request holding a single call, whereas a unit
    // arrives as RequestUnit.
    ASSERT_EQ(server.receive(f, 5000), IoStatus::Ok) << "send " << send;
    ASSERT_EQ(f.type, Msg::RequestUnit);
    CallUnit u;
    ASSERT_TRUE(decode(f.payload, u));
    EXPECT_EQ(u.tid, tid);
    EXPECT_EQ(u.calls.size(), 2u);
    // A single Reply answers both calls of the unit.
    ASSERT_EQ(server.send(Msg::Reply, encode(CallResult()), 2000), IoStatus::Ok);
    ASSERT_EQ(server.send(Msg::Ready, "", 2000), IoStatus::Ok);
    CallResult result = answer(client);
    EXPECT_EQ(result.status, CallStatus::Ok) << "send " << send << ": " << result.message;
  }
}

TEST_F(ServedBy, AUnitOverSeveralDestinationsIsRefusedAndNothingRuns) {
  // The program is registered, so its absence cannot be the reason for the refusal.
  Stream server = registered("TEAM_PROG");
  Stream client = logged_on();
  const std::string tid = "0123456789ABCDEF012MIXED";
  // RFC_PING comes first and runs in the partner itself, so the destinations must be compared
  // before the first call is executed.
  ASSERT_EQ(client.send(Msg::IndirectUnit, unit(tid, {"RFC_PING", "Z_TEAM_SERVED"}), 2000), IoStatus::Ok);
  CallResult result = answer(client);
  EXPECT_EQ(result.status, CallStatus::SystemFailure);
  EXPECT_EQ(result.message,
            "the calls of a transactional unit must all go to one destination, but RFC_PING runs in the partner and "
            "Z_TEAM_SERVED is served by program TEAM_PROG; nothing was executed");
  Frame f;
  // Silence can only be tested for a limited time: no request within 300 ms after the refusal has
  // arrived. A passing run spends that time waiting.
  EXPECT_EQ(server.receive(f, 300), IoStatus::Timeout);
  // The connection stays, and serves a unit of one destination.
  CallUnit ping;
  // Takes the refused unit's TID again, so the refusal must not keep a later unit with that TID
  // from succeeding.
  ping.tid = tid;
  ping.calls.resize(2);
  ping.calls[0].function = ping.calls[1].function = "RFC_PING";
  ASSERT_EQ(client.send(Msg::IndirectUnit, encode(ping), 2000), IoStatus::Ok);
  result = answer(client);
  EXPECT_EQ(result.status, CallStatus::Ok) << result.message;
}
