// Memory that runs out at any one allocation of an operation leaves nothing
// behind: whichever allocation fails, what the operation made is freed by it
// or with the descriptor, and the descriptor stays usable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cal/internal.h"
#include "cal/tests/support.h"

namespace {

struct scenario {
  const char *what;
  std::function<void(cal_fce *)> prepare;  // with every allocation granted
  std::function<void(cal_fce *)> run;      // the k-th allocation fails
};

void two_items(cal_fce *f, int kind, const char *name) {
  ASSERT_EQ(__cal_fce_interface(f, kind, name, "A", 'C', 3, 0), 0);
  ASSERT_EQ(__cal_fce_interface(f, kind, name, "B", 'I', 0, 0), 0);
}

// Runs the scenario once for every allocation it makes, failing that one,
// and once more with none failing; each run is counted from a new
// descriptor to its free.
void expect_no_leak(const scenario &s) {
  SCOPED_TRACE(s.what);
  bool failed = true;
  for (int ok = 0; failed && ok < 2000; ++ok) {
    SCOPED_TRACE(ok);
    fake() = fake_library();
    const long before = cal_test_live_blocks();
    cal_fce *f = __cal_fce_new("Z_OWNED");
    ASSERT_NE(f, nullptr);
    s.prepare(f);
    cal_test_fail_alloc_after(ok);
    s.run(f);
    failed = cal_test_alloc_failed();
    cal_test_fail_alloc_after(-1);
    __cal_refresh_interfaces(f, CAL_KIND_ANY);  // what is left works
    __cal_fce_free(f);
    EXPECT_EQ(cal_test_live_blocks(), before);
  }
  EXPECT_FALSE(failed) << "the scenario never ran through";
}

TEST(Ownership, NoAllocationThatFailsLeaks) {
  const auto nothing = [](cal_fce *) {};
  const scenario scenarios[] = {
      {"a descriptor", nothing, [](cal_fce *) { __cal_fce_free(__cal_fce_new("Z_NEW")); }},
      {"interfaces and items, past the sizes the indexes grow at", nothing,
       [](cal_fce *f) {
         for (int i = 0; i < 40; ++i) {
           const std::string name = "P" + std::to_string(i % 20);
           __cal_fce_interface(f, i % 4, name.c_str(), ("F" + std::to_string(i)).c_str(), 'C', 2, 0);
           __cal_fce_interface(f, i % 4, name.c_str(), "F0", 'N', 2, 0);  // a repeated name
         }
       }},
      {"an item that grows a buffer",
       [](cal_fce *f) {
         two_items(f, CAL_IMPORT, "S");
         ASSERT_EQ(__cal_set(f, CAL_IMPORT, "S", "A", "abc"), 0);
       },
       [](cal_fce *f) { __cal_fce_interface(f, CAL_IMPORT, "S", "C", 'C', 40, 0); }},
      {"a record described whole", nothing,
       [](cal_fce *f) {
         cal_item_decl items[3] = {{"A", 'C', 2, 0, 0}, {"B", 'P', 5, 2, 2}, {"A", 'C', 1, 0, 8}};
         cal_fce_record(f, CAL_TABLE, "REC", items, 3);
       }},
      {"values and their texts", [](cal_fce *f) { two_items(f, CAL_EXPORT, "S"); },
       [](cal_fce *f) {
         __cal_set(f, CAL_EXPORT, "S", "A", "xyz");
         __cal_get(f, CAL_EXPORT, "S", "A");
         __cal_get(f, CAL_EXPORT, "S", "B");
         __cal_refresh_internal_buffer(f, "S", CAL_EXPORT);
       }},
      {"snapshots", [](cal_fce *f) { two_items(f, CAL_IMPORT, "S"); two_items(f, CAL_TABLE, "T"); },
       [](cal_fce *f) {
         __cal_fce_freeinterface(__cal_fce_getinterface(f, nullptr, 0));
         __cal_fce_freeinterface(__cal_fce_getinterface(f, "T", CAL_TABLE));
       }},
      {"tables", [](cal_fce *f) { two_items(f, CAL_TABLE, "T"); },
       [](cal_fce *f) {
         __cal_table(f, CAL_ITAB_APPEND, "T", 0);
         __cal_table(f, CAL_ITAB_READ, "T", 1);
         __cal_get(f, CAL_TABLE, "T", "A");
       }},
      {"calls",
       [](cal_fce *f) {
         two_items(f, CAL_IMPORT, "IN");
         two_items(f, CAL_EXPORT, "OUT");
         two_items(f, CAL_TABLE, "ROWS");
         __cal_refresh_interfaces(f, CAL_KIND_ANY);
       },
       [](cal_fce *f) {
         __cal_fce_call(f, 1);
         __cal_fce_indirect_call(f, 1, "TID");
         cal_fce *const unit[] = {f, f};
         __cal_fce_indirect_unit(unit, 2, 1, "TID");
       }},
  };
  for (const scenario &s : scenarios) expect_no_leak(s);
}

}  // namespace
