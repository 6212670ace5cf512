// A login key's row is all there is to it: the row binds the key to the
// field it sets, gives its default and says whether the logon carries it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "rfc/rfc.h"
#include "rfclib/connect_string.h"
#include "rfclib/tests/loopback.h"
#include "wire/logon.h"
#include "wire/stream.h"

using namespace rfclib;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A table with two rows more than the library's: one sent to the partner,
// one that stays here, each bound to a field of the options.
LoginKeys keys_with_new_rows() {
  LoginKeys keys = login_keys();
  keys.push_back({"ZROUTE", false, nullptr, &ConnectOptions::dest, "", Sent::to_partner, "a route"});
  keys.push_back({"ZWAIT", false, [](const std::string &v) { return v == "3" || v == "4" ? nullptr : "3 or 4"; },
                  &ConnectOptions::timeout_s, "4", Sent::local, "a wait"});
  return keys;
}

}  // namespace

TEST(LoginBinding, ANewRowTakesEffectThroughItsBinding) {
  const LoginKeys keys = keys_with_new_rows();
  ConnectParams p;
  ASSERT_TRUE(parse_connect_string("USER=u zroute=far ASHOST=h", p, keys).ok());
  EXPECT_EQ(p.options.dest, "far");
  EXPECT_EQ(p.options.timeout_s, 4) << "the row's default, as no ZWAIT is given";
  EXPECT_EQ(p.options.user, "u");
  EXPECT_EQ(p.options.ashost, "h");
  EXPECT_EQ(forwarded_pairs(p, keys), (Pairs{{"USER", "u"}, {"ZROUTE", "far"}})) << "ASHOST stays here";

  ASSERT_TRUE(parse_connect_string("ZWAIT=3", p, keys).ok());
  EXPECT_EQ(p.options.timeout_s, 3);
  EXPECT_TRUE(forwarded_pairs(p, keys).empty());
  wire::Status refused = parse_connect_string("ZWAIT=9", p, keys);
  EXPECT_NE(refused.text().find("ZWAIT must be 3 or 4"), std::string::npos) << refused.text();
  // The library's own table knows neither.
  EXPECT_FALSE(parse_connect_string("ZROUTE=far", p).ok());
}

TEST(LoginBinding, TheLibrarysRowsSetTheirFieldsAndDefaults) {
  ConnectParams p;
  ASSERT_TRUE(parse_connect_string("", p).ok());
  EXPECT_EQ(p.options.timeout_s, RFC_DEFAULT_TIMEOUT_SECONDS);
  EXPECT_EQ(p.options.sysnr, "00");
  EXPECT_EQ(p.options.codepage, "1100");
  EXPECT_FALSE(p.options.tls);
  EXPECT_TRUE(p.options.tls_verify);
  ASSERT_TRUE(parse_connect_string("TIMEOUT=7 MAXANSWER=5 TLS=1 TLS_VERIFY=0 GETTICKET=1 CODEPAGE=4110", p).ok());
  EXPECT_EQ(p.options.timeout_s, 7);
  EXPECT_EQ(p.options.max_answer, 5u);
  EXPECT_TRUE(p.options.tls);
  EXPECT_FALSE(p.options.tls_verify);
  EXPECT_TRUE(p.options.get_ticket);
  EXPECT_EQ(p.options.codepage, "4110");
  // Every key the partner reads at the logon goes there, under the name both ends use.
  for (const char *field : {wire::logon::USER, wire::logon::CLIENT, wire::logon::PASSWD, wire::logon::TICKET,
                            wire::logon::LANG, wire::logon::GETTICKET, wire::logon::TPNAME}) {
    const LoginKey *row = find_login_key(field);
    ASSERT_NE(row, nullptr) << field;
    EXPECT_EQ(row->sent, Sent::to_partner) << field;
  }
}

// A partner that takes one logon and keeps its fields.
TEST(LoginBinding, TheLogonCarriesTheForwardedKeysAndTheTimeoutIsTheLibrarys) {
  int port = 0;
  int listener = listen_on_loopback(2, port);
  wire::Fields seen[2];
  std::thread partner([&] {
    for (wire::Fields &fields : seen) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      wire::Stream s(fd);
      wire::Frame f;
      if (s.receive(f, 5000) != wire::IoStatus::Ok) return;
      wire::Reader r(f.payload);
      fields = r.fields();
      wire::Writer ok;
      ok.fields({});
      s.send(wire::Msg::LogonOk, ok.data(), 5000);
      while (s.receive(f, 5000) == wire::IoStatus::Ok && f.type != wire::Msg::Close) {
      }
    }
  });
  const std::string at = "ASHOST=127.0.0.1 PORT=" + std::to_string(port);
  RFC_ERROR_INFO_EX info;
  RFC_HANDLE h = RfcOpenEx((at + " USER=U CLIENT=001 PASSWD=pw LANG=D TIMEOUT=7 DEST=d TLS=0").c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  int seconds = 0;
  EXPECT_EQ(RfcGetTimeout(h, &seconds), RFC_OK);
  EXPECT_EQ(seconds, 7);
  RfcClose(h);
  h = RfcOpenEx(at.c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  EXPECT_EQ(RfcGetTimeout(h, &seconds), RFC_OK);
  EXPECT_EQ(seconds, RFC_DEFAULT_TIMEOUT_SECONDS);
  EXPECT_EQ(RfcGetTimeout(h, nullptr), RFC_INVALID_PARAMETER);
  RfcClose(h);
  EXPECT_EQ(RfcGetTimeout(h, &seconds), RFC_INVALID_HANDLE);
  partner.join();
  ::close(listener);

  Pairs first(seen[0].begin(), seen[0].end());
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(Pairs(first.begin(), first.begin() + 4),
            (Pairs{{"USER", "U"}, {"CLIENT", "001"}, {"PASSWD", "pw"}, {"LANG", "D"}}));
  EXPECT_EQ(first[4].first, wire::logon::OWN_HOST);
  EXPECT_EQ(first[5], (std::pair<std::string, std::string>{wire::logon::OWN_CODEPAGE, "1100"}));
  EXPECT_EQ(seen[1].size(), 2u) << "a login without such keys sends the library's own two";
}
