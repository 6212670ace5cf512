// The discovery modules that a Tolvex\Server answers for its own functions.
#ifndef TOLVEX_OBJECTS_SERVER_DISCOVERY_H
#define TOLVEX_OBJECTS_SERVER_DISCOVERY_H

#include <map>
#include <string>

#include "cal/cal.h"

// Whether name is one of the modules that describe a system and its functions.
bool tolvex_server_describes(const char *name);
// Receives the query and answers it from the handled functions' descriptors
// (by upper-case name); 0, or the code of a failed receive or send.
int tolvex_server_describe(RFC_HANDLE handle, const char *name, const std::map<std::string, cal_fce *> &functions);

#endif
