#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
#ifndef PHP_TOLVEX_VERSION
#error "PHP_TOLVEX_VERSION comes from VERSION, through config.m4"
#endif

#include "module/php_tolvex.h"
#include "module/common.h"
#include "module/parts.h"

extern "C" {
#include "ext/standard/info.h"
}

#include "cal/cal.h"
#include "cal/discovery.h"
#include "cal/texts.h"
#include "module/script_keys.h"
#include "module/script_values.h"

#include "module/arginfo.h"
#include "tolvex_arginfo.h"

ZEND_DECLARE_MODULE_GLOBALS(tolvex)

int le_tolvex_handle;
int le_tolvex_function;

namespace {

void tolvex_handle_dtor(zend_resource *res) {
  auto *rec = static_cast<handle_rec *>(res->ptr);
  if (rec == nullptr) return;
  // Another process's handle (inherited through a fork) is left alone: a close
  // sent from here would end that process's session.
  if (!tolvex_handle_here(rec)) {
  } else if (rec->persistent && tolvex_release_persistent != nullptr) {
    tolvex_release_persistent(rec->rfc_handle);
  } else {
    RfcClose(rec->rfc_handle);
  }
  efree(rec);
  res->ptr = nullptr;
}

void tolvex_function_dtor(zend_resource *res) {
  auto *rec = static_cast<function_rec *>(res->ptr);
  if (rec == nullptr) return;
  // Cleared before the test below, so the ended resource no longer leads to the record, even when
  // freeing it is put off.
  res->ptr = nullptr;
  // A running dispatch still works with this record and its descriptor, so it is only marked here;
  // freeing it now would leave that dispatch with dangling pointers.
  if (rec->in_dispatch) {
    rec->free_pending = 1;
    return;
  }
  tolvex_free_function_rec(rec);
}

}  // namespace

// Remembers the last table by the address of its name string. The caller must hold its own
// reference to name, because the old one is released first and both can be the same string.
void tolvex_remember_table(function_rec *rec, zend_string *name, cal_iface *iface) {
  if (rec->last_table_name) zend_string_release(rec->last_table_name);
  rec->last_table_name = zend_string_copy(name);  // held, so no other string takes its address
  rec->last_table = iface;
}

void tolvex_free_function_rec(function_rec *rec) {
  if (rec->last_table_name) zend_string_release(rec->last_table_name);
  // Its hold on the connection: the last one closes a connection nothing else names.
  if (rec->connection != nullptr) zend_list_delete(rec->connection);
  __cal_fce_free(rec->fce);
  efree(rec);
}

namespace {

void globals_ctor(zend_tolvex_globals *g) { memset(g, 0, sizeof *g); }

// Takes the pointer by reference so that it ends up null: a second call does nothing, and nobody
// is left with a freed name.
void free_name(char *&name) {
  if (name != nullptr) efree(name);
  name = nullptr;
}

// A count or a number of seconds: 0 or more. A negative one is refused with a
// warning, and the setting keeps its default.
ZEND_INI_MH(on_update_not_negative) {
  zend_long value = ZEND_STRTOL(ZSTR_VAL(new_value), nullptr, 10);
  if (value < 0) {
    php_error_docref(nullptr, E_WARNING, "%s must be 0 or more, not " ZEND_LONG_FMT ": the default is kept",
                     ZSTR_VAL(entry->name), value);
    return FAILURE;
  }
  return OnUpdateLong(entry, new_value, mh_arg1, mh_arg2, mh_arg3, stage);
}

}  // namespace

PHP_INI_BEGIN()
STD_PHP_INI_ENTRY("tolvex.max_persistent", "8", PHP_INI_SYSTEM, OnUpdateLong, max_persistent, zend_tolvex_globals,
                  tolvex_globals)
STD_PHP_INI_ENTRY("tolvex.cached_interfaces", "512", PHP_INI_SYSTEM, on_update_not_negative, cached_interfaces,
                  zend_tolvex_globals, tolvex_globals)
STD_PHP_INI_ENTRY("tolvex.persistent_check_after", "60", PHP_INI_SYSTEM, on_update_not_negative,
                  persistent_check_after, zend_tolvex_globals, tolvex_globals)
PHP_INI_END()

namespace {

// The parts registered so far; there is one (the object API), room for a few.
const tolvex_part *parts[4];
size_t part_count;

}  // namespace

bool tolvex_register_part(const tolvex_part *part) {
  if (part_count < sizeof parts / sizeof parts[0]) parts[part_count++] = part;
  return true;
}

static PHP_MINIT_FUNCTION(tolvex) {
#if defined(ZTS) && defined(COMPILE_DL_TOLVEX)
  // Start-up reads the compiler globals (the function table) on this thread.
  ZEND_TSRMLS_CACHE_UPDATE();
#endif
  ZEND_INIT_MODULE_GLOBALS(tolvex, globals_ctor, nullptr);
  cal_script_release = tolvex_release_script_keys;
  REGISTER_INI_ENTRIES();
  le_tolvex_handle = zend_register_list_destructors_ex(tolvex_handle_dtor, nullptr, "tolvex handle", module_number);
  le_tolvex_function =
      zend_register_list_destructors_ex(tolvex_function_dtor, nullptr, "tolvex function module", module_number);
  // What the stub declares beside the function table: the 21 return-code
  // constants (case-sensitive, persistent, with the library's values, 0 to 20
  // in the stub's order) and the login parameter of tolvex_open as a
  // #[\SensitiveParameter], so no stack trace shows a password.
  register_tolvex_symbols(module_number);
  for (size_t i = 0; i < part_count; ++i) parts[i]->startup();
  return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(tolvex) {
  for (size_t i = part_count; i-- > 0;) parts[i]->shutdown();
  UNREGISTER_INI_ENTRIES();
  return SUCCESS;
}

static PHP_RINIT_FUNCTION(tolvex) {
#if defined(ZTS) && defined(COMPILE_DL_TOLVEX)
  ZEND_TSRMLS_CACHE_UPDATE();
#endif
  return SUCCESS;
}

// A later request on this thread finds the transactional-server record empty
// and no query descriptor of discovery kept from this one (request memory).
static PHP_RSHUTDOWN_FUNCTION(tolvex) {
  __cal_discovery_forget();
  // The names are request memory. They must be released and nulled here, or the next request would
  // find pointers into memory that the allocator has already taken back.
  TOLVEX_G(installed) = 0;
  free_name(TOLVEX_G(check_tid_name));
  free_name(TOLVEX_G(commit_name));
  free_name(TOLVEX_G(rollback_name));
  free_name(TOLVEX_G(confirm_name));
  free_name(TOLVEX_G(dispatcher_name));
  return SUCCESS;
}

// The first table keeps the rows of the API level the module implements
// (its "Version" is that level, not the release: phpversion() gives the
// release); what the object API adds stands in a table of its own below it.
static PHP_MINFO_FUNCTION(tolvex) {
  php_info_print_table_start();
  php_info_print_table_header(2, "TOLVEX support", "enabled");
  php_info_print_table_row(2, "Version", "1.4.1");
  php_info_print_table_row(2, "Release date", "2005/12/19");
  php_info_print_table_row(2, "RFC Library", __cal_lib_versions());
  php_info_print_table_end();
  php_info_print_table_start();
  php_info_print_table_row(2, "Release", PHP_TOLVEX_VERSION);
  for (size_t i = 0; i < part_count; ++i) parts[i]->info();
  php_info_print_table_end();
  DISPLAY_INI_ENTRIES();
}

zend_module_entry tolvex_module_entry = {
    STANDARD_MODULE_HEADER,
    "tolvex",
    ext_functions,
    PHP_MINIT(tolvex),
    PHP_MSHUTDOWN(tolvex),
    PHP_RINIT(tolvex),
    PHP_RSHUTDOWN(tolvex),
    PHP_MINFO(tolvex),
    PHP_TOLVEX_VERSION,
    STANDARD_MODULE_PROPERTIES,
};

#ifdef COMPILE_DL_TOLVEX
#ifdef ZTS
ZEND_TSRMLS_CACHE_DEFINE()
#endif
extern "C" {
ZEND_GET_MODULE(tolvex)
}
#endif
