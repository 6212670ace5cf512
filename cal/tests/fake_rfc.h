// The fake RFC library of the layer tests: rfclib's tables, structures,
// packed numbers and last error, with call entry points that record the lists
// they were handed and answer with configured codes.
#ifndef TOLVEX_CAL_TESTS_FAKE_RFC_H
#define TOLVEX_CAL_TESTS_FAKE_RFC_H

#include <functional>
#include <string>
#include <vector>

#include "rfc/rfc.h"

struct recorded_param {
  std::string name;
  unsigned int nlen;
  RFC_TYPEHANDLE type;
  unsigned int leng;
  void *addr;
};

struct recorded_table {
  std::string name;
  unsigned int nlen;
  RFC_TYPEHANDLE type;
  unsigned int leng;
  ITAB_H ithandle;
  unsigned int itmode;
  int newitab;
};

// One call that reached a stand-in. Lists are copied up to their all-zero
// entry; a list that was passed as nullptr is marked absent.
struct recorded_call {
  std::string op;  // "call", "indirect", "unit" (one per call of it), "confirm"; a server program's "get", "send", "raise"
  RFC_HANDLE handle = 0;
  std::string function;
  bool has_importing = false, has_exporting = false, has_tables = false;
  std::vector<recorded_param> importing, exporting;
  std::vector<recorded_table> tables;
  std::string tid;
  std::string exception;  // "raise" only
};

struct fake_library {
  std::vector<recorded_call> calls;
  RFC_RC call_rc = RFC_OK;
  RFC_RC indirect_rc = RFC_OK;  // of a single transactional call and of a unit
  RFC_RC confirm_rc = RFC_OK;
  char *exception = nullptr;  // stored through the call's exception address
  // When set, answers a synchronous call: fills the caller's export buffers
  // and tables, and gives the return code in place of call_rc.
  std::function<RFC_RC(const char *function, RFC_PARAMETER *importing, RFC_PARAMETER *exporting, RFC_TABLE *tables)>
      respond;
  // A server program's side: the code RfcGetData, RfcSendData and RfcRaise*
  // give, and what RfcGetData hands over (the incoming call's values and tables).
  RFC_RC server_rc = RFC_OK;
  std::function<void(RFC_PARAMETER *importing, RFC_TABLE *tables)> incoming;
};

// Emptied before each test by the fixtures that use it.
fake_library &fake();

#endif
