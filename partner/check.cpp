/*
 * Sorts each given file by its content into certificate, gateway rules, users or repository, and
 * has the matching loader judge it. check_files() goes through the list, check_file() picks the
 * loader, and check_repository() handles what fits no other kind. Each step returns a status and
 * fills a summary, which is printed only when the status is ok. Files are checked separately:
 * nothing loaded for one is kept for the next.
 */
#include "partner/check.h"

#include <nlohmann/json.hpp>

#include "partner/application.h"
#include "partner/failure.h"
#include "partner/gateway_rules.h"
#include "partner/modules.h"
#include "partner/users.h"
#include "wire/tls.h"

namespace partner {
namespace {

std::string count(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

wire::Status check_repository(const std::string &file, std::uint64_t max_bytes, std::string &summary) {
  // The built-in modules go in first and are counted, so that the differences taken later are what
  // the file added, its includes among them.
  Repository repo;
  wire::Status loaded = load_repository("", repo);
  if (!loaded.ok()) return loaded;
  repo.set_max_file_bytes(max_bytes);
  std::size_t builtin_functions = repo.functions().size(), builtin_structures = repo.structures().size();
  loaded = repo.add_file(file, builtin_module_names());
  if (!loaded.ok()) return loaded;
  std::size_t answered = 0, served = 0, described = 0;
  const std::set<std::string> builtin = builtin_module_names();
  for (const auto &entry : repo.functions()) {
    const FunctionDef &f = entry.second;
    if (builtin.count(f.name)) continue;
    // The order decides the count: a module with answers counts as answered even when it also
    // names a program.
    if (f.scripted) ++answered;
    else if (!f.served_by.empty()) ++served;
    else ++described;
  }
  summary = "repository file, " + count(repo.functions().size() - builtin_functions, "module", "modules") + " (" +
            std::to_string(answered) + " with answers, " + std::to_string(served) + " served by a program, " +
            std::to_string(described) + " described only), " +
            count(repo.structures().size() - builtin_structures, "structure", "structures");
  return wire::Status::OK();
}

// One file as the partner would load it; summary says what it holds.
wire::Status check_file(const std::string &file, std::uint64_t max_bytes, std::string &summary) {
  std::string text;
  wire::Status read = read_repository_text(file, max_bytes, text);
  if (!read.ok()) return failed("cannot read " + file + ": " + read.text());
  // What kind of file it is; the loader reports what is wrong with either.
  // A certificate (--tls-cert, --tls-ca): one that has expired or is not yet valid fails.
  if (text.compare(0, 27, "-----BEGIN CERTIFICATE-----") == 0) return wire::check_certificate_file(file, summary);
  // Parsing without exceptions: broken JSON gives a value that is no object, which falls through
  // to the repository check for its error. An object with both "programs" and "users" is taken for
  // gateway rules, since that test comes first.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object() && doc.contains("programs")) {
    GatewayRules rules;
    wire::Status loaded = rules.parse(text, "gateway rules file " + file);
    summary = "gateway rules file, " + count(rules.size(), "program entry", "program entries");
    return loaded;
  }
  if (!doc.is_object() || !doc.contains("users")) return check_repository(file, max_bytes, summary);
  Users users;
  wire::Status loaded = users.load(file);
  summary = "users file, " + count(users.size(), "user", "users");
  if (!users.warning().empty()) summary += "; warning: " + users.warning();
  return loaded;
}

}  // namespace

int check_files(const std::vector<std::string> &files, std::uint64_t max_bytes, std::ostream &out, std::ostream &err) {
  int status = 0;
  for (const auto &file : files) {
    std::string summary;
    // A file that fails does not end the loop, so one run reports on every file.
    wire::Status checked = check_file(file, max_bytes, summary);
    if (checked.ok()) {
      out << file << ": ok, " << summary << "\n";
    } else {
      err << "rfc-partner: " << checked.text() << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace partner
