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

std::string repository_path() { return "/tmp/partner-served-by-" + std::to_string(::getpid()) + ".json"; }

class ServedBy : public RunningPartner {
 protected:
  void SetUp() override {
    std::ofstream(repository_path()) << R"({"functions": [{"name": "Z_TEAM_SERVED", "served_by": "TEAM_PROG",
        "parameters": [{"name": "I_TEXT", "class": "I", "type": "C", "length": 4}]}]})";
    start("{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", \"password_hash\": \"" +
              partner::hash_password("secret", partner::HashCost::Min) + "\"}]}",
          [](partner::Config &c) { c.repository_file = repository_path(); });
  }
  void TearDown() override {
    RunningPartner::TearDown();
    std::remove(repository_path().c_str());
  }

  Stream logged_on() {
    Stream s = connect();
    Writer w;
    w.fields({{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    Frame f;
    EXPECT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::LogonOk);
    return s;
  }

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

  static std::string request(const std::string &tid = "") {
    CallRequest q;
    q.function = "Z_TEAM_SERVED";
    q.tid = tid;
    q.imports.push_back(Param{"I_TEXT", TYPE_CHAR, 4, Bytes{"ping", 4}});
    return encode(q);
  }

  // The server program's side: one request, answered, then ready again.
  static bool serve(Stream &server, int wait_ms, std::string &function) {
    Frame f;
    if (server.receive(f, wait_ms) != IoStatus::Ok) return false;
    CallRequest q;
    EXPECT_EQ(f.type, Msg::Request);
    EXPECT_TRUE(decode(f.payload, q));
    function = q.function;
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
  Reader r(f.payload);
  EXPECT_EQ(r.i32(), GROUP_COMMUNICATION);
  EXPECT_EQ(r.str(), "RFC_ERROR_COMMUNICATION");
  EXPECT_EQ(r.str(), "no server program is registered under program ID TEAM_PROG");
  // The connection stays: the next call goes through once the program is there.
  Stream server = registered("TEAM_PROG");
  std::string function;
  ASSERT_EQ(client.send(Msg::Call, request(), 2000), IoStatus::Ok);
  ASSERT_TRUE(serve(server, 5000, function));
  ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);
}

TEST_F(ServedBy, CallsReachTheProgramAndATidReachesItOnce) {
  Stream server = registered("TEAM_PROG");
  Stream client = logged_on();
  std::string function;
  Frame f;
  ASSERT_EQ(client.send(Msg::Call, request(), 2000), IoStatus::Ok);
  ASSERT_TRUE(serve(server, 5000, function));
  EXPECT_EQ(function, "Z_TEAM_SERVED");
  ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);

  // Sent twice before its confirmation: the program sees it once, the
  // caller gets a success both times.
  const std::string tid = "0123456789ABCDEF01234567";
  for (int send = 1; send <= 2; ++send) {
    ASSERT_EQ(client.send(Msg::IndirectCall, request(tid), 2000), IoStatus::Ok);
    EXPECT_EQ(serve(server, send == 1 ? 5000 : 300, function), send == 1) << "send " << send;
    ASSERT_EQ(client.receive(f, 5000), IoStatus::Ok);
    ASSERT_EQ(f.type, Msg::CallReply) << "send " << send;
    CallResult result;
    ASSERT_TRUE(decode(f.payload, result));
    EXPECT_EQ(result.status, CallStatus::Ok) << result.message;
  }
}
