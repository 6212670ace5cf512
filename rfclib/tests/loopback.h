// A listening socket on a free loopback port, for the tests that play the
// partner or the gateway themselves.
#ifndef TOLVEX_RFCLIB_TESTS_LOOPBACK_H
#define TOLVEX_RFCLIB_TESTS_LOOPBACK_H

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// The socket; port gets the port the system chose.
inline int listen_on_loopback(int backlog, int &port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

#endif
