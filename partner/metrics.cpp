/*
 * Collects the partner's counters, gauges and histograms together with its open sessions and
 * registrations, and turns them into text or figures. Updates from any thread change one shared
 * state under one mutex, and series() finds or creates the entry they write to. Readers call
 * snapshot() first, which copies that state under the same mutex; exposition() and quantile() then
 * work on the copy without a lock. The metric table supplies names, kinds and labels to both the
 * updates and the text.
 */
#include "partner/metrics.h"

#include <cmath>
#include <cstdio>

#include "partner/call_log.h"

namespace partner {
namespace {

using Kind = MetricKind;

// Indexed by the Metric enum, so the rows must stand in the enum's order. Label values are matched
// to these label names by position, so callers must pass them in the same order.
const MetricDef METRICS[METRIC_COUNT] = {
    {"tolvex_partner_calls_total", Kind::Counter, "Calls served, by function module and result", {"function", "result"}},
    {"tolvex_partner_call_duration_seconds", Kind::Histogram, "Time from a call's arrival to its answer",
     {"function"}},
    {"tolvex_partner_request_bytes_total", Kind::Counter, "Bytes of the calls' requests", {"function"}},
    {"tolvex_partner_reply_bytes_total", Kind::Counter, "Bytes of the calls' answers", {"function"}},
    {"tolvex_partner_program_calls_total", Kind::Counter, "Calls forwarded to server programs, by program ID",
     {"program"}},
    {"tolvex_partner_logons_total", Kind::Counter, "Logons, by result (ok, failed, throttled: made to wait first)",
     {"result"}},
    {"tolvex_partner_sessions_open", Kind::Gauge, "Logged-on sessions now", {}},
    {"tolvex_partner_registrations", Kind::Gauge, "Server programs registered now, by program ID", {"program"}},
    {"tolvex_partner_tid_store_tids", Kind::Gauge, "Executed TIDs the TID store keeps", {}},
    {"tolvex_partner_tid_store_errors_total", Kind::Counter, "Failures of the TID store", {}},
    {"tolvex_partner_control_changes_total", Kind::Counter, "Changes made through the control plane", {"what"}},
};

// A label value as the exposition quotes it; bytes that are not printable
// ASCII (a client's made-up name) become '?', so every line parses.
std::string label_value(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    // The quote or backslash itself follows on the next line, so a"b becomes a\"b. A line feed
    // needs no escape of its own, as it turns into '?'.
    if (c == '\\' || c == '"') out += '\\';
    out += (c < 0x20 || c > 0x7e) ? '?' : static_cast<char>(c);
  }
  return out;
}

std::string number(double v) {
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char text[64];
  // Seventeen significant digits let a double read back exactly, at the price of text such as
  // 0.10000000000000001 for 0.1.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Without any label the result is empty rather than "{}". extra_value is written unescaped, so it
// must be plain text already; exposition() passes a bucket bound, as in {function="F",le="0.25"}.
std::string labels_text(const MetricDef &def, const Metrics::Labels &values, const char *extra_name = nullptr,
                        const std::string &extra_value = "") {
  std::string text;
  for (std::size_t i = 0; i < def.labels.size() && i < values.size(); ++i)
    text += std::string(text.empty() ? "" : ",") + def.labels[i] + "=\"" + label_value(values[i]) + "\"";
  if (extra_name) text += std::string(text.empty() ? "" : ",") + extra_name + "=\"" + extra_value + "\"";
  return text.empty() ? "" : "{" + text + "}";
}

}  // namespace

const MetricDef &metric_def(Metric m) { return METRICS[m]; }

const std::vector<double> &duration_buckets() {
  // The bounds must ascend, since the bucket searches stop at the first one that is not exceeded.
  // These 14 bounds make 15 buckets, the last for anything above 10 seconds.
  static const std::vector<double> bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                             0.1,    0.25,  0.5,    1,     2.5,  5,     10};
  return bounds;
}

// The caller must hold mutex_ and use the reference only while holding it. Adding other series
// does not move this one, because map entries stay in place.
Metrics::Series &Metrics::series(Metric m, const Labels &labels) {
  auto &all = state_.series[m];
  auto it = all.find(labels);
  if (it != all.end()) return it->second;
  Labels key = labels;
  // All label values are replaced, so an overflowing call loses its result as well as its
  // function. Label sets already in the table keep counting under their own names, and "(other)"
  // may come on top of the limit.
  if (all.size() >= MAX_SERIES)
    for (auto &value : key) value = "(other)";
  Series &s = all[key];
  // The check for empty buckets keeps the counts when the key is an "(other)" series that already
  // exists.
  if (METRICS[m].kind == Kind::Histogram && s.buckets.empty()) s.buckets.assign(duration_buckets().size() + 1, 0);
  return s;
}

void Metrics::add(Metric m, const Labels &labels, double amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  series(m, labels).value += amount;
}

void Metrics::set(Metric m, const Labels &labels, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  series(m, labels).value = value;
}

// Only for histogram metrics: a series of another kind has no buckets to index. Bounds are
// inclusive, so 0.001 falls in the bucket of bound 0.001, while 12 passes all bounds and lands in
// the last one.
void Metrics::observe(Metric m, const Labels &labels, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Series &s = series(m, labels);
  const auto &bounds = duration_buckets();
  std::size_t i = 0;
  while (i < bounds.size() && value > bounds[i]) ++i;
  ++s.buckets[i];
  s.sum += value;
  ++s.count;
}

void Metrics::call(const CallRecord &r, double seconds) {
  // One lock spans the whole record, so a snapshot sees a call in all its series or in none. The
  // histogram is updated in place because observe() would lock mutex_ a second time.
  std::lock_guard<std::mutex> lock(mutex_);
  series(CALLS, {r.function, r.result}).value += 1;
  Series &h = series(CALL_SECONDS, {r.function});
  const auto &bounds = duration_buckets();
  std::size_t i = 0;
  while (i < bounds.size() && seconds > bounds[i]) ++i;
  ++h.buckets[i];
  h.sum += seconds;
  ++h.count;
  series(REQUEST_BYTES, {r.function}).value += static_cast<double>(r.request_bytes);
  series(REPLY_BYTES, {r.function}).value += static_cast<double>(r.reply_bytes);
  if (!r.served_by.empty()) series(PROGRAM_CALLS, {r.served_by}).value += 1;
  auto session = state_.sessions.find(r.session);
  // A call whose session is not open still counts in the totals above.
  if (session != state_.sessions.end()) ++session->second.calls;
}

// Takes no lock here, since add() does.
void Metrics::logon(bool ok) { add(LOGONS, {ok ? "ok" : "failed"}); }

std::uint64_t Metrics::session_opened(const std::string &address, const std::string &user, const std::string &client,
                                      const std::string &program) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sessions and registrations draw from one counter. Ids start at 1, so 0 never names an entry.
  std::uint64_t id = ++next_id_;
  state_.sessions[id] = SessionView{address, user, client, program, std::chrono::system_clock::now(), 0};
  return id;
}

void Metrics::session_closed(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.sessions.erase(id);
}

std::uint64_t Metrics::program_registered(const std::string &program, const std::string &from) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t id = ++next_id_;
  state_.registrations[id] = RegistrationView{program, from, std::chrono::system_clock::now()};
  return id;
}

void Metrics::program_ended(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.registrations.erase(id);
}

void Metrics::tid_error(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  series(TID_STORE_ERRORS, {}).value += 1;
  state_.tid_errors.push_back({std::chrono::system_clock::now(), text});
  // The counter goes on while the list drops its oldest text: after 12 errors it reads 12 and the
  // list holds the last 10.
  if (state_.tid_errors.size() > KEPT_TID_ERRORS) state_.tid_errors.pop_front();
}

Metrics::Snapshot Metrics::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Snapshot s = state_;
  // The gauges of what is open now are counted from the live picture.
  s.series[SESSIONS_OPEN][{}].value = static_cast<double>(s.sessions.size());
  // Clears what set() may have stored, so the count below starts from 0. Only the copy changes; a
  // program whose last registration ended therefore drops out unless such a series exists.
  for (auto &r : s.series[REGISTRATIONS]) r.second.value = 0;
  for (const auto &r : s.registrations) s.series[REGISTRATIONS][{r.second.program}].value += 1;
  return s;
}

std::string exposition(const Metrics::Snapshot &snapshot) {
  std::string text;
  for (std::size_t m = 0; m < METRIC_COUNT; ++m) {
    const MetricDef &def = METRICS[m];
    text += std::string("# HELP ") + def.name + " " + def.help + "\n# TYPE " + def.name + " " +
            (def.kind == Kind::Counter ? "counter" : def.kind == Kind::Gauge ? "gauge" : "histogram") + "\n";
    for (const auto &entry : snapshot.series[m]) {
      const Metrics::Series &s = entry.second;
      if (def.kind != Kind::Histogram) {
        text += def.name + labels_text(def, entry.first) + " " + number(s.value) + "\n";
        continue;
      }
      // The format wants each bucket to include the smaller ones: stored counts 2, 3, 0, 1 are
      // written as 2, 5, 5, 6.
      std::uint64_t cumulative = 0;
      const auto &bounds = duration_buckets();
      for (std::size_t i = 0; i < s.buckets.size(); ++i) {
        cumulative += s.buckets[i];
        std::string le = i < bounds.size() ? number(bounds[i]) : "+Inf";
        text += std::string(def.name) + "_bucket" + labels_text(def, entry.first, "le", le) + " " +
                std::to_string(cumulative) + "\n";
      }
      text += std::string(def.name) + "_sum" + labels_text(def, entry.first) + " " + number(s.sum) + "\n";
      text += std::string(def.name) + "_count" + labels_text(def, entry.first) + " " + std::to_string(s.count) + "\n";
    }
  }
  return text;
}

double quantile(const Metrics::Series &h, double q) {
  if (h.count == 0) return 0;
  const auto &bounds = duration_buckets();
  // With 4 observations up to 0.5 and 6 between 0.5 and 1, q = 0.7 gives rank 7, the third of the
  // six, and so 0.5 + 0.5 * 3 / 6 = 0.75.
  const double rank = q * static_cast<double>(h.count);
  double below = 0, lower = 0;
  for (std::size_t i = 0; i < h.buckets.size(); ++i) {
    double upper = i < bounds.size() ? bounds[i] : bounds.back();
    double in = static_cast<double>(h.buckets[i]);
    // Empty buckets are passed over, which also keeps the division below from dividing by 0 when q
    // is 0.
    if (below + in >= rank && in > 0) {
      // The last bucket has no upper bound: its observations count as the largest bound.
      if (i >= bounds.size()) return bounds.back();
      return lower + (upper - lower) * (rank - below) / in;
    }
    below += in;
    lower = upper;
  }
  // Reached when the rank exceeds the observations counted, as with q above 1.
  return bounds.back();
}

}  // namespace partner
