// What a running partner counts for its control plane (admin.h): one table
// of metrics, from which /metrics is written in the Prometheus text format
// and the status page reads its figures, and the live picture beside it
// (open sessions, registrations, the TID store's last errors). Sessions, the
// gateway's registrations, the call log and the application feed it through
// the few calls below; it knows nothing of HTTP, and no password, ticket or
// parameter value ever reaches it.
#ifndef TOLVEX_PARTNER_METRICS_H
#define TOLVEX_PARTNER_METRICS_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace partner {

struct CallRecord;

enum class MetricKind { Counter, Gauge, Histogram };

// One row a metric: its name in the exposition, its kind, its help text and
// the names of its labels. A new metric is a new row and a new id.
struct MetricDef {
  const char *name;
  MetricKind kind;
  const char *help;
  std::vector<const char *> labels;
};

enum Metric : std::size_t {
  CALLS,               // function, result
  CALL_SECONDS,        // function
  REQUEST_BYTES,       // function
  REPLY_BYTES,         // function
  PROGRAM_CALLS,       // program: calls forwarded to server programs
  LOGONS,              // result: ok, failed, throttled
  SESSIONS_OPEN,       // logged-on sessions
  REGISTRATIONS,       // program: registered server programs
  TID_STORE_TIDS,      // executed TIDs kept
  TID_STORE_ERRORS,    // failures of the TID store
  CONTROL_CHANGES,     // what: answers, reset
  METRIC_COUNT
};

const MetricDef &metric_def(Metric m);
// The upper bounds, in seconds, of the call-duration histogram's buckets.
const std::vector<double> &duration_buckets();

class Metrics {
 public:
  using Labels = std::vector<std::string>;
  struct Series {
    double value = 0;                    // a counter's or a gauge's
    std::vector<std::uint64_t> buckets;  // a histogram's, not cumulative; the last is +Inf
    double sum = 0;
    std::uint64_t count = 0;
  };
  struct SessionView {
    std::string address, user, client, program;  // program: a gateway caller's TPNAME
    std::chrono::system_clock::time_point since;
    std::uint64_t calls = 0;
  };
  struct RegistrationView {
    std::string program, from;  // from: the address, and the certificate's subject when it showed one
    std::chrono::system_clock::time_point since;
  };
  struct TidError {
    std::chrono::system_clock::time_point time;
    std::string text;
  };
  // Everything at one moment, for the page and the exposition.
  struct Snapshot {
    std::map<Labels, Series> series[METRIC_COUNT];
    std::map<std::uint64_t, SessionView> sessions;
    std::map<std::uint64_t, RegistrationView> registrations;
    std::deque<TidError> tid_errors;  // oldest first
  };

  // Series beyond this many of one metric are counted under "(other)": a
  // caller naming made-up modules cannot make the table grow without end.
  static constexpr std::size_t MAX_SERIES = 1000;
  static constexpr std::size_t KEPT_TID_ERRORS = 10;

  void add(Metric m, const Labels &labels, double amount = 1);
  void set(Metric m, const Labels &labels, double value);
  void observe(Metric m, const Labels &labels, double value);

  // A call as the call log records it, with its duration.
  void call(const CallRecord &record, double seconds);
  void logon(bool ok);

  // Logged-on sessions and registrations, by an id that these calls give.
  std::uint64_t session_opened(const std::string &address, const std::string &user, const std::string &client,
                               const std::string &program);
  void session_closed(std::uint64_t id);
  std::uint64_t program_registered(const std::string &program, const std::string &from);
  void program_ended(std::uint64_t id);

  void tid_error(const std::string &text);

  Snapshot snapshot() const;

 private:
  Series &series(Metric m, const Labels &labels);
  mutable std::mutex mutex_;
  Snapshot state_;
  std::uint64_t next_id_ = 0;
};

// The snapshot in the Prometheus text exposition format (version 0.0.4).
std::string exposition(const Metrics::Snapshot &snapshot);

// The value below which a share q (0..1) of a histogram's observations lie,
// interpolated within its bucket as Prometheus's histogram_quantile does; 0
// without observations.
double quantile(const Metrics::Series &histogram, double q);

}  // namespace partner

#endif
