#include "partner/status_page.h"

#include <cstdio>
#include <ctime>
#include <set>

namespace partner {
namespace {

std::string utc(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &tm);
  return text;
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds * 1000);
  return text;
}

std::string count(double v) { return std::to_string(static_cast<long long>(v)); }

const char *STYLE =
    "body{font-family:system-ui,sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}"
    "table{border-collapse:collapse}th,td{padding:.25em .8em;border-bottom:1px solid #ddd;text-align:left}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}th{background:#f3f3f3}"
    ".none{color:#888}.bad{color:#a00}.facts span{margin-right:2em}";

// Counts down to the next reload, and waits while the page is hidden, so a
// tab in the background asks nothing of the partner.
const char *RELOAD_SCRIPT =
    "(function(){var p=document.getElementById('reload');var left=Number(p.dataset.seconds);"
    "function tick(){if(document.hidden){return;}left-=1;"
    "if(left<=0){location.reload();return;}p.textContent='Reloads in '+left+' s.';}"
    "p.textContent='Reloads in '+left+' s.';setInterval(tick,1000);})();";

}  // namespace

std::string html_escape(const std::string &text) {
  std::string out;
  for (char c : text) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  return out;
}

namespace {

using Series = std::map<Metrics::Labels, Metrics::Series>;

// A counter's cell: its value under labels, 0 when it has none yet.
std::string count_cell(const Series &series, const Metrics::Labels &labels) {
  auto c = series.find(labels);
  return "<td class=\"n\">" + (c != series.end() ? count(c->second.value) : "0") + "</td>";
}

std::string head(const StatusFacts &f) {
  // The script reloads the page (and says when); without scripts, the meta refresh does.
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<noscript><meta http-equiv=\"refresh\" content=\"" + std::to_string(f.refresh_s) +
         "\"></noscript><title>rfc-partner " + html_escape(f.sysid) + "</title><style>" + STYLE +
         "</style></head><body><h1>rfc-partner " + html_escape(f.sysid) + "</h1><p class=\"facts\">" +
         "<span>system number " + html_escape(f.sysnr) + "</span><span>release " + html_escape(f.release) +
         "</span><span>port " + std::to_string(f.port) + "</span><span>up since " + utc(f.started) +
         "</span><span>as of " + utc(std::chrono::system_clock::now()) + "</span></p>";
}

// Each registration, and the calls served per program ID.
std::string programs(const StatusFacts &f) {
  const Metrics::Snapshot &m = f.metrics;
  std::string h = "<h2>Registered programs</h2>";
  if (m.registrations.empty()) return h + "<p class=\"none\">No server program is registered.</p>";
  h += "<table id=\"programs\"><tr><th>program ID</th><th>from</th><th>since</th><th>ready</th><th>busy</th>"
       "<th>calls served</th></tr>";
  for (const auto &r : m.registrations) {
    const std::string &program = r.second.program;
    auto counters = f.programs.find(program);
    const bool counted = counters != f.programs.end();
    h += "<tr><td>" + html_escape(program) + "</td><td>" + html_escape(r.second.from) + "</td><td>" +
         utc(r.second.since) + "</td><td class=\"n\">" + (counted ? std::to_string(counters->second.ready) : "") +
         "</td><td class=\"n\">" + (counted ? std::to_string(counters->second.busy) : "") + "</td>" +
         count_cell(m.series[PROGRAM_CALLS], {program}) + "</tr>";
  }
  return h + "</table>";
}

std::string sessions(const Metrics::Snapshot &m) {
  std::string h = "<h2>Open sessions</h2>";
  if (m.sessions.empty()) return h + "<p class=\"none\">No session is logged on.</p>";
  h += "<table id=\"sessions\"><tr><th>user</th><th>client</th><th>from</th><th>program (TPNAME)</th>"
       "<th>since</th><th>calls</th></tr>";
  for (const auto &s : m.sessions)
    h += "<tr><td>" + html_escape(s.second.user) + "</td><td>" + html_escape(s.second.client) + "</td><td>" +
         html_escape(s.second.address) + "</td><td>" + html_escape(s.second.program) + "</td><td>" +
         utc(s.second.since) + "</td><td class=\"n\">" + std::to_string(s.second.calls) + "</td></tr>";
  return h + "</table>";
}

// Counts by result, and latency percentiles from the histogram.
std::string calls(const Metrics::Snapshot &m) {
  const auto &series = m.series;
  std::string h = "<h2>Calls per function module</h2>";
  if (series[CALL_SECONDS].empty()) return h + "<p class=\"none\">No call yet.</p>";
  std::set<std::string> results;
  for (const auto &c : series[CALLS]) results.insert(c.first[1]);
  h += "<table id=\"calls\"><tr><th>function module</th><th>calls</th>";
  for (const auto &r : results) h += "<th>" + html_escape(r) + "</th>";
  h += "<th>p50 ms</th><th>p90 ms</th><th>p99 ms</th></tr>";
  for (const auto &fn : series[CALL_SECONDS]) {
    const std::string &name = fn.first[0];
    h += "<tr><td>" + html_escape(name) + "</td><td class=\"n\">" + std::to_string(fn.second.count) + "</td>";
    for (const auto &r : results) h += count_cell(series[CALLS], {name, r});
    for (double q : {0.5, 0.9, 0.99}) h += "<td class=\"n\">" + milliseconds(quantile(fn.second, q)) + "</td>";
    h += "</tr>";
  }
  return h + "</table>";
}

std::string logons(const Metrics::Snapshot &m) {
  std::string h = "<h2>Logons</h2><table id=\"logons\"><tr><th>ok</th><th>failed</th><th>throttled</th></tr><tr>";
  for (const char *result : {"ok", "failed", "throttled"}) h += count_cell(m.series[LOGONS], {result});
  return h + "</tr></table>";
}

std::string tid_store(const StatusFacts &f) {
  std::string h = "<h2>TID store</h2><p>";
  h += f.tids >= 0 ? std::to_string(f.tids) + " executed TIDs kept"
                   : "<span class=\"bad\">cannot be read: " + html_escape(f.tid_count_error) + "</span>";
  h += "</p>";
  const auto &errors = f.metrics.tid_errors;
  if (errors.empty()) return h + "<p class=\"none\">No error.</p>";
  h += "<table id=\"tid-errors\"><tr><th>time</th><th>last errors</th></tr>";
  for (auto e = errors.rbegin(); e != errors.rend(); ++e)
    h += "<tr><td>" + utc(e->time) + "</td><td class=\"bad\">" + html_escape(e->text) + "</td></tr>";
  return h + "</table>";
}

std::string foot(const StatusFacts &f) {
  return "<p class=\"none\" id=\"reload\" data-seconds=\"" + std::to_string(f.refresh_s) +
         "\">This page reloads every " + std::to_string(f.refresh_s) +
         " s.</p><p class=\"none\">The same figures for machines: <a href=\"/metrics\">/metrics</a>.</p><script>" +
         RELOAD_SCRIPT + "</script></body></html>\n";
}

}  // namespace

std::string status_page(const StatusFacts &f) {
  return head(f) + programs(f) + sessions(f.metrics) + calls(f.metrics) + logons(f.metrics) + tid_store(f) + foot(f);
}

}  // namespace partner
