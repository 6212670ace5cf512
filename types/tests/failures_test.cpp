#include "types/failures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every kind has a name of its own, so that a name across the C API gives
// back one kind, and a class the object API has.
TEST(Failures, NamesAreUniqueAndFindTheirRow) {
  std::set<std::string> names;
  const std::set<std::string> classes = {"",
                                         "Exception",
                                         "LogonException",
                                         "CommunicationException",
                                         "TimeoutException",
                                         "RemoteException",
                                         "SystemFailureException",
                                         "ValueException"};
  for (const auto &row : types::FAILURE_KINDS) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    ASSERT_NE(types::failure_by_name(row.name), nullptr);
    EXPECT_EQ(types::failure_by_name(row.name)->kind, row.kind);
    EXPECT_TRUE(classes.count(row.exception_class));
    // A timeout is thrown as one, with the one key of timeouts.
    EXPECT_EQ(row.is_timeout, std::string(row.exception_class) == "TimeoutException");
    EXPECT_EQ(row.is_timeout, std::string(row.key) == "RFC_TIMEOUT");
  }
  EXPECT_EQ(types::failure_by_name("no such kind"), nullptr);
  EXPECT_EQ(types::failure_by_name(nullptr), nullptr);
}

// A peer's failure frame carries a group: each group the protocol knows reads
// as a kind of that group, and an unknown one as internal, never as ok.
TEST(Failures, GroupsOfPeersGiveAKindOfTheSameGroup) {
  for (int group : {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(types::failure_row(types::failure_of_group(group)).group, group);
  }
  EXPECT_EQ(types::failure_of_group(999), types::failure::internal);
  EXPECT_EQ(types::failure_of_group(0), types::failure::ok);
}

// A library that gives keys alone: a key several kinds share is read as the
// one that may have run, never as a safer one.
TEST(Failures, AKeyAloneIsNeverReadAsSaferThanItMayBe) {
  EXPECT_EQ(types::failure_of_key("RFC_ERROR_COMMUNICATION"), types::failure::communication);
  EXPECT_EQ(types::failure_of_key("RFC_TIMEOUT"), types::failure::timeout);
  EXPECT_EQ(types::failure_of_key("RFC_INVALID_PARAMETER"), types::failure::invalid_argument);
  EXPECT_EQ(types::failure_of_key("RFC_ERROR_RESOURCE"), types::failure::remote_resource);
  EXPECT_EQ(types::failure_of_key("SOMETHING_ELSE"), types::failure::internal);
  EXPECT_EQ(types::failure_of_key(""), types::failure::internal);
}

}  // namespace
