// The fake library's call entry points (cal/tests/fake_rfc.h).
#include "cal/tests/fake_rfc.h"

#include <cstdio>
#include <cstring>

#include "rfclib/errors.h"

// Stands in for the call library in the tests: each call or exchange copies what it was handed
// into a recorded_call, appends it to the calls of one shared object, and answers with the return
// code the test set there. That object is created on first use and lives until the program ends,
// so a test that counts calls has to assign a new fake_library first. Operations that would need a
// partner fail with a not-supported error and record nothing.
fake_library &fake() {
  static fake_library f;
  return f;
}

namespace {

// Compares padding bytes too, so the entry that ends a list has to be cleared as a whole, not just
// have a null name.
bool all_zero(const void *p, std::size_t n) {
  auto *b = static_cast<const unsigned char *>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

void record(const RFC_PARAMETER *list, bool &has, std::vector<recorded_param> &out) {
  // Keeps a null list apart from an empty one, since both add nothing to out.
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

// What every entry point records first.
recorded_call entry(const char *op, RFC_HANDLE handle, const char *function = nullptr) {
  recorded_call c;
  c.op = op;
  c.handle = handle;
  c.function = function ? function : "";
  return c;
}

// A transactional call as the library is handed it: one call alone, or one of a unit.
void record_transactional(const char *op, RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                          RFC_TABLE *tables, const RFC_TID tid) {
  recorded_call c = entry(op, handle, function);
  // The caller's exporting parameters are filed as importing: the record takes the side of the
  // called function.
  record(exporting, c.has_importing, c.importing);
  record(tables, c.has_tables, c.tables);
  // A transaction ID may fill all RFC_TID_LN characters with no NUL after it, so the copy is
  // bounded.
  c.tid.assign(tid, strnlen(tid, RFC_TID_LN));
  fake().calls.push_back(c);
}

}  // namespace

extern "C" {

RFC_RC RfcCallReceive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                      RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception) {
  recorded_call c = entry("call", handle, function);
  record(exporting, c.has_importing, c.importing);
  record(importing, c.has_exporting, c.exporting);
  record(tables, c.has_tables, c.tables);
  // Recorded before the answer is made, so the entry shows the lists as the caller passed them,
  // not as respond changes them.
  fake().calls.push_back(c);
  // A respond function replaces call_rc and gets the caller's own lists, through which it can fill
  // in results.
  RFC_RC rc = fake().respond ? fake().respond(function, exporting, importing, tables) : fake().call_rc;
  // On success the caller's exception pointer is left untouched.
  if (rc != RFC_OK && exception) *exception = fake().exception;
  return rc;
}

RFC_RC RfcIndirectCallEx(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                         RFC_TABLE *tables, RFC_TID tid) {
  record_transactional("indirect", handle, function, exporting, tables, tid);
  return fake().indirect_rc;
}

// Each call of the unit is recorded as its own "unit" entry, in order.
RFC_RC RfcIndirectCallUnit(RFC_HANDLE handle, RFC_TID tid, unsigned int count, const RFC_UNIT_CALL *calls) {
  // The calls share one transaction ID. A count of 0 records nothing and still returns
  // indirect_rc.
  for (unsigned int i = 0; i < count; ++i)
    record_transactional("unit", handle, calls[i].function, calls[i].exporting, calls[i].tables, tid);
  return fake().indirect_rc;
}

RFC_RC RfcConfirmTransID(RFC_HANDLE handle, RFC_TID tid) {
  recorded_call c = entry("confirm", handle);
  c.tid.assign(tid, strnlen(tid, RFC_TID_LN));
  fake().calls.push_back(c);
  return fake().confirm_rc;
}
}

// A server program's exchanges, recorded like the calls.
extern "C" {

RFC_RC RfcGetData(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables) {
  recorded_call c = entry("get", handle);
  // No swap here: in a server program the importing list already is what the function receives, so
  // client and server entries read alike.
  record(importing, c.has_importing, c.importing);
  record(tables, c.has_tables, c.tables);
  fake().calls.push_back(c);
  // The test's data is filled in only for a successful receive, and after the entry was recorded.
  if (fake().server_rc == RFC_OK && fake().incoming) fake().incoming(importing, tables);
  return fake().server_rc;
}

RFC_RC RfcSendData(RFC_HANDLE handle, RFC_PARAMETER *exporting, RFC_TABLE *tables) {
  recorded_call c = entry("send", handle);
  record(exporting, c.has_exporting, c.exporting);
  record(tables, c.has_tables, c.tables);
  fake().calls.push_back(c);
  return fake().server_rc;
}

RFC_RC RfcRaiseTables(RFC_HANDLE handle, const char *exception, RFC_TABLE *tables) {
  recorded_call c = entry("raise", handle);
  c.exception = exception ? exception : "";
  record(tables, c.has_tables, c.tables);
  fake().calls.push_back(c);
  return fake().server_rc;
}

// Shows up as a raise entry with has_tables false.
RFC_RC RfcRaise(RFC_HANDLE handle, const char *exception) { return RfcRaiseTables(handle, exception, nullptr); }
}

// The rest of the API: what needs a partner is not there, and says so.
namespace {

RFC_RC unsupported(const char *operation) {
  rfclib::fail(types::failure::invalid_state, "not supported", std::string(operation) + " is not part of the fake library");
  return RFC_CALL_NOT_SUPPORTED;
}

RFC_HANDLE no_connection(const char *operation, RFC_ERROR_INFO_EX *info) {
  // Called for the error it reports; its return code has no place in a function that returns a
  // handle.
  unsupported(operation);
  if (info) {
    std::memset(info, 0, sizeof *info);
    info->group = RFC_ERROR_PROGRAM;
    std::strcpy(info->key, rfclib::KEY_PROGRAM);
    std::snprintf(info->message, sizeof info->message, "%s is not part of the fake library", operation);
  }
  return RFC_HANDLE_NULL;
}

}  // namespace

extern "C" {

RFC_HANDLE RfcOpenEx(const char *, RFC_ERROR_INFO_EX *error_info) { return no_connection("RfcOpenEx", error_info); }
void RfcClose(RFC_HANDLE) {}
void RfcAbort(RFC_HANDLE, const char *) {}
RFC_RC RfcSetCodePage(RFC_HANDLE, const char *) { return unsupported("RfcSetCodePage"); }
RFC_RC RfcGetAttributes(RFC_HANDLE, RFC_ATTRIBUTES *) { return unsupported("RfcGetAttributes"); }
RFC_RC RfcGetTicket(RFC_HANDLE, char *) { return unsupported("RfcGetTicket"); }
RFC_RC RfcSetTrace(RFC_HANDLE, int) { return unsupported("RfcSetTrace"); }
RFC_RC RfcCreateTransID(RFC_HANDLE, RFC_TID) { return unsupported("RfcCreateTransID"); }
RFC_HANDLE RfcAccept(char **) { return no_connection("RfcAccept", nullptr); }
RFC_HANDLE RfcAcceptExt(const char *) { return no_connection("RfcAcceptExt", nullptr); }
RFC_RC RfcWaitForRequest(RFC_HANDLE, int) { return unsupported("RfcWaitForRequest"); }
RFC_RC RfcGetNameEx(RFC_HANDLE, char *) { return unsupported("RfcGetNameEx"); }
RFC_RC RfcInstallFunction(const char *, RFC_ONCALL, const char *) { return unsupported("RfcInstallFunction"); }
RFC_RC RfcInstallTransactionControl(RFC_ON_CHECK_TID, RFC_ON_COMMIT, RFC_ON_ROLLBACK, RFC_ON_CONFIRM_TID) {
  return unsupported("RfcInstallTransactionControl");
}
RFC_RC RfcCheckRegisterServer(const char *, const char *, const char *, int *, int *, int *, int *,
                              RFC_ERROR_INFO_EX *error_info) {
  // Used to fill error_info; the null handle is dropped and the integer results are left as they
  // were.
  no_connection("RfcCheckRegisterServer", error_info);
  return RFC_CALL_NOT_SUPPORTED;
}
RFC_RC RfcCancelRegisterServer(const char *, const char *, const char *, int *, int *, RFC_ERROR_INFO_EX *error_info) {
  no_connection("RfcCancelRegisterServer", error_info);
  return RFC_CALL_NOT_SUPPORTED;
}
RFC_RC RfcAllowStartProgram(const char *) { return unsupported("RfcAllowStartProgram"); }
int RfcGetAllLibVersions(char *buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "fake rfc library");
  // snprintf returns the length it wanted to write, so a cut text is counted by what fits: the
  // text has 16 characters, size 17 gives 16, and size 10 gives 9.
  return n < size ? n : size - 1;
}
}
