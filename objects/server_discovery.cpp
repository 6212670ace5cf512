// A server program describes the function modules it handles the way a
// remote system does: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P and
// RFC_GET_STRUCTURE_DEFINITION_P answer with the records that discovery
// reads, so a client can discover, call and send units to it by name.
#include "objects/server_discovery.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "cal/discovery.h"
#include "cal/types.h"
#include "sal/sal.h"

namespace {

const int I = CAL_IMPORT, E = CAL_EXPORT, T = CAL_TABLE;

// What the program says of itself: a non-Unicode system of a release whose
// clients read 30-character names and the OPTIONAL column.
const char *const RELEASE = "740";
const char *const CHARACTER_TYPE = "1100";

bool scalar(const cal_iface *iface) { return cal_iface_kind(iface) != CAL_TABLE && cal_iface_scalar(iface); }

int record_length(const cal_iface *iface) {
  int end = cal_iface_record_length(iface);
  for (const cal_item *it = cal_iface_items(iface); it; it = cal_item_next(it))
    end = std::max(end, cal_item_offset(it) + cal_item_length(it));
  return end;
}

// A structure's fields as one text: equal texts, equal layouts.
std::string layout_of(const cal_iface *iface) {
  std::string layout;
  for (const cal_item *it = cal_iface_items(iface); it; it = cal_item_next(it))
    layout += std::string(cal_item_name(it)) + ":" + cal_item_letter(it) + std::to_string(cal_item_length(it)) + "." +
              std::to_string(cal_item_decimals(it)) + "@" + std::to_string(cal_item_offset(it)) + ";";
  return layout;
}

struct named_structure {
  std::string name, layout;
  const cal_iface *iface;
};

// Names for the structures of every handled function: a parameter's own name,
// unless another layout has it already. The same functions give the same
// names, so the interface and the structure queries agree.
std::vector<named_structure> structures(const std::map<std::string, cal_fce *> &functions) {
  std::vector<named_structure> named;
  for (const auto &f : functions) {
    for (const cal_iface *iface = cal_fce_ifaces(f.second); iface; iface = cal_iface_next(iface)) {
      if (scalar(iface) || cal_iface_items(iface) == nullptr) continue;
      std::string layout = layout_of(iface);
      if (std::any_of(named.begin(), named.end(), [&](const named_structure &n) { return n.layout == layout; }))
        continue;
      std::string name = cal_iface_name(iface);
      for (int n = 1; std::any_of(named.begin(), named.end(), [&](const named_structure &x) { return x.name == name; });
           ++n)
        name = std::string(cal_iface_name(iface)).substr(0, 25) + "_" + std::to_string(n);
      named.push_back({name, layout, iface});
    }
  }
  return named;
}

std::string structure_name(const std::vector<named_structure> &named, const cal_iface *iface) {
  std::string layout = layout_of(iface);
  for (const named_structure &n : named)
    if (n.layout == layout) return n.name;
  return cal_iface_name(iface);
}

void put(cal_fce *f, int kind, const char *iface, const char *item, const std::string &value) {
  __cal_set(f, kind, iface, item, value.c_str());
}

int answer_system_info(RFC_HANDLE handle, cal_fce *f) {
  put(f, E, "RFCSI_EXPORT", "RFCPROTO", "011");
  put(f, E, "RFCSI_EXPORT", "RFCCHARTYP", CHARACTER_TYPE);
  put(f, E, "RFCSI_EXPORT", "RFCSAPRL", RELEASE);
  put(f, E, "CURRENT_RESOURCES", "", "1");
  put(f, E, "MAXIMAL_RESOURCES", "", "1");
  put(f, E, "RFC_LOGIN_COMPLETE", "", "X");
  return __sal_send_data(handle, f);
}

int answer_function_interface(RFC_HANDLE handle, cal_fce *f, const std::map<std::string, cal_fce *> &functions) {
  char *requested = __cal_get(f, I, "FUNCNAME", "");
  std::string name = requested ? requested : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto it = functions.find(name);
  if (it == functions.end()) return __sal_raise(handle, f, "FU_NOT_FOUND");
  auto named = structures(functions);
  __cal_table(f, CAL_ITAB_CLEAR, "PARAMS_P", 0);
  int position = 0;
  for (const cal_iface *iface = cal_fce_ifaces(it->second); iface; iface = cal_iface_next(iface)) {
    const int k = cal_iface_kind(iface);
    if (k != I && k != E && k != T) continue;
    const char kind[2] = {k == I ? 'I' : k == E ? 'E' : 'T', '\0'};
    bool is_scalar = scalar(iface);
    const cal_item *first = cal_iface_items(iface);
    const char exid[2] = {is_scalar ? cal_item_letter(first) : k == T ? '\0' : 'u', '\0'};
    put(f, T, "PARAMS_P", "PARAMCLASS", kind);
    put(f, T, "PARAMS_P", "PARAMETER", cal_iface_name(iface));
    put(f, T, "PARAMS_P", "TABNAME", is_scalar ? "" : structure_name(named, iface));
    put(f, T, "PARAMS_P", "FIELDNAME", "");
    put(f, T, "PARAMS_P", "EXID", exid);
    put(f, T, "PARAMS_P", "POSITION", std::to_string(++position));
    put(f, T, "PARAMS_P", "OFFSET", "0");
    put(f, T, "PARAMS_P", "INTLENGTH", std::to_string(is_scalar ? cal_item_length(first) : record_length(iface)));
    put(f, T, "PARAMS_P", "DECIMALS", std::to_string(is_scalar ? cal_item_decimals(first) : 0));
    put(f, T, "PARAMS_P", "DEFAULT", "");
    put(f, T, "PARAMS_P", "PARAMTEXT", "");
    put(f, T, "PARAMS_P", "OPTIONAL", cal_iface_optional(iface) ? "X" : "");
    if (__cal_table(f, CAL_ITAB_APPEND, "PARAMS_P", 0) != 0) return -1;
  }
  return __sal_send_data(handle, f);
}

int answer_structure(RFC_HANDLE handle, cal_fce *f, const std::map<std::string, cal_fce *> &functions) {
  char *requested = __cal_get(f, I, "TABNAME", "");
  std::string name = requested ? requested : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  auto named = structures(functions);
  auto it = std::find_if(named.begin(), named.end(), [&](const named_structure &n) { return n.name == name; });
  if (it == named.end()) return __sal_raise(handle, f, "NOT_FOUND");
  const cal_iface *iface = it->iface;
  put(f, E, "TABLENGTH", "", std::to_string(record_length(iface)));
  __cal_table(f, CAL_ITAB_CLEAR, "FIELDS", 0);
  int position = 0;
  for (const cal_item *item = cal_iface_items(iface); item; item = cal_item_next(item)) {
    const char exid[2] = {cal_item_letter(item), '\0'};
    put(f, T, "FIELDS", "TABNAME", name);
    put(f, T, "FIELDS", "FIELDNAME", cal_item_name(item));
    put(f, T, "FIELDS", "POSITION", std::to_string(++position));
    put(f, T, "FIELDS", "OFFSET", std::to_string(cal_item_offset(item)));
    put(f, T, "FIELDS", "INTLENGTH", std::to_string(cal_item_length(item)));
    put(f, T, "FIELDS", "DECIMALS", std::to_string(cal_item_decimals(item)));
    put(f, T, "FIELDS", "EXID", exid);
    if (__cal_table(f, CAL_ITAB_APPEND, "FIELDS", 0) != 0) return -1;
  }
  return __sal_send_data(handle, f);
}

}  // namespace

bool tolvex_server_describes(const char *name) {
  return std::strcmp(name, "RFC_SYSTEM_INFO") == 0 || std::strcmp(name, "RFC_GET_FUNCTION_INTERFACE_P") == 0 ||
         std::strcmp(name, "RFC_GET_STRUCTURE_DEFINITION_P") == 0;
}

int tolvex_server_describe(RFC_HANDLE handle, const char *name, const std::map<std::string, cal_fce *> &functions) {
  enum { SYSTEM, FUNCTION, STRUCTURE } query = std::strcmp(name, "RFC_SYSTEM_INFO") == 0 ? SYSTEM
                                               : std::strcmp(name, "RFC_GET_FUNCTION_INTERFACE_P") == 0 ? FUNCTION
                                                                                                         : STRUCTURE;
  // The descriptor a client's discovery asks of a system like this one.
  cal_fce *f = cal_discovery_query_new(name, RELEASE, CHARACTER_TYPE);
  if (f == nullptr) return -1;
  __cal_refresh_interfaces(f, CAL_KIND_ANY);
  int rc = __sal_get_data(handle, f);
  if (rc == 0) {
    rc = query == SYSTEM     ? answer_system_info(handle, f)
         : query == FUNCTION ? answer_function_interface(handle, f, functions)
                             : answer_structure(handle, f, functions);
  }
  __cal_fce_free(f);
  return rc;
}
