// One served call on a descriptor: reset, receive, the script function,
// answer, reset. Shared by the map dispatch and the transactional server.
#ifndef TOLVEX_SERVER_SERVING_H
#define TOLVEX_SERVER_SERVING_H

#include "module/common.h"

constexpr int TOLVEX_MESSAGE_SIZE = 1024;

// Serves the pending call on handle with rec's descriptor, calling the script
// function function_name with resource as its argument. Returns 0 or the
// failing code, with the failure's text in message.
int tolvex_serve_call(RFC_HANDLE handle, function_rec *rec, zval *resource, const char *function_name,
                      char *message);

#endif
