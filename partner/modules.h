// The partner's own function modules. Their interfaces stand in the
// repository; a module works on records in the repository's layout.
#ifndef TOLVEX_PARTNER_MODULES_H
#define TOLVEX_PARTNER_MODULES_H

#include <set>
#include <string>

struct sqlite3;

namespace partner {

struct ModuleContext;

struct ModuleInfo {
  const char *name;
  void (*run)(ModuleContext &context);
  bool keeps_data;  // runs inside a transaction of the TID store's database
};

const ModuleInfo *find_module(const std::string &name);
// The names of the modules above, which a repository file may not reuse.
std::set<std::string> builtin_module_names();

// Creates the tables that modules keep their data in.
bool prepare_module_data(sqlite3 *db, std::string &error);

}  // namespace partner

#endif
