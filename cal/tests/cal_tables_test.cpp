// Internal tables through the library's row store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cal/tests/support.h"

namespace {

// Runs the row operations of __cal_table() on a table ROWS whose record is a three-digit ID and a
// four-character TXT. The work area rows->buffer links the steps: __cal_set() fills it field by
// field, APPEND, INSERT and MODIFY write it to a row, and READ copies a row back into it, where
// __cal_get() finds the text. Reading a row therefore replaces what was set before, and several
// tests build on that. The tests also follow value_set, which tells whether an operation changed
// the table, and itab, which stays ITAB_NULL until the table is first used.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    fce = __cal_fce_new("Z_TABLES");
    ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "ID", 'N', 3, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "TXT", 'C', 4, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "PARAM", "", 'C', 2, 0), 0);
    rows = __cal_find_iface(fce, "ROWS", CAL_TABLE);
  }
  void TearDown() override { __cal_fce_free(fce); }
  int table(int op, int row = 0) { return __cal_table(fce, op, "ROWS", row); }
  // Both fields are set each time because the work area still holds the last row read or written.
  // A failed ASSERT leaves only this helper, so the calling test goes on.
  void append(const char *id, const char *txt) {
    ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "ID", id), 0);
    ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "TXT", txt), 0);
    ASSERT_EQ(table(CAL_ITAB_APPEND), 0) << __cal_get_message();
  }
  // Reading puts the row into the work area, so a later INSERT or MODIFY writes this row unless
  // its fields are set again. A failed read yields the message in angle brackets, which shows up
  // in the comparison.
  std::string row_text(int row) {
    if (table(CAL_ITAB_READ, row) != 0) return "<" + std::string(__cal_get_message()) + ">";
    return std::string(__cal_get(fce, CAL_TABLE, "ROWS", "ID")) + "|" + __cal_get(fce, CAL_TABLE, "ROWS", "TXT");
  }
  // The whole record is taken by length, including the padding byte at its end, so the work area
  // must already have been made.
  std::string area() { return std::string(reinterpret_cast<char *>(rows->buffer), rows->record_length); }
  std::string message() { return __cal_get_message(); }
  cal_fce *fce = nullptr;
  cal_iface *rows = nullptr;
};

TEST_F(Tables, FirstUseCreatesTheTable) {
  EXPECT_EQ(table(CAL_ITAB_COUNT), 0);
  EXPECT_NE(rows->itab, ITAB_NULL);
  EXPECT_GE(rows->type_handle, RFC_TYPE_HANDLE_BASE);
  // ID takes 3 bytes and TXT 4; the record of 7 is rounded up to 8, and the rows have the length
  // of the record.
  EXPECT_EQ(ItLeng(rows->itab), 8u);
  EXPECT_EQ(area(), std::string("000    ") + '\0');  // initial values in the work area

  // A second descriptor is needed here, since the table of the first one already exists and could
  // not show what an unknown code does.
  cal_fce *other = __cal_fce_new("Z");
  ASSERT_EQ(__cal_fce_interface(other, CAL_TABLE, "T", "A", 'C', 1, 0), 0);
  EXPECT_EQ(__cal_table(other, 7, "T", 0), 0);  // unknown code: the table is made all the same
  EXPECT_NE(__cal_find_iface(other, "T", CAL_TABLE)->itab, ITAB_NULL);
  __cal_fce_free(other);
}

TEST_F(Tables, RowOperations) {
  append("1", "one");
  append("2", "two");
  EXPECT_EQ(rows->value_set, 1);
  EXPECT_EQ(table(CAL_ITAB_COUNT), 2);
  EXPECT_EQ(row_text(2), "2|two");
  EXPECT_EQ(row_text(1), "1|one");

  // The work area still holds row 1 as just read, "001one ", so changing ID alone gives "009one ".
  // Inserting at 1 puts it before the old first row: 9|one, 1|one, 2|two.
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "ID", "9"), 0);
  ASSERT_EQ(table(CAL_ITAB_INSERT, 1), 0);
  EXPECT_EQ(area().substr(0, 3), "009");  // the work area keeps the row written
  EXPECT_EQ(row_text(1), "9|one");
  EXPECT_EQ(row_text(2), "1|one");

  // The work area holds the row read last (row 2); change one field of it.
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "TXT", "mod"), 0);
  // The flag is cleared by hand before an operation so that a 1 afterwards can only come from that
  // operation.
  rows->value_set = 0;
  ASSERT_EQ(table(CAL_ITAB_MODIFY, 3), 0);
  EXPECT_EQ(rows->value_set, 1);
  EXPECT_EQ(row_text(3), "1|mod");

  // Deleting row 1 of 9|one, 1|one, 1|mod moves the others up, so two rows remain and 1|one
  // becomes row 1.
  rows->value_set = 0;
  ASSERT_EQ(table(CAL_ITAB_DELETE, 1), 0);
  EXPECT_EQ(rows->value_set, 1);
  EXPECT_EQ(table(CAL_ITAB_COUNT), 2);
  rows->value_set = 0;
  EXPECT_EQ(row_text(1), "1|one");
  EXPECT_EQ(rows->value_set, 0);  // reading changes nothing

  // Unlike DELETE, CLEAR leaves value_set at 0. The emptied table stays usable, and the next row
  // appended is row 1 again.
  ASSERT_EQ(table(CAL_ITAB_CLEAR), 0);
  EXPECT_EQ(rows->value_set, 0);
  EXPECT_EQ(table(CAL_ITAB_COUNT), 0);
  append("5", "five");
  EXPECT_EQ(table(CAL_ITAB_COUNT), 1);
  EXPECT_EQ(row_text(1), "5|five");
}

// The table has one row and the work area differs from it ("keep" against "one"), so a failing
// call that copied anything in either direction would be noticed.
TEST_F(Tables, FailuresLeaveTableAndWorkArea) {
  append("1", "one");
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "TXT", "keep"), 0);
  const std::string before = area();
  struct row {
    int op, row;
    const char *text;
  };
  // Rows count from 1, so 0 is refused just as a row past the end is. INSERT is tried at 5, well
  // beyond the single row.
  const row rows_[] = {
      {CAL_ITAB_READ, 2, "CALDBG: ItGetLine() error, __cal_table()"},
      {CAL_ITAB_READ, 0, "CALDBG: ItGetLine() error, __cal_table()"},
      {CAL_ITAB_INSERT, 5, "CALDBG: ItInsLine() error, __cal_table()"},
      {CAL_ITAB_MODIFY, 2, "CALDBG: ItPutLine() error, __cal_table()"},
      {CAL_ITAB_DELETE, 2, "CALDBG: ItDelLine() error, __cal_table()"},
  };
  for (const row &r : rows_) {
    SCOPED_TRACE(r.text);
    // Cleared for each case, since the APPEND at the start has already set it.
    rows->value_set = 0;
    EXPECT_EQ(table(r.op, r.row), -1);
    EXPECT_EQ(message(), r.text);
    EXPECT_EQ(area(), before);
    EXPECT_EQ(rows->value_set, 0);
  }
  EXPECT_EQ(table(CAL_ITAB_COUNT), 1);

  // PARAM exists, but as an import parameter; the lookup asks for a table of that name and finds
  // none.
  EXPECT_EQ(__cal_table(fce, CAL_ITAB_COUNT, "PARAM", 0), -1);
  EXPECT_EQ(message(), "CALDBG: Can't find interface name PARAM, __cal_table()");
  EXPECT_EQ(__cal_table(nullptr, CAL_ITAB_COUNT, "ROWS", 0), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter name or fce, __cal_table()");
  EXPECT_EQ(__cal_table(fce, CAL_ITAB_COUNT, nullptr, 0), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter name or fce, __cal_table()");
}

// A refused structure must leave itab at ITAB_NULL, because that is what makes the next call try
// again. Once the type of ID is put back, the same COUNT succeeds.
TEST_F(Tables, RefusedStructureIsRetriedNextTime) {
  rows->items->type = TYPTABH;  // no field type: the library refuses it
  EXPECT_EQ(table(CAL_ITAB_COUNT), -1);
  EXPECT_EQ(message(), "CALDBG: RfcInstallStructure() error #19, __cal_table()");
  EXPECT_EQ(rows->itab, ITAB_NULL);
  rows->items->type = TYPNUM;
  EXPECT_EQ(table(CAL_ITAB_COUNT), 0);
  EXPECT_NE(rows->itab, ITAB_NULL);
}

// With received set and no table present, an operation succeeds without doing anything. Even READ
// of row 1 returns 0, and neither table nor work area is made.
TEST_F(Tables, ReceivedWithoutTableDoesNothing) {
  rows->received = 1;
  EXPECT_EQ(table(CAL_ITAB_COUNT), 0);
  EXPECT_EQ(table(CAL_ITAB_APPEND), 0);
  EXPECT_EQ(table(CAL_ITAB_READ, 1), 0);
  EXPECT_EQ(rows->itab, ITAB_NULL);
  EXPECT_EQ(rows->buffer, nullptr);
  EXPECT_EQ(rows->value_set, 0);
}

TEST_F(Tables, DeliveredRowsOfAnotherLengthStayInBounds) {
  // A table handed in from elsewhere, as the server side does, whose rows
  // differ from our record; the work area is made on first use.
  for (unsigned int leng : {3u, 20u}) {
    SCOPED_TRACE(leng);
    // The record has 8 bytes, so 3 is a row shorter than it and 20 a row longer than it; only the
    // smaller of the two lengths may be copied either way.
    ITAB_H delivered = ItCreate("ROWS", leng, 0, 0);
    ASSERT_NE(delivered, ITAB_NULL);
    void *line = ItAppLine(delivered);
    std::memset(line, 'r', leng);
    // In the second round this releases the table of the first, which the descriptor would
    // otherwise lose when the pointer is replaced.
    if (rows->itab != ITAB_NULL) ItDelete(rows->itab);
    rows->itab = delivered;
    rows->received = 1;
    // Without a buffer, READ has to make one with initial values first. A row of 3 then covers
    // only the ID and leaves the blanks of TXT, while a row of 20 fills all 8 bytes.
    cal_free(rows->buffer);
    rows->buffer = nullptr;

    ASSERT_EQ(table(CAL_ITAB_READ, 1), 0) << message();
    std::string expected = leng < 8 ? std::string("rrr    ") + '\0' : std::string(8, 'r');
    EXPECT_EQ(area(), expected);

    std::memset(rows->buffer, 'w', rows->buffer_length);
    ASSERT_EQ(table(CAL_ITAB_APPEND), 0);
    ASSERT_EQ(table(CAL_ITAB_MODIFY, 1), 0);
    const char *first = static_cast<const char *>(ItGetLine(delivered, 1));
    const char *second = static_cast<const char *>(ItGetLine(delivered, 2));
    std::size_t copied = leng < 8 ? leng : 8;
    EXPECT_EQ(std::string(first, copied), std::string(copied, 'w'));
    EXPECT_EQ(std::string(second, copied), std::string(copied, 'w'));
    // MODIFY wrote 8 of the 20 bytes of row 1, so bytes 8 to 19 still hold what was delivered.
    if (leng > 8) {
      EXPECT_EQ(std::string(first + 8, leng - 8), std::string(leng - 8, 'r'));
    }
  }
}

TEST_F(Tables, RefreshInterfaces) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "UNUSED", "A", 'C', 1, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "OUT", "", 'N', 2, 0), 0);
  append("1", "one");
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "PARAM", "", "xy"), 0);

  // Refreshing one kind must leave the others alone: ROWS keeps its row and PARAM its value, while
  // OUT gets the zeros of an N field.
  __cal_refresh_interfaces(fce, CAL_EXPORT);
  EXPECT_EQ(table(CAL_ITAB_COUNT), 1);
  cal_iface *param = __cal_find_iface(fce, "PARAM", CAL_IMPORT);
  EXPECT_EQ(param->value_set, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(__cal_find_iface(fce, "OUT", 2)->buffer), 2), "00");

  // Now all kinds are refreshed: ROWS loses its row, PARAM turns blank and unset, and UNUSED,
  // which no operation has touched, gets its table here. The empty message shows that no step
  // reported an error.
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(table(CAL_ITAB_COUNT), 0);
  EXPECT_NE(__cal_find_iface(fce, "UNUSED", CAL_TABLE)->itab, ITAB_NULL);
  EXPECT_EQ(param->value_set, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(param->buffer), 2), "  ");
}

}  // namespace
