// What the tests share: allocation failures on demand and the fake library.
#ifndef TOLVEX_CAL_TESTS_SUPPORT_H
#define TOLVEX_CAL_TESTS_SUPPORT_H

#include "cal/cal.h"
#include "cal/tests/fake_rfc.h"

// The next `ok` allocations succeed, the one after fails; -1 never fails.
void cal_test_fail_alloc_after(int ok);
// Whether the failure asked for last has happened.
bool cal_test_alloc_failed();
// Blocks of the layer's allocator not yet freed.
long cal_test_live_blocks();

#endif
