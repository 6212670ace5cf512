// Tolvex\RemoteFunction: a module's interface bound to a connection, from
// the metadata cache or a definition array.
#include <cstring>

#include "module/definition.h"
#include "objects/objects.h"

namespace {

// Shared by all RemoteFunction objects, which keep its address. tolvex_function_init() has to fill
// it before the first object is created.
zend_object_handlers function_handlers;

// The zeroed record leaves meta and fce null, which is how this_function() and invoke() tell that
// they are not set yet. The size includes zend_object_properties_size() because std is the
// record's last member and the engine's property slots continue behind it.
zend_object *function_create(zend_class_entry *ce) {
  auto *f = static_cast<function_obj *>(ecalloc(1, sizeof(function_obj) + zend_object_properties_size(ce)));
  zend_object_std_init(&f->std, ce);
  object_properties_init(&f->std, ce);
  f->std.handlers = &function_handlers;
  ZVAL_UNDEF(&f->connection);
  return &f->std;
}

// Copes with an object that was never filled: each part may still be null or undefined. Deleting
// meta drops one shared reference, so a description that the cache or another object holds lives
// on, while the descriptor belongs to this object alone.
void function_free(zend_object *object) {
  function_obj *f = function_from(object);
  if (f->fce != nullptr) __cal_fce_free(f->fce);
  f->fce = nullptr;
  delete f->meta;
  f->meta = nullptr;
  zval_ptr_dtor(&f->connection);
  ZVAL_UNDEF(&f->connection);
  zend_object_std_dtor(object);
}

// Shows the cycle collector the connection, which lives in the native record and not in the
// property table. Without this, a cycle through the connection could not be traced.
HashTable *function_gc(zend_object *object, zval **table, int *n) {
  function_obj *f = function_from(object);
  *table = &f->connection;
  *n = Z_TYPE(f->connection) == IS_UNDEF ? 0 : 1;
  return zend_std_get_properties(object);
}

// The object behind $this, or nullptr with an Error thrown when it holds no interface.
function_obj *this_function(zend_execute_data *execute_data) {
  function_obj *f = function_from(Z_OBJ_P(ZEND_THIS));
  bool ok = f->meta != nullptr && *f->meta != nullptr && Z_TYPE(f->connection) == IS_OBJECT;
  return tolvex_require_state(Z_OBJ_P(ZEND_THIS), ok) ? f : nullptr;
}

}  // namespace

void tolvex_function_init(zend_class_entry *ce) {
  ce->create_object = function_create;
  tolvex_object_handlers(function_handlers, XtOffsetOf(function_obj, std), function_free, function_gc);
}

// Fills the object without running a constructor. The added reference keeps the connection alive
// as long as the function object, and meta is allocated with new because the record is raw memory
// in which no C++ constructor has run.
void tolvex_new_function(zval *out, zval *connection, meta_ptr meta) {
  object_init_ex(out, tolvex_ce_remote_function);
  function_obj *f = function_from(Z_OBJ_P(out));
  ZVAL_COPY(&f->connection, connection);
  f->meta = new meta_ptr(std::move(meta));
}

ZEND_METHOD(Tolvex_RemoteFunction, __construct) {}

ZEND_METHOD(Tolvex_RemoteFunction, define) {
  zval *connection;
  zend_string *name;
  HashTable *definition;
  ZEND_PARSE_PARAMETERS_START(3, 3)
    Z_PARAM_OBJECT_OF_CLASS(connection, tolvex_ce_connection)
    Z_PARAM_STR(name)
    Z_PARAM_ARRAY_HT(definition)
  ZEND_PARSE_PARAMETERS_END();
  // Works from the array alone: nothing is asked of the connection, and the result does not enter
  // the metadata cache.
  meta_ptr meta = tolvex_meta_from_definition(ZSTR_VAL(name), ZSTR_LEN(name), definition);
  if (meta == nullptr) RETURN_THROWS();
  tolvex_new_function(return_value, connection, std::move(meta));
}

ZEND_METHOD(Tolvex_RemoteFunction, invoke) {
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(0, 2)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  function_obj *f = this_function(execute_data);
  if (f == nullptr) RETURN_THROWS();
  connection_obj *c = connection_from(Z_OBJ(f->connection));
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) RETURN_THROWS();
  call_options o;
  if (!tolvex_read_options((*f->meta)->name.c_str(), options, o)) RETURN_THROWS();
  // Set before the descriptor is built and lifted by the destructor on every return below.
  operation_bound bound(handle, tolvex_call_seconds(c, o));
  // Built by the first invoke() and reused by later ones. A failed build leaves fce null, so the
  // next invoke() tries again.
  if (f->fce == nullptr) {
    f->fce = tolvex_fce_from_meta(**f->meta);
    if (f->fce == nullptr) {
      tolvex_throw(types::failure::invalid_argument, (*f->meta)->name + ": " + __cal_get_message());
      RETURN_THROWS();
    }
  }
  // Stands in for omitted parameters. The address comparison after the call tells this local
  // table, which must be destroyed here, from the caller's array, which must not.
  HashTable empty;
  if (parameters == nullptr) {
    zend_hash_init(&empty, 0, nullptr, nullptr, 0);
    parameters = &empty;
  }
  bool ok = tolvex_invoke(c, handle, f->fce, parameters, options, return_value);
  if (parameters == &empty) zend_hash_destroy(&empty);
  if (!ok) {
    zval_ptr_dtor(return_value);
    RETURN_THROWS();
  }
}

ZEND_METHOD(Tolvex_RemoteFunction, name) {
  ZEND_PARSE_PARAMETERS_NONE();
  function_obj *f = this_function(execute_data);
  if (f == nullptr) RETURN_THROWS();
  RETURN_STRINGL((*f->meta)->name.data(), (*f->meta)->name.size());
}

ZEND_METHOD(Tolvex_RemoteFunction, parameters) {
  ZEND_PARSE_PARAMETERS_NONE();
  function_obj *f = this_function(execute_data);
  if (f == nullptr) RETURN_THROWS();
  const meta_function &meta = **f->meta;
  array_init_size(return_value, static_cast<uint32_t>(meta.params.size()));
  for (const meta_param &p : meta.params) {
    zval param, def;
    array_init(&param);
    add_assoc_stringl(&param, "name", p.name.data(), p.name.size());
    add_assoc_string(&param, "type", tolvex_kind_name(p.kind));
    add_assoc_long(&param, "optional", p.optional);
    array_init_size(&def, static_cast<uint32_t>(p.items.size()));
    for (const meta_item &i : p.items) {
      zval item;
      array_init(&item);
      add_assoc_stringl(&item, "name", i.name.data(), i.name.size());
      // The letter is a single char without a terminator, hence the explicit length of 1.
      add_assoc_stringl(&item, "abap", &i.letter, 1);
      add_assoc_long(&item, "len", i.length);
      add_assoc_long(&item, "dec", i.decimals);
      add_assoc_long(&item, "offset", i.offset);
      add_next_index_zval(&def, &item);
    }
    add_assoc_zval(&param, "def", &def);
    add_next_index_zval(return_value, &param);
  }
}
