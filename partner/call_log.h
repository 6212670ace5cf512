// The call log (--log-calls FILE): one JSON line for every call the partner
// serves, so that a team's tests can read what was called and how it ended.
// A line never holds a password or a ticket: the record has no place for
// them. Texts are JSON-escaped, control characters included.
#ifndef TOLVEX_PARTNER_CALL_LOG_H
#define TOLVEX_PARTNER_CALL_LOG_H

#include <chrono>
#include <cstdint>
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
  // Only a line reads the rows: a partner that writes no log leaves them out.
  bool counts_rows = true;
};

class CallLog {
 public:
  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog &) = delete;
  CallLog &operator=(const CallLog &) = delete;

  // Appends to path, made (mode 0640) when missing.
  wire::Status open(const std::string &path);
  bool is_open() const { return fd_ >= 0; }
  // One line, written whole; the duration runs up to now. Does nothing when
  // no log is open.
  void write(const CallRecord &record);
  static std::string line(const CallRecord &record, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  int fd_ = -1;
  bool failed_ = false;  // told once on stderr, not on every call
};

}  // namespace partner

#endif
