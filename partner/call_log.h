// The call log (--log-calls FILE): one JSON line for every call the partner
// serves, so that a team's tests can read what was called and how it ended.
// A line never holds a password or a ticket: the record has no place for
// them. Texts are JSON-escaped, control characters included.
#ifndef TOLVEX_PARTNER_CALL_LOG_H
#define TOLVEX_PARTNER_CALL_LOG_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wire/status.h"

namespace partner {

struct CallRecord {
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string user, client;
  std::string address;    // a gateway (TPNAME) caller's, who may have no user
  std::string function;
  std::string tid;        // a transactional call's
  std::string served_by;  // the server program it went to, if any
  std::string result;     // "OK", "EXCEPTION", "FAILURE", or "ALREADY_EXECUTED" (a TID done before)
  std::string key;        // the exception's or the failure's key
  std::string message;    // a failure's text
  std::uint64_t request_bytes = 0, reply_bytes = 0;
  std::vector<std::pair<std::string, std::uint32_t>> rows_in, rows_out;  // table name, rows
  // Only a line reads the rows: a partner that keeps no log leaves them out.
  bool counts_rows = true;
  std::uint64_t session = 0;  // the session's id in the partner's metrics, if it has one
};

class CallLog {
 public:
  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog &) = delete;
  CallLog &operator=(const CallLog &) = delete;

  // Appends to path, made (mode 0640) when missing.
  wire::Status open(const std::string &path);
  // Whether lines are kept anywhere: in the file, or in memory (keep_recent).
  bool is_open() const { return fd_ >= 0 || keep_ > 0; }
  // Also keeps the last max lines in memory, for the control plane's /calls.
  void keep_recent(std::size_t max) { keep_ = max; }
  // Told of every call written, with its duration in seconds (the metrics).
  // Set before the partner serves.
  void set_observer(std::function<void(const CallRecord &, double seconds)> observer) {
    observer_ = std::move(observer);
  }
  // One line, written whole; the duration runs up to now. Does nothing when
  // no log is open.
  void write(const CallRecord &record);
  static std::string line(const CallRecord &record, std::chrono::steady_clock::time_point now);

  // The kept lines, oldest first, of calls at or after since (when given),
  // of a function (one of a unit's) and of a user, when those are not empty.
  struct Filter {
    bool has_since = false;
    std::chrono::system_clock::time_point since;
    std::string function, user;
  };
  std::vector<std::string> recent(const Filter &filter);
  // Forgets the kept lines (not the file's); returns how many there were.
  std::size_t forget_recent();

 private:
  struct Kept {
    std::chrono::system_clock::time_point time;
    std::string function, user, line;
  };
  std::mutex mutex_;
  int fd_ = -1;
  bool failed_ = false;  // told once on stderr, not on every call
  std::size_t keep_ = 0;
  std::deque<Kept> kept_;
  std::function<void(const CallRecord &, double)> observer_;
};

}  // namespace partner

#endif
