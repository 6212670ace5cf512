// The server data layer against the fake library: which tables an incoming
// call and an answer carry, and what happens to the program's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cal/tests/support.h"
#include "sal/sal.h"

namespace {

const RFC_HANDLE HANDLE = 7;

class ServerData : public ::testing::Test {
 protected:
  void SetUp() override {
    fake() = fake_library{};
    fce = __cal_fce_new("Z_SERVED");
    for (const char *t : {"T_IN", "T_OUT"}) ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, t, "F", 'C', 4, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "I_VALUE", "", 'C', 4, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "E_VALUE", "", 'C', 4, 0), 0);
    // Records as a server function has them; tables only where a test makes one.
    __cal_refresh_interfaces(fce, CAL_IMPORT);
    __cal_refresh_interfaces(fce, CAL_EXPORT);
  }
  void TearDown() override { __cal_fce_free(fce); }
  cal_iface *table(const char *name) { return __cal_find_iface(fce, name, CAL_TABLE); }
  cal_fce *fce = nullptr;
};

TEST_F(ServerData, AnIncomingCallReplacesTheTablesOfThePreviousOne) {
  ASSERT_EQ(__cal_table(fce, CAL_ITAB_CLEAR, "T_IN", 0), 0);
  const ITAB_H previous = table("T_IN")->itab;
  ASSERT_NE(previous, ITAB_NULL);
  fake().incoming = [](RFC_PARAMETER *importing, RFC_TABLE *tables) {
    ASSERT_NE(importing[0].addr, nullptr);
    std::memcpy(importing[0].addr, "ABCD", 4);
    tables[1].ithandle = ItCreate("T_OUT", 4, 0, 0);  // the caller sent T_OUT only
    std::memcpy(ItAppLine(tables[1].ithandle), "ROW1", 4);
  };
  ASSERT_EQ(__sal_get_data(HANDLE, fce), 0);
  ASSERT_EQ(fake().calls.size(), 1u);
  EXPECT_EQ(fake().calls[0].op, "get");
  ASSERT_EQ(fake().calls[0].tables.size(), 2u);
  EXPECT_EQ(fake().calls[0].tables[0].ithandle, ITAB_NULL);  // asked for without a table of its own
  EXPECT_EQ(ItLeng(previous), 0u);                            // the old table is gone
  EXPECT_EQ(table("T_IN")->itab, ITAB_NULL);
  EXPECT_EQ(table("T_OUT")->received, 1);
  EXPECT_EQ(ItFill(table("T_OUT")->itab), 1u);
  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "I_VALUE", ""), "ABCD");

  fake() = fake_library{};
  fake().server_rc = RFC_CLOSED;
  EXPECT_EQ(__sal_get_data(HANDLE, fce), RFC_CLOSED);
  EXPECT_EQ(table("T_OUT")->itab, ITAB_NULL);  // freed before the exchange, not adopted after it
}

TEST_F(ServerData, AnAnswerCarriesTheTablesThatHoldRowsAnExceptionEveryTable) {
  ASSERT_EQ(__cal_table(fce, CAL_ITAB_CLEAR, "T_OUT", 0), 0);
  ASSERT_EQ(__cal_set(fce, CAL_EXPORT, "E_VALUE", "", "OK"), 0);
  ASSERT_EQ(__sal_send_data(HANDLE, fce), 0);
  ASSERT_EQ(fake().calls.size(), 1u);
  const recorded_call &send = fake().calls[0];
  EXPECT_EQ(send.op, "send");
  ASSERT_EQ(send.exporting.size(), 1u);
  EXPECT_EQ(send.exporting[0].name, "E_VALUE");
  ASSERT_EQ(send.tables.size(), 1u);  // T_IN has no table: left out, T_OUT moves up
  EXPECT_EQ(send.tables[0].name, "T_OUT");

  ASSERT_EQ(__sal_raise(HANDLE, fce, "NOT_FOUND"), 0);
  const recorded_call &raise = fake().calls[1];
  EXPECT_EQ(raise.exception, "NOT_FOUND");
  ASSERT_EQ(raise.tables.size(), 2u);
  EXPECT_EQ(raise.tables[0].ithandle, ITAB_NULL);
  EXPECT_NE(raise.tables[1].ithandle, ITAB_NULL);
}

// Whichever allocation of an exchange fails, it reports -1 without reaching
// the library, and its lists go with it: each run, from a new descriptor to
// its free, leaves nothing behind.
TEST(ServerDataMemory, ListsThatCannotBeHadLeakNothing) {
  auto served = [] {
    cal_fce *f = __cal_fce_new("Z_SERVED");
    __cal_fce_interface(f, CAL_IMPORT, "I_REC", "A", 'C', 2, 0);  // two items: type elements
    __cal_fce_interface(f, CAL_IMPORT, "I_REC", "B", 'I', 0, 0);
    __cal_fce_interface(f, CAL_EXPORT, "E_VALUE", "", 'C', 4, 0);
    for (const char *t : {"T_IN", "T_OUT"}) __cal_fce_interface(f, CAL_TABLE, t, "F", 'C', 4, 0);
    __cal_refresh_interfaces(f, CAL_KIND_ANY);
    return f;
  };
  const std::function<int(cal_fce *)> exchanges[] = {[](cal_fce *f) { return __sal_get_data(HANDLE, f); },
                                                     [](cal_fce *f) { return __sal_send_data(HANDLE, f); },
                                                     [](cal_fce *f) { return __sal_raise(HANDLE, f, "FAILED"); }};
  for (const auto &exchange : exchanges) {
    bool failed = true;
    for (int ok = 0; failed && ok < 100; ++ok) {
      SCOPED_TRACE(ok);
      fake() = fake_library{};
      const long before = cal_test_live_blocks();
      cal_fce *f = served();
      cal_test_fail_alloc_after(ok);
      const int rc = exchange(f);
      failed = cal_test_alloc_failed();
      cal_test_fail_alloc_after(-1);
      EXPECT_EQ(rc, failed ? -1 : 0);
      if (failed) {
        EXPECT_NE(std::string(__cal_get_message()).find("Memory allocation error"), std::string::npos);
        EXPECT_TRUE(fake().calls.empty());
      }
      __cal_fce_free(f);
      EXPECT_EQ(cal_test_live_blocks(), before);
    }
    EXPECT_FALSE(failed);
  }
}

}  // namespace
