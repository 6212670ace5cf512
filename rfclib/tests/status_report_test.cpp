#include <gtest/gtest.h>

#include <string>

#include "rfclib/status_report.h"
#include "wire/status.h"

namespace {

// A failed status reads the same in a failure frame and in the error record
// of a C entry, and each kind keeps the key the entries have always given.
TEST(StatusReport, EachKindHasOneGroupOnTheWireAndAtTheEntries) {
  struct Case {
    wire::Status status;
    RFC_RC rc;
    int group;
    std::string key;
  } cases[] = {
      {wire::Status::InvalidArgument("bad"), RFC_INVALID_PARAMETER, RFC_ERROR_PROGRAM, "RFC_INVALID_PARAMETER"},
      {wire::Status::Communication("down"), RFC_FAILURE, RFC_ERROR_COMMUNICATION, "RFC_ERROR_COMMUNICATION"},
      {wire::Status::Timeout("late"), RFC_FAILURE, RFC_ERROR_COMMUNICATION, "RFC_TIMEOUT"},
      {wire::Status::Protocol("garbled"), RFC_FAILURE, RFC_ERROR_PROTOCOL, "RFC_ERROR_PROTOCOL"},
      {wire::Status::LogonFailure("who"), RFC_FAILURE, RFC_ERROR_LOGON_FAILURE, "RFC_ERROR_LOGON_FAILURE"},
      {wire::Status::Resource("big"), RFC_MEMORY_INSUFFICIENT, RFC_ERROR_RESOURCE, "RFC_ERROR_RESOURCE"},
      {wire::Status::SystemFailure("broken"), RFC_FAILURE, RFC_ERROR_SYSTEM_FAILURE, "RFC_ERROR_SYSTEM_FAILURE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status.text());
    EXPECT_FALSE(c.status.ok());
    rfclib::ErrorKind kind = rfclib::error_kind(c.status);
    EXPECT_EQ(kind.rc, c.rc);
    EXPECT_EQ(kind.group, c.group);
    EXPECT_EQ(kind.key, c.key);
    EXPECT_EQ(wire::error_group(c.status), c.group);
  }
  // While opening, nothing of a call was sent: a timeout or a lost line then says so.
  EXPECT_EQ(rfclib::error_kind(wire::Status::Timeout("late"), rfclib::Phase::open).kind, types::failure::timeout_unsent);
  EXPECT_EQ(rfclib::error_kind(wire::Status::Communication("down"), rfclib::Phase::open).kind,
            types::failure::connect_failed);
  EXPECT_EQ(rfclib::error_kind(wire::Status::Communication("down")).kind, types::failure::communication);
  EXPECT_TRUE(wire::Status::OK().ok());
  EXPECT_EQ(rfclib::error_kind(wire::Status::OK()).rc, RFC_OK);
  EXPECT_EQ(wire::error_group(wire::Status::OK()), 0);
}

}  // namespace
