// The gateway rules: the matcher with addresses, certificates and users, the
// rules file and its errors, and the rules at work in a running partner with
// connections from several loopback addresses.
#include "partner/gateway_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "partner/tests/running_partner.h"
#include "partner/users.h"
#include "wire/call_codec.h"
#include "wire/stream.h"

using namespace wire;
using partner::GatewayRules;
using partner::Peer;

namespace {

// Checks who may register, call or cancel a program, first on the rules object alone and then over
// real connections. The matcher tests parse a JSON text and ask about peers made up of an address,
// certificate names and a user, with no network. The fixture after them writes a rules file, a
// repository and a list of users, then starts a partner that reads them. Its helpers connect from
// chosen loopback addresses and speak the wire protocol frame by frame, so each test plays both
// the server program and its callers. A server has to be registered, and its stream kept open,
// before a caller can be let through to it.
const char *RULES = R"({"programs": [
  {"program": "SRVLOG",
   "register": {"addresses": ["127.0.0.1", "10.1.2.0/24"], "certificates": ["CN=srvlog.*", "srvlog?.example.org"]},
   "call": {"addresses": ["192.168.7.7"], "users": ["developer"]},
   "cancel": {"users": ["OPERATOR"]}},
  {"program": "SRVDNS", "register": {"certificates":
    ["srvlog.example.org", "email:ops@example.org", "URI:https://srvlog.example.org/", "ip:10.7.7.7"]}},
  {"program": "SRV*", "register": {"addresses": ["10.9.9.9"]}}
]})";

// Builds a peer that has only what the test names; with the address alone it has no certificate
// and no user.
Peer from(const std::string &address, std::vector<std::string> certificate = {}, const std::string &user = "") {
  return Peer{address, std::move(certificate), user};
}

}  // namespace

TEST(GatewayRules, WithoutAFileEverythingFromLoopbackAndNothingFromElsewhere) {
  GatewayRules rules;
  EXPECT_FALSE(rules.from_file());
  for (const char *address : {"127.0.0.1", "127.0.0.2", "127.255.255.254", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(rules.may_register("ANY", from(address))) << address;
    EXPECT_TRUE(rules.may_call("ANY", from(address))) << address;
  }
  for (const char *address : {"10.0.0.1", "128.0.0.1", "", "::2", "fe80::1", "::ffff:10.0.0.1"}) {
    EXPECT_FALSE(rules.may_register("ANY", from(address))) << address;
    // Without a file a user's name opens nothing: the address alone decides.
    EXPECT_FALSE(rules.may_call("ANY", from(address, {}, "DEVELOPER"))) << address;
  }
  // A user has no right to cancel all without a rule that gives it.
  EXPECT_FALSE(rules.may_cancel_all("ANY", from("127.0.0.1", {}, "DEVELOPER")));
}

TEST(GatewayRules, TheFirstMatchingEntryDecidesByAddressCertificateOrUser) {
  GatewayRules rules;
  ASSERT_TRUE(rules.parse(RULES, "rules").ok());
  ASSERT_TRUE(rules.from_file());
  struct Case {
    const char *what, *program;
    // The certificate is a list of names: the subject as it stands, then names with their type in
    // front, such as CN: or DNS:. Rows with a NUL give the string's length, because a plain
    // literal would be cut at the NUL: 4 for DNS:, 18 for the host, 1 for the NUL and 13 for the
    // rest make 36.
    Peer peer;
    // Both rights are checked for each row, so a row also pins the right its peer must not gain:
    // an address listed for registering does not allow calls.
    bool may_register, may_call;
  } cases[] = {
      {"listed address", "SRVLOG", from("127.0.0.1"), true, false},
      {"in the network", "SRVLOG", from("10.1.2.200"), true, false},
      {"outside the network", "SRVLOG", from("10.1.3.1"), false, false},
      {"loopback not listed", "SRVLOG", from("127.0.0.2"), false, false},
      {"certificate's CN", "SRVLOG", from("10.5.5.5", {"CN=srvlog.example.org", "CN:srvlog.example.org"}), true, false},
      {"certificate's DNS name", "SRVLOG", from("10.5.5.5", {"CN=other", "CN:other", "DNS:srvlog2.example.org"}), true,
       false},
      {"another certificate", "SRVLOG", from("10.5.5.5", {"CN=rogue", "CN:rogue", "DNS:rogue.example.org"}), false,
       false},
      // Names that look like the one a rule gives: another type, a NUL, a CN where a DNS name is asked for.
      {"DNS name with a NUL", "SRVDNS", from("10.5.5.5", {std::string("DNS:srvlog.example.org\0.evil.example", 36)}),
       false, false},
      {"DNS name ending in a NUL", "SRVDNS", from("10.5.5.5", {std::string("DNS:srvlog.example.org\0", 23)}), false, false},
      {"the name as an email", "SRVDNS", from("10.5.5.5", {"email:srvlog.example.org"}), false, false},
      {"the name as a URI", "SRVDNS", from("10.5.5.5", {"URI:srvlog.example.org"}), false, false},
      {"the name as CN only", "SRVDNS", from("10.5.5.5", {"CN=srvlog.example.org", "CN:srvlog.example.org"}), false,
       false},
      {"a subject holding the name", "SRVDNS", from("10.5.5.5", {"CN=x,OU=DNS:srvlog.example.org"}), false, false},
      {"the DNS name", "SRVDNS", from("10.5.5.5", {"CN:x", "DNS:srvlog.example.org"}), true, false},
      {"the email a rule names", "SRVDNS", from("10.5.5.5", {"email:ops@example.org"}), true, false},
      {"the email as a DNS name", "SRVDNS", from("10.5.5.5", {"DNS:ops@example.org"}), false, false},
      {"the URI a rule names", "SRVDNS", from("10.5.5.5", {"URI:https://srvlog.example.org/"}), true, false},
      {"the IP a rule names", "SRVDNS", from("10.5.5.5", {"IP:10.7.7.7"}), true, false},
      {"the IP as a DNS name", "SRVDNS", from("10.5.5.5", {"DNS:10.7.7.7"}), false, false},
      {"user registers nothing", "SRVLOG", from("10.5.5.5", {}, "DEVELOPER"), false, true},
      {"user in any case calls", "SRVLOG", from("10.5.5.5", {}, "developer"), false, true},
      {"other user", "SRVLOG", from("10.5.5.5", {}, "NOBODY"), false, false},
      {"call address", "SRVLOG", from("192.168.7.7"), false, true},
      {"second entry", "SRVTWO", from("10.9.9.9"), true, false},
      {"second entry, first's address", "SRVTWO", from("127.0.0.1"), false, false},
      {"no entry", "OTHER", from("127.0.0.1"), false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rules.may_register(c.program, c.peer), c.may_register) << c.what;
    EXPECT_EQ(rules.may_call(c.program, c.peer), c.may_call) << c.what;
  }
  // The rule says OPERATOR and the peer operator: user names match in any case.
  EXPECT_TRUE(rules.may_cancel_all("SRVLOG", from("10.5.5.5", {}, "operator")));
  EXPECT_FALSE(rules.may_cancel_all("SRVLOG", from("127.0.0.1")));  // the registrant cancels only its own
  // The same user has no such right here, as SRVTWO is decided by the SRV* entry, which has no
  // cancel part.
  EXPECT_FALSE(rules.may_cancel_all("SRVTWO", from("10.5.5.5", {}, "OPERATOR")));
}

TEST(GatewayRules, IPv6AddressesAndNetworksAndIPv4MappedIntoIPv6) {
  GatewayRules rules;
  ASSERT_TRUE(rules
                  .parse(R"({"programs": [{"program": "P", "register": {"addresses":
                    ["::1", "fd00:1:2::/48", "[2001:db8::7]", "10.1.2.0/24", "2001:db8:ff00::/40"]}}]})",
                         "rules")
                  .ok());
  struct Case {
    const char *address;
    bool admitted;
  } cases[] = {
      {"::1", true},          {"0:0:0:0:0:0:0:1", true}, {"fd00:1:2:ffff::9", true}, {"fd00:1:3::9", false},
      {"2001:db8::7", true},  {"2001:db8::8", false},    {"10.1.2.3", true},          {"::ffff:10.1.2.3", true},
      {"::ffff:10.1.3.3", false}, {"::10.1.2.3", false}, {"2001:db8:ff7f::1", true}, {"2001:db8:fe00::1", false},
      {"127.0.0.1", false},   {"not an address", false},
  };
  // Text that is no address is simply not admitted; the matcher has no error to return.
  for (const auto &c : cases) EXPECT_EQ(rules.may_register("P", from(c.address)), c.admitted) << c.address;

  // How the partner names a peer: as the rules read it, one form for one address.
  const std::pair<const char *, const char *> names[] = {
      {"::ffff:127.0.0.1", "127.0.0.1"}, {"0:0::1", "::1"}, {"[fd00::1]", "fd00::1"},
      {"FD00:0::A", "fd00::a"},          {"10.0.0.1", "10.0.0.1"}, {"", ""}, {"x", "x"},
  };
  // Different spellings come out as the same text, so FD00:0::A and fd00::a can be compared as
  // strings. Text that cannot be read as an address, such as x, is handed back unchanged.
  for (const auto &n : names) EXPECT_EQ(partner::canonical_address(n.first), n.second) << n.first;
}

// This identity decides which registrations a cancel without a user's right may end.
TEST(GatewayRules, ARegistrantIsItsCertificateWhenItHasOneElseItsAddress) {
  EXPECT_TRUE(from("10.0.0.1").same_registrant(from("10.0.0.1")));
  EXPECT_FALSE(from("10.0.0.1").same_registrant(from("10.0.0.2")));
  // The same certificate from two addresses is one registrant, so a server may come back from
  // another host.
  EXPECT_TRUE(from("10.0.0.1", {"CN=a"}).same_registrant(from("10.0.0.2", {"CN=a"})));
  // A peer with a certificate and one without are two registrants even at the same address.
  EXPECT_FALSE(from("10.0.0.1", {"CN=a"}).same_registrant(from("10.0.0.1")));
}

TEST(GatewayRules, AFileThatIsWrongIsRefusedNamingWhatAndKeepsTheRules) {
  // A misspelled key such as regster is an error, since ignoring it would drop a rule without a
  // word. Each part also takes its own keys only: users cannot be listed under register, nor
  // addresses under cancel. Prefixes end at the address length, so /33 is refused for IPv4 and
  // /129 for IPv6.
  struct Case {
    const char *json, *says;
  } cases[] = {
      {"[", "is not valid JSON"},
      {"{}", "needs a \"programs\" list"},
      {R"({"programs": [], "extra": 1})", "unknown key \"extra\""},
      {R"({"programs": [{"program": "P", "regster": {}}]})", "entry 1 (program P): unknown key \"regster\""},
      {R"({"programs": [{"program": "P", "register": {"users": ["U"]}}]})", "\"register\": unknown key \"users\""},
      {R"({"programs": [{"program": "P", "cancel": {"addresses": ["127.0.0.1"]}}]})", "unknown key \"addresses\""},
      {R"({"programs": [{"register": {}}]})", "entry 1 has no \"program\""},
      {R"({"programs": [{"program": "P", "call": {"addresses": ["10.0.0.300"]}}]})", "10.0.0.300 is not an IPv4"},
      {R"({"programs": [{"program": "P", "call": {"addresses": ["10.0.0.0/33"]}}]})", "10.0.0.0/33 is not an IPv4"},
      {R"({"programs": [{"program": "P", "call": {"addresses": ["fd00::/129"]}}]})", "fd00::/129 is not an IPv4 or IPv6"},
      {R"({"programs": [{"program": "P", "call": {"addresses": ["fd00::g"]}}]})", "fd00::g is not an IPv4 or IPv6"},
      {R"({"programs": [{"program": "P", "call": {"users": "U"}}]})", "\"users\" must be a list"},
      {R"({"programs": [{"program": "P", "call": {"users": [""]}}]})", "list of non-empty strings"},
      {R"({"programs": [{"program": "P", "call": {"certificates": ["email:"]}}]})", "is empty or holds a NUL"},
      {R"({"programs": [{"program": "P", "call": {"certificates": ["a\u0000b"]}}]})", "is empty or holds a NUL"},
  };
  for (const auto &c : cases) {
    GatewayRules rules;
    wire::Status parsed = rules.parse(c.json, "rules.json");
    EXPECT_FALSE(parsed.ok()) << c.json;
    // The message must hold both the fault and the name given to parse, so that an operator knows
    // which file to open.
    EXPECT_NE(parsed.text().find(c.says), std::string::npos) << parsed.text();
    EXPECT_NE(parsed.text().find("rules.json"), std::string::npos) << parsed.text();
    // A failed parse leaves the object as it was, also when the fault lies deep inside an entry,
    // so nothing may be stored before the whole text has been accepted.
    EXPECT_FALSE(rules.from_file());
    EXPECT_TRUE(rules.may_register("P", from("127.0.0.1")));  // the loopback rules stay
  }
}

namespace {

// The process id keeps test programs that run at the same time apart. Within one process the path
// stays the same, so each test writes the file anew.
std::string rules_path() {
  return "/tmp/partner-gateway-rules-" + std::to_string(::getpid()) + ".json";
}
std::string log_path() {
  return "/tmp/partner-gateway-calls-" + std::to_string(::getpid()) + ".jsonl";
}
std::string repository_path() {
  return "/tmp/partner-gateway-repository-" + std::to_string(::getpid()) + ".json";
}

// A partner under rules that name addresses of the loopback network: a
// connection can come from any of them, so the rules can tell them apart.
class GatewayAccess : public RunningPartner {
 protected:
  void SetUp() override {
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // partner starts and reads it.
    std::ofstream(rules_path()) << R"({"programs": [
      {"program": "PROG", "register": {"addresses": ["127.0.0.1", "127.0.0.3"]},
       "call": {"addresses": ["127.0.0.1"], "users": ["TESTER"]}, "cancel": {"users": ["OPERATOR"]}}]})";
    std::ofstream(repository_path())
        << R"({"functions": [{"name": "Z_SERVED", "served_by": "PROG", "parameters": []}]})";
    // A log left by an earlier test would otherwise supply the first line, which is the one the
    // log test reads.
    std::remove(log_path().c_str());
    // One hash serves all three users, as they share a password; the lowest cost keeps each test's
    // start short.
    std::string hash = partner::hash_password("secret", partner::HashCost::Min);
    start(R"({"users": [{"user": "TESTER", "client": "001", "password_hash": ")" + hash +
              R"("}, {"user": "OPERATOR", "client": "001", "password_hash": ")" + hash +
              R"("}, {"user": "NOBODY", "client": "001", "password_hash": ")" + hash + R"("}]})",
          [](partner::Config &c) {
            c.gateway_rules = rules_path();
            c.call_log = log_path();
            c.repository_file = repository_path();
          });
  }
  void TearDown() override {
    // The base class finishes while the three files still exist; they are removed only afterwards.
    RunningPartner::TearDown();
    std::remove(rules_path().c_str());
    std::remove(log_path().c_str());
    std::remove(repository_path().c_str());
  }

  Stream connect_from(const std::string &source) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &a.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << source;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0) << source;
    return Stream(fd);
  }

  // The first frame's answer: its type, and a Failure's text.
  static Msg answer(Stream &s, std::string *text = nullptr) {
    Frame f;
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    if (text && f.type == Msg::Failure) {
      Reader r(f.payload);
      // A Failure carries a number, a key and then the text. The reader goes strictly forward, so
      // the first two are read and dropped to reach the third.
      r.i32();
      r.str();
      *text = r.str();
    }
    return f.type;
  }

  // Keep the returned stream for as long as the registration is needed, since the gateway drops a
  // registration when its connection ends. A refusal is left for the test to judge through the
  // type and the text.
  Stream register_from(const std::string &source, Msg &type, std::string *text = nullptr) {
    Stream s = connect_from(source);
    Writer w;
    w.fields({{"PROGRAM_ID", "PROG"}});
    EXPECT_EQ(s.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
    type = answer(s, text);
    // Ready is sent only after the registration was accepted; until then the gateway counts the
    // program as registered but gives it no calls.
    if (type == Msg::Ack) {
      EXPECT_EQ(s.send(Msg::Ready, "", 2000), IoStatus::Ok);
    }
    return s;
  }

  // A cancel sent as the connection's first frame, or after logon as user.
  Msg cancel_from(const std::string &source, std::vector<int> &counters, const std::string &user = "") {
    Stream s = connect_from(source);
    // This logon names no program, so it is an ordinary user's logon, and the cancel after it is
    // judged by that user's rights.
    if (!user.empty()) {
      Writer logon;
      logon.fields({{"USER", user}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
      EXPECT_EQ(s.send(Msg::Logon, logon.data(), 2000), IoStatus::Ok);
      EXPECT_EQ(answer(s), Msg::LogonOk);
    }
    Writer w;
    w.str("PROG");
    EXPECT_EQ(s.send(Msg::RegisterCancel, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    Reader r(f.payload);
    counters.clear();
    // The type is checked as well as the length, because a Failure also starts with a number that
    // would pass for a counter.
    while (f.type == Msg::Counters && r.remaining() >= 4) {
      counters.push_back(r.i32());
    }
    return f.type;
  }

  // The first of the counters is the number of registrations in whatever state, so the result does
  // not depend on whether the gateway has already seen a server's Ready.
  int total() {
    Stream s = connect();
    Writer w;
    w.str("PROG");
    EXPECT_EQ(s.send(Msg::RegisterQuery, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    Reader r(f.payload);
    return r.i32();
  }

  // Only the answer to the logon matters here; the stream is local and is not handed on to the
  // test.
  Msg logon_at_gateway(const std::string &source, Writer w, std::string *text = nullptr) {
    Stream s = connect_from(source);
    EXPECT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    return answer(s, text);
  }
};

}  // namespace

TEST_F(GatewayAccess, ARogueRegistrationIsRefusedWithAClearError) {
  Msg type;
  std::string text;
  Stream real = register_from("127.0.0.1", type);
  ASSERT_EQ(type, Msg::Ack);
  Stream rogue = register_from("127.0.0.2", type, &text);
  EXPECT_EQ(type, Msg::Failure);
  EXPECT_EQ(text, "the gateway rules do not allow 127.0.0.2 to register program ID PROG");
  // The refused attempt neither adds a registration nor disturbs the one that is there.
  EXPECT_EQ(total(), 1);
}

TEST_F(GatewayAccess, ACancelEndsOnlyTheAskersOwnRegistrationsUnlessAUserHasTheRight) {
  Msg type;
  Stream one = register_from("127.0.0.1", type), three = register_from("127.0.0.3", type);
  ASSERT_EQ(total(), 2);
  std::vector<int> counters;
  // From an address that may not register the program: refused, nothing ends.
  EXPECT_EQ(cancel_from("127.0.0.2", counters), Msg::Failure);
  // A user without the right, from there, neither.
  EXPECT_EQ(cancel_from("127.0.0.2", counters, "NOBODY"), Msg::Failure);
  // Both refusals must come before anything is ended, so the two registrations are still counted.
  EXPECT_EQ(total(), 2);
  // A registrant ends its own registration, not the other's.
  ASSERT_EQ(cancel_from("127.0.0.3", counters), Msg::Counters);
  EXPECT_EQ(counters, (std::vector<int>{2, 1}));
  // A logged-on user with the right ends them all, from anywhere.
  Stream again = register_from("127.0.0.3", type);
  ASSERT_EQ(cancel_from("127.0.0.2", counters, "operator"), Msg::Counters);
  EXPECT_EQ(counters[1], 2);
}

TEST_F(GatewayAccess, AGatewayCallerNeedsTheRulesAndAUserItNamesMustLogOn) {
  Msg type;
  // A server has to be there, because a logon to a program nobody registered fails too and would
  // look like a refusal by the rules.
  Stream server = register_from("127.0.0.1", type);
  ASSERT_EQ(type, Msg::Ack);
  // TPNAME is what makes the logon one for a gateway caller; the rows give only the fields that
  // differ.
  auto gateway_logon = [](std::vector<std::pair<std::string, std::string>> fields) {
    Writer w;
    fields.emplace_back("TPNAME", "PROG");
    w.fields(fields);
    return w;
  };
  std::string text;
  struct Case {
    const char *what, *source;
    std::vector<std::pair<std::string, std::string>> fields;
    Msg answer;
    const char *says;
  } cases[] = {
      {"allowed address, no user", "127.0.0.1", {}, Msg::LogonOk, ""},
      {"other address, no user", "127.0.0.2", {}, Msg::Failure, "do not allow 127.0.0.2 to call program ID PROG"},
      {"user without a password", "127.0.0.2", {{"USER", "TESTER"}}, Msg::Failure, "needs CLIENT and PASSWD"},
      {"user, wrong password",
       "127.0.0.2",
       {{"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "wrong"}},
       Msg::Failure,
       "Name or password is incorrect"},
      {"unknown user named at an allowed address",
       "127.0.0.1",
       {{"USER", "NOBODY"}},
       Msg::Failure,
       "needs CLIENT and PASSWD"},
      {"user logged on", "127.0.0.2", {{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", "secret"}}, Msg::LogonOk, ""},
      {"user logged on without the right",
       "127.0.0.2",
       {{"USER", "NOBODY"}, {"CLIENT", "001"}, {"PASSWD", "secret"}},
       Msg::Failure,
       "do not allow user NOBODY from 127.0.0.2"},
  };
  for (const auto &c : cases) {
    // The text is written only for a Failure, so without this a later row could be checked against
    // an earlier row's message.
    text.clear();
    EXPECT_EQ(logon_at_gateway(c.source, gateway_logon(c.fields), &text), c.answer) << c.what;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
  }
}

TEST_F(GatewayAccess, TheCallLogNamesAGatewayCallerByAddressAndUser) {
  Msg type;
  Stream server = register_from("127.0.0.1", type);
  ASSERT_EQ(type, Msg::Ack);
  // The caller's address is not one the rules let call, so it is admitted as TESTER, and the log
  // has to show both.
  Stream caller = connect_from("127.0.0.2");
  Writer w;
  w.fields({{"TPNAME", "PROG"}, {"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
  ASSERT_EQ(caller.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
  ASSERT_EQ(answer(caller), Msg::LogonOk);
  CallRequest q;
  q.function = "Z_ANY";
  ASSERT_EQ(caller.send(Msg::Call, encode(q), 2000), IoStatus::Ok);
  Frame f;
  ASSERT_EQ(server.receive(f, 5000), IoStatus::Ok);
  // The test answers as the server program; without this reply the caller's receive below would
  // run into its time limit.
  ASSERT_EQ(server.send(Msg::Reply, encode(CallResult()), 2000), IoStatus::Ok);
  ASSERT_EQ(caller.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::CallReply);
  std::ifstream in(log_path());
  std::string line;
  // Read once, with no waiting, so the partner must have written the line by the time the caller
  // has its reply.
  ASSERT_TRUE(std::getline(in, line));
  // The fields are compared as one piece of text, so their order and the lack of spaces between
  // them count as well as their values.
  EXPECT_NE(line.find(R"("user":"TESTER","client":"001","address":"127.0.0.2","function":"Z_ANY")"), std::string::npos)
      << line;
  EXPECT_NE(line.find(R"("served_by":"PROG")"), std::string::npos) << line;
}

TEST_F(GatewayAccess, AModuleServedByAProgramIsReachedOnlyByTheUsersTheRulesName) {
  Msg type;
  Stream server = register_from("127.0.0.1", type);
  ASSERT_EQ(type, Msg::Ack);
  CallRequest q;
  // The repository written in SetUp says that PROG serves this function, so an ordinary call to
  // the partner is passed on to the registered program.
  q.function = "Z_SERVED";
  for (const std::string user : {"NOBODY", "TESTER"}) {
    const bool allowed = user == "TESTER";
    Stream caller = connect_from("127.0.0.2");
    Writer w;
    w.fields({{"USER", user}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    // The logon names no program and succeeds for both users. The rules come in only with the
    // call, once the function turns out to be served by PROG.
    ASSERT_EQ(caller.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    ASSERT_EQ(answer(caller), Msg::LogonOk);
    ASSERT_EQ(caller.send(Msg::Call, encode(q), 2000), IoStatus::Ok);
    Frame f;
    // Only the allowed call is expected at the server, so only then does the test play its part,
    // before it reads the caller's reply.
    if (allowed) {
      ASSERT_EQ(server.receive(f, 5000), IoStatus::Ok);
      ASSERT_EQ(f.type, Msg::Request);
      ASSERT_EQ(server.send(Msg::Reply, encode(CallResult()), 2000), IoStatus::Ok);
      ASSERT_EQ(server.send(Msg::Ready, "", 2000), IoStatus::Ok);
    }
    ASSERT_EQ(caller.receive(f, 5000), IoStatus::Ok);
    ASSERT_EQ(f.type, Msg::CallReply);
    CallResult result;
    ASSERT_TRUE(decode(f.payload, result));
    if (allowed) {
      EXPECT_EQ(result.status, CallStatus::Ok) << result.message;
      continue;
    }
    // The refusal is a call's result with a system failure, not a Failure frame as at logon, so it
    // looks to the caller like a function that failed.
    EXPECT_EQ(result.status, CallStatus::SystemFailure);
    EXPECT_EQ(result.message, "the gateway rules do not allow user NOBODY from 127.0.0.2 to call program ID PROG");
    // The refusal answered the call; the connection goes on.
    ASSERT_EQ(caller.send(Msg::Ping, "", 2000), IoStatus::Ok);
    ASSERT_EQ(caller.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Pong);
  }
}
