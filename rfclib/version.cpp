#include <cstdio>

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "wire/frame.h"

#define RFCLIB_VERSION "1.0.0"

// One line per component of the library, as the information table shows it.
static int rfc_get_all_lib_versions(char *buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = std::snprintf(buffer, static_cast<std::size_t>(size),
                        "rfclib %s, wire protocol %u, built %s with C++ %ld", RFCLIB_VERSION,
                        static_cast<unsigned>(wire::VERSION), __DATE__, static_cast<long>(__cplusplus));
  return n < 0 ? 0 : (n < size ? n : size - 1);
}

// The entry points: each runs under the guard (rfclib/errors.h).

extern "C" int RfcGetAllLibVersions(char *buffer, int size) {
  return rfclib::guarded("RfcGetAllLibVersions", 0, [&] { return rfc_get_all_lib_versions(buffer, size); });
}
