// Internal tables: the row store behind ItCreate .. ItLeng, and the bulk
// interface through which the wire layer sends and receives whole tables.
//
// Rows live back to back in blocks that never move, so a row's address stays
// valid until that row is deleted or the table is emptied or deleted. Rows
// that were only appended are found through the runs they lie in; after the
// first insert or delete the table keeps one pointer per row, in row order,
// until it is emptied. Deleted rows' slots are reused by later appends and
// inserts. Big blocks are mapped for huge pages where the system offers them. Every operation takes the table's lock
// once, bulk operations included.
#ifndef TOLVEX_RFCLIB_ITAB_H
#define TOLVEX_RFCLIB_ITAB_H

#include <cstddef>
#include <functional>
#include <string>

#include "rfc/rfc.h"

namespace rfclib {

// Appends count rows, each ItLeng bytes, given back to back at rows. All or
// nothing: on failure (bad handle, too many rows, no memory) the table is as
// it was and the last error says why. Copies in as few blocks as possible.
bool itab_append_rows(ITAB_H itab, const char *rows, std::size_t count);

// Appends count rows that fill(data, count) writes in place: the rows lie
// back to back at data, zero-filled before. fill returning false appends
// nothing. The table's lock is held meanwhile: fill must not call any It*
// function on the same table. Lets the wire layer read rows straight into
// the table.
bool itab_append_filled(ITAB_H itab, std::size_t count, const std::function<bool(char *data, std::size_t count)> &fill);

// Appends every row, in row order, to out: ItFill * ItLeng bytes.
bool itab_copy_rows(ITAB_H itab, std::string &out);

// Row length and row count under one lookup.
bool itab_shape(ITAB_H itab, unsigned int &leng, unsigned int &rows);

// Bytes that the table holds: blocks and its bookkeeping (0 for a bad handle).
std::size_t itab_memory_bytes(ITAB_H itab);

}  // namespace rfclib

#endif
