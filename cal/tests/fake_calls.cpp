// Stand-ins for the library's call entry points, with the same C signatures.
// They record the lists they were handed and answer with configured codes.
#include <cstring>

#include "support.h"

// The function-local static is built on first use, so its construction does not depend on the
// order of other globals. Whatever a test sets or a call records stays here until it is reset.
fake_library &fake() {
  static fake_library f;
  return f;
}

namespace {

bool all_zero(const void *p, std::size_t n) {
  auto *b = static_cast<const unsigned char *>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The walk has no count: it ends at an entry whose bytes are all zero, so a list without one is
// read past its end. `has` keeps nullptr apart from an empty list, which both record nothing.
void record(const RFC_PARAMETER *list, bool &has, std::vector<recorded_param> &out) {
  has = list != nullptr;
  for (; list && !all_zero(list, sizeof *list); ++list)
    out.push_back({list->name ? list->name : "", list->nlen, list->type, list->leng, list->addr});
}

void record(const RFC_TABLE *list, bool &has, std::vector<recorded_table> &out) {
  has = list != nullptr;
  for (; list && !all_zero(list, sizeof *list); ++list)
    out.push_back({list->name ? list->name : "", list->nlen, list->type, list->leng,
                   list->ithandle, list->itmode, list->newitab});
}

}  // namespace

extern "C" {

RFC_RC RfcCallReceive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                      RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  recorded_call c;
  c.op = "call";
  c.handle = handle;
  c.function = function ? function : "";
  // The sides swap: what the caller exports is recorded as what the called function imports.
  record(exporting, c.has_importing, c.importing);
  record(importing, c.has_exporting, c.exporting);
  record(tables, c.has_tables, c.tables);
  // Recorded before `respond` runs, so the entry holds the lists as they were handed in, even when
  // the call then fails.
  fake().calls.push_back(c);
  RFC_RC rc = fake().respond ? fake().respond(function, exporting, importing, tables) : fake().call_rc;
  if (rc != RFC_OK && exception) *exception = fake().exception;
  return rc;
}

RFC_RC RfcIndirectCallEx(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                         RFC_TABLE *tables, RFC_TID tid) {
  recorded_call c;
  c.op = "indirect";
  c.handle = handle;
  c.function = function ? function : "";
  record(exporting, c.has_importing, c.importing);
  record(tables, c.has_tables, c.tables);
  // The length is bounded because a full-length tid need not carry a terminator.
  c.tid.assign(tid, strnlen(tid, RFC_TID_LN));
  fake().calls.push_back(c);
  return fake().indirect_rc;
}

RFC_RC RfcConfirmTransID(RFC_HANDLE handle, RFC_TID tid) {
  recorded_call c;
  c.op = "confirm";
  c.handle = handle;
  c.tid.assign(tid, strnlen(tid, RFC_TID_LN));
  fake().calls.push_back(c);
  return fake().confirm_rc;
}
}
