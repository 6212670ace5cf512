// The layer's three text buffers and the operations around them.
//
// Each thread has its own set of buffers, so a request never shows a text that
// another thread's call wrote. Every text stays inside its 1024 bytes: longer
// texts are cut.
#ifndef TOLVEX_CAL_TEXTS_H
#define TOLVEX_CAL_TEXTS_H

#include "rfc/rfc.h"

constexpr int CAL_TEXT_SIZE = 1024;

// Empties cal_message; every layer entry point does this first.
void cal_message_clear();

// Writes a formatted text into cal_message, cut to fit.
void cal_message_set(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies a text verbatim into cal_message, cut to fit.
void cal_message_copy(const char *text);

const char *__cal_get_message();
const char *__cal_last_error();
RFC_HANDLE __cal_open(const char *connect_string);
const char *__cal_lib_versions();

#endif
