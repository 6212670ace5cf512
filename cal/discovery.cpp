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
#include "cal/layout.h"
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

namespace {

// The descriptor of RFC_SYSTEM_INFO, made new.
cal_fce *new_system_info() {
  static const item_decl decls[] = {
      {E, "CURRENT_RESOURCES", "", 'I', 4},   {E, "DIALOG_USER_TYPE", "", 'C', 1},
      {E, "MAXIMAL_RESOURCES", "", 'I', 4},   {E, "RECOMMENDED_DELAY", "", 'I', 4},
      {E, "RFC_LOGIN_COMPLETE", "", 'C', 1},  {E, "RFCSI_EXPORT", "RFCPROTO", 'C', 3},
      {E, "RFCSI_EXPORT", "RFCCHARTYP", 'C', 4}, {E, "RFCSI_EXPORT", "__PREFIX", 'C', 104},
      {E, "RFCSI_EXPORT", "RFCSAPRL", 'C', 4},   {E, "RFCSI_EXPORT", "__POSTFIX", 'C', 85},
  };
  return make("RFC_SYSTEM_INFO", decls, sizeof decls / sizeof decls[0]);
}

// Whether a system of this release and character type speaks Unicode.
bool unicode_system(const char *release, const char *chartype) {
  return std::strncmp(chartype, "410", 3) == 0 && (chartype[3] == '2' || chartype[3] == '3') && release[0] >= '6';
}

}  // namespace

void __cal_system_info(cal_fce *fce, RFC_HANDLE handle) {
  if (!fce) return;
  cal_fce *f = take(SYSTEM_INFO, 0);
  if (!f) f = new_system_info();
  if (!f) return;
  // Every export starts from its initial values, as storing "" gives. One
  // without a buffer would hand the library no place to write its answer:
  // the probe is left out, as when its call fails.
  bool ready = true;
  for (cal_iface *iface = f->ifaces; iface && ready; iface = iface->next) {
    ready = cal_ensure_buffer(iface, false);
    __cal_reset_buffer(iface);
    iface->value_set = 1;
  }
  if (ready && __cal_fce_call(f, handle) == 0) {
    char release[CAL_RELEASE_SIZE], chartype[8];
    cal_iface *si = __cal_find_iface(f, "RFCSI_EXPORT", E);
    read_text(find_column(si, "RFCSAPRL"), release, sizeof release);
    read_text(find_column(si, "RFCCHARTYP"), chartype, sizeof chartype);
    bounded_copy(fce->release, release, CAL_RELEASE_SIZE - 1);
    if (unicode_system(release, chartype)) fce->unicode = 1;
  }
  keep(SYSTEM_INFO, 0, f);
}

namespace {

// What the partner's release and character type make of the queries: the
// width of its name columns, whether PARAMS_P has an OPTIONAL column, and
// whether structures are asked for in their Unicode layout.
struct partner_layout {
  int name_width;
  bool has_optional;
  bool unicode;
};

partner_layout layout_for(const char *release, bool unicode) {
  return {release[0] == '3' ? 10 : 30, release[0] > '4' || (release[0] == '4' && release[1] == '6'), unicode};
}

partner_layout layout_of(const cal_fce *fce) { return layout_for(fce->release, fce->unicode == 1); }

// The RFC_GET_FUNCTION_INTERFACE_P descriptor for that layout, made new;
// nullptr when it cannot be made.
cal_fce *new_interface_query(const partner_layout &p) {
  const int w = p.name_width;
  const item_decl decls[] = {
      {I, "FUNCNAME", "", 'C', 30},          {I, "NONE_UNICODE_LENGTH", "", 'C', 1, UNICODE_ONLY},
      {T, "PARAMS_P", "PARAMCLASS", 'C', 1}, {T, "PARAMS_P", "PARAMETER", 'C', 30},
      {T, "PARAMS_P", "TABNAME", 'C', w},    {T, "PARAMS_P", "FIELDNAME", 'C', w},
      {T, "PARAMS_P", "EXID", 'C', 1},       {T, "PARAMS_P", "POSITION", 'N', 4},
      {T, "PARAMS_P", "OFFSET", 'N', 6},     {T, "PARAMS_P", "INTLENGTH", 'N', 6},
      {T, "PARAMS_P", "DECIMALS", 'N', 6},   {T, "PARAMS_P", "DEFAULT", 'C', 21},
      {T, "PARAMS_P", "PARAMTEXT", 'C', 79}, {T, "PARAMS_P", "OPTIONAL", 'C', 1, OPTIONAL_FLAGS_ONLY},
  };
  cal_fce *f = __cal_fce_new("RFC_GET_FUNCTION_INTERFACE_P");
  for (const item_decl &d : decls) {
    if (!f) break;
    if ((d.when == UNICODE_ONLY && !p.unicode) || (d.when == OPTIONAL_FLAGS_ONLY && !p.has_optional)) continue;
    if (!build(f, &d, 1)) {
      __cal_fce_free(f);
      f = nullptr;
    }
  }
  return f;
}

// The same, kept from an earlier discovery or made. *variant is where it is
// kept again.
cal_fce *interface_query(const partner_layout &p, int *variant) {
  *variant = (p.name_width == 10 ? 1 : 0) | (p.has_optional ? 2 : 0) | (p.unicode ? 4 : 0);
  cal_fce *f = take(FUNCTION_INTERFACE, *variant);
  return f ? f : new_interface_query(p);
}

// One row of PARAMS_P as discovery uses it.
struct parameter {
  int kind;  // from PARAMCLASS; 0 for any other class
  char name[CAL_NAME_SIZE];
  char tabname[CAL_NAME_SIZE];
  char exid;
  long long length, decimals;
  bool optional;
};

// The columns of PARAMS_P, found once for all its rows.
struct parameter_columns {
  column paramclass_c, parameter_c, tabname_c, exid_c, length_c, decimals_c, optional_c;
  bool has_optional;

  parameter_columns(cal_iface *params, bool with_optional)
      : paramclass_c(find_column(params, "PARAMCLASS")), parameter_c(find_column(params, "PARAMETER")),
        tabname_c(find_column(params, "TABNAME")), exid_c(find_column(params, "EXID")),
        length_c(find_column(params, "INTLENGTH")), decimals_c(find_column(params, "DECIMALS")),
        optional_c(find_column(params, "OPTIONAL")), has_optional(with_optional) {}

  // The row just read into the work area.
  parameter read() const {
    parameter p{};
    char paramclass[2], exid[2], optional[2] = "";
    read_text(paramclass_c, paramclass, sizeof paramclass);
    read_text(parameter_c, p.name, sizeof p.name);
    read_text(tabname_c, p.tabname, sizeof p.tabname);
    read_text(exid_c, exid, sizeof exid);
    p.length = read_int(length_c);
    p.decimals = read_int(decimals_c);
    if (has_optional) read_text(optional_c, optional, sizeof optional);
    switch (std::toupper(static_cast<unsigned char>(paramclass[0]))) {
      case 'I': p.kind = CAL_IMPORT; break;
      case 'E': p.kind = CAL_EXPORT; break;
      case 'T': p.kind = CAL_TABLE; break;
    }
    __cal_toupper(p.name);
    p.exid = exid[0];
    p.optional = optional[0] == 'X';
    return p;
  }
};

// A parameter with a dictionary structure: its fields become the items of
// an interface, which then starts from its initial values (a table empty).
int add_structured(cal_fce *fce, RFC_HANDLE handle, const parameter &p) {
  if (p.kind == 0) return 0;
  if (__cal_discover_structure(fce, handle, p.kind, p.name, p.tabname) != 0) return -1;
  cal_iface *iface = cal_exact_iface(fce, p.kind, p.name);
  if (!iface) return 0;  // the structure has no fields
  if (p.kind == CAL_TABLE) return __cal_table(fce, CAL_ITAB_CLEAR, p.name, 0) != 0 ? -1 : 0;
  return initial_buffer(iface, "__cal_discover_interface") ? 0 : -1;
}

// A parameter of one field of the type its EXID names; kind 0 too.
int add_scalar(cal_fce *fce, const parameter &p) {
  if (p.length < 0 || p.length > MAX_RECORD || p.decimals < 0 || p.decimals > MAX_RECORD) {
    cal_message_set("CALDBG: Parameter %s has length %lld and %lld decimals, outside what a record "
                    "of at most %lld bytes holds, __cal_discover_interface()",
                    p.name, p.length, p.decimals, MAX_RECORD);
    return -1;
  }
  if (__cal_fce_interface(fce, p.kind, p.name, "", p.exid, static_cast<int>(p.length),
                          static_cast<int>(p.decimals)) != 0)
    return -1;
  cal_iface *iface = cal_exact_iface(fce, p.kind, p.name);
  if (!initial_buffer(iface, "__cal_discover_interface")) return -1;
  if (p.optional) iface->optional = 1;
  return 0;
}

int add_parameter(cal_fce *fce, RFC_HANDLE handle, const parameter &p) {
  if (p.exid == 'h') return 0;  // a table type: not a flat record
  if (p.exid == '\0' || p.exid == 'u') return add_structured(fce, handle, p);
  return add_scalar(fce, p);
}

}  // namespace

int __cal_discover_interface(cal_fce *fce, RFC_HANDLE handle) {
  cal_message_clear();
  if (!fce) {
    cal_message_set("CALDBG: Null parameter fce, __cal_discover_interface()");
    return -1;
  }
  __cal_system_info(fce, handle);
  const partner_layout partner = layout_of(fce);
  int variant = 0;
  cal_fce *f = interface_query(partner, &variant);
  if (!f) {
    cal_message_set("CALDBG: Memory allocation error for f1, __cal_discover_interface()");
    return -1;
  }

  // A value that could not be stored leaves no record to send.
  if (__cal_set(f, I, "FUNCNAME", "", fce->name) != 0 ||
      (partner.unicode && __cal_set(f, I, "NONE_UNICODE_LENGTH", "", "X") != 0) ||
      __cal_table(f, CAL_ITAB_CLEAR, "PARAMS_P", 0) != 0 || __cal_fce_call(f, handle) != 0) {
    keep(FUNCTION_INTERFACE, variant, f);
    return -1;
  }
  int rc = 0;
  int rows = __cal_table(f, CAL_ITAB_COUNT, "PARAMS_P", 0);
  if (rows > MAX_ROWS) {
    cal_message_set("CALDBG: Function module %s has %d parameters, more than %d, __cal_discover_interface()",
                    fce->name, rows, MAX_ROWS);
    rows = 0;
    rc = -1;
  }
  cal_iface *params = __cal_find_iface(f, "PARAMS_P", CAL_TABLE);
  const parameter_columns columns(params, partner.has_optional);
  for (int row = 1; params && row <= rows && rc == 0; ++row)
    if (__cal_table_in(params, CAL_ITAB_READ, row) == 0) rc = add_parameter(fce, handle, columns.read());
  keep(FUNCTION_INTERFACE, variant, f);
  return rc;
}

namespace {

// The structure query for that layout, made new; nullptr when it cannot be.
cal_fce *new_structure_query(const partner_layout &p) {
  const int w = p.name_width;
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
  return p.unicode ? make("RFC_GET_UNICODE_STRUCTURE", wide, sizeof wide / sizeof wide[0])
                   : make("RFC_GET_STRUCTURE_DEFINITION_P", plain, sizeof plain / sizeof plain[0]);
}

// The same, kept from an earlier discovery or made. *variant is where it is
// kept again.
cal_fce *structure_query(const partner_layout &p, int *variant) {
  *variant = p.unicode ? 2 : (p.name_width == 10 ? 1 : 0);
  cal_fce *f = take(STRUCTURE_DEFINITION, *variant);
  return f ? f : new_structure_query(p);
}

// The imports of a structure query for one structure; false (with the
// text) when a value could not be stored, which leaves a record unsent.
bool ask_for(cal_fce *f, bool unicode, const char *structure_name) {
  if (__cal_set(f, I, "TABNAME", "", structure_name) != 0) return false;
  if (!unicode) return __cal_set(f, E, "TABLENGTH", "", "") == 0;
  for (const char *flag : {"ALLOW_HALF_DEEP", "SKIP_UTF16_INFO", "SKIP_UCS_4_INFO"})
    if (__cal_set(f, I, flag, "", "X") != 0) return false;
  for (const char *length : {"B1_TABLENGTH", "B2_TABLENGTH", "B4_TABLENGTH", "CHAR_LENGTH"})
    if (__cal_set(f, E, length, "", "0") != 0) return false;
  return __cal_set_value(f, E, "UUID", "", "", 0) == 0;  // an X field takes bytes, not a text
}

// One row of FIELDS as discovery uses it.
struct structure_field {
  char name[CAL_NAME_SIZE];
  char exid;
  long long offset, length, decimals;
};

// The columns of FIELDS, found once for all its rows: offset and length
// are the one-byte-per-character ones of a Unicode partner.
struct field_columns {
  column name_c, offset_c, length_c, decimals_c, exid_c;

  field_columns(cal_iface *fields, bool unicode)
      : name_c(find_column(fields, "FIELDNAME")), offset_c(find_column(fields, unicode ? "OFFSET_B1" : "OFFSET")),
        length_c(find_column(fields, unicode ? "LENGTH_B1" : "INTLENGTH")),
        decimals_c(find_column(fields, "DECIMALS")), exid_c(find_column(fields, "EXID")) {}

  // The row just read into the work area.
  structure_field read() const {
    structure_field f{};
    char exid[2];
    read_text(name_c, f.name, sizeof f.name);
    __cal_toupper(f.name);
    f.offset = read_int(offset_c);
    f.length = read_int(length_c);
    f.decimals = read_int(decimals_c);
    read_text(exid_c, exid, sizeof exid);
    f.exid = exid[0];
    return f;
  }
};

// Whether the field lies inside a record we accept and inside the record
// length that the partner reported (0: none); the text when it does not.
bool field_fits(const structure_field &f, const char *structure_name, long long reported) {
  const long long bytes = item_bytes(f.exid, f.length);
  if (f.offset < 0 || f.length < 0 || f.decimals < 0 || f.offset > MAX_RECORD || bytes > MAX_RECORD ||
      f.decimals > MAX_RECORD || f.offset + bytes > MAX_RECORD) {
    cal_message_set("CALDBG: Field %s of structure %s has offset %lld, length %lld and %lld "
                    "decimals, outside a record of at most %lld bytes, __cal_discover_structure()",
                    f.name, structure_name, f.offset, f.length, f.decimals, MAX_RECORD);
    return false;
  }
  if (reported > 0 && f.offset + bytes > reported) {
    cal_message_set("CALDBG: Field %s of structure %s ends at byte %lld, beyond its record length "
                    "%lld, __cal_discover_structure()",
                    f.name, structure_name, f.offset + bytes, reported);
    return false;
  }
  return true;
}

cal_item_decl declared_at(const structure_field &f) {
  cal_item_decl item{};
  std::memcpy(item.name, f.name, sizeof f.name);
  item.letter = f.exid;
  item.length = static_cast<int>(f.length);
  item.decimals = static_cast<int>(f.decimals);
  item.offset = static_cast<int>(f.offset);
  return item;
}

// Reads the rows of FIELDS into items: 0, or -1 with the text of the field
// that does not fit (the fields before it are read).
int read_fields(cal_iface *fields, int rows, bool unicode, const char *structure_name, long long reported,
                cal::vector<cal_item_decl> *items) {
  const field_columns columns(fields, unicode);
  for (int row = 1; fields && row <= rows; ++row) {
    if (__cal_table_in(fields, CAL_ITAB_READ, row) != 0) continue;
    const structure_field f = columns.read();
    if (!field_fits(f, structure_name, reported)) return -1;
    items->push_back(declared_at(f));
  }
  return 0;
}

}  // namespace

int __cal_discover_structure(cal_fce *fce, RFC_HANDLE handle, int kind, const char *iface_name,
                             const char *structure_name) {
  cal_message_clear();
  if (!fce || !iface_name || !structure_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_discover_structure()");
    return -1;
  }
  const partner_layout partner = layout_of(fce);
  int variant = 0;
  cal_fce *f = structure_query(partner, &variant);
  if (!f) {
    cal_message_set("CALDBG: Memory allocation error for f1, __cal_discover_structure()");
    return -1;
  }
  if (!ask_for(f, partner.unicode, structure_name) || __cal_table(f, CAL_ITAB_CLEAR, "FIELDS", 0) != 0 ||
      __cal_fce_call(f, handle) != 0) {
    keep(STRUCTURE_DEFINITION, variant, f);
    return -1;
  }
  // The record length the partner reports; the fields must lie inside it.
  const long long reported = read_int(f, E, partner.unicode ? "B1_TABLENGTH" : "TABLENGTH", "");

  int rc = 0;
  int rows = __cal_table(f, CAL_ITAB_COUNT, "FIELDS", 0);
  if (rows > MAX_ROWS) {
    cal_message_set("CALDBG: Structure %s has %d fields, more than %d, __cal_discover_structure()",
                    structure_name, rows, MAX_ROWS);
    rows = 0;
    rc = -1;
  }
  // The fields are added together once read: a record whose items come in
  // order is made in one pass. A refused field ends the structure with the
  // fields before it added and its message kept.
  try {
    cal::vector<cal_item_decl> items;
    if (rows > 0) items.reserve(static_cast<std::size_t>(rows));
    if (rc == 0) {
      rc = read_fields(__cal_find_iface(f, "FIELDS", CAL_TABLE), rows, partner.unicode, structure_name, reported,
                       &items);
      if (rc == 0) {
        cal_fce_record(fce, kind, iface_name, items.data(), static_cast<int>(items.size()));
        // The structure's own message stays for the caller; a skipped item's does not.
        cal_message_clear();
      } else {
        // The text of the refused field is kept over what adding the others says.
        char refused[CAL_TEXT_SIZE];
        bounded_copy(refused, __cal_get_message(), CAL_TEXT_SIZE - 1);
        cal_fce_record(fce, kind, iface_name, items.data(), static_cast<int>(items.size()));
        cal_message_copy(refused);
      }
    }
  } catch (const std::bad_alloc &) {
    cal_message_set("CALDBG: Memory allocation error for the fields of %s, __cal_discover_structure()",
                    structure_name);
    rc = -1;
  }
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

cal_fce *cal_discovery_query_new(const char *module, const char *release, const char *chartype) {
  const partner_layout p = layout_for(release, unicode_system(release, chartype));
  if (std::strcmp(module, "RFC_SYSTEM_INFO") == 0) return new_system_info();
  if (std::strcmp(module, "RFC_GET_FUNCTION_INTERFACE_P") == 0) return new_interface_query(p);
  if (std::strcmp(module, p.unicode ? "RFC_GET_UNICODE_STRUCTURE" : "RFC_GET_STRUCTURE_DEFINITION_P") == 0)
    return new_structure_query(p);
  return nullptr;
}
