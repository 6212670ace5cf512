// A hostile or broken partner: whatever its answers claim, the client's
// memory grows only with the bytes that really arrive, and every answer it
// cannot take ends the call with a clear error, in the time TIMEOUT allows.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "rfc/rfc.h"
#include "rfclib/tests/loopback.h"
#include "wire/stream.h"
#include "wire/types.h"

using namespace wire;

namespace {

// Answers the logon, then hands every frame the client sends to answer(),
// which writes whatever it likes; false ends the connection.
class FakePartner {
 public:
  using Answer = std::function<bool(Stream &s, const Frame &request)>;
  // The listener is opened before the thread starts, so the port is known and a client can connect
  // as soon as the constructor returns. The thread serves one connection at a time.
  explicit FakePartner(Answer answer) : answer_(std::move(answer)) {
    listener_ = listen_on_loopback(4, port_);
    thread_ = std::thread([this] {
      for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        // Accept fails once the destructor has shut the listener down, and that is how the thread
        // ends.
        if (fd < 0) return;
        Stream s(fd);
        Frame f;
        if (s.receive(f, 5000) != IoStatus::Ok) continue;
        Writer ok;
        ok.fields({});
        s.send(Msg::LogonOk, ok.data(), 5000);
        // A failed or timed-out receive, a Close frame, or false from answer() ends this
        // connection, and the thread goes back to accept the next one.
        while (s.receive(f, 30000) == IoStatus::Ok && f.type != Msg::Close && answer_(s, f)) {
        }
      }
    });
  }
  ~FakePartner() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Waits for a conversation still in progress, so tests close their handles before the partner
    // goes out of scope.
    thread_.join();
  }
  std::string connect_string(const std::string &extra = "") const {
    return "ASHOST=127.0.0.1 PORT=" + std::to_string(port_) + " TIMEOUT=5 " + extra;
  }

 private:
  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Sends bytes as they are, so that a frame's header can claim more than follows. MSG_NOSIGNAL
// keeps a client that has already hung up from ending the test process with SIGPIPE.
void send_raw(Stream &s, const std::string &bytes) { ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// The head of a CallReply up to its tables: status, key, message, exports.
Writer call_result_head(std::uint8_t status = 0, const std::string &key = "") {
  // The caller must still append the number of tables, and the tables themselves. With status 1
  // the key is the name of the exception raised.
  Writer w;
  w.u8(status).str(key).str("").u32(0);
  return w;
}

// This is a peak that never falls, so a difference between two readings counts only memory beyond
// the earlier peak.
long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs work in a child process, whose peak memory starts from what this
// process holds now, not from its high-water mark; returns the child's
// growth in MiB, or -1 when work failed (its text in error).
long grown_mib_in_child(const std::function<std::string()> &work, std::string &error) {
  // The child reports through this pipe: either its growth as a number, or "!" followed by the
  // text of the failure.
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  // Only the calling thread exists in the child. The partner's thread stays in the parent and
  // answers the child over the loopback connection, so its memory is not counted.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    long before = max_rss_kib();
    std::string failure = work();
    std::string report = failure.empty() ? std::to_string((max_rss_kib() - before) / 1024) : "!" + failure;
    (void)!::write(pipefd[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  // Reading goes on until end of file, which comes only because the parent has closed its own
  // write end as well.
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An empty report means that the child ended before it could write one.
  if (report.empty() || report[0] == '!') {
    error = report.empty() ? "the child died" : report.substr(1);
    return -1;
  }
  return std::stol(report);
}

std::string last_error_text() {
  RFC_ERROR_INFO last;
  RfcLastError(&last);
  return std::string(last.key) + ": " + last.message;
}

// One call of Z_ANY with a table T of row_length bytes (none: no table);
// returns the code and leaves the last error as it was.
RFC_RC call_with_table(RFC_HANDLE h, unsigned int row_length, ITAB_H *itab = nullptr) {
  // A zeroed entry ends a list, so the table array has two slots: T and the end. T is passed in
  // either case, and with row_length 0 it has a null handle and length 0.
  RFC_PARAMETER none[1] = {};
  RFC_TABLE tables[2] = {};
  ITAB_H t = row_length ? ItCreate("T", row_length, 0, 0) : ITAB_NULL;
  tables[0].name = const_cast<char *>("T");
  tables[0].nlen = 1;
  tables[0].leng = row_length;
  tables[0].ithandle = t;
  char *exception = nullptr;
  RFC_RC rc = RfcCallReceive(h, "Z_ANY", none, none, tables, &exception);
  if (itab) *itab = tables[0].ithandle;
  return rc;
}

}  // namespace

TEST(HostilePartner, ClaimedSizesCostNothingUntilTheirBytesArrive) {
  struct Case {
    const char *what;
    std::function<std::string()> answer;  // the whole CallReply frame
    unsigned int table_row_length;        // of the caller's table T
    const char *error;                    // in the last error
  };
  auto table = [](std::uint32_t row_length, std::uint32_t rows, std::uint32_t size) {
    Writer w = call_result_head();
    w.u32(1).str("T").u32(row_length).u32(rows).u32(size);
    return w.take();
  };
  const Case cases[] = {
      {"twelve million exports claimed in a 200 MB answer, 20 kB sent",
       [] {
         Writer w;
         w.u8(0).str("").str("").u32(12000000u);
         return encode_header(Msg::CallReply, 200u * 1024 * 1024, 2) + w.data() + std::string(20000, '\0');
       },
       0, "RFC_ERROR_PROTOCOL"},
      {"a key claimed to be 500 MB long, 1 MB sent",
       [] {
         Writer w;
         w.u8(1).u32(500u * 1024 * 1024);
         return encode_header(Msg::CallReply, 600u * 1024 * 1024, 2) + w.data() + std::string(1 << 20, 'K');
       },
       0, "RFC_ERROR_PROTOCOL"},
      {"no rows of 0xF0000000 bytes each, into a table the library makes",
       [&] {
         std::string t = table(0xF0000000u, 0, 0);
         return encode_header(Msg::CallReply, static_cast<std::uint32_t>(t.size()), 2) + t;
       },
       0, "rows of 4026531840 bytes for table T, more than MAXANSWER allows"},
      {"no rows of 0xF0000000 bytes each, into a table of 10-byte rows",
       [&] {
         std::string t = table(0xF0000000u, 0, 0);
         return encode_header(Msg::CallReply, static_cast<std::uint32_t>(t.size()), 2) + t;
       },
       10, "rows of 4026531840 bytes for table T, more than MAXANSWER allows"},
      {"ten million rows of 1 byte for a table of 300-byte rows",
       [&] {
         std::string t = table(1, 10000000u, 10000000u) + std::string(10000000u, 'r') + std::string(4, '\0');
         return encode_header(Msg::CallReply, static_cast<std::uint32_t>(t.size()), 2) + t;
       },
       300, "the partner sent rows of 1 bytes for table T, whose rows have 300 bytes"},
      {"900 MB of rows claimed, 2 MB sent, then the connection ends",
       [&] {
         std::string t = table(100, 9000000u, 900000000u);
         return encode_header(Msg::CallReply, static_cast<std::uint32_t>(t.size() + 900000000u + 4), 2) + t +
                std::string(2 << 20, 'r');
       },
       100, "RFC_ERROR_PROTOCOL"},
  };
  for (const auto &c : cases) {
    const std::string bytes = c.answer();
    FakePartner partner([&](Stream &s, const Frame &) {
      send_raw(s, bytes);
      return false;
    });
    std::string failure;
    long grown = grown_mib_in_child(
        [&]() -> std::string {
          RFC_ERROR_INFO_EX info;
          RFC_HANDLE h = RfcOpenEx(partner.connect_string().c_str(), &info);
          if (h == RFC_HANDLE_NULL) return std::string("open failed: ") + info.message;
          RFC_RC rc = call_with_table(h, c.table_row_length);
          std::string text = last_error_text();
          RfcClose(h);
          if (rc != RFC_FAILURE) return "the call gave " + std::to_string(rc) + ", not RFC_FAILURE";
          if (text.find(c.error) == std::string::npos) return "last error: " + text;
          return "";
        },
        failure);
    EXPECT_GE(grown, 0) << c.what << ": " << failure;
    EXPECT_LT(grown, 48) << c.what << ": the client grew by " << grown << " MiB";
  }
}

TEST(HostilePartner, ExceptionNamesAreBoundedAndKeptOnlyWithTheirConnection) {
  // Lives outside the answer, so it goes on counting over both connections: the first call gets
  // the long name, and the second call sees raised at 2 and gets "E2".
  int raised = 0;
  FakePartner partner([&](Stream &s, const Frame &) {
    // The first answer raises a name of 1 MiB, then names that never repeat.
    std::string name = raised++ == 0 ? std::string(1 << 20, 'E') : "E" + std::to_string(raised);
    Writer w = call_result_head(1, name);
    w.u32(0);
    return s.send(Msg::CallReply, w.data(), 5000) == IoStatus::Ok;
  });
  RFC_ERROR_INFO_EX info;
  RFC_HANDLE h = RfcOpenEx(partner.connect_string().c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  EXPECT_EQ(call_with_table(h, 0), RFC_FAILURE);
  EXPECT_NE(last_error_text().find("exception whose name has 1048576 bytes, more than 128"), std::string::npos)
      << last_error_text();
  RfcClose(h);

  h = RfcOpenEx(partner.connect_string().c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  RFC_PARAMETER none[1] = {};
  RFC_TABLE no_tables[1] = {};
  int exceptions = 0;
  RFC_RC rc = RFC_EXCEPTION;
  std::string first;
  // The bound of 2000 ends the loop even if the library never refuses a name.
  while (rc == RFC_EXCEPTION && exceptions < 2000) {
    char *exception = nullptr;
    rc = RfcCallReceive(h, "Z_ANY", none, none, no_tables, &exception);
    if (rc != RFC_EXCEPTION) break;
    if (exceptions++ == 0) first = exception;
  }
  EXPECT_EQ(first, "E2");
  // The names E2 to E1025 are accepted, and the next new one is refused with RFC_FAILURE.
  EXPECT_EQ(exceptions, 1024);
  EXPECT_EQ(rc, RFC_FAILURE);
  EXPECT_NE(last_error_text().find("more than 1024 distinct exception names on this connection"), std::string::npos)
      << last_error_text();
  RfcClose(h);
}

TEST(HostilePartner, TimeoutBoundsTheWholeCallHoweverSlowlyTheAnswerTrickles) {
  FakePartner partner([](Stream &s, const Frame &) {
    // A good answer of 320 exports, sent 16 kB every 400 ms: every single
    // read of the client is over well within TIMEOUT, the whole takes 8 s.
    Writer w;
    w.u8(0).str("").str("").u32(320);
    for (int i = 0; i < 320; ++i) w.str("E" + std::to_string(i)).u32(0).u32(1000).str(std::string(1000, 'x'));
    w.u32(0);
    std::string frame = encode_header(Msg::CallReply, static_cast<std::uint32_t>(w.data().size()), 2) + w.data() +
                        encode_trailer(2);
    for (std::size_t at = 0; at < frame.size(); at += 16 * 1024) {
      if (::send(s.fd(), frame.data() + at, std::min<std::size_t>(16 * 1024, frame.size() - at), MSG_NOSIGNAL) < 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    return false;
  });
  RFC_ERROR_INFO_EX info;
  std::string connect = partner.connect_string();
  connect.replace(connect.find("TIMEOUT=5"), 9, "TIMEOUT=1");
  RFC_HANDLE h = RfcOpenEx(connect.c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call_with_table(h, 0), RFC_FAILURE);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 4.0);  // not the 8 s of the trickle
  EXPECT_NE(last_error_text().find("did not arrive within TIMEOUT (1 s)"), std::string::npos) << last_error_text();
  RfcClose(h);
}

TEST(HostilePartner, AnAnswerBeyondMaxAnswerIsRefusedByName) {
  FakePartner partner([](Stream &s, const Frame &) {
    send_raw(s, encode_header(Msg::CallReply, 2000000, 2) + std::string(1000, '\0'));
    return false;
  });
  RFC_ERROR_INFO_EX info;
  RFC_HANDLE h = RfcOpenEx(partner.connect_string("MAXANSWER=1000000").c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  EXPECT_EQ(call_with_table(h, 0), RFC_FAILURE);
  EXPECT_NE(last_error_text().find("2000000 bytes, more than MAXANSWER allows (1000000 bytes)"), std::string::npos)
      << last_error_text();
  RfcClose(h);
  for (const char *bad : {"MAXANSWER=0", "MAXANSWER=4294967296", "MAXANSWER=1G"}) {
    EXPECT_EQ(RfcOpenEx(partner.connect_string(bad).c_str(), &info), RFC_HANDLE_NULL) << bad;
    EXPECT_NE(std::string(info.message).find("MAXANSWER must be a number of bytes"), std::string::npos)
        << info.message;
  }
}

// A peer that writes one frame too many, or a frame into another, makes the
// call it meets fail and ends the connection: no call gets another's answer.
TEST(HostilePartner, StrayFramesAreProtocolErrorsNotShiftedAnswers) {
  auto table_answer = [](const std::string &rows) {
    Writer w = call_result_head();
    w.u32(1).str("T").u32(8).u32(static_cast<std::uint32_t>(rows.size() / 8)).u32(static_cast<std::uint32_t>(rows.size()));
    return w.take() + rows;
  };
  Writer failure;
  failure.i32(wire::GROUP_SYSTEM_FAILURE).str("RFC_ERROR_SYSTEM_FAILURE").str("late failure");
  struct Case {
    const char *what;
    std::function<void(Stream &)> answer_first_call;
    bool first_call_fails;
  };
  const Case cases[] = {
      {"double_reply",
       [&](Stream &s) {
         s.send(Msg::CallReply, table_answer("ROW-0001"), 5000);
         // The same answer again, numbered as the first.
         send_raw(s, encode_frame(Msg::CallReply, table_answer("ROW-0001"), 2));
       },
       false},
      {"reply_then_failure",
       [&](Stream &s) {
         s.send(Msg::CallReply, table_answer("ROW-0001"), 5000);
         send_raw(s, encode_frame(Msg::Failure, failure.data(), 2));
       },
       false},
      {"reply_then_failure_numbered_0",
       [&](Stream &s) {
         s.send(Msg::CallReply, table_answer("ROW-0001"), 5000);
         // Numbered as the close of an idle connection, while no request is outstanding.
         send_raw(s, encode_frame(Msg::Failure, failure.data(), 0));
       },
       false},
      {"a failure frame in the middle of a table",
       [&](Stream &s) {
         std::string whole = table_answer("ROW-0001ROW-0002");
         std::string header = s.frame_header(Msg::CallReply, static_cast<std::uint32_t>(whole.size()));
         std::string trailer = s.frame_trailer();
         send_raw(s, header + whole.substr(0, whole.size() - 8) + encode_frame(Msg::Failure, failure.data(), 2) +
                         whole.substr(whole.size() - 8) + trailer);
       },
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    FakePartner partner([&](Stream &s, const Frame &) {
      if (++calls == 1) c.answer_first_call(s);
      else s.send(Msg::CallReply, table_answer("ROW-0002"), 5000);
      return true;
    });
    RFC_ERROR_INFO_EX info;
    RFC_HANDLE h = RfcOpenEx(partner.connect_string().c_str(), &info);
    ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
    ITAB_H rows = ITAB_NULL;
    RFC_RC first = call_with_table(h, 8, &rows);
    if (c.first_call_fails) {
      EXPECT_EQ(first, RFC_FAILURE);
      EXPECT_NE(last_error_text().find("does not end where its length says"), std::string::npos) << last_error_text();
    } else {
      ASSERT_EQ(first, RFC_OK) << last_error_text();
      ASSERT_EQ(ItFill(rows), 1u);
      EXPECT_EQ(std::string(static_cast<char *>(ItGetLine(rows, 1)), 8), "ROW-0001");
      ItDelete(rows);
      rows = ITAB_NULL;
      // The stray frame arrives where the second call's answer is due.
      EXPECT_EQ(call_with_table(h, 8, &rows), RFC_FAILURE);
      const std::string stray = std::string("numbered ") + (std::strstr(c.what, "_0") ? "0" : "2");
      EXPECT_NE(last_error_text().find(stray + " while the answer to request 3 was due"), std::string::npos)
          << last_error_text();
    }
    if (rows != ITAB_NULL) ItDelete(rows);
    // The connection is closed: nothing later is read from that stream.
    EXPECT_EQ(call_with_table(h, 8), RFC_FAILURE);
    EXPECT_NE(last_error_text().find("the connection was lost in an earlier call"), std::string::npos)
        << last_error_text();
    RfcClose(h);
  }
}

// A call in flight (RfcCallSend): its connection takes no other request, the
// wait over many handles tells which have something to read, and the answer
// is read once.
TEST(CallsInFlight, OneCallAtATimeAndTheWaitOverHandles) {
  FakePartner partner([](Stream &s, const Frame &) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Writer w = call_result_head();
    w.u32(0);  // no tables
    return s.send(Msg::CallReply, w.data(), 5000) == IoStatus::Ok;
  });
  RFC_ERROR_INFO_EX info;
  RFC_HANDLE h = RfcOpenEx(partner.connect_string().c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  RFC_PARAMETER none[1] = {};
  RFC_TABLE no_tables[1] = {};
  char *exception = nullptr;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RfcCallSend(h, "Z_ANY", none, none, no_tables), RFC_OK) << last_error_text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  // Nothing else goes out on the connection while the call is in flight.
  EXPECT_NE(RfcCallReceive(h, "Z_OTHER", none, none, no_tables, &exception), RFC_OK);
  EXPECT_NE(last_error_text().find("Z_ANY is in flight"), std::string::npos) << last_error_text();
  EXPECT_NE(RfcCallSend(h, "Z_OTHER", none, none, no_tables), RFC_OK);

  int ready[2] = {7, 7};
  EXPECT_EQ(RfcWaitForAnswers(&h, 1, 20, ready), 0);
  EXPECT_EQ(ready[0], 0);
  // A handle that is not open is ready at once: reading it tells why.
  RFC_HANDLE both[2] = {h, h + 1000};
  EXPECT_EQ(RfcWaitForAnswers(both, 2, -1, ready), 1);
  EXPECT_EQ(ready[0], 0);
  EXPECT_EQ(ready[1], 1);
  EXPECT_EQ(RfcWaitForAnswers(&h, 1, -1, ready), 1);
  EXPECT_EQ(ready[0], 1);
  EXPECT_EQ(RfcCallReceiveAnswer(h, none, no_tables, &exception), RFC_OK) << last_error_text();
  EXPECT_EQ(RfcCallReceiveAnswer(h, none, no_tables, &exception), RFC_INVALID_PARAMETER);
  // The connection takes requests again.
  EXPECT_EQ(RfcCallReceive(h, "Z_ANY", none, none, no_tables, &exception), RFC_OK) << last_error_text();
  RfcClose(h);
}

// An answer that arrives in pieces is not whole until its last byte: asking
// takes in what has come, never waits, and the read then needs the network no
// more. A large answer is whole too, however small the socket's buffers.
TEST(CallsInFlight, AnAnswerIsThereOnlyWhenWhole) {
  std::string rows(30000 * 100, 'r');  // far more than a socket buffers
  FakePartner partner([&rows](Stream &s, const Frame &) {
    Writer w = call_result_head();
    const auto size = static_cast<std::uint32_t>(rows.size());
    w.u32(1).str("T").u32(100).u32(size / 100).u32(size);
    std::string payload = w.take() + rows;
    std::string frame = s.frame_header(Msg::CallReply, static_cast<std::uint32_t>(payload.size())) + payload;
    frame += s.frame_trailer();
    send_raw(s, frame.substr(0, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send_raw(s, frame.substr(40));
    return true;
  });
  RFC_ERROR_INFO_EX info;
  RFC_HANDLE h = RfcOpenEx(partner.connect_string().c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  ITAB_H table = ItCreate(const_cast<char *>("T"), 100, 0, 0);
  RFC_PARAMETER none[1] = {};
  RFC_TABLE tables[2] = {};
  tables[0].name = const_cast<char *>("T");
  tables[0].nlen = 1;
  tables[0].leng = 100;
  tables[0].ithandle = table;
  char *exception = nullptr;
  ASSERT_EQ(RfcCallSend(h, "Z_ANY", none, none, tables), RFC_OK) << last_error_text();
  int polls = 0, ready = 0;
  auto start = std::chrono::steady_clock::now();
  while ((ready = RfcAnswerArrived(h)) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    ++polls;
    // The first piece has arrived well before the rest: it is not the answer.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(150)) {
      int any = 0;
      EXPECT_EQ(RfcWaitForAnswers(&h, 1, 0, &any), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto arrived = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ready, 1);
  EXPECT_GT(arrived, std::chrono::milliseconds(250));
  EXPECT_GT(polls, 10);
  EXPECT_EQ(RfcCallReceiveAnswer(h, none, tables, &exception), RFC_OK) << last_error_text();
  EXPECT_EQ(ItFill(table), rows.size() / 100);
  ItDelete(table);
  RfcClose(h);
}

// An answer that does not come: the wait ends at the call's TIMEOUT, however
// long it was asked to wait, and the read tells the timeout as a call does.
TEST(CallsInFlight, NoWaitPassesTheCallsTimeout) {
  FakePartner partner([](Stream &, const Frame &) { return true; });  // never answers
  RFC_ERROR_INFO_EX info;
  std::string connect = partner.connect_string();
  connect.replace(connect.find("TIMEOUT=5"), 9, "TIMEOUT=1");
  RFC_HANDLE h = RfcOpenEx(connect.c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  RFC_PARAMETER none[1] = {};
  RFC_TABLE no_tables[1] = {};
  char *exception = nullptr;
  ASSERT_EQ(RfcCallSend(h, "Z_ANY", none, none, no_tables), RFC_OK) << last_error_text();
  auto start = std::chrono::steady_clock::now();
  int ready = 0;
  EXPECT_EQ(RfcWaitForAnswers(&h, 1, 10000, &ready), 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(RfcCallReceiveAnswer(h, none, no_tables, &exception), RFC_FAILURE);
  EXPECT_NE(last_error_text().find("timeout after 1 s"), std::string::npos) << last_error_text();
  EXPECT_NE(RfcCallReceive(h, "Z_ANY", none, none, no_tables, &exception), RFC_OK);
  RfcClose(h);
}
