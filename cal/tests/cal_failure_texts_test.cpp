// The texts of failures that the other layer tests do not reach: memory that
// cannot be had at each step, and a table the library will not create. Each
// case starts from a new descriptor.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cal/tests/support.h"

namespace {

// Runs a table of cases through one loop, each pairing an operation that must fail with the exact
// message it must leave. The loop prepares the descriptor, arms the allocation counter, runs the
// operation and disarms the counter before it checks anything. The message is read without naming
// a descriptor, so no other failing call may come between the operation and that check.
struct failure_case {
  const char *what;
  std::function<void(cal_fce *)> prepare;  // before allocations fail
  // 0 fails the first allocation, 1 lets one pass and fails the second, and -1 fails none, for a
  // case whose failure has another cause.
  int succeeding;                          // allocations that succeed first
  std::function<bool(cal_fce *)> fails;    // the operation, true when it reports a failure
  const char *text;
};

TEST(FailureTexts, EachStepSaysWhatFailed) {
  // ASSERT_EQ leaves just the lambda it stands in, so a failed declaration is reported but does
  // not stop the case.
  auto two_items = [](cal_fce *f, int kind, const char *name) {
    ASSERT_EQ(__cal_fce_interface(f, kind, name, "A", 'C', 2, 0), 0);
    ASSERT_EQ(__cal_fce_interface(f, kind, name, "B", 'N', 2, 0), 0);
  };
  const failure_case cases[] = {
      {"a new interface's item", [](cal_fce *) {}, 1,
       [](cal_fce *f) { return __cal_fce_interface(f, CAL_IMPORT, "P", "", 'C', 1, 0) == -1; },
       "CALDBG: Memory allocation error for item, __cal_fce_interface()"},
      {"the snapshot", [&](cal_fce *f) { two_items(f, CAL_IMPORT, "S"); }, 0,
       [](cal_fce *f) { return __cal_fce_getinterface(f, nullptr, 0) == nullptr; },
       "CALDBG: Memory allocation error for iinfo, __cal_fce_getinterface()"},
      {"a refreshed record", [&](cal_fce *f) { two_items(f, CAL_EXPORT, "S"); }, 0,
       [](cal_fce *f) { return __cal_refresh_internal_buffer(f, "S", CAL_EXPORT) == -1; },
       "CALDBG: Memory allocation error for buffer, __cal_refresh_internal_buffer()"},
      {"an item's text",
       [](cal_fce *f) {
         ASSERT_EQ(__cal_fce_interface(f, CAL_IMPORT, "P", "", 'C', 4, 0), 0);
         // Writing a value here makes the buffer ahead of time, so the first allocation the read
         // asks for is the one for the text.
         ASSERT_EQ(__cal_set(f, CAL_IMPORT, "P", "", "abcd"), 0);
       },
       0, [](cal_fce *f) { return __cal_get(f, CAL_IMPORT, "P", "") == nullptr; },
       "CALDBG: Memory allocation error for item->text, __cal_get()"},
      {"a table's type elements", [&](cal_fce *f) { two_items(f, CAL_TABLE, "T"); }, 0,
       [](cal_fce *f) { return __cal_table(f, CAL_ITAB_COUNT, "T", 0) == -1; },
       "CALDBG: Memory allocation error for iface->defarray, __cal_table()"},
      {"a parameter's type elements", [&](cal_fce *f) { two_items(f, CAL_IMPORT, "S"); }, 1,
       [](cal_fce *f) { return __cal_fce_call(f, 1) == -1; },
       "CALDBG: Memory allocation error for iface->defarray, __cal_fce_call()"},
      {"a table of rows of no bytes",
       [](cal_fce *f) { ASSERT_EQ(__cal_fce_interface(f, CAL_TABLE, "T", "A", 'C', 0, 0), 0); }, -1,
       [](cal_fce *f) { return __cal_table(f, CAL_ITAB_APPEND, "T", 0) == -1; }, "CALDBG: ItCreate() error, __cal_table()"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.what);
    fake() = fake_library();
    cal_fce *f = __cal_fce_new("Z_FAILURES");
    ASSERT_NE(f, nullptr);
    c.prepare(f);
    // Armed only after the preparation, so that declaring interfaces and setting values do not use
    // up the count.
    cal_test_fail_alloc_after(c.succeeding);
    const bool failed = c.fails(f);
    cal_test_fail_alloc_after(-1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(std::string(__cal_get_message()), c.text);
    EXPECT_TRUE(fake().calls.empty());  // nothing reached the library's call
    __cal_fce_free(f);
  }
}

}  // namespace
