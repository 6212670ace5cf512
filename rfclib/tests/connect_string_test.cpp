// Connect strings: parsing, quoting and masking.
#include <gtest/gtest.h>

#include <string>

#include "rfclib/connect_string.h"

using namespace rfclib;

// Inside a quoted value a doubled quote stands for one quote, and blanks and equals signs are
// plain text. Keywords match in lower case too: passwd=lower is read back as PASSWD. An empty
// string is valid, and a keyword that was not given reads as an empty value.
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
    if (c.ok)
      EXPECT_EQ(p.get("PASSWD"), c.passwd) << c.text;
    else
      EXPECT_NE(parsed.text().find(c.error), std::string::npos) << c.text << ": " << parsed.text();
  }
}

TEST(ConnectString, QuotingRoundTripsAndMaskingHidesSecrets) {
  // These values hold the characters with a meaning in the syntax (blank, quote, equals sign,
  // tab), plus the empty value, which must still parse as a value.
  for (std::string v : {"plain", "a b", "\"", "x=y", "\"\"", "tab\there", ""}) {
    ConnectParams p;
    wire::Status parsed = parse_connect_string(("DEST=" + quote_value(v) + " ").c_str(), p);
    ASSERT_TRUE(parsed.ok()) << v << parsed.text();
    EXPECT_EQ(p.get("DEST"), v);
  }
  ConnectParams p;
  ASSERT_TRUE(parse_connect_string("USER=u PASSWD=\"s e\" TICKET=tick", p).ok());
  // Keywords keep their order and each value is followed by a blank. The mask has eight asterisks
  // for both "s e" and "tick", so it does not show their lengths.
  EXPECT_EQ(masked_connect_string(p), "USER=u PASSWD=******** TICKET=******** ");
}

TEST(ConnectString, GatewayServiceNamesAPort) {
  // gwNN with exactly two digits is 33NN; anything else is the port itself.
  const std::pair<const char *, const char *> cases[] = {
      {"", "3300"},     {"gw00", "3300"},     {"gw47", "3347"}, {"3399", "3399"},
      {"gw1", "gw1"},   {"gw123", "gw123"},   {"GW00", "GW00"}, {"xgw00", "xgw00"},
  };
  // Only lower-case gw with two digits is translated, so gw47 gives 3347. An empty service gives
  // 3300, the same as gw00.
  for (const auto &c : cases) EXPECT_EQ(gateway_service_port(c.first), c.second) << c.first;
}
