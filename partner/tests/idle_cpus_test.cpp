// What a thread about to sleep reads to decide whether a short spin pays:
// the idle time of the CPUs the process may use, from /proc/stat's lines.
#include "partner/idle_cpus.h"

#include <gtest/gtest.h>

namespace {

// cpuN user nice system idle iowait irq softirq steal guest guest_nice
const char *BEFORE =
    "cpu  400 0 400 1200 0 0 0 0 0 0\n"
    "cpu0 100 0 100 300 0 0 0 0 0 0\n"
    "cpu1 100 0 100 300 0 0 0 0 0 0\n"
    "cpu2 100 0 100 300 0 0 0 0 0 0\n"
    "cpu3 100 0 100 300 0 0 0 0 0 0\n"
    "intr 12345 0 0\nctxt 999\nprocs_running 3\n";
// cpu0 all idle, cpu1 half idle (iowait counts as idle), cpu2 busy, cpu3 off
// (its counters did not move), guest time inside user's.
const char *AFTER =
    "cpu  900 0 900 1500 0 0 0 0 50 0\n"
    "cpu0 100 0 100 400 0 0 0 0 0 0\n"
    "cpu1 150 0 100 320 30 0 0 0 0 0\n"
    "cpu2 150 0 150 300 0 0 0 0 50 0\n"
    "cpu3 100 0 100 300 0 0 0 0 0 0\n"
    "intr 22345 0 0\nctxt 1999\nprocs_running 4\n";

TEST(IdleCpus, CountsTheIdleTimeOfTheAllowedCpusOnly) {
  partner::CpuTimes before = partner::parse_cpu_times(BEFORE), after = partner::parse_cpu_times(AFTER);
  ASSERT_EQ(after.total.size(), 4u);
  EXPECT_EQ(after.idle[1], 350u);
  EXPECT_EQ(after.total[2], 600u);
  struct Case {
    std::vector<int> allowed;
    double idle;
  } cases[] = {
      {{0}, 1.0},           {{1}, 0.5}, {{2}, 0.0}, {{3}, 0.0},  // an off CPU counts as busy
      {{0, 1, 2, 3}, 1.5},  {{0, 9}, 1.0},                       // a CPU that is not there adds nothing
      {{}, 0.0},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(partner::idle_cpus_between(before, after, c.allowed), c.idle);
}

TEST(IdleCpus, CountersThatWentBackCountAsBusy) {
  partner::CpuTimes before = partner::parse_cpu_times(AFTER), after = partner::parse_cpu_times(BEFORE);
  EXPECT_DOUBLE_EQ(partner::idle_cpus_between(before, after, {0, 1, 2, 3}), 0.0);
}

}  // namespace
