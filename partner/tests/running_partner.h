// A partner served on its own thread for one test, on a free loopback port.
#ifndef TOLVEX_PARTNER_TESTS_RUNNING_PARTNER_H
#define TOLVEX_PARTNER_TESTS_RUNNING_PARTNER_H

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "partner/server.h"
#include "partner/users.h"
#include "wire/frame.h"
#include "wire/stream.h"

class RunningPartner : public ::testing::Test {
 protected:
  // users is the users file's JSON; adjust changes the configuration.
  void start(const std::string &users, void (*adjust)(partner::Config &) = nullptr) {
    ASSERT_GE(sodium_init(), 0);
    users_file_ = "/tmp/partner-test-users-" + std::to_string(::getpid()) + ".json";
    std::ofstream(users_file_) << users;
    partner::Config config;
    config.users_file = users_file_;
    // Runs last before the server is built, so it can override any setting, users_file included.
    if (adjust) adjust(config);
    server_ = std::make_unique<partner::Server>(config);
    // Called before the thread exists, so a failed start is reported here and no thread is left
    // behind.
    wire::Status started = server_->start();
    ASSERT_TRUE(started.ok()) << started.text();
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    // Both checks are needed: start() may have failed early, and a test may have joined the thread
    // itself.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    std::remove(users_file_.c_str());
  }

  wire::Stream connect() {
    wire::Stream s;
    wire::Status connected = s.connect("127.0.0.1", std::to_string(server_->port()), 2000);
    EXPECT_TRUE(connected.ok()) << connected.text();
    return s;
  }

  // A users file of one user, TESTER in client 001 with the password "secret".
  static std::string tester_users() {
    return "{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", \"password_hash\": \"" +
           partner::hash_password("secret", partner::HashCost::Min) + "\"}]}";
  }

  // A connection logged on as that user.
  wire::Stream logged_on() {
    wire::Stream s = connect();
    wire::Writer w;
    w.fields({{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    wire::Frame f;
    EXPECT_EQ(s.send(wire::Msg::Logon, w.data(), 2000), wire::IoStatus::Ok);
    EXPECT_EQ(s.receive(f, 5000), wire::IoStatus::Ok);
    EXPECT_EQ(f.type, wire::Msg::LogonOk);
    return s;
  }

  std::string users_file_;
  std::unique_ptr<partner::Server> server_;
  std::thread thread_;
};

#endif
