// The control plane of a running partner, over real HTTP: its token, answers
// set at run time, the call log, the reset, the page and /metrics as a real
// Prometheus parser reads them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "partner/admin.h"
#include "partner/tests/running_partner.h"
#include "wire/call_codec.h"
#include "wire/types.h"

using namespace wire;

namespace {

std::string scratch(const std::string &name) { return "/tmp/partner-admin-" + std::to_string(::getpid()) + "-" + name; }

class ControlPlane : public RunningPartner {
 protected:
  void SetUp() override {
    std::ofstream(scratch("repository.json")) << R"({"functions": [
        {"name": "Z_SCRIPTED", "parameters": [
          {"name": "I_TEXT", "class": "I", "type": "C", "length": 4},
          {"name": "E_TEXT", "class": "E", "type": "C", "length": 8}],
         "exceptions": ["NOT_FOUND"],
         "answers": [{"exports": {"E_TEXT": "repo"}}]},
        {"name": "Z_SERVED", "served_by": "SOME_PROG",
         "parameters": [{"name": "I_TEXT", "class": "I", "type": "C", "length": 4}]}]})";
    std::remove(scratch("token").c_str());
    start(tester_users(), [](partner::Config &c) {
      c.repository_file = scratch("repository.json");
      c.admin_host = "127.0.0.1";
      c.admin_port = 0;
      c.admin_token_file = scratch("token");
    });
    std::ifstream(scratch("token")) >> token_;
    http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->admin_port());
    http_->set_bearer_token_auth(token_.c_str());
  }
  void TearDown() override {
    RunningPartner::TearDown();
    for (const char *f : {"repository.json", "token"}) std::remove(scratch(f).c_str());
  }

  // Z_SCRIPTED called with text; its E_TEXT, or the failure's key and text.
  static std::string call(Stream &s, const std::string &text, const std::string &tid = "") {
    CallRequest q;
    q.function = "Z_SCRIPTED";
    q.tid = tid;
    q.imports.push_back(Param{"I_TEXT", TYPE_CHAR, 4, Bytes{text.data(), text.size()}});
    if (tid.empty()) q.exports.push_back(Param{"E_TEXT", TYPE_CHAR, 8, Bytes{}});
    Frame f;
    EXPECT_EQ(s.send(tid.empty() ? Msg::Call : Msg::IndirectCall, encode(q), 2000), IoStatus::Ok);
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    CallResult r;
    EXPECT_TRUE(decode(f.payload, r));
    if (r.status != CallStatus::Ok) return r.key + ": " + r.message;
    if (r.exports.empty()) return "";
    std::string value = r.exports[0].value.str();
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }

  int put_answers(const std::string &function, const std::string &body, std::string *reply = nullptr) {
    auto res = http_->Put(("/answers/" + function).c_str(), body, "application/json");
    if (!res) return -1;
    if (reply) *reply = res->body;
    return res->status;
  }

  std::vector<nlohmann::json> calls(const std::string &query = "") {
    auto res = http_->Get(("/calls" + query).c_str());
    EXPECT_TRUE(res && res->status == 200);
    std::vector<nlohmann::json> lines;
    std::istringstream in(res ? res->body : "");
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  std::string token_;
  std::unique_ptr<httplib::Client> http_;
};

TEST_F(ControlPlane, EveryRequestNeedsTheTokenWhichAMissingFileGetsMadeFor) {
  struct stat st {};
  ASSERT_EQ(::stat(scratch("token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(token_.size(), 32u);

  httplib::Client bare("127.0.0.1", server_->admin_port());
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/metrics", {}, 401},
      {"/metrics", {{"Authorization", "Bearer wrong-token-of-some-length"}}, 401},
      {"/metrics", {{"Authorization", "Bearer " + token_.substr(0, token_.size() - 1)}}, 401},
      {"/calls", {{"Cookie", "tolvex_admin=nope"}}, 401},
      {"/metrics", {{"Authorization", "Bearer " + token_}}, 200},
      {"/", {{"Cookie", "other=1; tolvex_admin=" + token_}}, 200},
      {"/?token=" + token_ + "x", {}, 401},
  };
  for (const auto &c : cases) {
    auto res = bare.Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
  }
  EXPECT_EQ(bare.Post("/reset", "", "text/plain")->status, 401);
  EXPECT_EQ(bare.Put("/answers/Z_SCRIPTED", "[]", "application/json")->status, 401);

  // A browser trades the token in the address for a cookie of this site.
  auto res = bare.Get(("/?token=" + token_).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  EXPECT_NE(res->get_header_value("Set-Cookie").find("tolvex_admin=" + token_ + "; Path=/; HttpOnly"),
            std::string::npos);
}

TEST_F(ControlPlane, AnswersSetAtRunTimeAreCheckedLikeTheFileAndResetRestoresTheFile) {
  Stream s = logged_on();
  EXPECT_EQ(call(s, "a"), "repo");
  std::string reply;
  ASSERT_EQ(put_answers("Z_SCRIPTED", R"([{"when": {"I_TEXT": "a"}, "exports": {"E_TEXT": "first"}},
                                         {"when": {"I_TEXT": "b"}, "raise": "NOT_FOUND"}])",
                        &reply),
            200)
      << reply;
  EXPECT_EQ(call(s, "a"), "first");
  EXPECT_EQ(call(s, "b").compare(0, 9, "NOT_FOUND"), 0);
  EXPECT_NE(call(s, "c").find("no answer of Z_SCRIPTED matches this call (2 answers set through the control plane)"),
            std::string::npos);

  // Refusals name what is wrong, and leave the answers as they were.
  struct Case {
    const char *function, *body;
    int status;
    const char *says;
  } refused[] = {
      {"Z_SCRIPTED", "[{\"exports\": {\"E_TEXT\": \"much too long\"}}]", 422, "E_TEXT"},
      {"Z_SCRIPTED", "[{\"exports\": {\"E_NONE\": \"x\"}}]", 422, "E_NONE"},
      {"Z_SCRIPTED", "[{\"raise\": \"NOT_DECLARED\"}]", 422, "NOT_DECLARED"},
      {"Z_SCRIPTED", "{\"exports\": {}}", 422, "list"},
      {"Z_SCRIPTED", "[{", 400, "JSON"},
      {"Z_NO_SUCH", "[]", 404, "Z_NO_SUCH"},
      {"RFC_PING", "[]", 422, "built into the partner"},
      {"Z_SERVED", "[]", 422, "served by program SOME_PROG"},
  };
  for (const auto &c : refused) {
    EXPECT_EQ(put_answers(c.function, c.body, &reply), c.status) << c.body;
    EXPECT_NE(reply.find(c.says), std::string::npos) << c.body << " -> " << reply;
  }
  EXPECT_EQ(call(s, "a"), "first");

  auto res = http_->Post("/reset", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["answers"], 1);
  EXPECT_EQ(call(s, "a"), "repo");
}

TEST_F(ControlPlane, CallsAreFilteredAndAResetForgetsThemAndTheTidsOfScriptedModules) {
  Stream s = logged_on();
  call(s, "a");
  auto before_second = std::chrono::system_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  call(s, "b");
  Stream ping = logged_on();
  {
    CallRequest q;
    q.function = "RFC_PING";
    Frame f;
    ASSERT_EQ(ping.send(Msg::Call, encode(q), 2000), IoStatus::Ok);
    ASSERT_EQ(ping.receive(f, 5000), IoStatus::Ok);
  }
  EXPECT_EQ(calls().size(), 3u);
  auto scripted = calls("?function=Z_SCRIPTED&user=tester");
  ASSERT_EQ(scripted.size(), 2u);
  EXPECT_EQ(scripted[0]["function"], "Z_SCRIPTED");
  EXPECT_EQ(scripted[0]["user"], "TESTER");
  EXPECT_EQ(scripted[0]["result"], "OK");
  EXPECT_TRUE(calls("?user=SOMEONE").empty());
  double since = std::chrono::duration<double>(before_second.time_since_epoch()).count();
  EXPECT_EQ(calls("?function=Z_SCRIPTED&since=" + std::to_string(since)).size(), 1u);
  EXPECT_EQ(calls("?since=2000-01-01T00:00:00.5Z").size(), 3u);
  EXPECT_TRUE(calls("?since=2999-01-01T00:00:00Z").empty());
  EXPECT_TRUE(calls("?since=99999999999").empty());
  EXPECT_EQ(http_->Get("/calls?since=yesterday")->status, 400);

  // A TID a scripted module executed is done until the reset forgets it.
  const std::string tid = "ADMINTESTTID000000000001";
  EXPECT_EQ(call(s, "a", tid), "");
  EXPECT_EQ(calls("?function=Z_SCRIPTED").back()["result"], "OK");
  call(s, "a", tid);
  EXPECT_EQ(calls("?function=Z_SCRIPTED").back()["result"], "ALREADY_EXECUTED");
  auto res = http_->Post("/reset", "", "text/plain");
  ASSERT_TRUE(res);
  auto counts = nlohmann::json::parse(res->body);
  EXPECT_EQ(counts["calls"], 5);
  EXPECT_EQ(counts["tids"], 1);
  EXPECT_TRUE(calls().empty());
  call(s, "a", tid);
  auto after = calls();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["result"], "OK");
}

// The page names who is there and how many calls each module served, with
// every name escaped; /metrics parses with the Prometheus client library's
// own parser, and its figures agree.
TEST_F(ControlPlane, PageAndMetricsShowProgramsSessionsAndCalls) {
  Stream program = connect();
  {
    Writer w;
    w.fields({{"PROGRAM_ID", "PROG<b>"}});
    Frame f;
    ASSERT_EQ(program.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
    ASSERT_EQ(program.receive(f, 2000), IoStatus::Ok);
    ASSERT_EQ(program.send(Msg::Ready, "", 2000), IoStatus::Ok);
  }
  Stream s = logged_on();
  for (const char *text : {"a", "b", "c"}) EXPECT_EQ(call(s, text), "repo");
  {
    Stream refused = connect();
    Writer w;
    w.fields({{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", "wrong"}});
    Frame f;
    ASSERT_EQ(refused.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    ASSERT_EQ(refused.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Failure);
  }

  auto page = http_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("PROG&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(page->body.find("PROG<b>"), std::string::npos);
  EXPECT_NE(page->body.find("<td>TESTER</td>"), std::string::npos);
  EXPECT_NE(page->body.find("<td>Z_SCRIPTED</td><td class=\"n\">3</td>"), std::string::npos);
  EXPECT_NE(page->body.find("location.reload()"), std::string::npos);
  EXPECT_EQ(page->body.find("secret"), std::string::npos);

  auto metrics = http_->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->get_header_value("Content-Type").compare(0, 10, "text/plain"), 0);
  const std::string text_file = scratch("metrics.txt");
  std::ofstream(text_file) << metrics->body;
  // Every sample as "name labels value", labels sorted, as the parser read them.
  const std::string script =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "    for s in family.samples:\n"
      "        labels = ','.join('%s=%s' % kv for kv in sorted(s.labels.items()))\n"
      "        print(s.name, labels or '-', s.value)\n";
  std::ofstream(scratch("parse.py")) << script;
  FILE *p = ::popen(("/usr/bin/python3 " + scratch("parse.py") + " " + text_file + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string parsed;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) parsed.append(buffer, n);
  EXPECT_EQ(::pclose(p), 0) << parsed;
  std::remove(text_file.c_str());
  std::remove(scratch("parse.py").c_str());
  for (const char *sample : {
           "tolvex_partner_calls_total function=Z_SCRIPTED,result=OK 3.0\n",
           "tolvex_partner_call_duration_seconds_count function=Z_SCRIPTED 3.0\n",
           "tolvex_partner_call_duration_seconds_bucket function=Z_SCRIPTED,le=+Inf 3.0\n",
           "tolvex_partner_logons_total result=ok 1.0\n",
           "tolvex_partner_logons_total result=failed 1.0\n",
           "tolvex_partner_sessions_open - 1.0\n",
           "tolvex_partner_registrations program=PROG<b> 1.0\n",
       })
    EXPECT_NE(parsed.find(sample), std::string::npos) << sample << " not in\n" << parsed;
}

TEST(ControlPlaneAddresses, NetworksAndLoopback) {
  struct Case {
    const char *text;
    bool ok;
    std::uint32_t address, mask;
  } cases[] = {
      {"10.1.2.3", true, 0x0A010203, 0xFFFFFFFF}, {"10.1.2.3/8", true, 0x0A000000, 0xFF000000},
      {"0.0.0.0/0", true, 0, 0},                  {"10.1.2.3/33", false, 0, 0},
      {"10.1.2/8", false, 0, 0},                  {"host.example/8", false, 0, 0},
      {"10.1.2.3/", false, 0, 0},
  };
  for (const auto &c : cases) {
    partner::AllowedNetwork n;
    std::string why;
    ASSERT_EQ(partner::parse_network(c.text, n, why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(why.find(c.text), std::string::npos);
      continue;
    }
    EXPECT_EQ(n.address, c.address) << c.text;
    EXPECT_EQ(n.mask, c.mask) << c.text;
  }
  for (const char *a : {"127.0.0.1", "127.9.9.9", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(partner::is_loopback(a)) << a;
  for (const char *a : {"10.0.0.1", "128.0.0.1", "::ffff:10.0.0.1", ""}) EXPECT_FALSE(partner::is_loopback(a)) << a;
}

TEST(ControlPlaneStart, RefusesAnotherAddressWithoutAllowAndAShortToken) {
  const std::string token = scratch("short-token");
  std::ofstream(token) << "short\n";
  ::chmod(token.c_str(), 0600);
  std::string value, warning;
  wire::Status loaded = partner::load_or_make_token(token, value, warning);
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.text().find("at least 16"), std::string::npos);
  std::remove(token.c_str());

  partner::Config config;
  config.admin_host = "10.0.0.1";
  config.admin_port = 0;
  config.admin_token_file = scratch("unused-token");
  partner::Server unused(config);
  partner::AdminServer admin(unused);
  wire::Status started = admin.start(config);
  EXPECT_FALSE(started.ok());
  EXPECT_NE(started.text().find("--admin-allow"), std::string::npos);
  config.admin_host = "127.0.0.1";
  config.admin_token_file.clear();
  started = admin.start(config);
  EXPECT_FALSE(started.ok());
  EXPECT_NE(started.text().find("--admin-token"), std::string::npos);
}

}  // namespace
