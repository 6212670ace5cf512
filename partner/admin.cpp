/*
 * Serves a small HTTP interface through which a running partner is watched and changed. start
 * checks the settings, loads the token, registers the handlers and binds before it starts the
 * listening thread, so a bad setting or a port that cannot be bound comes back as a failed status.
 * Each request passes admitted first, which checks the sender's address and then the token; only
 * then does a handler read or change the Server behind partner_. Handlers run on several pool
 * threads, while token_ and allowed_ are filled before the listening thread starts and only read
 * afterwards.
 */
#include "partner/admin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "partner/failure.h"
#include "partner/log.h"
#include "partner/server.h"
#include "partner/status_page.h"
#include "partner/users.h"

namespace partner {
namespace {

constexpr const char *COOKIE = "tolvex_admin";
// Measured after trailing blanks are cut off; a generated token has 64 characters and so passes on
// the next start.
constexpr std::size_t MIN_TOKEN = 16;

void answer_json(httplib::Response &res, int status, const nlohmann::json &body) {
  res.status = status;
  // Messages can carry text from a request, and dump would throw on bytes that are not UTF-8; the
  // replace handler puts a substitute character there instead.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &why) { answer_json(res, status, {{"error", why}}); }

// The value of one cookie in a Cookie header, or empty.
std::string cookie(const std::string &header, const std::string &name) {
  // Each round skips separators, cuts out one pair up to the next ';' and compares it with the
  // name and its '='. For "a=1; tolvex_admin=xyz" the first round reads "a=1" and the second
  // returns "xyz". Including the '=' keeps a longer name with the same beginning from matching.
  for (std::size_t at = 0; at < header.size();) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    at = end;
  }
  return "";
}

// The lengths must agree first, since sodium_memcmp reads the same number of bytes from both
// sides. It takes the same time wherever the first difference lies, which an ordinary comparison
// does not.
bool same_token(const std::string &given, const std::string &token) {
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

// "2027-01-04T22:10:00Z", with or without milliseconds, or seconds since the epoch.
bool parse_since(const std::string &text, std::chrono::system_clock::time_point &out) {
  using namespace std::chrono;
  using seconds_t = std::chrono::seconds;
  // Only digits and points mean seconds since the epoch; an empty text goes on to the date form
  // and fails there.
  if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) {
    char *end = nullptr;
    double since = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.2.3" leaves ".3" and is refused, as
    // is a lone ".".
    if (*end) return false;
    // Casting a number beyond the clock's range would overflow, so from 9e9 seconds on the result
    // is the latest time the clock holds.
    out = since >= 9e9 ? system_clock::time_point::max()
                       : system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(since)));
    return true;
  }
  std::tm tm{};
  int millis = 0, used = 0;
  // %n stores how many characters were read without counting as a conversion, hence 6 and not 7;
  // what follows the seconds starts there.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &used) != 6)
    return false;
  std::string rest = text.substr(static_cast<std::size_t>(used));
  if (!rest.empty() && rest[0] == '.') {
    std::size_t digits = rest.find_first_not_of("0123456789", 1);
    std::string fraction = rest.substr(1, digits == std::string::npos ? std::string::npos : digits - 1);
    if (fraction.empty()) return false;
    // Padding and cutting to three digits gives milliseconds: "5" becomes "500", and "1234"
    // becomes "123", so finer digits are dropped.
    millis = std::atoi((fraction + "00").substr(0, 3).c_str());
    rest = digits == std::string::npos ? "" : rest.substr(digits);
  }
  if (rest != "Z") return false;
  // tm counts years from 1900 and months from 0: January 2027 is year 127, month 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would apply the machine's time zone.
  std::time_t seconds = ::timegm(&tm);
  // The clock's range ends in 2262: a later time is its end.
  const auto last = duration_cast<seconds_t>(system_clock::time_point::max().time_since_epoch()).count() - 1;
  // last lies one second before the clock's end, so adding up to 999 milliseconds below it cannot
  // overflow.
  out = seconds >= last ? system_clock::time_point::max()
                        : system_clock::from_time_t(seconds) + milliseconds(millis);
  return true;
}

}  // namespace

bool is_loopback(const std::string &address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (address == "::1") return true;
  // An IPv4 client of a dual-stack socket.
  return address.compare(0, 7, "::ffff:") == 0 && is_loopback(address.substr(7));
}

bool parse_network(const std::string &text, AllowedNetwork &out, std::string &why) {
  std::size_t slash = text.find('/');
  std::string address = text.substr(0, slash);
  // Without a slash the text is a single host, and 32 bits make the mask cover the whole address.
  unsigned long bits = 32;
  if (slash != std::string::npos) {
    std::string b = text.substr(slash + 1);
    // At most two digits reach stoul, so it can neither throw nor overflow.
    if (b.empty() || b.size() > 2 || b.find_first_not_of("0123456789") != std::string::npos ||
        (bits = std::stoul(b)) > 32) {
      why = "--admin-allow: " + text + " has no prefix length of 0 to 32 after its /";
      return false;
    }
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) != 1) {
    why = "--admin-allow: " + text + " is not an IPv4 address or ADDR/BITS";
    return false;
  }
  // For /8 the shift by 24 gives 0xFF000000. A shift by 32 is undefined for a 32-bit value, so /0
  // gets its mask of 0, which every IPv4 address matches, separately.
  out.mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
  out.address = ntohl(v4.s_addr) & out.mask;
  return true;
}

wire::Status load_or_make_token(const std::string &file, std::string &token, std::string &warning) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // Only a missing file leads to a new token; any other error must not replace one that may
    // exist.
    if (errno != ENOENT) return failed("cannot read the admin token file " + file + ": " + std::strerror(errno));
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    token = hex;
    // O_EXCL makes the open fail if the file has appeared since stat, so a token written meanwhile
    // is not overwritten.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string line = token + "\n";
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      // The error text is taken before close, which may change errno.
      std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return failed("cannot make the admin token file " + file + ": " + why);
    }
    ::close(fd);
    return wire::Status::OK();
  }
  std::ifstream in(file);
  if (!in || !std::getline(in, token))
    return failed("cannot read the admin token file " + file + ": it is empty or unreadable");
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  if (token.size() < MIN_TOKEN)
    return failed("the admin token in " + file + " has " + std::to_string(token.size()) +
                  " characters; it needs at least " + std::to_string(MIN_TOKEN));
  // Any permission bit for group or others brings the warning; the token is used all the same.
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    warning = "the admin token file " + file + " may be read by other users of this machine (chmod 600 it)";
  return wire::Status::OK();
}

AdminServer::AdminServer(Server &partner) : partner_(partner) {}

// A std::thread destroyed while still joinable ends the process, so the destructor stops and joins
// first.
AdminServer::~AdminServer() { stop(); }

wire::Status AdminServer::start(const Config &config) {
  if (config.admin_token_file.empty()) return failed("--admin needs --admin-token FILE (the bearer token's file)");
  in_addr v4{};
  if (::inet_pton(AF_INET, config.admin_host.c_str(), &v4) != 1)
    return failed("--admin must name an IPv4 address, not " + config.admin_host);
  for (const std::string &text : config.admin_allow) {
    AllowedNetwork network;
    std::string why;
    if (!parse_network(text, network, why)) return failed(why);
    allowed_.push_back(network);
  }
  // Binding beyond loopback needs at least one allowed network, as admitted would otherwise turn
  // away every sender from outside.
  if (!is_loopback(config.admin_host) && allowed_.empty())
    return failed("--admin " + config.admin_host +
                  " is not a loopback address: name who may reach it beyond loopback with --admin-allow");
  std::string warning;
  wire::Status loaded = load_or_make_token(config.admin_token_file, token_, warning);
  if (!loaded.ok()) return loaded;
  if (!warning.empty()) log_line("warning: " + warning);

  http_ = std::make_unique<httplib::Server>();
  // What one PUT may carry: as much as a repository file.
  http_->set_payload_max_length(static_cast<std::size_t>(
      std::min<std::uint64_t>(config.max_repository_bytes, 64ull << 20)));
  // Four threads handle requests, so handlers can run at the same time; the server takes ownership
  // of the pool.
  http_->new_task_queue = [] { return new httplib::ThreadPool(4); };
  // Runs before routing, so unknown paths are checked too. Handled sends the response as admitted
  // left it; Unhandled lets the routes go on.
  http_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    return admitted(req, res) ? httplib::Server::HandlerResponse::Unhandled
                              : httplib::Server::HandlerResponse::Handled;
  });
  routes();
  // Port 0 lets the system choose, and port_ then holds the real number for port(), the port file
  // and the log.
  if (config.admin_port == 0) {
    port_ = http_->bind_to_any_port(config.admin_host.c_str());
    if (port_ <= 0) return failed("the control plane cannot listen on " + config.admin_host);
  } else if (http_->bind_to_port(config.admin_host.c_str(), config.admin_port)) {
    port_ = config.admin_port;
  } else {
    return failed("the control plane cannot listen on " + config.admin_host + ":" + std::to_string(config.admin_port));
  }
  if (!config.admin_port_file.empty()) {
    // Written aside and then renamed, so a process waiting for the file does not find it half
    // written.
    std::string tmp = config.admin_port_file + ".tmp";
    std::ofstream(tmp) << port_ << "\n";
    std::rename(tmp.c_str(), config.admin_port_file.c_str());
  }
  // The socket is already bound, so the thread only accepts connections.
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  log_line("control plane on http://" + config.admin_host + ":" + std::to_string(port_) + "/");
  return wire::Status::OK();
}

// Stopping the server makes listen_after_bind return, which the join waits for. With no server
// yet, or after an earlier stop, there is nothing left to join.
void AdminServer::stop() {
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
}

bool AdminServer::admitted(const httplib::Request &req, httplib::Response &res) const {
  bool from_allowed = is_loopback(req.remote_addr);
  in_addr v4{};
  if (!from_allowed && ::inet_pton(AF_INET, req.remote_addr.c_str(), &v4) == 1)
    for (const AllowedNetwork &n : allowed_) from_allowed = from_allowed || (ntohl(v4.s_addr) & n.mask) == n.address;
  if (!from_allowed) {
    log_line("control plane: request from " + req.remote_addr + " refused: not loopback nor --admin-allow");
    refuse(res, 403, "this address may not use the control plane");
    return false;
  }
  // A browser opens /?token=... once: the token becomes a cookie for this
  // site alone, and leaves the address bar.
  if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
    if (!same_token(req.get_param_value("token"), token_)) {
      refuse(res, 401, "wrong token");
      return false;
    }
    // 303 makes the browser load "/" anew with the cookie. The false that follows means the
    // response is complete, not that the request was refused.
    res.status = 303;
    res.set_header("Set-Cookie", std::string(COOKIE) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Location", "/");
    return false;
  }
  std::string given;
  const std::string authorization = req.get_header_value("Authorization");
  // A Bearer header decides alone: if its token is wrong, the cookie is not tried. Any other
  // Authorization value falls back to the cookie.
  if (authorization.compare(0, 7, "Bearer ") == 0) given = authorization.substr(7);
  else given = cookie(req.get_header_value("Cookie"), COOKIE);
  // An empty given cannot match, because start accepts no token shorter than MIN_TOKEN.
  if (same_token(given, token_)) return true;
  res.set_header("WWW-Authenticate", "Bearer");
  refuse(res, 401,
         given.empty() ? "the control plane needs its token: the header Authorization: Bearer TOKEN, or open "
                         "/?token=TOKEN once in a browser"
                       : "wrong token");
  return false;
}

void AdminServer::routes() {
  using httplib::Request;
  using httplib::Response;
  http_->Get("/", [this](const Request &, Response &res) { serve_status_page(res); });
  http_->Get("/metrics", [this](const Request &, Response &res) {
    res.set_content(exposition(partner_.metrics_snapshot()), "text/plain; version=0.0.4; charset=utf-8");
  });
  http_->Get("/calls", [this](const Request &req, Response &res) { serve_calls(req, res); });
  // The group takes exactly one path segment, which replace_answers reads as matches[1].
  http_->Put(R"(/answers/([^/]+))", [this](const Request &req, Response &res) { replace_answers(req, res); });
  http_->Post("/reset", [this](const Request &req, Response &res) { reset(req, res); });
}

void AdminServer::serve_status_page(httplib::Response &res) {
  StatusFacts facts;
  const Config &config = partner_.config();
  facts.sysid = config.sysid;
  facts.sysnr = config.sysnr;
  facts.release = config.profile.release;
  facts.port = partner_.port();
  facts.started = partner_.started();
  facts.metrics = partner_.metrics_snapshot();
  // The programs come from the same snapshot as the metrics shown; registrations sharing a program
  // write the same entry.
  for (const auto &r : facts.metrics.registrations)
    facts.programs[r.second.program] = partner_.gateway().counters(r.second.program);
  facts.tids = partner_.application().tid_store().count(facts.tid_count_error);
  res.set_header("Cache-Control", "no-store");
  res.set_content(status_page(facts), "text/html; charset=utf-8");
}

void AdminServer::serve_calls(const httplib::Request &req, httplib::Response &res) {
  CallLog::Filter filter;
  if (req.has_param("since")) {
    // A since that cannot be read is refused rather than ignored, which would return more calls
    // than were asked for.
    filter.has_since = parse_since(req.get_param_value("since"), filter.since);
    if (!filter.has_since)
      return refuse(res, 400, "since takes a UTC time such as 2027-01-04T22:10:00Z (milliseconds may follow "
                              "the seconds) or seconds since 1970");
  }
  filter.function = req.get_param_value("function");
  filter.user = canonical_user_name(req.get_param_value("user"));
  std::string body;
  for (const std::string &line : partner_.call_log().recent(filter)) body += line;
  res.set_content(body, "application/x-ndjson");
}

void AdminServer::replace_answers(const httplib::Request &req, httplib::Response &res) {
  const std::string function = req.matches[1];
  // With exceptions switched off, parse returns a discarded value for malformed JSON, tested next.
  nlohmann::json answers = nlohmann::json::parse(req.body, nullptr, false);
  if (answers.is_discarded())
    return refuse(res, 400, "the body must be JSON: the list of answers, as a module's \"answers\" in the "
                            "repository file");
  bool not_found = false;
  wire::Status replaced = partner_.application().replace_answers(function, answers, not_found);
  if (!replaced.ok()) {
    log_line("control plane: answers of " + function + " from " + req.remote_addr + " refused: " + replaced.text());
    // 404 when the application sets not_found, 422 when it refuses the answers for another reason.
    return refuse(res, not_found ? 404 : 422, replaced.text());
  }
  partner_.metrics().add(CONTROL_CHANGES, {"answers"});
  log_line("control plane: answers of " + function + " replaced from " + req.remote_addr + " (" +
           std::to_string(answers.size()) + " answers)");
  answer_json(res, 200, {{"function", function}, {"answers", answers.size()}});
}

// The three steps do not depend on each other. If forgetting the TIDs fails, the answers are
// already restored and the calls forgotten, so a 500 does not mean that nothing changed; the
// change is counted and logged either way.
void AdminServer::reset(const httplib::Request &req, httplib::Response &res) {
  std::size_t answers = partner_.application().restore_answers();
  std::size_t calls = partner_.call_log().forget_recent();
  std::size_t tids = 0;
  std::string error;
  bool forgot = partner_.application().forget_scripted_tids(tids, error);
  partner_.metrics().add(CONTROL_CHANGES, {"reset"});
  log_line("control plane: reset from " + req.remote_addr + ": answers of " + std::to_string(answers) +
           " modules restored, " + std::to_string(calls) + " calls and " + std::to_string(forgot ? tids : 0) +
           " TIDs of scripted modules forgotten" + (forgot ? "" : "; the TID store failed: " + error));
  if (!forgot) {
    partner_.metrics().tid_error(error);
    return refuse(res, 500, "the TID store failed: " + error);
  }
  answer_json(res, 200, {{"answers", answers}, {"calls", calls}, {"tids", tids}});
}

}  // namespace partner
