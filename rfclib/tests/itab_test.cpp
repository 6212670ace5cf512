/*
 * Exercises the internal-table API through its C calls and the rfclib bulk helpers, checking row
 * contents, row addresses, error reports and memory use. Rows are numbered from 1, and a row's
 * bytes are reached through the pointer that an append, insert or get returns. The tests mostly
 * hold a table in a guard that deletes it, fill it through small text helpers and compare the
 * whole table with a list of strings. Failures show up as a null pointer, a nonzero code, false or
 * a zero count, and the last error then gives the key and message. Two tests run seeded random
 * operations on a table and a plain vector side by side, so any drift between them shows.
 */
#include <gtest/gtest.h>

#include <climits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rfc/rfc.h"
#include "rfclib/itab.h"

namespace {

RFC_ERROR_INFO last_error() {
  RFC_ERROR_INFO e;
  RfcLastError(&e);
  return e;
}

// A table that is deleted when the test ends.
struct Tab {
  ITAB_H h;
  explicit Tab(unsigned leng, const char *name = "T", unsigned occurs = 0) : h(ItCreate(name, leng, occurs, 0)) {}
  ~Tab() {
    // A refused create leaves no handle, so there is nothing to delete.
    if (h) ItDelete(h);
  }
  // Lets a guard stand wherever a handle is expected. Hand it on as ITAB_H or by reference: a
  // copied guard would delete the same handle a second time.
  operator ITAB_H() const { return h; }
};

std::string row_text(ITAB_H t, unsigned line) {
  const char *p = static_cast<const char *>(ItGetLine(t, line));
  return p ? std::string(p, ItLeng(t)) : std::string("<none>");
}

// Pads with dots or cuts to exactly n bytes: fixed("7", 6) gives "7.....", and a longer text loses
// its tail.
std::string fixed(const std::string &s, std::size_t n) {
  std::string r = s;
  r.resize(n, '.');
  return r;
}

void append_text(ITAB_H t, const std::string &s) {
  void *p = ItAppLine(t);
  // A fatal assertion leaves only this helper; the calling test runs on, with the failure
  // recorded.
  ASSERT_NE(p, nullptr);
  std::string v = fixed(s, ItLeng(t));
  std::memcpy(p, v.data(), v.size());
}

std::vector<std::string> contents(ITAB_H t) {
  std::vector<std::string> v;
  for (unsigned i = 1; i <= ItFill(t); ++i) v.push_back(row_text(t, i));
  return v;
}

TEST(Itab, CreateLengFill) {
  Tab t(12, "ABC", 5);
  ASSERT_NE(t.h, ITAB_NULL);
  EXPECT_EQ(ItLeng(t), 12u);
  // The occurs value of 5 given above adds no rows.
  EXPECT_EQ(ItFill(t), 0u);
  Tab u(1, nullptr);
  ASSERT_NE(u.h, ITAB_NULL);
  EXPECT_NE(u.h, t.h);
}

TEST(Itab, CreateWithLengthZeroIsRefused) {
  EXPECT_EQ(ItCreate("ZERO", 0, 0, 0), ITAB_NULL);
  auto e = last_error();
  EXPECT_STREQ(e.key, "RFC_INVALID_PARAMETER");
  // The message must name the table, so that a caller with many tables can tell which create was
  // refused.
  EXPECT_NE(std::string(e.message).find("ZERO"), std::string::npos) << e.message;
}

TEST(Itab, NewRowsAreZeroFilled) {
  Tab t(33);
  // The rows are filled with nonzero bytes so that leftovers in a reused slot would be noticed.
  for (int i = 0; i < 3; ++i) append_text(t, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  ASSERT_EQ(ItDelLine(t, 2), 0);  // its slot is reused below
  const std::string zeros(33, '\0');
  // The explicit length of 33 matters: built from a plain C string, a zeroed row would come out
  // empty.
  EXPECT_EQ(std::string(static_cast<char *>(ItAppLine(t)), 33), zeros);
  EXPECT_EQ(std::string(static_cast<char *>(ItInsLine(t, 1)), 33), zeros);
  // Two rows were left after the delete, the append and the insert at 1 made four, so 5 is rows+1,
  // the end of the table.
  EXPECT_EQ(std::string(static_cast<char *>(ItInsLine(t, 5)), 33), zeros);
}

TEST(Itab, AppendReadInsertModifyDelete) {
  Tab t(4);
  append_text(t, "bbbb");
  append_text(t, "cccc");
  ASSERT_EQ(ItFill(t), 2u);
  std::memcpy(ItInsLine(t, 1), "aaaa", 4);              // at 1
  std::memcpy(ItInsLine(t, ItFill(t) + 1), "eeee", 4);  // at rows+1: a new last row
  std::memcpy(ItInsLine(t, 4), "dddd", 4);              // in the middle
  EXPECT_EQ(contents(t), (std::vector<std::string>{"aaaa", "bbbb", "cccc", "dddd", "eeee"}));

  EXPECT_EQ(ItPutLine(t, 3, "CCCC"), 0);
  EXPECT_EQ(row_text(t, 3), "CCCC");

  EXPECT_EQ(ItDelLine(t, 1), 0);
  EXPECT_EQ(ItDelLine(t, 4), 0);  // the last row
  EXPECT_EQ(contents(t), (std::vector<std::string>{"bbbb", "CCCC", "dddd"}));

  // Emptying drops the rows but keeps the handle and the row length, so the table can be filled
  // again at once.
  EXPECT_EQ(ItFree(t), 0);
  EXPECT_EQ(ItFill(t), 0u);
  EXPECT_EQ(ItLeng(t), 4u);
  append_text(t, "zzzz");
  EXPECT_EQ(contents(t), (std::vector<std::string>{"zzzz"}));
  EXPECT_EQ(ItDelLine(t, 1), 0);
  EXPECT_EQ(ItFill(t), 0u);
}

enum class Op { Get, Ins, Put, Del };
struct BadRow {
  Op op;
  unsigned line;
};

class ItabBadRow : public ::testing::TestWithParam<BadRow> {};

// Runs once per bad row number, each time on a fresh table of three rows. The failure must name
// the row, the table and the row count, and the rows must come out untouched.
TEST_P(ItabBadRow, FailsClearlyAndChangesNothing) {
  Tab t(3, "ABC");
  for (const char *s : {"r1 ", "r2 ", "r3 "}) append_text(t, s);
  const BadRow c = GetParam();
  bool failed = false;
  switch (c.op) {
    case Op::Get:
      failed = ItGetLine(t, c.line) == nullptr;
      break;
    case Op::Ins:
      failed = ItInsLine(t, c.line) == nullptr;
      break;
    case Op::Put:
      // The text has the row length of 3 bytes, so the row number is the one thing wrong with the
      // call.
      failed = ItPutLine(t, c.line, "new") != 0;
      break;
    case Op::Del:
      failed = ItDelLine(t, c.line) != 0;
      break;
  }
  EXPECT_TRUE(failed);
  auto e = last_error();
  EXPECT_STREQ(e.key, "RFC_INVALID_PARAMETER");
  std::string want = "row " + std::to_string(c.line) + " is outside table ABC with 3 rows";
  EXPECT_NE(std::string(e.message).find(want), std::string::npos) << e.message;
  EXPECT_EQ(contents(t), (std::vector<std::string>{"r1 ", "r2 ", "r3 "}));
}

// With 3 rows, get, put and delete first fail at 4, while insert still accepts 4 as rows+1 and
// first fails at 5. UINT_MAX would slip past a bound check that adds one and wraps to 0.
INSTANTIATE_TEST_SUITE_P(All, ItabBadRow,
                         ::testing::Values(BadRow{Op::Get, 0}, BadRow{Op::Get, 4}, BadRow{Op::Get, UINT_MAX},
                                           BadRow{Op::Ins, 0}, BadRow{Op::Ins, 5}, BadRow{Op::Ins, UINT_MAX},
                                           BadRow{Op::Put, 0}, BadRow{Op::Put, 4}, BadRow{Op::Put, UINT_MAX},
                                           BadRow{Op::Del, 0}, BadRow{Op::Del, 4}, BadRow{Op::Del, UINT_MAX}));

TEST(Itab, EmptyTableHasNoRowNumbers) {
  Tab t(8, "EMPTY");
  EXPECT_EQ(ItGetLine(t, 1), nullptr);
  EXPECT_NE(std::string(last_error().message).find("row 1 is outside table EMPTY with 0 rows"), std::string::npos);
  EXPECT_NE(ItInsLine(t, 1), nullptr);  // 1 = rows+1
  EXPECT_EQ(ItFill(t), 1u);
}

TEST(Itab, PutLineWithoutDataFails) {
  Tab t(8);
  // The row has to exist, so that the null data is what makes the put fail and not the row number.
  ItAppLine(t);
  EXPECT_NE(ItPutLine(t, 1, nullptr), 0);
  EXPECT_STREQ(last_error().key, "RFC_INVALID_PARAMETER");
}

TEST(Itab, ClosedAndUnknownHandlesFailWithoutCrash) {
  // Created without the guard, because the test needs the handle's value after the table is
  // deleted.
  ITAB_H closed = ItCreate("GONE", 10, 0, 0);
  ASSERT_NE(closed, ITAB_NULL);
  ItAppLine(closed);
  ASSERT_EQ(ItDelete(closed), 0);
  for (ITAB_H h : {closed, ITAB_NULL, static_cast<ITAB_H>(0xFFFFFFFFu)}) {
    SCOPED_TRACE(h);
    char row[10] = {};
    std::string out;
    unsigned leng = 7, rows = 7;
    EXPECT_EQ(ItGetLine(h, 1), nullptr);
    EXPECT_EQ(ItAppLine(h), nullptr);
    EXPECT_EQ(ItInsLine(h, 1), nullptr);
    EXPECT_NE(ItPutLine(h, 1, row), 0);
    EXPECT_NE(ItDelLine(h, 1), 0);
    // Zero is also what an open, empty table returns here, so the count alone doesn't tell a
    // caller that the handle is bad.
    EXPECT_EQ(ItFill(h), 0u);
    EXPECT_NE(ItFree(h), 0);
    EXPECT_EQ(ItLeng(h), 0u);
    EXPECT_FALSE(rfclib::itab_append_rows(h, row, 1));
    EXPECT_FALSE(rfclib::itab_copy_rows(h, out));
    EXPECT_FALSE(rfclib::itab_shape(h, leng, rows));
    EXPECT_EQ(rfclib::itab_memory_bytes(h), 0u);
    EXPECT_NE(ItDelete(h), 0);
    // Read after the whole series, so this checks the report of the last failing call, the delete.
    auto e = last_error();
    EXPECT_STREQ(e.key, "RFC_INVALID_HANDLE");
    EXPECT_NE(std::string(e.message).find("handle " + std::to_string(h) + " is not open"), std::string::npos)
        << e.message;
  }
}

TEST(Itab, AddressesStayAcrossManyAppends) {
  Tab t(37);
  const unsigned n = 200000;
  std::vector<char *> where;
  for (unsigned i = 1; i <= n; ++i) {
    char *p = static_cast<char *>(ItAppLine(t));
    ASSERT_NE(p, nullptr);
    // Copied bytewise because rows of 37 bytes don't keep an unsigned aligned.
    std::memcpy(p, &i, sizeof i);
    where.push_back(p);
  }
  ASSERT_EQ(ItFill(t), n);
  // A second pass once all the rows exist: a row moved by a later append would differ from the
  // address noted when it was made.
  for (unsigned i = 1; i <= n; ++i) {
    ASSERT_EQ(ItGetLine(t, i), where[i - 1]) << i;
    unsigned v;
    std::memcpy(&v, where[i - 1], sizeof v);
    ASSERT_EQ(v, i);
  }
}

TEST(Itab, DeletedRowsNeighboursKeepTheirAddresses) {
  Tab t(16);
  std::vector<void *> where;
  for (int i = 0; i < 1000; ++i) where.push_back(ItAppLine(t));
  // Later rows move down one number but not in memory: row 500 is now where[500], and the last
  // row, 999, is where[999].
  ASSERT_EQ(ItDelLine(t, 500), 0);  // where[499]
  EXPECT_EQ(ItGetLine(t, 499), where[498]);
  EXPECT_EQ(ItGetLine(t, 500), where[500]);
  EXPECT_EQ(ItGetLine(t, 1), where[0]);
  EXPECT_EQ(ItGetLine(t, 999), where[999]);
  // Rows from 2 on move up one number, so row 3 is where[1] and row 1000 is where[999] again.
  void *inserted = ItInsLine(t, 2);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(ItGetLine(t, 1), where[0]);
  EXPECT_EQ(ItGetLine(t, 3), where[1]);
  EXPECT_EQ(ItGetLine(t, 1000), where[999]);
}

// Random operations against a plain model of the rows.
TEST(Itab, RandomOperationsMatchAModel) {
  const unsigned leng = 6;
  Tab t(leng);
  std::vector<std::string> model;
  // The fixed seed makes a failing run repeat exactly.
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    std::string v = fixed(std::to_string(step), leng);
    unsigned rows = static_cast<unsigned>(model.size());
    switch (rng() % 6) {
      case 0:
      case 1:
        std::memcpy(ItAppLine(t), v.data(), leng);
        model.push_back(v);
        break;
      case 2: {
        unsigned line = 1 + rng() % (rows + 1);
        std::memcpy(ItInsLine(t, line), v.data(), leng);
        model.insert(model.begin() + (line - 1), v);
        break;
      }
      case 3:
        // An empty table has no valid line, and the modulo below would divide by zero.
        if (rows) {
          unsigned line = 1 + rng() % rows;
          ASSERT_EQ(ItPutLine(t, line, v.data()), 0);
          model[line - 1] = v;
        }
        break;
      case 4:
        if (rows) {
          unsigned line = 1 + rng() % rows;
          ASSERT_EQ(ItDelLine(t, line), 0);
          model.erase(model.begin() + (line - 1));
        }
        break;
      case 5:
        // Emptying is kept rare, at most 21 of the 20000 steps, so that the table has time to grow
        // between.
        if (step % 997 == 0) {
          ItFree(t);
          model.clear();
        }
        break;
    }
    ASSERT_EQ(ItFill(t), model.size());
  }
  EXPECT_EQ(contents(t), model);
  std::string all, want;
  for (auto &s : model) want += s;
  ASSERT_TRUE(rfclib::itab_copy_rows(t, all));
  EXPECT_EQ(all, want);
}

// What the allocator has handed out, where it can tell (not under ASan, whose
// allocator glibc does not see).
std::size_t heap_in_use() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) && !defined(__SANITIZE_ADDRESS__)
  // Large blocks are mapped directly and counted in hblkhd, not in uordblks, so both are needed to
  // see a big table.
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  // Zero stands for "cannot tell"; the caller skips its comparison when both readings are zero.
  return 0;
#endif
}

// The rows take 100 MB, so the limit of 125 MB leaves 25 bytes per row for all bookkeeping and
// spare room. Row-by-row appends and one bulk append must both keep to it.
TEST(Itab, MillionRowsStayUnderOneAndAQuarterOfTheirSize) {
  const unsigned leng = 100, n = 1000000;
  const double raw = double(leng) * n;
  {
    // Taken before the table exists, so the difference holds its whole cost.
    std::size_t before = heap_in_use();
    Tab t(leng);
    for (unsigned i = 0; i < n; ++i) ASSERT_NE(ItAppLine(t), nullptr);
    EXPECT_LT(rfclib::itab_memory_bytes(t), 1.25 * raw);
    std::size_t after = heap_in_use();
    if (before != 0 || after != 0) {
      EXPECT_LT(double(after - before), 1.25 * raw);
    }
  }
  {
    Tab t(leng);
    std::string rows(std::size_t(leng) * n, 'r');
    ASSERT_TRUE(rfclib::itab_append_rows(t, rows.data(), n));
    EXPECT_EQ(ItFill(t), n);
    EXPECT_LT(rfclib::itab_memory_bytes(t), 1.25 * raw);
  }
}

// The kernel's policy for transparent huge pages ("always", "madvise" or
// "never"); empty where it does not say.
std::string huge_page_mode() {
  // The file lists the choices with the active one in brackets: "always [madvise] never" yields
  // "madvise". If it can't be opened, the text stays empty and so does the result.
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto open = all.find('['), close = all.find(']');
  return open == std::string::npos || close < open ? "" : all.substr(open + 1, close - open - 1);
}

// The share of a table's rows that lie where the kernel may back them with
// huge pages (THPeligible in /proc/self/smaps).
double huge_page_share(ITAB_H t, unsigned leng) {
  struct Area {
    unsigned long start, end;
    bool eligible;
  };
  std::vector<Area> areas;
  std::ifstream smaps("/proc/self/smaps");
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    int eligible = 0;
    // An area's header starts with its address range in hex, and the lines after it describe that
    // area. Both numbers must match: "AnonHugePages" begins with a hex digit too, but then stops
    // at the missing dash and counts as one.
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) areas.push_back({start, end, false});
    else if (std::sscanf(line.c_str(), "THPeligible: %d", &eligible) == 1 && !areas.empty())
      areas.back().eligible = eligible == 1;
  }
  const unsigned all = ItFill(t);
  std::size_t eligible = 0;
  // One look-up per run of rows that lie back to back.
  for (unsigned i = 1; i <= all;) {
    auto first = reinterpret_cast<std::uintptr_t>(ItGetLine(t, i));
    // j ends one past the run: rows 1 to 10 back to back give j = 11 and count as 10.
    unsigned j = i + 1;
    while (j <= all && reinterpret_cast<std::uintptr_t>(ItGetLine(t, j)) == first + std::uintptr_t(j - i) * leng) ++j;
    // The whole run is credited to the area that holds its first row.
    for (const Area &a : areas)
      if (a.start <= first && first < a.end) {
        if (a.eligible) eligible += j - i;
        break;
      }
    i = j;
  }
  // An empty table gives 0 rather than a division by zero.
  return all ? double(eligible) / all : 0;
}

// Rows that arrive in steps, as a received table's do, lie nearly all in
// blocks the kernel may back with huge pages (one fault per 2 MiB, not per
// 4 KiB); a small table's rows lie in none, so that it does not grow to a
// huge page.
TEST(Itab, BigTablesLieInHugePagesAndSmallOnesDoNot) {
  const std::string mode = huge_page_mode();
  if (mode != "madvise" && mode != "always") GTEST_SKIP() << "no transparent huge pages here (" << mode << ")";
  // A step is 1048576 / 100 = 10485 rows, just under 1 MiB, so the table takes 96 appends.
  const unsigned leng = 100, rows = 1000000, step = (1u << 20) / leng;
  Tab big(leng);
  for (unsigned done = 0; done < rows; done += step) {
    // The last append is short: after 95 full steps 3925 rows remain.
    const unsigned n = std::min(step, rows - done);
    ASSERT_TRUE(rfclib::itab_append_filled(big, n, [&](char *data, std::size_t k) {
      std::memset(data, 'r', k * leng);
      return true;
    }));
  }
  ASSERT_EQ(ItFill(big), rows);
  EXPECT_GT(huge_page_share(big, leng), 0.9);
  // Under "always" the kernel may count ordinary heap memory as eligible too, so a small table's
  // share says nothing about the table there.
  if (mode == "madvise") {
    Tab small(leng);
    append_text(small, std::string(leng, 's'));
    EXPECT_EQ(huge_page_share(small, leng), 0.0);
  }
}

TEST(ItabBulk, AppendCopyShape) {
  Tab t(5);
  append_text(t, "one..");
  ASSERT_TRUE(rfclib::itab_append_rows(t, "two..three", 2));
  ASSERT_TRUE(rfclib::itab_append_rows(t, nullptr, 0));
  EXPECT_EQ(contents(t), (std::vector<std::string>{"one..", "two..", "three"}));

  // Make the rows non-contiguous: a deleted slot reused by an insert at 1.
  ASSERT_EQ(ItDelLine(t, 2), 0);
  std::memcpy(ItInsLine(t, 1), "zero.", 5);
  // The text already in the string must survive, as the copy appends to it.
  std::string out = "prefix";
  ASSERT_TRUE(rfclib::itab_copy_rows(t, out));
  EXPECT_EQ(out, "prefixzero.one..three");

  unsigned leng = 0, rows = 0;
  ASSERT_TRUE(rfclib::itab_shape(t, leng, rows));
  EXPECT_EQ(leng, 5u);
  EXPECT_EQ(rows, 3u);

  // Null data is fine for zero rows, as above, but refused for three, and the table keeps its row
  // count.
  EXPECT_FALSE(rfclib::itab_append_rows(t, nullptr, 3));
  EXPECT_STREQ(last_error().key, "RFC_INVALID_PARAMETER");
  EXPECT_EQ(ItFill(t), 3u);
}

TEST(ItabBulk, BigAppendCopiesInOneRun) {
  Tab t(10);
  append_text(t, "first");
  std::string rows;
  for (int i = 0; i < 50000; ++i) rows += fixed(std::to_string(i), 10);
  ASSERT_TRUE(rfclib::itab_append_rows(t, rows.data(), 50000));
  ASSERT_EQ(ItFill(t), 50001u);
  EXPECT_EQ(row_text(t, 50001), fixed("49999", 10));
  // Rows that lie back to back form runs; one big append makes at most two.
  std::size_t runs = 1;
  for (unsigned i = 2; i <= ItFill(t); ++i)
    if (static_cast<char *>(ItGetLine(t, i)) != static_cast<char *>(ItGetLine(t, i - 1)) + 10) ++runs;
  EXPECT_LE(runs, 2u);
  std::string out;
  ASSERT_TRUE(rfclib::itab_copy_rows(t, out));
  EXPECT_EQ(out, fixed("first", 10) + rows);
}

TEST(ItabThreads, ConcurrentUseOfOneAndOfManyTables) {
  Tab shared(8);
  std::vector<std::thread> threads;
  const int per_thread = 5000;
  for (int k = 0; k < 8; ++k) {
    // The shared table goes in by reference and must outlive the threads; k is copied, since the
    // loop changes it.
    threads.emplace_back([&shared, k] {
      Tab own(4);
      for (int i = 0; i < per_thread; ++i) {
        ItAppLine(shared);
        std::memcpy(ItAppLine(own), &i, 4);
        // A row was appended just before, so row 1 exists whenever this runs.
        if (i % 3 == 0) ItDelLine(own, 1);
      }
      // Deletes happen at i = 0, 3, ... 4998, which is 5002 / 3 = 1667 times, leaving 3333 rows.
      EXPECT_EQ(ItFill(own), unsigned(per_thread - (per_thread + 2) / 3)) << k;
    });
  }
  for (auto &th : threads) th.join();
  // All 40000 appends must be counted; one lost between threads would make it less.
  EXPECT_EQ(ItFill(shared), 8u * per_thread);
}

}  // namespace

// Rows that were only appended are found through their runs: appends of
// every kind, across blocks and past a partly used one, then the switch to
// a pointer per row on the first insert, and back after emptying.
TEST(Itab, AppendedRowsAcrossRunsMatchAModel) {
  const unsigned leng = 7;
  Tab t(leng);
  std::vector<std::string> model;
  std::mt19937 rng(777);
  // A fatal assertion in here ends only the check, not the test. The random reads come before the
  // full pass, so look-ups that jump about are tried as well as those in order.
  auto check = [&] {
    ASSERT_EQ(ItFill(t), model.size());
    for (int k = 0; k < 200 && !model.empty(); ++k) {  // random reads
      unsigned line = 1 + rng() % model.size();
      ASSERT_EQ(std::string(static_cast<char *>(ItGetLine(t, line)), leng), model[line - 1]) << line;
    }
    EXPECT_EQ(contents(t), model);
    std::string all, want;
    for (auto &s : model) want += s;
    ASSERT_TRUE(rfclib::itab_copy_rows(t, all));
    EXPECT_EQ(all, want);
  };
  // The second round starts on the emptied table, so it covers the way back to plain appends.
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < 3000; ++step) {
      std::string v = fixed(std::to_string(round) + ":" + std::to_string(step), leng);
      switch (rng() % 4) {
        case 0:
          std::memcpy(ItAppLine(t), v.data(), leng);
          model.push_back(v);
          break;
        case 1: {  // a bulk append of several rows
          std::string block;
          for (int i = 0; i < 50; ++i) {
            block += v;
            model.push_back(v);
          }
          ASSERT_TRUE(rfclib::itab_append_rows(t, block.data(), 50));
          break;
        }
        case 2: {  // rows written in place, sometimes into a block of their own
          // About one time in three the block is 700 rows, 4900 bytes; otherwise it is 3 rows.
          std::size_t n = rng() % 3 == 0 ? 700 : 3;
          ASSERT_TRUE(rfclib::itab_append_filled(t, n, [&](char *data, std::size_t k) {
            for (std::size_t i = 0; i < k; ++i) std::memcpy(data + i * leng, v.data(), leng);
            return true;
          }));
          model.insert(model.end(), n, v);
          break;
        }
        case 3: {
          if (model.empty()) break;
          unsigned line = 1 + rng() % model.size();
          // The longest text, "put2999", fills the 7 bytes exactly.
          std::string w = fixed("put" + std::to_string(step), leng);
          ASSERT_EQ(ItPutLine(t, line, w.data()), 0);
          model[line - 1] = w;
          break;
        }
      }
    }
    // Checked before the first insert, while the rows have only been appended and overwritten, and
    // again after the insert and delete.
    check();
    std::string v = fixed("inserted", leng);
    std::memcpy(ItInsLine(t, 2), v.data(), leng);
    model.insert(model.begin() + 1, v);
    ASSERT_EQ(ItDelLine(t, 5), 0);
    model.erase(model.begin() + 4);
    check();
    ItFree(t);
    model.clear();
  }
}
