/*
 * Turns each finished call into one JSON line and puts it in up to two places: a file opened for
 * appending and a bounded queue in memory. write() tells the observer first, which needs no open
 * log, then has line() build the text and takes the mutex only to store it. recent() and
 * forget_recent() work on the queue under that mutex and leave the file alone. The descriptor
 * belongs to the object until its destructor closes it.
 */
#include "partner/call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "partner/failure.h"
#include "partner/log.h"

namespace partner {

CallLog::~CallLog() {
  if (fd_ >= 0) ::close(fd_);
}

wire::Status CallLog::open(const std::string &path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) return failed("cannot open call log " + path + ": " + std::strerror(errno));
  return wire::Status::OK();
}

std::string CallLog::line(const CallRecord &r, std::chrono::steady_clock::time_point now) {
  using namespace std::chrono;
  std::time_t seconds = system_clock::to_time_t(r.time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // With 32-bit int and 64-bit long the format needs 94 bytes at worst: six ints of 11, a long of
  // 20, 7 separators and the terminator.
  char stamp[96];
  long millis = static_cast<long>(duration_cast<milliseconds>(r.time.time_since_epoch()).count() % 1000);
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  nlohmann::ordered_json j;
  j["time"] = stamp;
  j["user"] = r.user;
  j["client"] = r.client;
  if (!r.address.empty()) j["address"] = r.address;
  j["function"] = r.function;
  j["kind"] = r.tid.empty() ? "call" : "transactional";
  if (!r.tid.empty()) j["tid"] = r.tid;
  if (!r.served_by.empty()) j["served_by"] = r.served_by;
  // Counted in microseconds and then divided, so that short calls keep a fraction: 1534 us is
  // written as 1.534.
  j["duration_ms"] = static_cast<double>(duration_cast<microseconds>(now - r.started).count()) / 1000.0;
  j["result"] = r.result;
  if (!r.key.empty()) j["key"] = r.key;
  if (!r.message.empty()) j["message"] = r.message;
  j["request_bytes"] = r.request_bytes;
  j["reply_bytes"] = r.reply_bytes;
  j["rows_in"] = nlohmann::ordered_json::object();
  for (const auto &t : r.rows_in) j["rows_in"][t.first] = t.second;
  j["rows_out"] = nlohmann::ordered_json::object();
  for (const auto &t : r.rows_out) j["rows_out"][t.first] = t.second;
  // Bytes that are not UTF-8 (a caller's function name, say) become U+FFFD
  // instead of ending the line.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void CallLog::write(const CallRecord &record) {
  // Read once, so that the observer and the line report the same duration.
  const auto now = std::chrono::steady_clock::now();
  if (observer_)
    observer_(record, std::chrono::duration<double>(now - record.started).count());
  if (!is_open()) return;
  std::string text = line(record, now);
  std::lock_guard<std::mutex> lock(mutex_);
  // Comes before the descriptor check, so a log kept in memory only works too. One line is added
  // at a time, so dropping one restores the bound.
  if (keep_ > 0) {
    kept_.push_back({record.time, record.function, record.user, text});
    if (kept_.size() > keep_) kept_.pop_front();
  }
  if (fd_ < 0) return;
  // One write per line, so lines of parallel calls never interleave.
  ssize_t n = ::write(fd_, text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size()) && !failed_) {
    failed_ = true;
    log_line(std::string("the call log cannot be written: ") + (n < 0 ? std::strerror(errno) : "short write"));
  }
}

std::vector<std::string> CallLog::recent(const Filter &filter) {
  // A unit's record names its functions as "Z_A, Z_B".
  auto of_function = [&](const std::string &functions) {
    if (filter.function.empty()) return true;
    // Compares whole names: in "Z_A, Z_B" the pieces start at 0 and 5, and a filter of "Z_"
    // matches neither.
    for (std::size_t at = 0; at <= functions.size();) {
      std::size_t end = functions.find(", ", at);
      if (end == std::string::npos) end = functions.size();
      if (functions.compare(at, end - at, filter.function) == 0) return true;
      at = end + 2;
    }
    return false;
  };
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Kept &k : kept_)
    if ((!filter.has_since || k.time >= filter.since) && (filter.user.empty() || k.user == filter.user) &&
        of_function(k.function))
      lines.push_back(k.line);
  return lines;
}

std::size_t CallLog::forget_recent() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = kept_.size();
  kept_.clear();
  return n;
}

}  // namespace partner
