// The module's entry, as PHP's build expects it of an extension. What the
// script functions share is in common.h.
#ifndef TOLVEX_MODULE_PHP_TOLVEX_H
#define TOLVEX_MODULE_PHP_TOLVEX_H

extern "C" {
#include "php.h"
}

extern zend_module_entry tolvex_module_entry;
#define phpext_tolvex_ptr &tolvex_module_entry

#endif
