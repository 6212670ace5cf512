#include "partner/log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace partner {
namespace {

std::mutex sink_mutex;
std::function<void(const std::string &)> sink;

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is
// none; its code point in cp.
std::size_t utf8_sequence(const std::string &text, std::size_t i, std::uint32_t &cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > text.size()) return 0;
  cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Characters that change how a terminal or viewer shows the rest of a line:
// C1 controls, the bidirectional marks, embeddings, overrides and isolates,
// and the line and paragraph separators.
bool reorders_or_controls(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escape_controls(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape_byte = [&](unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == 0x7F) escape_byte(c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {  // not UTF-8: each byte shows as what it is
      escape_byte(c);
      ++i;
    } else if (reorders_or_controls(cp)) {
      char u[16];
      std::snprintf(u, sizeof u, "\\u{%04X}", static_cast<unsigned>(cp));
      out += u;
      i += n;
    } else {
      out.append(text, i, n);
      i += n;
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
