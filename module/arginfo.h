// What a generated arginfo header needs when C++ includes it: the attribute
// API, and the parameter-attribute helper given the untyped result of a
// function-table lookup, which C++ does not convert by itself. Include this,
// then the one arginfo header of the part (one translation unit each).
#ifndef TOLVEX_MODULE_ARGINFO_H
#define TOLVEX_MODULE_ARGINFO_H

#include "module/php_tolvex.h"

extern "C++" {
#include "Zend/zend_attributes.h"
}

static inline zend_attribute *zend_add_parameter_attribute(void *function, uint32_t offset, zend_string *name,
                                                           uint32_t argc) {
  return zend_add_parameter_attribute(static_cast<zend_function *>(function), offset, name, argc);
}

#endif
