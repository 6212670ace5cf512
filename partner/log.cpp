/*
 * Turns event texts into single prefixed lines and passes them to stderr or to a replaceable sink.
 * One mutex guards both the sink and the writing; the sink runs with it held, so it must not call
 * back into log_line or set_log_sink.
 */
#include "partner/log.h"

#include <cstdio>
#include <mutex>

namespace partner {
namespace {

std::mutex sink_mutex;
std::function<void(const std::string &)> sink;

}  // namespace

std::string escape_controls(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative, pass the c < 0x20 test and
    // index hex out of bounds.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

void log_line(const std::string &text) {
  std::string line = "rfc-partner: " + escape_controls(text) + "\n";
  std::lock_guard<std::mutex> lock(sink_mutex);
  if (sink) {
    sink(line);
    return;
  }
  // One write per line, so that lines of several sessions never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void set_log_sink(std::function<void(const std::string &line)> s) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  sink = std::move(s);
}

}  // namespace partner
