// Where the layer's memory comes from. Inside the module every descriptor,
// buffer and list belongs to the request, so the module maps these onto the
// request allocator; C++ tests map them onto calloc/free.
#ifndef TOLVEX_CAL_ALLOC_H
#define TOLVEX_CAL_ALLOC_H

#include <cstddef>

// Zero-filled block of count * size bytes, or nullptr.
void *cal_calloc(std::size_t count, std::size_t size);
void cal_free(void *block);

#endif
