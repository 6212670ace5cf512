// Interface discovery: a descriptor filled from what the remote system says
// about a function module (RFC_GET_FUNCTION_INTERFACE_P) and the structures
// of its parameters (RFC_GET_STRUCTURE_DEFINITION_P, or
// RFC_GET_UNICODE_STRUCTURE for a Unicode partner). Each query goes through
// a descriptor of its own; it is kept for the next discovery of the request
// and made ready again, exactly as a new one would start.
#include "cal/discovery.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "cal/internal.h"
#include "cal/types.h"

namespace {

// Lengths and offsets come from the partner: a record beyond this is refused
// rather than allocated.
constexpr long long MAX_RECORD = 1 << 20;
// One interface or item per row, and every addition walks the list: a
// partner's row count must not make discovery quadratic without end.
constexpr int MAX_ROWS = 16384;

// Which systems an item is declared for: some rows of a module exist only
// on Unicode systems or only from the release that reports optional flags.
enum item_when { ALWAYS, UNICODE_ONLY, OPTIONAL_FLAGS_ONLY };

struct item_decl {
  int kind;
  const char *iface;
  const char *item;
  char letter;
  int length;
  item_when when = ALWAYS;
};

// Declares the items in the order of the partner's rows; false when the
// descriptor cannot be made (it is freed then).
bool build(cal_fce *f, const item_decl *decls, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (__cal_fce_interface(f, decls[i].kind, decls[i].iface, decls[i].item, decls[i].letter,
                            decls[i].length, 0) != 0)
      return false;
  return true;
}

cal_fce *make(const char *name, const item_decl *decls, std::size_t n) {
  cal_fce *f = __cal_fce_new(name);
  if (f && !build(f, decls, n)) {
    __cal_fce_free(f);
    f = nullptr;
  }
  return f;
}

// The leading decimal integer of the n characters at text, 0 when there is
// none; clamped rather than overflowed.
long long leading_int(const char *text, std::size_t n) {
  if (!text) return 0;
  const char *end = text + n;
  while (text < end && *text == ' ') ++text;
  bool negative = text < end && *text == '-';
  if (text < end && (*text == '-' || *text == '+')) ++text;
  long long v = 0;
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    if (v < LLONG_MAX / 10) v = v * 10 + (*text - '0');
  }
  return negative ? -v : v;
}

long long read_int(cal_fce *f, int kind, const char *iface, const char *item) {
  const char *text = __cal_get(f, kind, iface, item);
  return leading_int(text, text ? std::strlen(text) : 0);
}

// The columns of a result table and their types, found once for all its rows.
struct column {
  cal_iface *table;
  cal_item *item;
  const cal_type *type;  // nullptr: no such column, or no field type
};

column find_column(cal_iface *table, const char *name) {
  cal_item *item = table ? __cal_iface_item(table, name) : nullptr;
  return {table, item, item ? cal_type_of_code(item->type) : nullptr};
}

// The column's text in the row just read into the table's work area, as
// __cal_get_item gives it but read in place: every value of every row
// passes here. nullptr (length 0) when there is none.
const char *column_text(const column &c, char *scratch, std::size_t *length) {
  *length = 0;
  if (!c.type || !c.table->buffer) return nullptr;
  return c.type->get(c.item, c.table->buffer + c.item->offset, scratch, length);
}

// Up to size - 1 characters, as far as the first NUL, and a NUL. Names and
// flags are a few characters: a loop is cheaper here than two library calls.
void read_text(const column &c, char *out, std::size_t size) {
  char scratch[CAL_TYPE_SCRATCH];
  std::size_t n;
  const char *text = column_text(c, scratch, &n);
  std::size_t k = 0;
  for (; k < n && k < size - 1 && text[k]; ++k) out[k] = text[k];
  out[k] = '\0';
}

long long read_int(const column &c) {
  char scratch[CAL_TYPE_SCRATCH];
  std::size_t n;
  const char *text = column_text(c, scratch, &n);
  return leading_int(text, n);
}

// The kept query descriptors: one per query and variant of its declarations
// (release and Unicode), per thread, since each thread runs its own request.
enum query { SYSTEM_INFO, FUNCTION_INTERFACE, STRUCTURE_DEFINITION, QUERIES };
constexpr int VARIANTS = 8;
thread_local cal_fce *kept[QUERIES][VARIANTS];

// Brings a used descriptor back to how a new one starts: records zero-filled
// and unset, tables empty with their structure installed again (another
// descriptor may have installed a different one under the same name since)
// and their work area reset. false when it cannot be.
bool make_ready(cal_fce *f) {
  f->exception = nullptr;
  std::memset(f->exception_name, 0, sizeof f->exception_name);
  for (cal_iface *iface = f->ifaces; iface; iface = iface->next) {
    iface->value_set = 0;
    if (iface->buffer) std::memset(iface->buffer, 0, static_cast<std::size_t>(iface->buffer_length));
    if (iface->itab == ITAB_NULL) continue;
    if (!iface->defarray || RfcInstallStructure(iface->name, iface->defarray,
                                                static_cast<unsigned int>(iface->item_count),
                                                &iface->type_handle) != 0)
      return false;
    ItFree(iface->itab);
    __cal_reset_buffer(iface);
  }
  return true;
}

// The kept descriptor of that query, taken out until it is kept again (a
// nested use makes its own), or nullptr.
cal_fce *take(query q, int variant) {
  cal_fce *f = kept[q][variant];
  kept[q][variant] = nullptr;
  if (f && !make_ready(f)) {
    __cal_fce_free(f);
    f = nullptr;
  }
  return f;
}

void keep(query q, int variant, cal_fce *f) {
  if (kept[q][variant]) __cal_fce_free(kept[q][variant]);
  kept[q][variant] = f;
}

// The interface that __cal_fce_interface added to: kind and name exactly.
cal_iface *exact_iface(cal_fce *fce, int kind, const char *name) {
  for (cal_iface *i = fce->ifaces; i; i = i->next)
    if (i->kind == kind && std::strcmp(i->name, name) == 0) return i;
  return nullptr;
}

// The bytes an item of this letter takes: the fixed-size types ignore the
// length they are given, as the descriptor does.
long long item_bytes(char letter, long long length) {
  int fixed = cal_type_of_letter(letter).fixed_length;
  return fixed ? fixed : length;
}

// Initial values in a record buffer, as storing the empty text into each
// item gives; the parameter counts as not set.
bool initial_buffer(cal_iface *iface, const char *op) {
  if (!cal_ensure_buffer(iface, false)) {
    cal_message_set("CALDBG: Memory allocation error for iface->buffer, %s()", op);
    return false;
  }
  __cal_reset_buffer(iface);
  return true;
}

const int I = CAL_IMPORT, E = CAL_EXPORT, T = CAL_TABLE;

}  // namespace

void __cal_system_info(cal_fce *fce, RFC_HANDLE handle) {
  if (!fce) return;
  static const item_decl decls[] = {
      {E, "CURRENT_RESOURCES", "", 'I', 4},   {E, "DIALOG_USER_TYPE", "", 'C', 1},
      {E, "MAXIMAL_RESOURCES", "", 'I', 4},   {E, "RECOMMENDED_DELAY", "", 'I', 4},
      {E, "RFC_LOGIN_COMPLETE", "", 'C', 1},  {E, "RFCSI_EXPORT", "RFCPROTO", 'C', 3},
      {E, "RFCSI_EXPORT", "RFCCHARTYP", 'C', 4}, {E, "RFCSI_EXPORT", "__PREFIX", 'C', 104},
      {E, "RFCSI_EXPORT", "RFCSAPRL", 'C', 4},   {E, "RFCSI_EXPORT", "__POSTFIX", 'C', 85},
  };
  cal_fce *f = take(SYSTEM_INFO, 0);
  if (!f) f = make("RFC_SYSTEM_INFO", decls, sizeof decls / sizeof decls[0]);
  if (!f) return;
  // Every export starts from its initial values, as storing "" gives.
  for (cal_iface *iface = f->ifaces; iface; iface = iface->next) {
    if (!cal_ensure_buffer(iface, false)) continue;
    __cal_reset_buffer(iface);
    iface->value_set = 1;
  }
  if (__cal_fce_call(f, handle) == 0) {
    char release[CAL_RELEASE_SIZE], chartype[8];
    cal_iface *si = __cal_find_iface(f, "RFCSI_EXPORT", E);
    read_text(find_column(si, "RFCSAPRL"), release, sizeof release);
    read_text(find_column(si, "RFCCHARTYP"), chartype, sizeof chartype);
    bounded_copy(fce->release, release, CAL_RELEASE_SIZE - 1);
    if (std::strncmp(chartype, "410", 3) == 0 && (chartype[3] == '2' || chartype[3] == '3') &&
        release[0] >= '6')
      fce->unicode = 1;
  }
  keep(SYSTEM_INFO, 0, f);
}

int __cal_discover_interface(cal_fce *fce, RFC_HANDLE handle) {
  cal_message_clear();
  if (!fce) {
    cal_message_set("CALDBG: Null parameter fce, __cal_discover_interface()");
    return -1;
  }
  __cal_system_info(fce, handle);

  const int w = fce->release[0] == '3' ? 10 : 30;
  const bool has_optional =
      fce->release[0] > '4' || (fce->release[0] == '4' && fce->release[1] == '6');
  const bool unicode = fce->unicode == 1;
  const item_decl decls[] = {
      {I, "FUNCNAME", "", 'C', 30},          {I, "NONE_UNICODE_LENGTH", "", 'C', 1, UNICODE_ONLY},
      {T, "PARAMS_P", "PARAMCLASS", 'C', 1}, {T, "PARAMS_P", "PARAMETER", 'C', 30},
      {T, "PARAMS_P", "TABNAME", 'C', w},    {T, "PARAMS_P", "FIELDNAME", 'C', w},
      {T, "PARAMS_P", "EXID", 'C', 1},       {T, "PARAMS_P", "POSITION", 'N', 4},
      {T, "PARAMS_P", "OFFSET", 'N', 6},     {T, "PARAMS_P", "INTLENGTH", 'N', 6},
      {T, "PARAMS_P", "DECIMALS", 'N', 6},   {T, "PARAMS_P", "DEFAULT", 'C', 21},
      {T, "PARAMS_P", "PARAMTEXT", 'C', 79}, {T, "PARAMS_P", "OPTIONAL", 'C', 1, OPTIONAL_FLAGS_ONLY},
  };
  const int variant = (w == 10 ? 1 : 0) | (has_optional ? 2 : 0) | (unicode ? 4 : 0);
  cal_fce *f = take(FUNCTION_INTERFACE, variant);
  bool built = f != nullptr;
  if (!f) {
    f = __cal_fce_new("RFC_GET_FUNCTION_INTERFACE_P");
    built = f != nullptr;
    for (const item_decl &d : decls) {
      if ((d.when == UNICODE_ONLY && !unicode) || (d.when == OPTIONAL_FLAGS_ONLY && !has_optional)) continue;
      if (!(built = built && build(f, &d, 1))) break;
    }
  }
  if (!built) {
    __cal_fce_free(f);
    cal_message_set("CALDBG: Memory allocation error for f1, __cal_discover_interface()");
    return -1;
  }

  int rc = 0;
  __cal_set(f, I, "FUNCNAME", "", fce->name);
  if (unicode) __cal_set(f, I, "NONE_UNICODE_LENGTH", "", "X");
  if (__cal_table(f, CAL_ITAB_CLEAR, "PARAMS_P", 0) != 0 || __cal_fce_call(f, handle) != 0) {
    keep(FUNCTION_INTERFACE, variant, f);
    return -1;
  }
  int rows = __cal_table(f, CAL_ITAB_COUNT, "PARAMS_P", 0);
  if (rows > MAX_ROWS) {
    cal_message_set("CALDBG: Function module %s has %d parameters, more than %d, __cal_discover_interface()",
                    fce->name, rows, MAX_ROWS);
    rows = 0;
    rc = -1;
  }
  cal_iface *params = __cal_find_iface(f, "PARAMS_P", CAL_TABLE);
  const column paramclass_c = find_column(params, "PARAMCLASS"), parameter_c = find_column(params, "PARAMETER"),
               tabname_c = find_column(params, "TABNAME"), exid_c = find_column(params, "EXID"),
               length_c = find_column(params, "INTLENGTH"), decimals_c = find_column(params, "DECIMALS"),
               optional_c = find_column(params, "OPTIONAL");
  for (int row = 1; params && row <= rows && rc == 0; ++row) {
    if (__cal_table_in(params, CAL_ITAB_READ, row) != 0) continue;
    char paramclass[2], name[CAL_NAME_SIZE], tabname[CAL_NAME_SIZE], exid[2], optional[2] = "";
    read_text(paramclass_c, paramclass, sizeof paramclass);
    read_text(parameter_c, name, sizeof name);
    read_text(tabname_c, tabname, sizeof tabname);
    read_text(exid_c, exid, sizeof exid);
    long long length = read_int(length_c);
    long long decimals = read_int(decimals_c);
    if (has_optional) read_text(optional_c, optional, sizeof optional);

    int kind = 0;
    switch (std::toupper(static_cast<unsigned char>(paramclass[0]))) {
      case 'I': kind = CAL_IMPORT; break;
      case 'E': kind = CAL_EXPORT; break;
      case 'T': kind = CAL_TABLE; break;
    }
    __cal_toupper(name);

    if (exid[0] == 'h') continue;  // a table type: not a flat record
    if (exid[0] == '\0' || exid[0] == 'u') {
      if (kind == 0) continue;
      if (__cal_discover_structure(fce, handle, kind, name, tabname) != 0) {
        rc = -1;
        break;
      }
      cal_iface *iface = exact_iface(fce, kind, name);
      if (!iface) continue;  // the structure has no fields
      if (kind == CAL_TABLE) {
        if (__cal_table(fce, CAL_ITAB_CLEAR, name, 0) != 0) rc = -1;
      } else if (!initial_buffer(iface, "__cal_discover_interface")) {
        rc = -1;
      }
      continue;
    }
    if (length < 0 || length > MAX_RECORD || decimals < 0 || decimals > MAX_RECORD) {
      cal_message_set("CALDBG: Parameter %s has length %lld and %lld decimals, outside what a record "
                      "of at most %lld bytes holds, __cal_discover_interface()",
                      name, length, decimals, MAX_RECORD);
      rc = -1;
      break;
    }
    if (__cal_fce_interface(fce, kind, name, "", exid[0], static_cast<int>(length),
                            static_cast<int>(decimals)) != 0) {
      rc = -1;
      break;
    }
    cal_iface *iface = exact_iface(fce, kind, name);
    if (!initial_buffer(iface, "__cal_discover_interface")) {
      rc = -1;
      break;
    }
    if (optional[0] == 'X') iface->optional = 1;
  }
  keep(FUNCTION_INTERFACE, variant, f);
  return rc;
}

int __cal_discover_structure(cal_fce *fce, RFC_HANDLE handle, int kind, const char *iface_name,
                             const char *structure_name) {
  cal_message_clear();
  if (!fce || !iface_name || !structure_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_discover_structure()");
    return -1;
  }
  const bool unicode = fce->unicode == 1;
  const int w = fce->release[0] == '3' ? 10 : 30;
  const item_decl plain[] = {
      {I, "TABNAME", "", 'C', w},           {E, "TABLENGTH", "", 'N', 6},
      {T, "FIELDS", "TABNAME", 'C', w},     {T, "FIELDS", "FIELDNAME", 'C', w},
      {T, "FIELDS", "POSITION", 'N', 4},    {T, "FIELDS", "OFFSET", 'N', 6},
      {T, "FIELDS", "INTLENGTH", 'N', 6},   {T, "FIELDS", "DECIMALS", 'N', 6},
      {T, "FIELDS", "EXID", 'C', 1},
  };
  static const item_decl wide[] = {
      {I, "TABNAME", "", 'C', 30},          {I, "ALLOW_HALF_DEEP", "", 'C', 1},
      {I, "SKIP_UTF16_INFO", "", 'C', 1},   {I, "SKIP_UCS_4_INFO", "", 'C', 1},
      {E, "B1_TABLENGTH", "", 'I', 4},      {E, "B2_TABLENGTH", "", 'I', 4},
      {E, "B4_TABLENGTH", "", 'I', 4},      {E, "CHAR_LENGTH", "", 'I', 4},
      {E, "UUID", "", 'X', 16},             {T, "FIELDS", "TABNAME", 'C', 30},
      {T, "FIELDS", "FIELDNAME", 'C', 30},  {T, "FIELDS", "POSITION", 'I', 4},
      {T, "FIELDS", "EXID", 'C', 1},        {T, "FIELDS", "DECIMALS", 'I', 4},
      {T, "FIELDS", "OFFSET_B1", 'I', 4},   {T, "FIELDS", "LENGTH_B1", 'I', 4},
      {T, "FIELDS", "OFFSET_B2", 'I', 4},   {T, "FIELDS", "LENGTH_B2", 'I', 4},
      {T, "FIELDS", "OFFSET_B4", 'I', 4},   {T, "FIELDS", "LENGTH_B4", 'I', 4},
  };
  const int variant = unicode ? 2 : (w == 10 ? 1 : 0);
  cal_fce *f = take(STRUCTURE_DEFINITION, variant);
  if (!f)
    f = unicode ? make("RFC_GET_UNICODE_STRUCTURE", wide, sizeof wide / sizeof wide[0])
                : make("RFC_GET_STRUCTURE_DEFINITION_P", plain, sizeof plain / sizeof plain[0]);
  if (!f) {
    cal_message_set("CALDBG: Memory allocation error for f1, __cal_discover_structure()");
    return -1;
  }
  __cal_set(f, I, "TABNAME", "", structure_name);
  if (unicode) {
    for (const char *flag : {"ALLOW_HALF_DEEP", "SKIP_UTF16_INFO", "SKIP_UCS_4_INFO"})
      __cal_set(f, I, flag, "", "X");
    for (const char *length : {"B1_TABLENGTH", "B2_TABLENGTH", "B4_TABLENGTH", "CHAR_LENGTH"})
      __cal_set(f, E, length, "", "0");
    __cal_set_value(f, E, "UUID", "", "", 0);  // an X field takes bytes, not a text
  } else {
    __cal_set(f, E, "TABLENGTH", "", "");
  }
  if (__cal_table(f, CAL_ITAB_CLEAR, "FIELDS", 0) != 0 || __cal_fce_call(f, handle) != 0) {
    keep(STRUCTURE_DEFINITION, variant, f);
    return -1;
  }
  // The record length the partner reports; the fields must lie inside it.
  long long reported = read_int(f, E, unicode ? "B1_TABLENGTH" : "TABLENGTH", "");
  const char *offset_column = unicode ? "OFFSET_B1" : "OFFSET";
  const char *length_column = unicode ? "LENGTH_B1" : "INTLENGTH";

  int rc = 0;
  int rows = __cal_table(f, CAL_ITAB_COUNT, "FIELDS", 0);
  if (rows > MAX_ROWS) {
    cal_message_set("CALDBG: Structure %s has %d fields, more than %d, __cal_discover_structure()",
                    structure_name, rows, MAX_ROWS);
    rows = 0;
    rc = -1;
  }
  cal_iface *fields = __cal_find_iface(f, "FIELDS", CAL_TABLE);
  const column field_c = find_column(fields, "FIELDNAME"), offset_c = find_column(fields, offset_column),
               length_c = find_column(fields, length_column), decimals_c = find_column(fields, "DECIMALS"),
               exid_c = find_column(fields, "EXID");
  // The fields are added together once read: a record whose items come in
  // order is made in one pass. A refused field ends the structure with the
  // fields before it added and its message kept, so they go in first.
  cal_item_decl *items = nullptr;
  int count = 0;
  if (rows > 0 && !(items = static_cast<cal_item_decl *>(cal_calloc(rows, sizeof(cal_item_decl))))) {
    cal_message_set("CALDBG: Memory allocation error for the fields of %s, __cal_discover_structure()",
                    structure_name);
    rows = 0;
    rc = -1;
  }
  auto add_fields = [&] { cal_fce_record(fce, kind, iface_name, items, count); };
  for (int row = 1; fields && row <= rows; ++row) {
    if (__cal_table_in(fields, CAL_ITAB_READ, row) != 0) continue;
    char field[CAL_NAME_SIZE], exid[2];
    read_text(field_c, field, sizeof field);
    __cal_toupper(field);
    long long offset = read_int(offset_c);
    long long length = read_int(length_c);
    long long decimals = read_int(decimals_c);
    read_text(exid_c, exid, sizeof exid);

    long long bytes = item_bytes(exid[0], length);
    if (offset < 0 || length < 0 || decimals < 0 || offset > MAX_RECORD || bytes > MAX_RECORD ||
        decimals > MAX_RECORD || offset + bytes > MAX_RECORD) {
      add_fields();
      cal_message_set("CALDBG: Field %s of structure %s has offset %lld, length %lld and %lld "
                      "decimals, outside a record of at most %lld bytes, __cal_discover_structure()",
                      field, structure_name, offset, length, decimals, MAX_RECORD);
      rc = -1;
      break;
    }
    if (reported > 0 && offset + bytes > reported) {
      add_fields();
      cal_message_set("CALDBG: Field %s of structure %s ends at byte %lld, beyond its record length "
                      "%lld, __cal_discover_structure()",
                      field, structure_name, offset + bytes, reported);
      rc = -1;
      break;
    }
    cal_item_decl &item = items[count++];
    std::memcpy(item.name, field, sizeof field);
    item.letter = exid[0];
    item.length = static_cast<int>(length);
    item.decimals = static_cast<int>(decimals);
    item.offset = static_cast<int>(offset);
  }
  if (rc == 0) add_fields();
  cal_free(items);
  // The structure's own message stays for the caller; a skipped item's does not.
  if (rc == 0) cal_message_clear();
  keep(STRUCTURE_DEFINITION, variant, f);
  return rc;
}

void __cal_discovery_forget() {
  for (auto &variants : kept)
    for (cal_fce *&f : variants) {
      __cal_fce_free(f);
      f = nullptr;
    }
}
