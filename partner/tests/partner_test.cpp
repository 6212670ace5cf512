// The partner keeps serving whatever one connection sends it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "partner/log.h"
#include "partner/server.h"
#include "partner/tests/running_partner.h"
#include "partner/tickets.h"
#include "partner/users.h"
#include "wire/call_codec.h"
#include "wire/stream.h"

using namespace wire;

namespace {

// Runs a partner inside the test process and drives it over real sockets, to check that bad
// logons, malformed frames and idle sessions cost only the connection concerned. A fixture starts
// the partner with its own configuration; a test then connects, logs on and exchanges frames,
// reading the outcome from reply types and from log lines. Tests of the log install a sink that
// fills local variables by reference under a mutex, so the sink must be taken away before those
// variables go. Tickets, flags and log escaping are tested by direct calls, without a connection.
class PartnerTest : public RunningPartner {
 protected:
  void SetUp() override {
    start("{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", \"password_hash\": \"" +
              partner::hash_password("secret") + "\"}]}",
          [](partner::Config &config) {
            partner::find_profile("46C", config.profile);
            // Small enough that a test can exceed it with one 8192-byte ping.
            config.max_frame = 4096;
          });
  }

  // Logs on; returns the partner's answer type and fields.
  Msg logon(Stream &s, const std::string &password, Fields *answer = nullptr) {
    Writer w;
    // The name goes out in lower case while the users file has TESTER, so a successful logon also
    // shows that the partner ignores its case.
    w.fields({{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", password}});
    EXPECT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    Frame f;
    EXPECT_EQ(s.receive(f, 5000), IoStatus::Ok);
    // The fields are filled in only on LogonOk; after a refusal the caller's variable keeps what
    // it held.
    if (answer && f.type == Msg::LogonOk) {
      Reader r(f.payload);
      *answer = r.fields();
    }
    return f.type;
  }

  bool pings(Stream &s) {
    if (s.send(Msg::Ping, "p", 2000) != IoStatus::Ok) return false;
    Frame f;
    return s.receive(f, 2000) == IoStatus::Ok && f.type == Msg::Pong && f.payload == "p";
  }

};

}  // namespace

TEST_F(PartnerTest, LogonChecksThePasswordAndReportsTheProfile) {
  Stream bad = connect();
  EXPECT_EQ(logon(bad, "wrong"), Msg::Failure);
  Stream good = connect();
  Fields answer;
  ASSERT_EQ(logon(good, "secret", &answer), Msg::LogonOk);
  EXPECT_EQ(field_value(answer, "USER"), "TESTER");
  EXPECT_EQ(field_value(answer, "RELEASE"), "46C");
  EXPECT_EQ(field_value(answer, "CODEPAGE"), "1100");
  EXPECT_TRUE(pings(good));
}

TEST_F(PartnerTest, HostileFramesCloseOnlyTheirOwnConnection) {
  // This session stays open through all the attacks on other connections, and its pings show that
  // the partner still serves it.
  Stream witness = connect();
  ASSERT_EQ(logon(witness, "secret"), Msg::LogonOk);

  // The limits these break: 1 GiB is claimed where 4096 bytes are allowed, 50 bytes are promised
  // and 5 sent, and a field count above two billion, in either byte order, stands in a payload of
  // just 4 bytes.
  const std::string hostile[] = {
      std::string("NOT-A-FRAME!"),                                   // bad magic
      encode_header(Msg::Ping, 1u << 30, 1),                           // oversized
      encode_header(Msg::Logon, 50, 1) + "short",                     // truncated, then closed
      encode_header(Msg::Logon, 4, 1) + std::string("\xff\xff\xff\x7f", 4),  // field count beyond payload
  };
  for (const auto &bytes : hostile) {
    Stream s = connect();
    // Raw writes go around Stream, which would frame the bytes properly. Closing only the sending
    // side then lets the partner see the end of a truncated frame, while an answer can still be
    // read here.
    ASSERT_EQ(::write(s.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::shutdown(s.fd(), SHUT_WR);
    Frame f;
    IoStatus status = s.receive(f, 5000);
    // The partner answers nothing useful and ends this connection.
    EXPECT_TRUE(status != IoStatus::Ok || f.type == Msg::Failure);
    EXPECT_TRUE(pings(witness));
  }
  // A frame after logon that is too big for this partner: refused by name,
  // as the answer to it, and the connection ends.
  Stream big = connect();
  ASSERT_EQ(logon(big, "secret"), Msg::LogonOk);
  EXPECT_EQ(big.send(Msg::Ping, std::string(8192, 'x'), 2000), IoStatus::Ok);
  Frame f;
  ASSERT_EQ(big.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Failure);
  EXPECT_NE(f.payload.find("a frame may hold at most 4096 bytes (--max-frame)"), std::string::npos) << f.payload;
  // Nothing may follow the Failure: the refused payload must not be taken for further requests.
  EXPECT_NE(big.receive(f, 5000), IoStatus::Ok);
  EXPECT_TRUE(pings(witness));
}

// A client of the first protocol version is told, in its own frames, why it
// is refused; a request numbered out of turn ends its connection.
TEST_F(PartnerTest, OldClientsAndRequestsOutOfTurnAreRefused) {
  Stream old = connect();
  Writer fields;
  fields.fields({{"USER", "TESTER"}});
  // The explicit length of 8 is needed because the literal contains NUL bytes, at which a plain C
  // string would end.
  std::string v1_logon("TVX1\x01\x01\0\0", 8);
  Writer length;
  length.u32(static_cast<std::uint32_t>(fields.data().size()));
  v1_logon += length.data() + fields.data();
  ASSERT_EQ(::write(old.fd(), v1_logon.data(), v1_logon.size()), static_cast<ssize_t>(v1_logon.size()));
  // The answer is in the old framing, which Stream::receive is not used for here, so it is
  // collected byte by byte until the partner closes or 5 seconds pass without a byte.
  std::string answer;
  char byte;
  while (old.read_exact(&byte, 1, 5000) == IoStatus::Ok) answer.push_back(byte);
  // A version 1 frame starts with the 8 bytes built above and a 4-byte length, so a shorter answer
  // cannot be a whole one.
  ASSERT_GE(answer.size(), 12u);
  EXPECT_EQ(answer.substr(0, 6), std::string("TVX1\x01\x03", 6));  // a FAILURE of version 1
  EXPECT_NE(answer.find("speaks wire protocol version 2 only"), std::string::npos) << answer;

  Stream s = connect();
  ASSERT_EQ(logon(s, "secret"), Msg::LogonOk);
  // The logon was request 1. The frame is encoded by hand because send is given no number to use,
  // and here it has to be the wrong one.
  std::string ping = encode_frame(Msg::Ping, "", 5);  // request 2 is due
  ASSERT_EQ(::write(s.fd(), ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  Frame f;
  EXPECT_NE(s.receive(f, 5000), IoStatus::Ok);
}

TEST_F(PartnerTest, StopEndsOpenSessions) {
  Stream s = connect();
  ASSERT_EQ(logon(s, "secret"), Msg::LogonOk);
  server_->stop();
  // Once the serving thread has ended, the session must read as Closed, not as a timeout or a
  // broken frame.
  thread_.join();
  Frame f;
  EXPECT_EQ(s.receive(f, 5000), IoStatus::Closed);
}

TEST(Tickets, SignedTicketsVerifyAndForgeriesDoNot) {
  // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
  // failure, so tests may call it in any order.
  ASSERT_GE(sodium_init(), 0);
  partner::TicketIssuer issuer, other;
  issuer.generate();
  other.generate();
  partner::TicketClaims claims{"TESTER", "001", "TVX", 4102444800};  // year 2100
  std::string ticket = issuer.issue(claims);
  partner::TicketClaims read;
  wire::Status verified = issuer.verify(ticket, read);
  EXPECT_TRUE(verified.ok()) << verified.text();
  EXPECT_EQ(read.user, "TESTER");
  // Each issuer generated its own key, so a genuine ticket from one must fail at the other.
  EXPECT_FALSE(other.verify(ticket, read).ok());
  std::string forged = ticket;
  // The choice of letter guarantees a real change: an 'A' becomes 'B', and anything else becomes
  // 'A'.
  forged[3] = forged[3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(issuer.verify(forged, read).ok());
  // 1000 seconds after the epoch is still 1970. The same issuer signs it, so its signature is good
  // and the error text must name the expiry.
  partner::TicketClaims expired{"TESTER", "001", "TVX", 1000};
  verified = issuer.verify(issuer.issue(expired), read);
  EXPECT_EQ(verified.text(), "logon ticket has expired");
}

// A key file outlives the partner: made once, private, and read again by the
// next start, whose tickets the old ones still verify against.
TEST(Tickets, AKeyFileIsMadePrivateAndReadBackAndABadOneIsRefused) {
  ASSERT_GE(sodium_init(), 0);
  const std::string key_file = "/tmp/partner-ticket-key-" + std::to_string(::getpid());
  // A file left by an earlier run with the same process id would be read instead of created, and
  // the creation path would go untested.
  std::remove(key_file.c_str());
  partner::TicketIssuer made, reread;
  wire::Status loaded = made.load_or_create(key_file);
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  loaded = reread.load_or_create(key_file);
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  partner::TicketClaims claims{"TESTER", "001", "TVX", 4102444800}, read;
  // This passes only if the second issuer read the key the first one wrote; a freshly generated
  // key would refuse the ticket.
  wire::Status verified = reread.verify(made.issue(claims), read);
  EXPECT_TRUE(verified.ok()) << verified.text();

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next load.
  std::ofstream(key_file, std::ios::trunc) << "not a key\n";
  loaded = partner::TicketIssuer().load_or_create(key_file);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.text(), "ticket key file " + key_file + " does not hold a base64 key seed");
  loaded = partner::TicketIssuer().load_or_create("/nonexistent-dir/ticket.key");
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.text(), "cannot create ticket key file /nonexistent-dir/ticket.key");
  std::remove(key_file.c_str());
}

TEST(PartnerConfig, TidRetentionAndCountFlags) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::int64_t retention_s, max_count;
  };
  const partner::TidStore::Limits defaults;
  // A bare number is seconds, and m, h and d multiply it: 12h is 12 * 3600 = 43200, and 2d is 2 *
  // 86400 = 172800. The 17-digit day count fits in 64 bits by itself, but times 86400 it is about
  // 8.6e21, beyond the int64 limit of about 9.2e18, so the product has to be checked too.
  const std::vector<Case> cases = {
      {{}, true, 7 * 86400, 1000000},
      {{"--tid-retention", "90"}, true, 90, defaults.max_count},
      {{"--tid-retention", "30m"}, true, 1800, defaults.max_count},
      {{"--tid-retention", "12h", "--tid-max", "50"}, true, 43200, 50},
      {{"--tid-retention", "2d"}, true, 172800, defaults.max_count},
      {{"--tid-retention", "1w"}, false, 0, 0},
      {{"--tid-retention", "-5"}, false, 0, 0},
      {{"--tid-retention", "99999999999999999d"}, false, 0, 0},
      {{"--tid-max", "0"}, false, 0, 0},
      {{"--tid-max", "10x"}, false, 0, 0},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words = {"rfc-partner", "--users", "u.json"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    // These pointers lead into the strings in words, so words must be complete first: a later
    // insert could move the strings and leave argv dangling.
    for (auto &w : words) argv.push_back(&w[0]);
    partner::Config config;
    bool hash_mode;
    std::string shown = c.args.empty() ? "(none)" : c.args.back();
    wire::Status parsed = partner::parse_arguments(static_cast<int>(argv.size()), argv.data(), config, hash_mode);
    ASSERT_EQ(parsed.ok(), c.ok) << shown << ": " << parsed.text();
    if (!c.ok) {
      // In each refused case the bad value is the last argument, and the message has to quote it.
      EXPECT_NE(parsed.text().find(c.args.back()), std::string::npos) << parsed.text();
      continue;
    }
    EXPECT_EQ(config.tid_limits.retention_s, c.retention_s) << shown;
    EXPECT_EQ(config.tid_limits.max_count, c.max_count) << shown;
  }
}

TEST_F(PartnerTest, NamesFromClientsCannotForgeLogLines) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The partner logs from its own threads while the test runs, hence the lock around the vector.
  partner::set_log_sink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  // Written out raw, this name would end its log line and begin a second one that looks like a
  // genuine logon of ADMIN.
  const std::string forged = "X\nrfc-partner: user ADMIN logged on in client 001";
  Stream s = connect();
  Writer w;
  w.fields({{"USER", forged}, {"CLIENT", "001\r"}, {"PASSWD", "wrong"}});
  ASSERT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
  Frame f;
  ASSERT_EQ(s.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Failure);
  // The sink holds references to lines and mutex, so it goes before they do; the checks below then
  // read a list that should no longer grow.
  partner::set_log_sink(nullptr);

  bool seen = false;
  for (const auto &line : lines) {
    // find gives the first newline, so equality with the last position means that the line holds
    // exactly one, at its end.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    // The name is in capitals but the n of its escape is not: the partner upper-cases the name
    // first and escapes it afterwards.
    if (line.find("X\\nRFC-PARTNER: USER ADMIN LOGGED ON IN CLIENT 001 in client 001\\r") != std::string::npos)
      seen = true;
  }
  EXPECT_TRUE(seen) << (lines.empty() ? "no line" : lines.back());
}

TEST_F(PartnerTest, AFunctionNameReachesTheLogAsItWasSent) {
  std::vector<std::string> lines;
  std::mutex mutex;
  partner::set_log_sink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  // A right-to-left override that would show "Z_ECHO" reversed, a byte that is no UTF-8, an isolate.
  Stream s = connect();
  ASSERT_EQ(logon(s, "secret"), Msg::LogonOk);
  wire::CallRequest call;
  // The bytes e2 80 ae encode U+202E and e2 81 a6 encode U+2066, while ff can never occur in
  // UTF-8. The escape \xae stops before the O, as that is no hexadecimal digit.
  call.function = "Z_\xe2\x80\xaeOHCE\xff\xe2\x81\xa6";
  ASSERT_EQ(s.send(Msg::Call, wire::encode(call), 2000), IoStatus::Ok);
  Frame f;
  // The type of the reply does not matter here. Waiting for it gives the partner time to log the
  // call before the sink is removed.
  ASSERT_EQ(s.receive(f, 5000), IoStatus::Ok);
  partner::set_log_sink(nullptr);
  bool seen = false;
  for (const auto &line : lines) {
    EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
    EXPECT_EQ(line.find('\xff'), std::string::npos) << line;
    if (line.find("Z_\\u{202E}OHCE\\xFF\\u{2066} for TESTER") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen) << (lines.empty() ? "no line" : lines.back());
}

TEST(PartnerLog, ControlCharactersAreEscapedAndReadBackUnambiguously) {
  // Malformed sequences are escaped byte by byte. e2 82 is a euro sign without its third byte, c0
  // af an overlong slash, ed a0 80 would be the surrogate U+D800, and f4 90 80 80 would be
  // U+110000. The NUL case gives its length, 3 + 1 + 4 + 1 = 9, since the string would otherwise
  // end at the NUL.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain Z_ECHO", "plain Z_ECHO"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0bell\a", 9) + "\x1b[31m\x7f", "nul\\x00bell\\x07\\x1B[31m\\x7F"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},  // a literal \n stays apart from an escaped newline
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // UTF-8 stays
      // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, beyond U+10FFFF.
      {"a\xff\xfe", "a\\xFF\\xFE"},
      {"cut\xe2\x82", "cut\\xE2\\x82"},
      {"\xc0\xafover", "\\xC0\\xAFover"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      // Right-to-left override, isolates, marks, a C1 control, the line separator.
      {"Z_\xe2\x80\xaeOHCE", "Z_\\u{202E}OHCE"},
      {"\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xc2\x9b\xe2\x80\xa8", "\\u{2066}x\\u{2069}\\u{200F}\\u{009B}\\u{2028}"},
  };
  for (const auto &c : cases) EXPECT_EQ(partner::escape_controls(c.in), c.out) << c.in;
}

TEST_F(PartnerTest, WrongPasswordsInARowMakeTheNextLogonFromThatAddressWait) {
  std::vector<std::string> lines;
  std::mutex mutex;
  partner::set_log_sink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  for (int i = 0; i < 5; ++i) {
    Stream s = connect();
    EXPECT_EQ(logon(s, "wrong"), Msg::Failure);
  }
  Stream last = connect();
  // logon waits 5 seconds for an answer, so the delay imposed after five failures has to stay
  // below that for this test to pass.
  EXPECT_EQ(logon(last, "secret"), Msg::LogonOk);  // accepted, after its wait
  partner::set_log_sink(nullptr);
  bool waited = false;
  for (const auto &line : lines)
    if (line.find("logon of user TESTER in client 001 from 127.0.0.1 waits ") != std::string::npos) waited = true;
  EXPECT_TRUE(waited);
}

// From another address of the loopback network, as an attacker on this machine can.
Stream connect_from(const std::string &source, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &a.sin_addr);
  // Binding before connecting fixes the source address the partner sees. The port is left at 0, so
  // the system picks a free one, and many connections can come from one address.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << source;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0) << source;
  return Stream(fd);
}

TEST_F(PartnerTest, AFloodOfBadLogonsFromOneAddressDoesNotLockTheUserOutElsewhere) {
  std::vector<std::string> lines;
  std::mutex mutex;
  partner::set_log_sink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  // 24 wrong passwords for TESTER from 127.0.0.2, all sent at once: most of
  // them wait their turn, up to minutes, when the real user logs on.
  std::vector<Stream> flood;
  Writer bad;
  bad.fields({{"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "guess"}});
  for (int i = 0; i < 24; ++i) {
    flood.push_back(connect_from("127.0.0.2", server_->port()));
    // The answers are not read here, since waiting for each one would turn the flood into a queue
    // of single attempts.
    ASSERT_EQ(flood.back().send(Msg::Logon, bad.data(), 2000), IoStatus::Ok);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the flood is counted

  Stream real = connect_from("127.0.0.1", server_->port());
  EXPECT_EQ(logon(real, "secret"), Msg::LogonOk);
  EXPECT_TRUE(pings(real));
  for (auto &s : flood) s.close();
  partner::set_log_sink(nullptr);

  auto lines_with = [&](const std::string &text) {
    // The partner is still running at this point, so reading the lines takes the same lock as the
    // sink.
    std::lock_guard<std::mutex> lock(mutex);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
  };
  // How many of the 24 have begun their wait depends on timing, so this asks for a minimum only.
  // The two counts after it are exact: no wait for the real user's address, and one successful
  // logon.
  EXPECT_GE(lines_with("logon of user TESTER in client 001 from 127.0.0.2 waits "), 10);
  EXPECT_EQ(lines_with("from 127.0.0.1 waits"), 0);
  EXPECT_EQ(lines_with("user TESTER logged on in client 001"), 1);
}

namespace {

// Whether this machine has the IPv6 loopback address to listen on.
bool has_ipv6_loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // Opening an IPv6 socket can succeed on a machine without the address ::1, so only a bind to it
  // settles the question. Port 0 avoids a clash with a port in use.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class Ipv6Test : public RunningPartner {
 protected:
  // Static, so that the configuration lambda can read it without capturing anything.
  static const char *host_;
  void start_on(const char *host) {
    host_ = host;
    start(tester_users(), [](partner::Config &c) { c.host = host_; });
  }
};
const char *Ipv6Test::host_ = "";

}  // namespace

TEST_F(Ipv6Test, ThePartnerListensOnIPv6AndNamesItsPeersAsTheRulesReadThem) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1) to listen on";
  struct Case {
    // Brackets are accepted around the address on both sides, but the peer is named without them.
    const char *listen, *connect, *peer;
  } cases[] = {
      {"::1", "::1", "::1"},
      {"[::1]", "[::1]", "::1"},
      // An IPv6 listener takes IPv4 too; the peer is then named as IPv4.
      {"::ffff:127.0.0.1", "127.0.0.1", "127.0.0.1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.listen);
    std::vector<std::string> lines;
    std::mutex mutex;
    partner::set_log_sink([&](const std::string &line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    });
    start_on(c.listen);
    Stream s;
    ASSERT_TRUE(s.connect(c.connect, std::to_string(server_->port()), 2000).ok());
    Writer w;
    w.fields({{"PROGRAM_ID", "PROG6"}});
    ASSERT_EQ(s.send(Msg::Register, w.data(), 2000), IoStatus::Ok);
    Frame f;
    ASSERT_EQ(s.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::Ack);  // loopback, by the rules without a file
    Stream user;
    ASSERT_TRUE(user.connect(c.connect, std::to_string(server_->port()), 2000).ok());
    Writer logon;
    logon.fields({{"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    ASSERT_EQ(user.send(Msg::Logon, logon.data(), 2000), IoStatus::Ok);
    ASSERT_EQ(user.receive(f, 5000), IoStatus::Ok);
    EXPECT_EQ(f.type, Msg::LogonOk);
    s.close();
    user.close();
    // Each case needs a partner of its own, so this one is torn down by hand inside the loop. The
    // framework calls TearDown once more when the test ends, so it must bear being repeated.
    TearDown();
    server_.reset();
    partner::set_log_sink(nullptr);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.find("server program registered under PROG6 from " + std::string(c.peer) + "\n") != std::string::npos;
    })) << (lines.empty() ? "" : lines.back());
  }
}

TEST(PartnerListen, AHostThatIsNoAddressIsRefusedByName) {
  const std::string users = "/tmp/partner-listen-users-" + std::to_string(::getpid()) + ".json";
  // An empty but well-formed users list, so that the host is what start has to complain about.
  std::ofstream(users) << "{\"users\": []}";
  // A name that would need resolving, an address with "::" twice, which is ambiguous, and a
  // bracket that is never closed.
  for (const char *host : {"localhost", "::1::2", "[127.0.0.1"}) {
    partner::Config config;
    config.users_file = users;
    config.host = host;
    partner::Server server(config);
    wire::Status started = server.start();
    EXPECT_FALSE(started.ok()) << host;
    EXPECT_EQ(started.text(), std::string("--host must be an IPv4 or IPv6 address: ") + host);
  }
  std::remove(users.c_str());
}

namespace {

class IdleSessionTest : public RunningPartner {
 protected:
  // The timeout of one second keeps the test short, and the cheapest password hash keeps the
  // logons from using up much of it.
  void SetUp() override {
    start("{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", \"password_hash\": \"" +
              partner::hash_password("secret", partner::HashCost::Min) + "\"}]}",
          [](partner::Config &config) { config.idle_timeout_s = 1; });
  }
  void logon(Stream &s) {
    Writer w;
    w.fields({{"USER", "TESTER"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    ASSERT_EQ(s.send(Msg::Logon, w.data(), 2000), IoStatus::Ok);
    Frame f;
    ASSERT_EQ(s.receive(f, 5000), IoStatus::Ok);
    ASSERT_EQ(f.type, Msg::LogonOk);
  }
};

}  // namespace

TEST_F(IdleSessionTest, ASessionThatSendsNothingIsClosedAndOneInUseIsNot) {
  Stream silent = connect(), busy = connect();
  logon(silent);
  logon(busy);
  // Six rounds of 400 ms make 2.4 seconds. The busy session is never quiet for the full second,
  // while the silent one passes its limit more than twice over.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(busy.send(Msg::Ping, "p", 2000), IoStatus::Ok);
    Frame pong;
    ASSERT_EQ(busy.receive(pong, 2000), IoStatus::Ok) << "after " << (i + 1) * 400 << " ms";
    EXPECT_EQ(pong.type, Msg::Pong);
  }
  // The silent session's next request is answered by why it was closed.
  ASSERT_EQ(silent.send(Msg::Ping, "p", 2000), IoStatus::Ok);
  Frame told;
  ASSERT_EQ(silent.receive(told, 2000), IoStatus::Ok) << silent.protocol_problem();
  EXPECT_EQ(told.type, Msg::Failure);
  EXPECT_NE(told.payload.find("closed by the partner after 1 s without a request"), std::string::npos);
  // After the explanation the connection must end; the ping itself gets no Pong.
  EXPECT_EQ(silent.receive(told, 2000), IoStatus::Closed);
}
