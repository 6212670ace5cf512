/*
 * Answers whether the process has idle CPU time to spare by comparing two readings of /proc/stat.
 * spare() is the way in: it returns a cached flag and, once the sampling interval has passed,
 * first lets one caller take a new reading through sample(). That reading is parsed per CPU and
 * set against the previous one for the CPUs the thread may run on, with the time reported through
 * spun() added. The atomics are read without a lock; the previous reading changes only under the
 * mutex.
 */
#include "partner/idle_cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace partner {

// The summary line "cpu " is skipped because no digit follows its name. "cpu3 10 0 5 80 5 0 0 0"
// gives idle[3] = 85 and total[3] = 100.
CpuTimes parse_cpu_times(const std::string &proc_stat) {
  CpuTimes times;
  const char *p = proc_stat.c_str();
  while (*p) {
    const char *line_end = std::strchr(p, '\n');
    if (!line_end) line_end = p + std::strlen(p);
    if (std::strncmp(p, "cpu", 3) == 0 && p[3] >= '0' && p[3] <= '9') {
      char *q = nullptr;
      unsigned long cpu = std::strtoul(p + 3, &q, 10);
      // user nice system idle iowait irq softirq steal; guest time is in user already.
      std::uint64_t field[8] = {};
      // On a line with fewer than eight figures strtoull stops at the next line's letters and
      // leaves q there, so the remaining fields stay 0.
      for (auto &f : field) f = std::strtoull(q, &q, 10);
      // Bounds the resize below, whatever number the text holds.
      if (cpu < 4096) {
        if (times.idle.size() <= cpu) {
          times.idle.resize(cpu + 1);
          times.total.resize(cpu + 1);
        }
        times.idle[cpu] = field[3] + field[4];
        std::uint64_t total = 0;
        for (auto f : field) total += f;
        times.total[cpu] = total;
      }
    }
    p = *line_end ? line_end + 1 : line_end;
  }
  return times;
}

double idle_cpus_between(const CpuTimes &before, const CpuTimes &after, const std::vector<int> &allowed) {
  double idle = 0;
  for (int cpu : allowed) {
    auto i = static_cast<std::size_t>(cpu);
    // A CPU missing from either sample adds nothing, so an unreadable /proc/stat yields 0.
    if (i >= before.total.size() || i >= after.total.size()) continue;
    std::uint64_t total = after.total[i] - before.total[i];
    // A CPU that was off, or came back with its counters reset, counts as busy.
    if (after.total[i] <= before.total[i] || after.idle[i] < before.idle[i]) continue;
    idle += static_cast<double>(after.idle[i] - before.idle[i]) / static_cast<double>(total);
  }
  return idle;
}

namespace {

std::string read_proc_stat() {
  std::string text;
  int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[16384];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

}  // namespace

bool IdleCpus::spare() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (now >= next_sample_ns_.load(std::memory_order_relaxed)) sample(now);
  return spare_.load(std::memory_order_relaxed);
}

void IdleCpus::sample(std::int64_t now_ns) {
  std::unique_lock<std::mutex> lock(sampling_, std::try_to_lock);
  // The time is checked again under the lock: another thread may have finished a sample since
  // spare() looked.
  if (!lock.owns_lock() || now_ns < next_sample_ns_.load(std::memory_order_relaxed)) return;
  CpuTimes now = parse_cpu_times(read_proc_stat());
  const std::int64_t spun = spun_ns_.load(std::memory_order_relaxed);
  // The first sample has nothing to compare with: no spin until the second.
  if (!last_.total.empty() && now_ns > last_ns_) {
    // With 1.4 CPUs idle and 70 ms spun in a 100 ms interval, the sum is 2.1, which reaches
    // SPARE_CPUS.
    double idle = idle_cpus_between(last_, now, allowed_cpus()) +
                  static_cast<double>(spun - last_spun_ns_) / static_cast<double>(now_ns - last_ns_);
    spare_.store(idle >= SPARE_CPUS, std::memory_order_relaxed);
  }
  last_ = std::move(now);
  last_ns_ = now_ns;
  last_spun_ns_ = spun;
  next_sample_ns_.store(now_ns + SAMPLE_EVERY_NS, std::memory_order_relaxed);
}

}  // namespace partner
