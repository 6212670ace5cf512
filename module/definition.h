// Definition arrays of function modules.
#ifndef TOLVEX_MODULE_DEFINITION_H
#define TOLVEX_MODULE_DEFINITION_H

#include "module/common.h"

struct cal_fce;

// Adds the parameters of a definition array to a new descriptor: entries
// 0 .. n-1 with name, type (carried over from the nearest earlier entry),
// optional and def (the items: name, abap, len, dec, offset; missing keys keep
// the previous item's values).
void tolvex_define_parameters(cal_fce *fce, HashTable *definition);

// The definition array's name of a parameter kind: IMPORT, EXPORT, TABLE.
const char *tolvex_kind_name(int kind);

#endif
