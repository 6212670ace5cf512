// Whether the CPUs this process may run on have idle time to spare: what a
// thread that is about to sleep reads to decide whether a short spin pays.
// A wake-up onto an idle CPU costs more than a few microseconds of polling;
// when every CPU is busy the spin takes time from the work instead.
#ifndef TOLVEX_PARTNER_IDLE_CPUS_H
#define TOLVEX_PARTNER_IDLE_CPUS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace partner {

// One short pause of a spinning thread: it tells the CPU (and a sibling
// hyper-thread) that this is a wait, on any architecture we build for.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Idle and total time of each CPU, as /proc/stat counts them (index: CPU number).
struct CpuTimes {
  std::vector<std::uint64_t> idle, total;
};

// Parses /proc/stat's per-CPU lines ("cpuN user nice system idle iowait ...").
CpuTimes parse_cpu_times(const std::string &proc_stat);

// How many CPUs' worth of idle time the CPUs in allowed had between two samples.
double idle_cpus_between(const CpuTimes &before, const CpuTimes &after, const std::vector<int> &allowed);

class IdleCpus {
 public:
  // Spare: at least this many of the allowed CPUs' worth of time was idle.
  static constexpr double SPARE_CPUS = 2.0;
  static constexpr std::int64_t SAMPLE_EVERY_NS = 100'000'000;

  // An atomic read; the first caller after SAMPLE_EVERY_NS samples again
  // (two small reads of /proc). Nothing runs while nobody asks.
  bool spare();
  // A waiter spun this long: its CPU time counts as idle, since the CPU
  // would have been idle but for the spin (else the spin would turn itself off).
  void spun(std::int64_t ns) { spun_ns_.fetch_add(ns, std::memory_order_relaxed); }

 private:
  void sample(std::int64_t now_ns);

  std::atomic<bool> spare_{false};
  std::atomic<std::int64_t> next_sample_ns_{0};
  std::atomic<std::int64_t> spun_ns_{0};
  std::int64_t last_ns_ = 0, last_spun_ns_ = 0;  // guarded by sampling_
  std::mutex sampling_;  // tried, never waited for
  CpuTimes last_;        // guarded by sampling_
};

}  // namespace partner

#endif
