// Parameter values: imports before a call, exports after it.
#include "cal/cal.h"
#include "module/common.h"
#include "module/script_values.h"

ZEND_FUNCTION(tolvex_import) {
  TOLVEX_CHECK_ARGS(3, 3);
  tolvex_store_parameter(execute_data, return_value, CAL_IMPORT);
}

ZEND_FUNCTION(tolvex_export) {
  TOLVEX_CHECK_ARGS(2, 2);
  tolvex_read_parameter(execute_data, return_value, CAL_EXPORT);
}
