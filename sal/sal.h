// The server data layer: an incoming call's imports and tables into a
// descriptor, and the answer (exports and tables, or an exception) back.
// Results: 0, -1 with the text in cal_message, or the library's return code.
#ifndef TOLVEX_SAL_SAL_H
#define TOLVEX_SAL_SAL_H

#include "cal/cal.h"

int __sal_get_data(RFC_HANDLE handle, cal_fce *fce);
int __sal_send_data(RFC_HANDLE handle, cal_fce *fce);
int __sal_raise(RFC_HANDLE handle, cal_fce *fce, const char *exception);

#endif
