// Connect strings: parsing, quoting and masking.
#include <gtest/gtest.h>

#include <string>

#include "rfc/rfc.h"
#include "rfclib/connect_string.h"

using namespace rfclib;

// Each row is parsed into its own ConnectParams. Inside quotes a blank and an equals sign are
// plain text and a doubled quote stands for one, so the second row gives a b"c=d as PASSWD. A
// letter right after the closing quote is refused.
TEST(ConnectString, ParsesQuotedValuesAndRefusesWhatItDoesNotKnow) {
  struct Case {
    const char *text;
    bool ok;
    const char *passwd;  // expected PASSWD, when ok
    const char *error;   // part of the error, when not
  } cases[] = {
      {"ASHOST=h PASSWD=plain ", true, "plain", ""},
      {"ASHOST=h PASSWD=\"a b\"\"c=d\" USER=u", true, "a b\"c=d", ""},
      {"passwd=lower", true, "lower", ""},
      {"ASHOST=h PASSWD=\"open", false, "", "unterminated quoted value for keyword PASSWD"},
      {"ASHOST=h PASSWD=\"x\"y", false, "", "blank expected"},
      {"ASHOST=h COLOUR=blue", false, "", "unknown keyword COLOUR"},
      {"ASHOST", false, "", "keyword ASHOST has no value"},
      {"", true, "", ""},
  };
  for (const auto &c : cases) {
    ConnectParams p;
    wire::Status parsed = parse_connect_string(c.text, p);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    // get gives an empty string for a key the text did not hold: the row with the empty string
    // parses and then compares PASSWD with "".
    if (c.ok)
      EXPECT_EQ(p.get("PASSWD"), c.passwd) << c.text;
    else
      EXPECT_NE(parsed.text().find(c.error), std::string::npos) << c.text << ": " << parsed.text();
  }
}

// A value is checked against what its key takes, and some keys against each other: a TICKET shuts
// out a USER, CLIENT or PASSWD that has a value, while an empty USER= beside it is taken. Some
// rows sit right at a limit: TIMEOUT=0 is not positive, and MAXANSWER=4294967296 is 2 to the power
// 32, one more than an unsigned 32-bit number holds.
TEST(ConnectString, RefusesValuesItsKeyDoesNotTakeAndNamesOnlyTheKey) {
  struct Case {
    const char *text;
    const char *error;  // part of the error; nullptr when the string is taken
  } cases[] = {
      {"LANG=XYZ", "LANG must be a language"},
      {"LANG=", nullptr},
      {"LANG=E1", "LANG must be a language"},
      {"LANG=EN TRACE=0 GETTICKET=1 CODEPAGE=4110", nullptr},
      {"lang=d", nullptr},
      {"CODEPAGE=abcd", "CODEPAGE must be a code page of four digits"},
      {"CODEPAGE=110", "CODEPAGE must be a code page"},
      {"TRACE=abc", "TRACE must be 0 or 1"},
      {"GETTICKET=yes", "GETTICKET must be 0 or 1"},
      {"TIMEOUT=0", "TIMEOUT must be a positive number of seconds"},
      {"TIMEOUT=1234567", "TIMEOUT must be a positive number"},
      {"MAXANSWER=4294967296", "MAXANSWER must be a number of bytes"},
      {"TICKET=s3cr3t-t1cket", nullptr},
      {"TICKET=s3cr3t-t1cket USER=", nullptr},
      {"USER=u TICKET=s3cr3t-t1cket", "TICKET logs on as the user and client of the ticket; leave out USER"},
      {"TICKET=s3cr3t-t1cket CLIENT=001", "leave out CLIENT"},
      {"TICKET=s3cr3t-t1cket PASSWD=s3cr3t-pw", "leave out PASSWD"},
  };
  for (const auto &c : cases) {
    ConnectParams p;
    wire::Status parsed = parse_connect_string(c.text, p);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.text << ": " << parsed.text();
      continue;
    }
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.text().find(c.error), std::string::npos) << c.text << ": " << parsed.text();
    // A refusal must not echo the value, which may be a secret. Each text is sought in each error,
    // whichever row it came from: abc also covers CODEPAGE=abcd, and s3cr3t covers both the ticket
    // and the password.
    for (const char *value : {"XYZ", "abc", "yes", "s3cr3t"})
      EXPECT_EQ(parsed.text().find(value), std::string::npos) << c.text << ": " << parsed.text();
  }
}

TEST(ConnectString, QuotingRoundTripsAndMaskingHidesSecrets) {
  for (std::string v : {"plain", "a b", "\"", "x=y", "\"\"", "tab\there", ""}) {
    ConnectParams p;
    wire::Status parsed = parse_connect_string(("DEST=" + quote_value(v) + " ").c_str(), p);
    ASSERT_TRUE(parsed.ok()) << v << parsed.text();
    EXPECT_EQ(p.get("DEST"), v);
  }
  ConnectParams p;
  ASSERT_TRUE(parse_connect_string("USER=u PASSWD=\"s e\" DEST=d", p).ok());
  // The mask has eight stars whatever it hides: the password here has three characters, the ticket
  // below four. Pairs keep the order given and each ends in a blank.
  EXPECT_EQ(masked_connect_string(p), "USER=u PASSWD=******** DEST=d ");
  // p is reused, so a parse has to drop what the one before it left: a USER kept from above would
  // show in the masked text.
  ASSERT_TRUE(parse_connect_string("ASHOST=h TICKET=tick", p).ok());
  EXPECT_EQ(masked_connect_string(p), "ASHOST=h TICKET=******** ");
  // An empty ticket is none: masked as a ticket it would contradict CLIENT.
  ASSERT_TRUE(parse_connect_string("TICKET= CLIENT=001", p).ok());
  EXPECT_EQ(masked_connect_string(p), "TICKET= CLIENT=001 ");
  EXPECT_TRUE(parse_connect_string(masked_connect_string(p).c_str(), p).ok());
  // A key given twice, in any case, is refused by its name: which would count is no guess to make.
  for (const char *twice : {"USER=A user=B", "TICKET=tick TICKET=", "Lang=E LANG=D"}) {
    wire::Status s = parse_connect_string(twice, p);
    EXPECT_FALSE(s.ok()) << twice;
    EXPECT_NE(s.text().find("is given twice"), std::string::npos) << s.text();
    EXPECT_EQ(s.text().find("=B"), std::string::npos) << s.text();
  }
}

// An empty service gives the same port as gw00, and gw47 gives 33 followed by 47. The prefix
// counts only in lower case and at the start, so GW00 and xgw00 come back unchanged.
TEST(ConnectString, GatewayServiceNamesAPort) {
  // gwNN with exactly two digits is 33NN; anything else is the port itself.
  const std::pair<const char *, const char *> cases[] = {
      {"", "3300"},     {"gw00", "3300"},     {"gw47", "3347"}, {"3399", "3399"},
      {"gw1", "gw1"},   {"gw123", "gw123"},   {"GW00", "GW00"}, {"xgw00", "xgw00"},
  };
  for (const auto &c : cases) EXPECT_EQ(gateway_service_port(c.first), c.second) << c.first;
}

TEST(ConnectString, APasswordOrTicketGoesInClearOnlyToLoopbackOrWhereTheLoginSaysTls0) {
  struct Case {
    const char *login, *host, *address;
    bool allowed;
  } cases[] = {
      {"USER=U PASSWD=pw", "127.0.0.1", "127.0.0.1", true},
      {"USER=U PASSWD=pw", "127.3.2.1", "127.3.2.1", true},
      {"USER=U PASSWD=pw", "::1", "::1", true},
      {"USER=U PASSWD=pw", "localhost", "::ffff:127.0.0.1", true},
      {"USER=U PASSWD=pw", "192.0.2.7", "192.0.2.7", false},
      {"USER=U PASSWD=pw", "2001:db8::7", "2001:db8::7", false},
      {"USER=U PASSWD=pw", "::ffff:192.0.2.7", "::ffff:192.0.2.7", false},
      {"USER=U PASSWD=pw", "partner.example", "192.0.2.7", false},  // a name, by the address it reached
      {"USER=U PASSWD=pw", "128.0.0.1", "128.0.0.1", false},
      {"TICKET=t", "192.0.2.7", "192.0.2.7", false},
      {"USER=U PASSWD=pw TLS=0", "192.0.2.7", "192.0.2.7", true},  // said so itself
      {"USER=U PASSWD=pw TLS=1", "192.0.2.7", "192.0.2.7", true},
      {"USER=U", "192.0.2.7", "192.0.2.7", true},  // no secret to keep
      {"USER=U PASSWD=", "192.0.2.7", "192.0.2.7", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.login) + " to " + c.host);
    ConnectParams params;
    ASSERT_TRUE(parse_connect_string((std::string("ASHOST=x ") + c.login).c_str(), params).ok());
    wire::TlsClientOptions tls;
    ASSERT_TRUE(read_tls_options(params, tls).ok());
    // The TLS key has to be read into tls first: a secret to a far address passes with TLS=1 or an
    // explicit TLS=0, and is refused when the key is absent.
    wire::Status allowed = clear_secret_allowed(params, tls, c.host, c.address);
    EXPECT_EQ(allowed.ok(), c.allowed) << allowed.text();
    if (!c.allowed) {
      EXPECT_NE(allowed.text().find("in clear to " + std::string(c.host)), std::string::npos) << allowed.text();
      EXPECT_NE(allowed.text().find("not a loopback address: add TLS=1"), std::string::npos) << allowed.text();
      EXPECT_EQ(allowed.text().find("pw"), std::string::npos) << allowed.text();
    }
  }
}

TEST(ConnectString, AnOpenThatWouldSendAPasswordInClearToAnotherHostIsRefusedBeforeItConnects) {
  // Documentation addresses: nothing listens there, and nothing is sent.
  for (const char *host : {"192.0.2.1", "2001:db8::1"}) {
    RFC_ERROR_INFO_EX info;
    const std::string login = std::string("ASHOST=") + host + " PORT=3300 CLIENT=001 USER=U PASSWD=secret TIMEOUT=30";
    EXPECT_EQ(RfcOpenEx(login.c_str(), &info), RFC_HANDLE_NULL) << host;
    // An attempt to reach the address would end in some other error, such as a timeout, so this
    // wording shows that the check came first.
    EXPECT_NE(std::string(info.message).find("the password would cross the network in clear to " + std::string(host)),
              std::string::npos)
        << info.message;
    EXPECT_EQ(std::string(info.message).find("secret"), std::string::npos) << info.message;
  }
}
