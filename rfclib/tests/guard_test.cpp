// No exception leaves an entry point: it becomes a failure code and the last error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rfc/rfc.h"
#include "rfclib/errors.h"

using rfclib::guarded;

namespace {
// Only the first letter of field counts: k picks the key, anything else the message. The text is
// returned as a copy, since e ends with the call.
std::string last(const char *field) {
  RFC_ERROR_INFO e;
  RfcLastError(&e);
  return field[0] == 'k' ? e.key : e.message;
}
}  // namespace

TEST(Guard, ExceptionsBecomeCodesAndTheLastError) {
  EXPECT_EQ(guarded("RfcX", []() -> RFC_RC { throw std::bad_alloc(); }), RFC_MEMORY_INSUFFICIENT);
  EXPECT_EQ(last("key"), "RFC_MEMORY_INSUFFICIENT");
  EXPECT_EQ(last("message"), "RfcX: out of memory");

  EXPECT_EQ(guarded("RfcY", []() -> RFC_RC { throw std::runtime_error("lock broken"); }), RFC_FAILURE);
  EXPECT_EQ(last("key"), "RFC_ERROR_INTERNAL");
  EXPECT_STREQ(RfcLastErrorKind(), "internal");
  EXPECT_EQ(last("message"), "RfcY: lock broken");

  // This form is given the value to return on failure. An int is no std::exception and has no
  // what(), so the message falls back to a fixed text.
  EXPECT_EQ(guarded("RfcZ", RFC_HANDLE_NULL, []() -> RFC_HANDLE { throw 42; }), RFC_HANDLE_NULL);
  EXPECT_EQ(last("message"), "RfcZ: internal error");

  bool ran = false;
  guarded("RfcVoid", [&] {
    ran = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(guarded("RfcOk", [] { return RFC_OK; }), RFC_OK);
}
