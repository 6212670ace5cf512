// The control plane's HTML status page: what a running partner serves and
// who uses it, for people who would rather look than read the log. It holds
// names and figures only: no password, ticket or parameter value.
#ifndef TOLVEX_PARTNER_STATUS_PAGE_H
#define TOLVEX_PARTNER_STATUS_PAGE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "partner/gateway.h"
#include "partner/metrics.h"

namespace partner {

struct StatusFacts {
  std::string sysid, sysnr, release;
  int port = 0;
  std::chrono::system_clock::time_point started;
  Metrics::Snapshot metrics;
  std::map<std::string, Counters> programs;  // the gateway's counters of each registered program ID
  std::int64_t tids = -1;                     // -1: the store could not be read
  std::string tid_count_error;
  int refresh_s = 5;
};

std::string status_page(const StatusFacts &facts);

// Text made safe for HTML, attributes included.
std::string html_escape(const std::string &text);

}  // namespace partner

#endif
