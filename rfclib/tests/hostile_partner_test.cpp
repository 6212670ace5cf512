// A partner that lies about the size of its answer costs the client no more
// memory than the bytes it really sends.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "rfc/rfc.h"
#include "wire/stream.h"

using namespace wire;

namespace {

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(HostilePartner, AClaimedExportCountAllocatesNothingUpFront) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  int port = ntohs(a.sin_port);

  std::thread fake([listener] {
    Stream s(::accept(listener, nullptr, nullptr));
    Frame f;
    if (s.receive(f, 5000) != IoStatus::Ok) return;
    Writer ok;
    ok.fields({});
    s.send(Msg::LogonOk, ok.data(), 5000);
    if (s.receive(f, 5000) != IoStatus::Ok) return;
    // An answer that claims 200 MB and twelve million exports, then stops.
    const std::uint32_t claimed = 200u * 1024 * 1024;
    Writer w;
    w.u8(0).str("").str("").u32(12000000u);
    std::string head = encode_header(Msg::CallReply, claimed) + w.data() + std::string(20000, '\0');
    ::send(s.fd(), head.data(), head.size(), MSG_NOSIGNAL);
  });

  RFC_ERROR_INFO_EX info;
  std::string connect = "ASHOST=127.0.0.1 PORT=" + std::to_string(port) + " TIMEOUT=5";
  RFC_HANDLE h = RfcOpenEx(connect.c_str(), &info);
  ASSERT_NE(h, RFC_HANDLE_NULL) << info.message;
  long before = max_rss_kib();
  RFC_PARAMETER none[1] = {};
  RFC_TABLE no_tables[1] = {};
  char *exception = nullptr;
  EXPECT_EQ(RfcCallReceive(h, "Z_ANY", none, none, no_tables, &exception), RFC_FAILURE);
  long grown_mib = (max_rss_kib() - before) / 1024;
  EXPECT_LT(grown_mib, 64) << "the client grew by " << grown_mib << " MiB for a 20 kB answer";
  RFC_ERROR_INFO last;
  RfcLastError(&last);
  EXPECT_STREQ(last.key, "RFC_ERROR_PROTOCOL");
  RfcClose(h);
  fake.join();
  ::close(listener);
}
