// Call marshalling, observed through the recording stand-ins of the library.
#include <gtest/gtest.h>

#include <string>

#include "cal/tests/support.h"

namespace {

// Builds function descriptors, sends them through the plain, transactional and unit calls, and
// compares what a recording fake of the library received with what the descriptor holds. A test
// adds interfaces, usually refreshes them so that scalars and structures have filled buffers,
// makes the call and reads fake().calls in the order in which the library was reached. Return
// codes planted in the fake and a countdown in the allocator drive the failure paths, where the
// text in cal_message and the state left in fce matter as much as the result.
const RFC_HANDLE HANDLE = 42;

class Calls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder outlives a test, so it is replaced whole: recorded calls and planted return
    // codes of an earlier test would otherwise show up in this one.
    fake() = fake_library{};
    fce = __cal_fce_new("Z_CALLS");
  }
  void TearDown() override {
    // The countdown is a static of the allocator, not of the fixture. A test that stops while it
    // is armed would make an allocation of the next test fail; -1 disarms it.
    cal_test_fail_alloc_after(-1);
    __cal_fce_free(fce);
  }
  void add(int kind, const char *iface, const char *item, char letter, int length) {
    ASSERT_EQ(__cal_fce_interface(fce, kind, iface, item, letter, length, 0), 0);
  }
  cal_iface *iface(const char *name, int kind) { return __cal_find_iface(fce, name, kind); }
  std::string message() { return __cal_get_message(); }
  cal_fce *fce = nullptr;
};

std::vector<std::string> names(const std::vector<recorded_param> &list) {
  std::vector<std::string> out;
  for (const recorded_param &p : list) out.push_back(p.name);
  return out;
}

TEST_F(Calls, OptionalImportsTravelOnlyWithAValue) {
  add(CAL_IMPORT, "FIRST", "", 'C', 3);
  add(CAL_IMPORT, "OPT", "", 'N', 4);
  add(CAL_IMPORT, "LAST", "", 'I', 0);
  add(CAL_IMPORT, "OPT2", "", 'C', 1);
  ASSERT_EQ(__cal_fce_optional(fce, CAL_IMPORT, "OPT", 1), 0);
  ASSERT_EQ(__cal_fce_optional(fce, CAL_IMPORT, "OPT2", 2), 0);  // only exactly 1 counts
  // Makes the buffers and resets them, so OPT has a buffer yet still counts as having no value:
  // having memory is not what makes an optional import travel.
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);

  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  ASSERT_EQ(fake().calls.size(), 1u);
  const recorded_call &first = fake().calls[0];
  EXPECT_EQ(first.handle, HANDLE);
  EXPECT_EQ(first.function, "Z_CALLS");
  EXPECT_EQ(names(first.importing), (std::vector<std::string>{"FIRST", "LAST", "OPT2"}));

  // With a value set, OPT takes its place between FIRST and LAST: the list follows the order of
  // adding, not the order in which values arrived.
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "OPT", "", "12"), 0);
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  const recorded_call &second = fake().calls[1];
  EXPECT_EQ(names(second.importing), (std::vector<std::string>{"FIRST", "OPT", "LAST", "OPT2"}));
  const recorded_param &opt = second.importing[1];
  EXPECT_EQ(opt.nlen, 3u);
  EXPECT_EQ(opt.type, static_cast<RFC_TYPEHANDLE>(TYPNUM));
  EXPECT_EQ(opt.leng, 4u);
  EXPECT_EQ(opt.addr, iface("OPT", CAL_IMPORT)->buffer);
  EXPECT_EQ(std::string(static_cast<char *>(opt.addr), 4), "0012");
}

TEST_F(Calls, StructuresAreInstalledOnEveryCall) {
  add(CAL_IMPORT, "ONE", "ONLY", 'F', 0);  // a structure of one field travels as that field
  add(CAL_EXPORT, "PAIR", "A", 'C', 3);
  add(CAL_EXPORT, "PAIR", "B", 'I', 0);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);

  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  const recorded_call &call = fake().calls[0];
  ASSERT_EQ(call.importing.size(), 1u);
  EXPECT_EQ(call.importing[0].type, static_cast<RFC_TYPEHANDLE>(TYPFLOAT));
  EXPECT_EQ(iface("ONE", CAL_IMPORT)->type_handle, 0u);
  EXPECT_EQ(iface("ONE", CAL_IMPORT)->defarray, nullptr);
  ASSERT_EQ(call.exporting.size(), 1u);
  cal_iface *pair = iface("PAIR", CAL_EXPORT);
  EXPECT_GE(pair->type_handle, RFC_TYPE_HANDLE_BASE);
  EXPECT_EQ(call.exporting[0].type, pair->type_handle);
  // A takes bytes 0 to 2, B is aligned to 4 and ends at 8, so the record length is 8.
  EXPECT_EQ(call.exporting[0].leng, 8u);

  // With the handle wiped, a valid one after the second call can come only from a new
  // installation.
  pair->type_handle = 0;
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  EXPECT_GE(pair->type_handle, RFC_TYPE_HANDLE_BASE);
  EXPECT_EQ(fake().calls[1].exporting[0].type, pair->type_handle);

  // An item added later is described on the next call too.
  add(CAL_EXPORT, "PAIR", "C", 'C', 2);
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  ASSERT_NE(pair->defarray, nullptr);
  EXPECT_STREQ(pair->defarray[2].name, "C");
}

TEST_F(Calls, EmptyListsStillCarryTheirTerminator) {
  add(CAL_IMPORT, "IN", "", 'C', 1);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  const recorded_call &call = fake().calls[0];
  EXPECT_TRUE(call.has_exporting);
  EXPECT_TRUE(call.exporting.empty());
  EXPECT_TRUE(call.has_tables);
  EXPECT_TRUE(call.tables.empty());
  EXPECT_EQ(call.importing.size(), 1u);
}

TEST_F(Calls, TablesTravelWithTheirHandles) {
  add(CAL_TABLE, "ROWS", "A", 'C', 2);
  add(CAL_TABLE, "ROWS", "B", 'C', 2);
  add(CAL_TABLE, "NEVER", "A", 'C', 1);
  // Counting is enough to create the table: table_operation makes one when the handle is ITAB_NULL
  // and received is not 1. NEVER gets no operation, so it is listed with a null handle.
  ASSERT_EQ(__cal_table(fce, CAL_ITAB_COUNT, "ROWS", 0), 0);
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  const std::vector<recorded_table> &tables = fake().calls[0].tables;
  ASSERT_EQ(tables.size(), 2u);
  cal_iface *rows = iface("ROWS", CAL_TABLE);
  EXPECT_EQ(tables[0].name, "ROWS");
  EXPECT_EQ(tables[0].nlen, 4u);
  EXPECT_EQ(tables[0].type, rows->type_handle);
  EXPECT_EQ(tables[0].leng, 0u);
  EXPECT_EQ(tables[0].ithandle, rows->itab);
  EXPECT_EQ(tables[0].itmode, 0u);
  EXPECT_EQ(tables[0].newitab, 0);
  EXPECT_EQ(tables[1].name, "NEVER");
  EXPECT_EQ(tables[1].ithandle, ITAB_NULL);
}

TEST_F(Calls, ResultsAndException) {
  static char raised[] = "NOT_FOUND";
  add(CAL_IMPORT, "IN", "", 'C', 1);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  // Both leftovers must go even when the call succeeds, or a caller would take an old exception or
  // text for a result of this call.
  fce->exception = raised;
  cal_message_set("stale");
  ASSERT_EQ(__cal_fce_call(fce, HANDLE), 0);
  EXPECT_EQ(fce->exception, nullptr);
  EXPECT_EQ(message(), "");

  fake().call_rc = RFC_EXCEPTION;
  fake().exception = raised;
  EXPECT_EQ(__cal_fce_call(fce, HANDLE), RFC_EXCEPTION);
  EXPECT_STREQ(fce->exception, "NOT_FOUND");
  EXPECT_EQ(message().rfind("RFC Error Info :\nKey     : ", 0), 0u) << message();

  EXPECT_EQ(__cal_fce_call(nullptr, HANDLE), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter fce, __cal_fce_call()");
  EXPECT_EQ(__cal_fce_indirect_call(nullptr, HANDLE, "T"), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter fce, __cal_fce_call()");
}

TEST_F(Calls, RefusedStructureStopsTheCall) {
  add(CAL_IMPORT, "OK", "", 'C', 1);
  add(CAL_IMPORT, "BAD", "A", 'C', 1);
  add(CAL_IMPORT, "BAD", "B", 'C', 1);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  // The type is changed directly in the second of two items, because a structure of one field is
  // not installed and so could not be refused.
  iface("BAD", CAL_IMPORT)->items->next->type = TYPTABH;  // the library refuses it
  static char before[] = "EARLIER";
  fce->exception = before;
  EXPECT_EQ(__cal_fce_call(fce, HANDLE), -1);
  EXPECT_EQ(message(), "CALDBG: RfcInstallStructure() error #19 for BAD, __cal_fce_call()");
  EXPECT_EQ(__cal_fce_indirect_call(fce, HANDLE, "0A1B2C3D4E5F6A7B8C9D0E1F"), -1);
  EXPECT_TRUE(fake().calls.empty());
  // The refusal comes while the lists are being built, before the library is called, so the
  // earlier exception is kept; ResultsAndException shows it cleared by a call that goes through.
  EXPECT_EQ(fce->exception, before);

  // The server side builds the same entry and names itself.
  RFC_PARAMETER entry{};
  EXPECT_EQ(__cal_param_entry(iface("BAD", CAL_IMPORT), &entry, "__sal_get_data"), -1);
  EXPECT_EQ(message(), "CALDBG: RfcInstallStructure() error #19 for BAD, __sal_get_data()");
  EXPECT_STREQ(entry.name, "BAD");
  // Name and length are in the entry although the result was -1. Two items of 1 byte end at 2, and
  // a record of several items is rounded up to 8.
  EXPECT_EQ(entry.leng, 8u);
}

TEST_F(Calls, ListsThatCannotBeHad) {
  add(CAL_IMPORT, "IN", "", 'C', 1);
  // The buffers are made before the countdown is armed, so the allocations it counts are those of
  // the call's lists.
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  struct row {
    // Allocations that succeed before the one that fails: with 2, the importing and exporting
    // lists are made and the tables list is refused.
    int ok_before;
    const char *text;
  };
  const row rows[] = {
      {0, "CALDBG: Memory allocation error for Importing, __cal_fce_call()"},
      {1, "CALDBG: Memory allocation error for Exporting, __cal_fce_call()"},
      {2, "CALDBG: Memory allocation error for Tables, __cal_fce_call()"},
  };
  for (const row &r : rows) {
    // The countdown disarms itself after the one failure, so it has to be set again for each row.
    cal_test_fail_alloc_after(r.ok_before);
    EXPECT_EQ(__cal_fce_call(fce, HANDLE), -1);
    EXPECT_EQ(message(), r.text);
  }
  cal_test_fail_alloc_after(1);  // tables of the transactional call
  EXPECT_EQ(__cal_fce_indirect_call(fce, HANDLE, "T"), -1);
  EXPECT_EQ(message(), "CALDBG: Memory allocation error for Tables, __cal_fce_call()");
  EXPECT_TRUE(fake().calls.empty());
}

TEST_F(Calls, TransactionalCall) {
  static char raised[] = "UNTOUCHED";
  add(CAL_IMPORT, "IN", "", 'C', 2);
  add(CAL_EXPORT, "OUT", "", 'C', 2);
  add(CAL_TABLE, "ROWS", "A", 'C', 2);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "IN", "", "hi"), 0);
  fce->exception = raised;
  const char *tid = "0A1B2C3D4E5F6A7B8C9D0E1F";

  fake().confirm_rc = RFC_FAILURE;  // the confirm's code is the result, with no text
  EXPECT_EQ(__cal_fce_indirect_call(fce, HANDLE, tid), RFC_FAILURE);
  EXPECT_EQ(message(), "");
  ASSERT_EQ(fake().calls.size(), 2u);
  const recorded_call &call = fake().calls[0];
  EXPECT_EQ(call.op, "indirect");
  EXPECT_EQ(call.function, "Z_CALLS");
  EXPECT_EQ(call.tid, tid);
  EXPECT_EQ(names(call.importing), std::vector<std::string>{"IN"});
  ASSERT_EQ(call.tables.size(), 1u);
  EXPECT_EQ(fake().calls[1].op, "confirm");
  EXPECT_EQ(fake().calls[1].tid, tid);
  // Unlike the plain call, the transactional one leaves the exception alone, here and after the
  // failed call below.
  EXPECT_EQ(fce->exception, raised);

  fake().calls.clear();
  // confirm_rc is still RFC_FAILURE, so the different code returned below shows that it comes from
  // the call itself.
  fake().indirect_rc = RFC_SYS_EXCEPTION;
  EXPECT_EQ(__cal_fce_indirect_call(fce, HANDLE, tid), RFC_SYS_EXCEPTION);
  EXPECT_EQ(message().rfind("RFC Error Info :\n", 0), 0u);
  ASSERT_EQ(fake().calls.size(), 1u);  // no confirm after a failed call
  EXPECT_EQ(fce->exception, raised);
}

TEST_F(Calls, TransactionalUnit) {
  add(CAL_IMPORT, "IN", "", 'C', 2);
  add(CAL_TABLE, "ROWS", "A", 'C', 2);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  cal_fce *second = __cal_fce_new("Z_SECOND");
  ASSERT_EQ(__cal_fce_interface(second, CAL_IMPORT, "OTHER", "", 'N', 3, 0), 0);
  __cal_refresh_interfaces(second, CAL_KIND_ANY);
  const char *tid = "0A1B2C3D4E5F6A7B8C9D0E1F";
  cal_fce *both[] = {fce, second};

  // Each call with its own lists, in order, under the one TID, then one confirm.
  ASSERT_EQ(__cal_fce_indirect_unit(both, 2, HANDLE, tid), RFC_OK);
  ASSERT_EQ(fake().calls.size(), 3u);
  EXPECT_EQ(fake().calls[0].op, "unit");
  EXPECT_EQ(fake().calls[0].function, "Z_CALLS");
  EXPECT_EQ(names(fake().calls[0].importing), std::vector<std::string>{"IN"});
  EXPECT_EQ(fake().calls[0].tables.size(), 1u);
  EXPECT_EQ(fake().calls[1].function, "Z_SECOND");
  EXPECT_EQ(names(fake().calls[1].importing), std::vector<std::string>{"OTHER"});
  EXPECT_TRUE(fake().calls[1].tables.empty());
  for (const recorded_call &c : fake().calls) EXPECT_EQ(c.tid, tid);
  EXPECT_EQ(fake().calls[2].op, "confirm");

  // One call is the classic transactional call; a failed unit is not confirmed.
  fake().calls.clear();
  ASSERT_EQ(__cal_fce_indirect_unit(both, 1, HANDLE, tid), RFC_OK);
  ASSERT_EQ(fake().calls.size(), 2u);
  EXPECT_EQ(fake().calls[0].op, "indirect");
  fake().calls.clear();
  fake().indirect_rc = RFC_SYS_EXCEPTION;
  EXPECT_EQ(__cal_fce_indirect_unit(both, 2, HANDLE, tid), RFC_SYS_EXCEPTION);
  EXPECT_EQ(message().rfind("RFC Error Info :\n", 0), 0u) << message();
  EXPECT_EQ(fake().calls.size(), 2u);

  // Nothing to send, or a hole in the list, reaches no library call.
  fake().calls.clear();
  cal_fce *hole[] = {fce, nullptr};
  EXPECT_EQ(__cal_fce_indirect_unit(both, 0, HANDLE, tid), -1);
  EXPECT_EQ(message(), "CALDBG: No calls given, __cal_fce_indirect_unit()");
  // The hole is in second place, yet the first call is not recorded either: the list is checked
  // before anything is handed over.
  EXPECT_EQ(__cal_fce_indirect_unit(hole, 2, HANDLE, tid), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter fce, __cal_fce_indirect_unit()");
  EXPECT_TRUE(fake().calls.empty());
  __cal_fce_free(second);
}

}  // namespace
