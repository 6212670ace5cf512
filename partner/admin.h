// The partner's control plane (--admin HOST:PORT): HTTP, served by
// cpp-httplib on threads of its own, for people and tests that watch and
// steer a running partner.
//
//   GET  /                    the status page (status_page.h), refreshing itself
//   GET  /metrics             the metrics in the Prometheus text format
//   GET  /calls               the call log as JSON lines; ?since=&function=&user=
//   PUT  /answers/{FUNCTION}  replaces a scripted module's answers (a JSON list,
//                             checked as the repository file's are)
//   POST /reset               forgets answers set here, the calls kept and the
//                             TIDs that scripted modules executed
//
// Every request needs the bearer token of --admin-token (the header
// "Authorization: Bearer TOKEN", or the cookie that "GET /?token=TOKEN" sets
// for a browser), and comes from loopback or an address of --admin-allow.
// Every change is logged.
#ifndef TOLVEX_PARTNER_ADMIN_H
#define TOLVEX_PARTNER_ADMIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire/status.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace partner {

class Server;
struct Config;

// An IPv4 address, or a network as ADDR/BITS, that may reach the control plane.
struct AllowedNetwork {
  std::uint32_t address = 0, mask = 0;  // host order
};
// False with why when text is neither.
bool parse_network(const std::string &text, AllowedNetwork &out, std::string &why);
bool is_loopback(const std::string &address);

// The token in a token file: made (mode 0600, 32 random bytes as hex) when
// the file does not exist; an existing file's first line, which must hold at
// least 16 characters.
wire::Status load_or_make_token(const std::string &file, std::string &token, std::string &warning);

class AdminServer {
 public:
  explicit AdminServer(Server &partner);
  ~AdminServer();
  AdminServer(const AdminServer &) = delete;
  AdminServer &operator=(const AdminServer &) = delete;

  // Reads the token, binds, and serves on its own threads.
  wire::Status start(const Config &config);
  int port() const { return port_; }
  void stop();

 private:
  // Whether the request may go on; otherwise the response says why.
  bool admitted(const httplib::Request &request, httplib::Response &response) const;
  void routes();
  // The routes' handlers, one a route (see above).
  void serve_status_page(httplib::Response &response);
  void serve_calls(const httplib::Request &request, httplib::Response &response);
  void replace_answers(const httplib::Request &request, httplib::Response &response);
  void reset(const httplib::Request &request, httplib::Response &response);

  Server &partner_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::string token_;
  std::vector<AllowedNetwork> allowed_;
  int port_ = 0;
};

}  // namespace partner

#endif
