#include "partner/users.h"

#include <sodium.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

namespace partner {
namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool Users::load(const std::string &path, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read users file " + path;
    return false;
  }
  try {
    nlohmann::json doc = nlohmann::json::parse(in);
    users_.clear();
    for (const auto &u : doc.at("users")) {
      users_.push_back(User{upper(u.at("user").get<std::string>()), u.value("client", std::string("000")),
                            u.at("password_hash").get<std::string>()});
    }
  } catch (const std::exception &e) {
    error = "users file " + path + ": " + e.what();
    return false;
  }
  return true;
}

bool Users::exists(const std::string &name, const std::string &client) const {
  std::string n = upper(name);
  for (const auto &u : users_)
    if (u.name == n && u.client == client) return true;
  return false;
}

bool Users::check(const std::string &name, const std::string &client, const std::string &password) const {
  std::string n = upper(name);
  for (const auto &u : users_) {
    if (u.name != n || u.client != client) continue;
    return crypto_pwhash_str_verify(u.password_hash.c_str(), password.c_str(), password.size()) == 0;
  }
  return false;
}

std::string hash_password(const std::string &password) {
  char hash[crypto_pwhash_STRBYTES];
  // Interactive limits: a logon costs a few milliseconds, not seconds.
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return hash;
}

}  // namespace partner
