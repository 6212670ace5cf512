// Functions that the layer's source files share; not part of the layer's API.
#ifndef TOLVEX_CAL_INTERNAL_H
#define TOLVEX_CAL_INTERNAL_H

#include "cal/cal.h"

// Gives the interface a zero-filled record buffer if it has none. With
// initial set, a new buffer is filled with the items' initial values.
// false only when the buffer cannot be allocated.
bool cal_ensure_buffer(cal_iface *iface, bool initial);

#endif
